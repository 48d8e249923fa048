#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/version.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

const char* const kUsage =
    "  Please supply the file name following the PELMORAN \tcommand.\n"
    "  Input file must have a DEF extension (eg. TEST.DEF       ).\n";

std::size_t files_in(const ScratchDir& d) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path())) ++n;
  return n;
}

TEST(CommandLine, NoArgumentShowsTheUsageLinesAndCreatesNothing) {
  ScratchDir dir("usage");
  for (const char* args : {"", "'   '"}) {
    const auto o = run_pelmoran(dir, args);
    EXPECT_EQ(o.status, 2) << "args [" << args << "]";
    EXPECT_EQ(o.out, kUsage);
    EXPECT_EQ(files_in(dir), 0u);
  }
}

TEST(CommandLine, BaseNamesUpTo43CharactersAreAccepted) {
  ScratchDir dir("names");
  const std::string base43(43, 'B');
  const auto ok = run_pelmoran(dir, base43);
  EXPECT_EQ(ok.status, 2);  // accepted, then the problem file is missing
  EXPECT_NE(ok.err.find(base43 + ".DEF"), std::string::npos) << ok.err;

  const auto o = run_pelmoran(dir, std::string(44, 'B'));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "  FILE NAME TOO LONG\n");
  EXPECT_EQ(files_in(dir), 0u);
}

TEST(CommandLine, MissingProblemFileShowsTheBannerAndNamesTheFile) {
  ScratchDir dir("missing");
  const auto o = run_pelmoran(dir, "TEST");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out.rfind("\n                      Program PELMORAN\n", 0), 0u) << o.out;
  const std::string problem_line =
      "problem file:    " + std::string("TEST.DEF") + std::string(40, ' ') + "\n";
  EXPECT_NE(o.out.find(problem_line), std::string::npos);
  EXPECT_EQ(o.err.find("PELMORAN: TEST.DEF: "), 0u) << o.err;
  EXPECT_EQ(o.err.back(), '\n');
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line only";
  EXPECT_EQ(files_in(dir), 0u) << "no output file";
}

TEST(CommandLine, ExtensionIsAlwaysAppendedAndExtraWordsIgnored) {
  ScratchDir dir("words");
  const auto typed = run_pelmoran(dir, "TEST.DEF");
  EXPECT_NE(typed.err.find("TEST.DEF.DEF"), std::string::npos) << typed.err;
  const auto spaced = run_pelmoran(dir, "'    TEST  more words'");
  EXPECT_NE(spaced.out.find("problem file:    TEST.DEF "), std::string::npos) << spaced.out;
  EXPECT_NE(spaced.out.find("output file:     TEST.OUT "), std::string::npos);
}

TEST(CommandLine, HelpAndVersionAnswerAndRunNothing) {
  ScratchDir dir("options");
  const auto help = run_pelmoran(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: pelmoran [--tolerance T] BASE\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("  --version      show the version\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  --tolerance T  stop at convergence"), std::string::npos) << help.out;
  const auto version = run_pelmoran(dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("pelmoran ") + kProgramVersion + "\n");
  EXPECT_EQ(run_pelmoran(dir, "'  --version  more'").out, version.out) << "read as the first word";
  // No base name begins with "--": anything else of the kind is a usage error.
  const auto other = run_pelmoran(dir, "--verbose");
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.out, kUsage);
  EXPECT_EQ(help.err + version.err + other.err, "");
  EXPECT_EQ(files_in(dir), 0u);
}

TEST(CommandLine, AProblemFileThatIsNotARegularFileIsRefusedAtOnce) {
  ScratchDir dir("not_regular");
  ASSERT_EQ(::mkfifo((dir / "FIFO.DEF").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "DIR.DEF");
  std::filesystem::create_symlink("/dev/zero", dir / "ZERO.DEF");
  for (const std::string& base : {std::string("FIFO"), std::string("DIR"), std::string("ZERO")}) {
    const auto o = run_pelmoran(dir, base);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "PELMORAN: " + base + ".DEF: problem file is not a regular file\n");
    EXPECT_FALSE(dir.has(base + ".OUT"));
  }
}

// Runs the program with some of its standard descriptors closed; the
// output file must not receive what was meant for them.
int run_closed(const ScratchDir& dir, const std::string& redirections) {
  const std::string cmd =
      "cd '" + dir.path().string() + "' && '" + PELMORAN_EXE + "' U " + redirections;
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(CommandLine, ClosedStandardDescriptorsLeaveTheOutputFileAsANormalRunDoes) {
  ScratchDir dir("closed_streams");
  std::filesystem::copy_file(PELMORAN_SOURCE_DIR "/examples/unidim/unidim.DEF", dir / "U.DEF");
  ASSERT_EQ(run_closed(dir, ">/dev/null 2>&1 </dev/null"), 0);
  const std::string normal = test::slurp(dir / "U.OUT");
  for (const char* closed :
       {"1>&- 2>/dev/null", "1>&- 2>&- </dev/null", "0<&- 1>&- 2>&-", "0<&- >/dev/null 2>&1"}) {
    SCOPED_TRACE(closed);
    std::filesystem::remove(dir / "U.OUT");
    EXPECT_EQ(run_closed(dir, closed), 0);
    EXPECT_EQ(test::slurp(dir / "U.OUT"), normal);
  }
}

}  // namespace
}  // namespace pelmoran::test
