// Whole runs of the shipped examples against run files kept in
// tests/golden/: any change that moves one byte of OUT, SCR, PRM, ICC,
// quad or the screen shows here first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = PELMORAN_SOURCE_DIR;

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, EveryRunFileAndTheScreenAreByteIdentical) {
  const std::string base = GetParam();
  const fs::path kept = kSource / "tests" / "golden" / base;
  ScratchDir dir("golden_" + base);
  fs::copy_file(kSource / "examples" / base / (base + ".DEF"), dir / (base + ".DEF"));

  const Outcome o = run_pelmoran(dir, base);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, slurp(kept / (base + ".screen")));

  int compared = 0;
  for (const auto& entry : fs::directory_iterator(kept)) {
    const std::string name = entry.path().filename().string();
    if (name == base + ".screen") continue;
    ASSERT_TRUE(dir.has(name)) << name << " was not written";
    // Compare whole files, but name the first differing byte for the reader.
    const std::string want = slurp(entry.path()), got = slurp(dir / name);
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    EXPECT_TRUE(diff.first == want.end() && diff.second == got.end())
        << name << " differs at byte " << (diff.first - want.begin());
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

INSTANTIATE_TEST_SUITE_P(Examples, Golden, ::testing::Values("bifactor", "rating", "unidim"));

}  // namespace
}  // namespace pelmoran::test
