// The companion programs' files: never written through a planted link nor
// over an input, all of them or none, never while another program is at
// work on the same base name; inputs only from regular files; and
// standard output that cannot be written is an error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file_traps.h"
#include "results_fixture.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

const fs::path kUnidim = fs::path(PELMORAN_SOURCE_DIR) / "examples" / "unidim" / "unidim.DEF";

void data_file(const ScratchDir& d) { spit(d / "d.csv", "a,b,c\n1,2,1\n2,1,2\n1,1,2\n2,2,1\n"); }
void no_inputs(const ScratchDir&) {}
void results(const ScratchDir& d) { spit(d / "T.json", results_file(3, FitFields::None).dump()); }

// A program that writes the files of base name T, and some of them in the
// order it writes them; the page and the problem file come last.
struct Writer {
  const char* name;
  const char* exe;
  const char* args;
  std::vector<std::string> outputs;
  void (*inputs)(const ScratchDir&);
};

const Writer kWriters[] = {
    {"pelmoran-prepare", PELMORAN_PREPARE_EXE, "d.csv -o T", {"T.items.csv", "T.DEF"}, data_file},
    {"pelmoran-simulate",
     PELMORAN_SIMULATE_EXE,
     "-o T --records 50",
     {"T.true.tsv", "T.DEF"},
     no_inputs},
    {"pelmoran-report", PELMORAN_REPORT_EXE, "T", {"T.parameters.csv", "T.html"}, results},
};

std::size_t entries(const ScratchDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
  return n;
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(CompanionFiles, NoneIsWrittenThroughALinkPlantedUnderATemporaryName) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    ScratchDir dir("companion_planted");
    w.inputs(dir);
    spit(dir / "victim", "keep\n");
    for (const std::string& out : w.outputs) plant_links(dir, out, dir / "victim");
    const Outcome o = run_pelmoran(dir, w.args, w.exe);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(dir / "victim"), "keep\n");
    for (const std::string& out : w.outputs) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / out))) << out;
      EXPECT_TRUE(fs::is_symlink(dir / (out + ".partial"))) << out;
    }
  }
}

// The last file cannot be written (a folder has its name): the others
// keep their earlier contents, and no new file appears.
TEST(CompanionFiles, AllAreWrittenOrNone) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    ScratchDir dir("companion_all_or_none");
    w.inputs(dir);
    for (std::size_t i = 0; i + 1 < w.outputs.size(); ++i) spit(dir / w.outputs[i], "earlier\n");
    fs::create_directory(dir / w.outputs.back());
    const std::size_t before = entries(dir);
    const Outcome o = run_pelmoran(dir, w.args, w.exe);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines(o.err), 1) << o.err;
    EXPECT_EQ(o.err.rfind(std::string(w.name) + ": " + w.outputs.back() + ": ", 0), 0u) << o.err;
    for (std::size_t i = 0; i + 1 < w.outputs.size(); ++i)
      EXPECT_EQ(slurp(dir / w.outputs[i]), "earlier\n") << w.outputs[i];
    EXPECT_EQ(entries(dir), before);
  }
}

TEST(CompanionFiles, NoneIsWrittenWhileAnotherProgramHoldsTheBaseName) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    ScratchDir dir("companion_locked");
    w.inputs(dir);
    {
      const HeldLock other(dir, "T");
      const Outcome o = run_pelmoran(dir, w.args, w.exe);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, std::string(w.name) +
                           ": T.lock: another program is at work on the files of this base name; "
                           "run again when it has finished\n");
      EXPECT_FALSE(dir.has(w.outputs.back()));
    }
    fs::remove(dir / "T.lock");
    EXPECT_EQ(run_pelmoran(dir, w.args, w.exe).status, 0);
    EXPECT_FALSE(dir.has("T.lock")) << "the lock file goes with the program that made it";
  }
}

