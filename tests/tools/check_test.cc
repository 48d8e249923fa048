// The problem-file checker: each silent mistake found at its line in a
// small file that differs from a clean one by that mistake alone, quiet on
// clean files and the shipped examples, and the program's own refusals
// passed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/check/check.h"
#include "tools/common/tool.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

// Four items with three categories in two subsets of two, six records.
struct Lines {
  std::string title1 = "Checked problem";
  std::string title2 = "six records";
  std::string control = "4 3 3 2 2 6 5 2 0 0 0 0 0 0";
  // Empty means no prior line. A prior inserted after the control record moves every later line
  // down by one.
  std::string prior = "";
  std::string subset1 = "1 2";
  std::string subset2 = "3 4";
  // The format skips 2 columns and reads four one-digit codes, so columns 1-6 of each record are
  // read.
  std::string format = "(2X,4I1)";
  std::string categories = "  3333";
  // Six records, matching the sixth control value. Each item's codes run over 1-3 so that every
  // category is used.
  std::string records = "  1231\n  2312\n  3123\n  1232\n  2313\n  3121\n";
  // Appended as written with no newline added, so any text here must end its own lines.
  std::string after = "";

  std::string text() const {
    return title1 + "\n" + title2 + "\n" + control + "\n" + (prior.empty() ? "" : prior + "\n") +
           subset1 + "\n" + subset2 + "\n" + format + "\n" + categories + "\n" + records + after;
  }
};

// Each call writes the same c.DEF, so the path of every finding stays the same.
std::vector<Finding> check_text(const ScratchDir& dir, const std::string& text) {
  spit(dir / "c.DEF", text);
  return check_problem((dir / "c.DEF").string());
}

struct Mistake {
  const char* what;
  Lines problem;
  // The 1-based line the single finding must point at.
  long line;
  const char* message;
};

// Builds a clean Lines and applies one change to it, so each case differs from the clean file by
// that change alone.
Lines with(void (*change)(Lines&)) {
  Lines l;
  change(l);
  return l;
}

// Each case must yield exactly one finding, at its line and with its exact message. A second
// finding would show that the clean parts were flagged.
TEST(Check, FindsEachSilentMistakeAtItsLine) {
  const Mistake cases[] = {
      {"a subset line with more values than its NS", with([](Lines& l) { l.subset1 = "1 2 4"; }), 4,
       "subset 1 lists more items than its NS = 2; '4' is never read, and an item listed only "
       "there loads on "
       "the primary dimension alone"},
      {"records left after NOR records", with([](Lines& l) { l.after = "  1111\n\n  2222\n"; }), 14,
       "2 lines after the NOR = 6 records are never read (lines 14-16)"},
      {"a data line wider than the format",
       with([](Lines& l) { l.records = "  1231\n  2312  7\n  3123\n  1232\n  2313\n  3121\n"; }), 9,
       "the data line has characters beyond column 6, which the data format (2X,4I1) never reads: "
       "'  7'"},
      {"category counts wider than the format", with([](Lines& l) { l.categories = "  33333"; }), 7,
       "the category counts have characters beyond column 6, which the data format (2X,4I1) never "
       "reads: '3'"},
      {"a category count above every code",
       with([](Lines& l) { l.records = "  1231\n  2312\n  3122\n  1232\n  2312\n  3121\n"; }), 7,
       "item 4 has 3 categories, but no response is above category 2 (codes counted from 1; 0 or "
       "blank is missing)"},
      {"an item nobody answered",
       with([](Lines& l) { l.records = "  1230\n  2310\n  312 \n  1230\n  2310\n  3120\n"; }), 7,
       "item 4 has 3 categories, but no record answers it (codes counted from 1; 0 or blank is "
       "missing)"},
      {"a title longer than 60 columns",
       with([](Lines& l) { l.title2 = std::string(58, 'x') + "yyyy"; }), 2,
       "the title line is 62 columns long; the program keeps the first 60 and drops 'yy'"},
      {"values after the control record", with([](Lines& l) { l.control += " 1"; }), 3,
       "the control record holds more values than N, T, H, the 2 subset sizes and the 9 options "
       "after them; '1' "
       "is never read"},
      {"a prior with more values than UNI takes", with([](Lines& l) {
         l.control = "4 3 3 2 2 6 5 1 0 0 0 1 0 0";
         l.prior = "0.5 0.5 0.3 0.3";
       }),
       4, "the prior holds more than the 2 values read with UNI = 1; '0.3 0.3' is never read"},
  };
  for (const Mistake& c : cases) {
    ScratchDir dir("check_mistake");
    const std::vector<Finding> found = check_text(dir, c.problem.text());
    // ASSERT stops at the first bad count, since found[0] would not be meaningful then; report()
    // prints every finding for diagnosis.
    ASSERT_EQ(found.size(), 1u) << c.what << "\n" << report("c.DEF", found);
    EXPECT_EQ(found[0].line, c.line) << c.what;
    EXPECT_EQ(found[0].message, c.message) << c.what;
  }
}

