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
                                                       {"pelmoran-check", PELMORAN_CHECK_EXE}};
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

// A name shown on every row of a table is cut, by characters, never
// inside one.
TEST(Tools, LongNamesAreShownCutByCharacters) {
  const std::string hundred(100, 'n'), long_name(1000000, 'n');
  const struct {
    std::string name;
    std::size_t most;
    std::string shown;
  } cases[] = {
      {"Q1", 100, "Q1"},
      {hundred, 100, hundred},
      {hundred + "x", 100, std::string(99, 'n') + "\u2026"},
      {long_name, 100, std::string(99, 'n') + "\u2026"},
      {"\u00e9t\u00e9 \u00e9t\u00e9", 7, "\u00e9t\u00e9 \u00e9t\u00e9"},  // 7 characters, 11 bytes
      {"\u00e9t\u00e9 \u00e9t\u00e9!", 7, "\u00e9t\u00e9 \u00e9t\u2026"},
      {"\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.name, c.most), c.shown) << c.name.size();
}

}  // namespace
}  // namespace pelmoran::tools
