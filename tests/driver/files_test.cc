// The run's files and no others: never its own problem file under another
// name, never files that another run of the same base name is writing,
// and a run whose screen text was lost is no success.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_traps.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

const fs::path kUnidim = fs::path(PELMORAN_SOURCE_DIR) / "examples" / "unidim" / "unidim.DEF";

// Each file the run writes, made a second name of the problem file: the
// run stops before it writes anything, and the problem file is whole.
TEST(RunFiles, ANameThatIsTheProblemFileIsRefused) {
  const struct {
    const char* name;
    bool hard;
  } cases[] = {{"T.OUT", false}, {"T.PRM", true}, {"T.ICC", false},
               {"T.SCR", true},  {"quad", false}, {"T.json", false}};
  const std::string problem = slurp(kUnidim);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("files_over_problem");
    fs::copy_file(kUnidim, dir / "T.DEF");
    if (c.hard) {
      fs::create_hard_link(dir / "T.DEF", dir / c.name);
    } else {
      fs::create_symlink("T.DEF", dir / c.name);
    }
    const Outcome o = run_pelmoran(dir, "T");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, std::string("PELMORAN: ") + c.name +
                         ": writing it would overwrite the input file T.DEF (give the output "
                         "another name)\n");
    EXPECT_EQ(slurp(dir / "T.DEF"), problem);
    EXPECT_FALSE(dir.has(c.name == std::string("T.OUT") ? "T.PRM" : "T.OUT"));
  }
}

TEST(RunFiles, ARunWhoseFilesAnotherProgramHoldsIsRefused) {
  ScratchDir dir("files_locked");
  fs::copy_file(kUnidim, dir / "T.DEF");
  spit(dir / "T.OUT", "earlier\n");
  {
    const HeldLock other(dir, "T");
    const Outcome o = run_pelmoran(dir, "T");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err,
              "PELMORAN: T.lock: another program is at work on the files of this base name; run "
              "again when it has finished\n");
    EXPECT_EQ(slurp(dir / "T.OUT"), "earlier\n");
    EXPECT_FALSE(dir.has("T.PRM") || dir.has("quad"));
  }
  // The lock file left behind (as by a run that crashed) locks nothing.
  const Outcome after = run_pelmoran(dir, "T");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(slurp(dir / "T.OUT"), "earlier\n");
}

// Two runs started together: the second is refused or runs after the
// first, and the output file is that of one whole run either way.
TEST(RunFiles, TwoRunsOfOneBaseNameNeverMixTheirFiles) {
  ScratchDir dir("files_two_runs");
  fs::copy_file(kUnidim, dir / "T.DEF");
  ASSERT_EQ(run_pelmoran(dir, "T").status, 0);
  const std::string whole = slurp(dir / "T.OUT");
  fs::remove(dir / "T.OUT");
  const std::string exe = std::string("'") + PELMORAN_EXE + "' T >/dev/null 2>&1";
  const int raw =
      std::system(("cd '" + dir.path().string() + "' && { " + exe + "; echo $? >a; } & " + "cd '" +
                   dir.path().string() + "' && { " + exe + "; echo $? >b; }; wait")
                      .c_str());
  ASSERT_EQ(raw, 0);
  const std::string a = slurp(dir / "a"), b = slurp(dir / "b");
  EXPECT_TRUE(a == "0\n" || b == "0\n") << a << b;
  EXPECT_TRUE((a == "0\n" || a == "2\n") && (b == "0\n" || b == "2\n")) << a << b;
  EXPECT_EQ(slurp(dir / "T.OUT"), whole);
  EXPECT_FALSE(dir.has("T.lock")) << "the lock file goes with the run that made it";
}

// Standard output on a full disk: the run, the help and the version all
// end with status 2 and say why on standard error.
TEST(RunFiles, StandardOutputThatCannotBeWrittenIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  ScratchDir dir("files_full_stdout");
  fs::copy_file(kUnidim, dir / "T.DEF");
  for (const char* args : {"T", "--help", "--version"}) {
    const Outcome o = run_bounded(dir, args, PELMORAN_EXE, {.standard_output = "/dev/full"});
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find("PELMORAN: standard output: write failed\n"), std::string::npos)
        << args << ": " << o.err;
  }
}

}  // namespace
}  // namespace pelmoran::test
