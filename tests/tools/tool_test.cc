// What the companion programs share: --help and --version on standard
// output with status 0, one version string for all, and files that appear
// whole or not at all.
#include <gtest/gtest.h>

#include <string>

#include "base/version.h"
#include "tools/common/tool.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

TEST(Tools, HelpAndVersionAnswerOnStandardOutput) {
  const std::pair<const char*, const char*> tools[] = {{"pelmoran-simulate", PELMORAN_SIMULATE_EXE},
                                                       {"pelmoran-prepare", PELMORAN_PREPARE_EXE},
                                                       {"pelmoran-check", PELMORAN_CHECK_EXE},
                                                       {"pelmoran-compare", PELMORAN_COMPARE_EXE}};
  for (const auto& [name, exe] : tools) {
    ScratchDir dir("tool_options");
    const Outcome version = run_pelmoran(dir, "--version", exe);
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.out, std::string(name) + " " + kProgramVersion + "\n");
    const Outcome help = run_pelmoran(dir, "--help", exe);
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_NE(help.out.find(std::string("Usage: ") + name), std::string::npos) << help.out;
    const Outcome wrong = run_pelmoran(dir, "--no-such-option", exe);
    EXPECT_EQ(wrong.status, 2) << name;
    EXPECT_EQ(wrong.err.rfind(std::string(name) + ": ", 0), 0u) << wrong.err;
    EXPECT_EQ(wrong.err.find('\n'), wrong.err.size() - 1) << "one line: " << wrong.err;
    EXPECT_EQ(version.err + help.err, "") << name;
  }
}

TEST(Tools, FilesAppearWholeOrNotAtAll) {
  ScratchDir dir("tool_files");
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
  write_files({{a, "first\n"}, {b, "second\n"}});
  EXPECT_EQ(slurp(a), "first\n");
  EXPECT_EQ(slurp(b), "second\n");
  // The second cannot be written (its folder is missing): neither changes
  // and no temporary file is left.
  EXPECT_THROW(write_files({{a, "changed\n"}, {(dir / "missing" / "c.txt").string(), "x"}}),
               ToolError);
  EXPECT_EQ(slurp(a), "first\n");
  EXPECT_EQ(entries(dir), 2u);
}

// A text cell that a spreadsheet would take for a formula is shown as
// text; numbers, negative ones too, stay numbers.
TEST(Tools, TextCellsAreNeverLiveFormulas) {
  const std::pair<const char*, const char*> cells[] = {
      {"plain", "\"plain\""},
      {"=SUM(A1:A9)", "\"'=SUM(A1:A9)\""},
      {"+1 555", "\"'+1 555\""},
      {"-cmd|' /C calc'!A0", "\"'-cmd|' /C calc'!A0\""},
      {"@foo", "\"'@foo\""},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      {"-", "\"'-\""},
      {"-0.5", "\"-0.5\""},
      {"-2e-3", "\"-2e-3\""},
      {"a \"b\"", "\"a \"\"b\"\"\""},
      {"x=1", "\"x=1\""},
  };
  for (const auto& [cell, written] : cells) EXPECT_EQ(csv_text(cell), written) << cell;
}

}  // namespace
}  // namespace pelmoran::tools