// Past the first three, the lines with text beyond the data format are
// counted, from the first not shown; the category counts' line comes first.
TEST(Check, DataLinesBeyondTheFormatPastTheFirstThreeAreCounted) {
  ScratchDir dir("check_many_wide");
  Lines l;
  // The category counts and five of the six records carry one extra character, so the limit on
  // listed lines can be seen.
  l.categories = "  3333x";
  l.records = "  1231a\n  2312\n  3123b\n  1232c\n  2313d\n  3121e\n";
  const std::vector<Finding> found = check_text(dir, l.text());
  ASSERT_EQ(found.size(), 4u) << report("c.DEF", found);
  EXPECT_EQ(found[0].line, 7);
  EXPECT_NE(found[0].message.find("the category counts have characters beyond column 6"),
            std::string::npos);
  EXPECT_EQ(found[1].line, 8);
  EXPECT_EQ(found[2].line, 10);
  EXPECT_NE(found[2].message.find("the data line has characters beyond column 6"),
            std::string::npos);
  EXPECT_EQ(found[3].line, 11);
  EXPECT_EQ(found[3].message,
            "3 more data lines have characters beyond the columns that the data format reads");
}

// The checker keeps no trace of every record and sizes no array of the
// estimation: a file of 5,000 items once took 27 times its size in expected
// counts it never used, and a file of short records 10 times in traces.
#ifndef PELMORAN_UNDER_SANITIZERS
TEST(Check, MemoryStaysWithinTenTimesTheProblemFile) {
  ScratchDir dir("check_memory");
  // 5,000 items and 1,000 records make a file of about 5 MB: 1,000 lines of 5,001 bytes plus the
  // header. The peak must stay under about 50 MB.
  const int items = 5000, records = 1000;
  std::string text = "Wide problem\nmany items\n" + std::to_string(items) + " 5 2 " +
                     std::to_string(items) + " " + std::to_string(records) + " 5 1 0 0 0 0 0 0\n";
  // One subset line lists all 5,000 items, matching the single subset in the control record.
  for (int j = 1; j <= items; ++j) text += std::to_string(j) + (j < items ? " " : "\n");
  text += "(" + std::to_string(items) + "I1)\n" + std::string(items, '5') + "\n";
  for (int r = 0; r < records; ++r) {
    // (r*7 + j*3) % 5 moves codes 1-5 along each record and between records, so every category of
    // every item is answered.
    for (int j = 0; j < items; ++j) text += static_cast<char>('1' + (r * 7 + j * 3) % 5);
    text += '\n';
  }
  spit(dir / "wide.DEF", text);
  // peak_memory runs the checker on the base name "wide" and returns its peak, which must be
  // positive to count as measured.
  const long peak = peak_memory(dir, PELMORAN_CHECK_EXE, {"wide"});
  ASSERT_GT(peak, 0);
  EXPECT_LT(static_cast<double>(peak), 10.0 * static_cast<double>(text.size()))
      << peak / 1048576 << " MB for a file of " << text.size() / 1048576 << " MB";
}
#endif

