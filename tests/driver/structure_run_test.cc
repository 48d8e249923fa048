// A run beside a structure file: the problem file read and echoed as
// always, the structure named, none of the specified models' files left
// to describe it, a faulty structure file named on one line, and the
// specified run untouched by a structure file of another base.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = PELMORAN_SOURCE_DIR;
const fs::path kBifactor = kSource / "examples" / "bifactor" / "bifactor.DEF";

// The example's 15 items as three correlated factors.
const char* const kCorrelated = R"({"format": "pelmoran-structure", "format_version": 1,
  "model": "correlated",
  "primaries": [{"name": "F1", "items": [1, 2, 3, 4]}, {"name": "F2", "items": [5, 6, 7, 8]},
                {"name": "F3", "items": [9, 10, 11, 12, 13, 14, 15]}],
  "specifics": [], "cross_loadings": [], "proportional": false})";

TEST(StructureRun, AFaultyStructureFileIsNamedOnOneLine) {
  ScratchDir dir("structure_faulty");
  fs::copy_file(kBifactor, dir / "bifactor.DEF");
  std::string text = kCorrelated;
  text.replace(text.find("[9, 10"), 6, "[9, 16");
  spit(dir / "bifactor.structure.json", text);
  const Outcome o = run_pelmoran(dir, "bifactor");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "PELMORAN: bifactor.structure.json: field 'primaries[2].items[1]' holds 16, not an "
            "item number from 1 to 15 (the problem file has 15 items)\n");
  EXPECT_FALSE(dir.has("bifactor.json"));
}

TEST(StructureRun, TheSpecifiedModelsFilesAreNeitherWrittenNorLeftStanding) {
  ScratchDir dir("structure_files");
  fs::copy_file(kBifactor, dir / "bifactor.DEF");
  spit(dir / "bifactor.structure.json", kCorrelated);
  for (const char* stale : {"bifactor.PRM", "bifactor.ICC", "bifactor.SCR"})
    spit(dir / stale, "from an earlier run\n");
  const Outcome o = run_pelmoran(dir, "bifactor --threads 1");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("PELMORAN: warning: the slope prior of the problem file is not used by the "
                       "structure fit\n"),
            std::string::npos)
      << o.err;
  for (const char* gone : {"bifactor.PRM", "bifactor.ICC", "bifactor.SCR", "quad"})
    EXPECT_FALSE(dir.has(gone)) << gone;
  const std::string out = slurp(dir / "bifactor.OUT");
  EXPECT_NE(out.find("structure file:  bifactor.structure.json\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("parameter file:"), std::string::npos);
  // The problem file's echo is the specified run's, up to the result files' names.
  const std::string golden = slurp(kSource / "tests" / "golden" / "bifactor" / "bifactor.OUT");
  const std::string head = "problem file:    bifactor.DEF";
  EXPECT_EQ(out.substr(0, out.find(head)), golden.substr(0, golden.find(head)));
  const std::string echo = "the first 5 response patterns are";
  const std::size_t at = golden.find(echo);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = golden.find("\r\n\r\n", at);
  EXPECT_NE(out.find(golden.substr(at, end - at)), std::string::npos) << "the echo of the data";
  EXPECT_NE(out.find("structure: correlated, from bifactor.structure.json"), std::string::npos);
  EXPECT_TRUE(dir.has("bifactor.json"));
  // The screen shows what the output file holds after the banner.
  EXPECT_NE(
      o.out.find("structure: correlated, from bifactor.structure.json\n  primary F1: 1 2 3 4\n"),
      std::string::npos);
}

// A structure file of another base name changes no byte of the specified run.
TEST(StructureRun, AStructureFileOfAnotherBaseChangesNothing) {
  ScratchDir dir("structure_other_base");
  fs::copy_file(kBifactor, dir / "bifactor.DEF");
  spit(dir / "other.structure.json", kCorrelated);
  spit(dir / "bifactor.DEF.structure.json", kCorrelated);
  const Outcome o = run_pelmoran(dir, "bifactor");
  ASSERT_EQ(o.status, 0) << o.err;
  const fs::path kept = kSource / "tests" / "golden" / "bifactor";
  EXPECT_EQ(o.out, slurp(kept / "bifactor.screen"));
  for (const char* name : {"bifactor.OUT", "bifactor.PRM", "bifactor.ICC", "bifactor.SCR", "quad"})
    EXPECT_TRUE(slurp(dir / name) == slurp(kept / name)) << name;
}

}  // namespace
}  // namespace pelmoran::test