// An output name that is an input under any name is refused before
// anything is written; the input keeps its bytes.
TEST(CompanionFiles, AnOutputThatIsAnInputIsRefused) {
  const struct {
    const char* what;
    const char* exe;
    void (*setup)(const ScratchDir&);
    const char* args;
    const char* input;
    const char* output;
  } cases[] = {
      {"data named like the item table", PELMORAN_PREPARE_EXE,
       [](const ScratchDir& d) { spit(d / "T.items.csv", "a,b\n1,2\n2,1\n"); }, "T.items.csv -o T",
       "T.items.csv", "T.items.csv"},
      {"data named like the identifier table (removed without --id)", PELMORAN_PREPARE_EXE,
       [](const ScratchDir& d) { spit(d / "T.ids.csv", "a,b\n1,2\n2,1\n"); }, "T.ids.csv -o T",
       "T.ids.csv", "T.ids.csv"},
      {"the problem file a link to the data", PELMORAN_PREPARE_EXE,
       [](const ScratchDir& d) {
         data_file(d);
         fs::create_symlink("d.csv", d / "T.DEF");
       },
       "d.csv -o T", "d.csv", "T.DEF"},
      {"the item table a second name of the data", PELMORAN_PREPARE_EXE,
       [](const ScratchDir& d) {
         data_file(d);
         fs::create_hard_link(d / "d.csv", d / "T.items.csv");
       },
       "d.csv -o T", "d.csv", "T.items.csv"},
      {"the page a link to the results", PELMORAN_REPORT_EXE,
       [](const ScratchDir& d) {
         results(d);
         fs::create_symlink("T.json", d / "T.html");
       },
       "T", "T.json", "T.html"},
      {"a table a second name of the results", PELMORAN_REPORT_EXE,
       [](const ScratchDir& d) {
         results(d);
         fs::create_hard_link(d / "T.json", d / "T.fit.csv");
       },
       "T", "T.json", "T.fit.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("companion_over_input");
    c.setup(dir);
    const std::string input = slurp(dir / c.input);
    const std::size_t before = entries(dir);
    const Outcome o = run_pelmoran(dir, c.args, c.exe);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(std::string(c.output) + ": writing it would overwrite the input file"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(slurp(dir / c.input), input);
    EXPECT_EQ(entries(dir), before);
  }
}

// Every program, asked for its help, its version or its work with standard
// output on a full disk, ends with status 2 and says so.
TEST(CompanionFiles, StandardOutputThatCannotBeWrittenIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  const struct {
    const char* name;
    const char* exe;
    const char* work;
  } programs[] = {
      {"pelmoran-prepare", PELMORAN_PREPARE_EXE, "d.csv -o T"},
      {"pelmoran-simulate", PELMORAN_SIMULATE_EXE, "-o S --records 50"},
      {"pelmoran-check", PELMORAN_CHECK_EXE, "C"},
      {"pelmoran-report", PELMORAN_REPORT_EXE, "T"},
  };
  for (const auto& p : programs) {
    for (const char* args : {"--help", "--version", p.work}) {
      SCOPED_TRACE(std::string(p.name) + " " + args);
      ScratchDir dir("companion_full_stdout");
      data_file(dir);
      results(dir);
      // A title past column 60 is a finding, which the checker prints.
      const std::string problem = slurp(kUnidim);
      spit(dir / "C.DEF", std::string(70, 'x') + problem.substr(problem.find('\n')));
      const Outcome o = run_bounded(dir, args, p.exe, {.standard_output = "/dev/full"});
      EXPECT_EQ(o.status, 2);
      const std::string said = std::string(p.name) + ": standard output: write failed\n";
      EXPECT_EQ(o.err.substr(o.err.size() - std::min(o.err.size(), said.size())), said) << o.err;
    }
  }
}

// A FIFO would keep the program waiting for a writer, /dev/zero reading
// for ever, and a folder holds no text: each is refused at once, and
// nothing is written.
TEST(CompanionFiles, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
  const struct {
    const char* what;
    const char* exe;
    void (*setup)(const ScratchDir&);
    const char* args;
    const char* named;
  } cases[] = {
      {"data from a FIFO", PELMORAN_PREPARE_EXE,
       [](const ScratchDir& d) { ::mkfifo((d / "f.csv").c_str(), 0600); }, "f.csv -o T", "f.csv"},
      {"data from a folder", PELMORAN_PREPARE_EXE,
       [](const ScratchDir& d) { fs::create_directory(d / "f.csv"); }, "f.csv -o T", "f.csv"},
      {"data from /dev/zero", PELMORAN_PREPARE_EXE, no_inputs, "/dev/zero -o T", "/dev/zero"},
      {"results from a FIFO", PELMORAN_REPORT_EXE,
       [](const ScratchDir& d) { ::mkfifo((d / "T.json").c_str(), 0600); }, "T", "T.json"},
      {"results from a folder", PELMORAN_REPORT_EXE,
       [](const ScratchDir& d) { fs::create_directory(d / "T.json"); }, "T", "T.json"},
      {"item names from a FIFO", PELMORAN_REPORT_EXE,
       [](const ScratchDir& d) {
         results(d);
         ::mkfifo((d / "T.items.csv").c_str(), 0600);
       },
       "T", "T.items.csv"},
      {"a problem from a FIFO", PELMORAN_CHECK_EXE,
       [](const ScratchDir& d) { ::mkfifo((d / "T.DEF").c_str(), 0600); }, "T", "T.DEF"},
      {"a problem from /dev/zero", PELMORAN_CHECK_EXE,
       [](const ScratchDir& d) { fs::create_symlink("/dev/zero", d / "T.DEF"); }, "T", "T.DEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("companion_not_regular");
    c.setup(dir);
    const std::size_t before = entries(dir);
    const Outcome o = run_bounded(dir, c.args, c.exe, {.seconds = 20, .memory_kb = 1 << 20});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(std::string(c.named) + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
    EXPECT_EQ(entries(dir), before);
  }
}

}  // namespace
}  // namespace pelmoran::test