TEST(Check, CleanFilesPassWhateverTheirLayout) {
  const Lines clean;
  const Lines variants[] = {
      clean,
      with([](Lines& l) { l.subset1 = "1 2 / items of the first trait"; }),
      with([](Lines& l) { l.title1 = std::string(60, 't') + "   "; }),
      with([](Lines& l) { l.after = "\n   \n"; }),
      with([](Lines& l) {
        // A trailing 1X in the format reads the 7th column, so the blank there lies inside the
        // format.
        l.format = "(2X,4I1,1X)";
        l.records = "  1231 \n  2312\n  3123\n  1232\n  2313\n  3121\n";
      }),
      with([](Lines& l) {
        // One control value changes and the format becomes 4I2, whose records hold codes 0-2 and a
        // -1; this layout is expected to pass with no finding.
        l.control = "4 3 3 2 2 6 5 2 0 0 1 0 0 0";
        l.format = "(4I2)";
        l.categories = " 3 3 3 3";
        l.records = " 0 1 2 1\n 1 2 0 1\n 2 0 1 2\n 0 1 2 2\n-1 2 0 1\n 2 0 1 0\n";
      }),
  };
  for (const Lines& l : variants) {
    ScratchDir dir("check_clean");
    const std::vector<Finding> found = check_text(dir, l.text());
    EXPECT_TRUE(found.empty()) << l.text() << report("c.DEF", found);
  }
}

// The checker's executable, passed to run_pelmoran in place of the program itself.
const char* const kCheck = PELMORAN_CHECK_EXE;

TEST(Check, TheShippedExamplesAreClean) {
  for (const char* name : {"bifactor", "rating", "unidim"}) {
    ScratchDir dir("check_examples");
    // The base is quoted on the command line because run_pelmoran passes the arguments through the
    // shell.
    const std::string base = std::string(PELMORAN_SOURCE_DIR) + "/examples/" + name + "/" + name;
    const Outcome o = run_pelmoran(dir, "'" + base + "'", kCheck);
    EXPECT_EQ(o.status, 0) << name << o.out << o.err;
    // A clean file gives one line naming the .DEF file and no findings.
    EXPECT_EQ(o.out, base +
                         ".DEF: no findings: nothing the program would take silently that "
                         "looks like a mistake\n")
        << name;
    EXPECT_EQ(o.err, "") << name;
  }
}

// Exit status 0 means no findings, 1 means findings, and 2 means the file could not be checked:
// refused by the program's own reading, unopenable, or no file named.
TEST(Check, StatusSaysCleanFindingsOrUnreadable) {
  ScratchDir dir("check_status");
  Lines l;
  spit(dir / "clean.DEF", l.text());
  l.after = "  1111\n";
  spit(dir / "late.DEF", l.text());
  l = Lines();
  l.control = "4 3 3 2 2 6 5 3 0 0 0 0 0 0";
  spit(dir / "uni.DEF", l.text());
  l = Lines();
  l.records = "  1231\n  2x12\n";
  spit(dir / "letter.DEF", l.text());

  const Outcome clean = run_pelmoran(dir, "clean", kCheck);
  EXPECT_EQ(clean.status, 0);
  // rfind with position 0 tests for a prefix: the name given without .DEF is shown with it.
  EXPECT_EQ(clean.out.rfind("clean.DEF: no findings", 0), 0u) << clean.out;
  EXPECT_EQ(std::count(clean.out.begin(), clean.out.end(), '\n'), 1) << "one line";
  const Outcome late = run_pelmoran(dir, "late.DEF", kCheck);
  EXPECT_EQ(late.status, 1);
  // A single unread line gives the singular wording and no line range.
  EXPECT_EQ(late.out, "late.DEF: line 14: 1 line after the NOR = 6 records is never read\n");
  const Outcome uni = run_pelmoran(dir, "uni", kCheck);
  EXPECT_EQ(uni.status, 2);
  EXPECT_EQ(uni.err, "pelmoran-check: uni.DEF: line 3: the program stops here: ERROR IN UNI\n");
  const Outcome letter = run_pelmoran(dir, "letter", kCheck);
  EXPECT_EQ(letter.status, 2);
  // Only the prefix is pinned, because the reason after it comes from the run's own reading.
  EXPECT_EQ(letter.err.rfind("pelmoran-check: letter.DEF: line 9: ", 0), 0u) << letter.err;
  const Outcome missing = run_pelmoran(dir, "none", kCheck);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "pelmoran-check: none.DEF: cannot open problem file\n");
  // An empty argument list is also status 2.
  EXPECT_EQ(run_pelmoran(dir, "", kCheck).status, 2);
}

