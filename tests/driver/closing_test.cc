// The parameter file is closed as soon as it is complete: a failure to keep
// it stops the run before the blocks that follow it are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/captured_files.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

TEST(Closing, ParameterFileThatCannotBeKeptStopsBeforeTheProportions) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  ScratchDir dir("closing_prm");
  fs::copy_file(fs::path(PELMORAN_SOURCE_DIR) / "examples" / "unidim" / "unidim.DEF",
                dir / "T.DEF");
  // Every write to /dev/full fails; the short file is held in the buffer
  // until it is closed, so the close is where the failure shows.
  fs::create_symlink("/dev/full", dir / "T.PRM");

  const Outcome o = run_pelmoran(dir, "T");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("T.PRM"), std::string::npos) << o.err;
  const std::vector<std::string> out = records_of(slurp(dir / "T.OUT"));
  ASSERT_GE(out.size(), 4u);
  const std::vector<std::string> tail(out.end() - 4, out.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "", "N(j) and observed proportions", ""}));
  EXPECT_EQ(o.out.find("expected proportions"), std::string::npos);
}

}  // namespace
}  // namespace pelmoran::test