// A finding quotes text the program never reads, whatever it holds: on
// standard output its control bytes show as \xHH, one finding a line.
TEST(Check, FindingsShowControlBytesEscaped) {
  ScratchDir dir("check_control");
  Lines l;
  // The title is 66 columns: 60 't' and 6 control and text bytes. Its part past column 60 holds
  // 0x1b and 0x07, which must be shown as \x1b and \x07.
  l.title2 = std::string(60, 't') + "\x1b]0;x\x07";
  l.records = "  1231\n  2312\x1b[2J\n  3123\n  1232\n  2313\n  3121\n";
  spit(dir / "c.DEF", l.text());
  const Outcome o = run_pelmoran(dir, "c", kCheck);
  // Status 1 for findings; each finding prints on its own line with its bytes escaped.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "c.DEF: line 2: the title line is 66 columns long; the program keeps the first 60 and "
            "drops '\\x1b]0;x\\x07'\n"
            "c.DEF: line 9: the data line has characters beyond column 6, which the data format "
            "(2X,4I1) never reads: '\\x1b[2J'\n");
}

// A structure file beside the problem file is read as the run reads it:
// a sound one passes, a faulty one is refused with the run's own line
// under the check's name, status 2; BASE and BASE.DEF name the same
// structure file.
TEST(Check, AStructureFileBesideIsReadAsTheRunReadsIt) {
  // Correlated, two primaries of two items each, matching the four items of Lines.
  const std::string sound = R"({"format": "pelmoran-structure", "format_version": 1,
    "model": "correlated", "primaries": [{"name": "F1", "items": [1, 2]},
    {"name": "F2", "items": [3, 4]}], "specifics": [], "cross_loadings": [],
    "proportional": false})";
  struct Case {
    const char* what;
    std::string from, to;
  };
  const Case cases[] = {
      {"sound", "", ""},
      {"an item the problem file lacks", "[3, 4]", "[3, 5]"},
      {"an unknown model", "\"correlated\"", "\"oblique\""},
      {"an item in two primaries", "[1, 2]", "[1, 2, 3]"},
      {"not JSON", "\"specifics\": []", "\"specifics\": ["},
  };
  for (const Case& c : cases) {
    ScratchDir dir("check_structure");
    spit(dir / "s.DEF", Lines().text());
    std::string text = sound;
    // An empty `from` marks the sound case, which writes the file unchanged.
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    spit(dir / "s.structure.json", text);
    const Outcome check = run_pelmoran(dir, "s", kCheck);
    // The base name and the name with .DEF must find the same structure file and so give the same
    // status.
    EXPECT_EQ(run_pelmoran(dir, "s.DEF", kCheck).status, check.status) << c.what;
    if (c.from.empty()) {
      EXPECT_EQ(check.status, 0) << check.out << check.err;
      continue;
    }
    // The program itself is run on the same folder to get its own refusal to compare against.
    const Outcome run = run_pelmoran(dir, "--quiet s");
    ASSERT_EQ(run.status, 2) << c.what << run.err;
    EXPECT_EQ(check.status, 2) << c.what;
    // The run's line is "<prefix>: <detail...>". Everything after its first ": " must be what the
    // checker prints after its own "pelmoran-check: ".
    const std::string said = run.err.substr(run.err.find(": ") + 2);
    EXPECT_EQ(check.err, "pelmoran-check: " + said) << c.what;
    // A refused structure prints nothing to standard output, so it also gives no findings list.
    EXPECT_EQ(check.out, "") << c.what;
  }
}

}  // namespace
}  // namespace pelmoran::tools
