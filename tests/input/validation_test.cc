// The validation stops: each shows its message on a line of its own, ends
// the run with status 1, and leaves the output file as it stood where its
// check runs.
#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "problem_text.h"

namespace pelmoran::test {
namespace {

// (4I4) fields.
std::string fields(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += I(x, 4);
  return s;
}

// Four items of three categories; items 1-2 in subset 1, item 3 in
// subset 2, item 4 on the primary dimension only.
ProblemText valid_problem() {
  ProblemText p;
  p.control = "4 3 3 2 1 2 1 2 0 0 0 0 0 0";
  p.subsets = {"1 2", "3"};
  p.format = "(4I4)";
  p.ncat = fields({3, 3, 3, 3});
  p.records = {fields({1, 2, 3, 1}), fields({3, 2, 1, 0})};
  return p;
}

// The control record with values replaced by name, the subset sizes `ns`
// as written.
std::string control(int N, int T, int H, const std::string& ns, int NOR, int NIT, int IZERO,
                    int IFREQ = 0, int RATING = 0) {
  return control_record({.N = N,
                         .T = T,
                         .H = H,
                         .NOR = NOR,
                         .NIT = NIT,
                         .IFREQ = IFREQ,
                         .IZERO = IZERO,
                         .RATING = RATING},
                        ns);
}

// IFREQ = 1 in the valid problem: `format` reads each record's weight after
// its four codes; `records` (codes and weight text) replace its records
// when given.
void weigh(ProblemText& p, const std::string& format, std::vector<std::string> records = {}) {
  p.control = control(4, 3, 3, "2 1", 2, 1, 0, 1);
  p.format = format;
  if (!records.empty()) p.records = std::move(records);
}

// Where each check runs, as the last records of the output file.
const std::string kAfterControl = crlf({banner_records("T").back()});
const std::string kBeforeFirstSubset = crlf({"", "Bi-Factor Model", ""});
const std::string kAfterFirstSubset = crlf({"items in subset  1 -    1   2"});
const std::string kAfterPrimaryOnly = crlf({"Primary dimension only -   4"});
const std::string kAfterModelType = crlf({"", "Full Graded Model", ""});

struct StopCase {
  const char* message;
  std::function<void(ProblemText&)> change;
  const std::string& tail;
};

TEST(Validation, EveryStopShowsItsMessageWhereItsCheckRuns) {
  const StopCase cases[] = {
      {"NUMBER OF ITEMS LESS THAN 1: 0",
       [](ProblemText& p) { p.control = control(0, 3, 3, "2 1", 2, 1, 0); }, kAfterControl},
      {"NUMBER OF CATEGORIES LESS THAN 2: 1",
       [](ProblemText& p) { p.control = control(4, 1, 3, "2 1", 2, 1, 0); }, kAfterControl},
      {"NUMBER OF DIMENSIONS LESS THAN 2: 1",
       [](ProblemText& p) { p.control = "4 3 1 2 1 2 0 0 0 0 0 0"; }, kAfterControl},
      {"NEGATIVE NUMBER OF ITEMS IN SUBSET 2: -1",
       [](ProblemText& p) { p.control = control(4, 3, 3, "2 -1", 2, 1, 0); }, kAfterControl},
      // Sizes beyond what the file or an 8-bit code can hold.
      {"MORE ITEMS THAN THE FILE CAN HOLD: 2000000000",
       [](ProblemText& p) { p.control = control(2000000000, 3, 3, "2 1", 2, 1, 0); },
       kAfterControl},
      {"NUMBER OF CATEGORIES GREATER THAN 127: 128",
       [](ProblemText& p) { p.control = control(4, 128, 3, "2 1", 2, 1, 0); }, kAfterControl},
      {"MORE SUBSETS THAN ITEMS: 5",
       [](ProblemText& p) { p.control = control(4, 3, 6, "0 0 0 0 0", 2, 1, 0); }, kAfterControl},
      {"MORE SUBSETS THAN ITEMS: 99999",
       [](ProblemText& p) { p.control = control(4, 3, 100000, "99999*0", 2, 1, 0); },
       kAfterControl},
      {"MORE ITEMS THAN THE TEST HAS IN SUBSET 2: 100000000",
       [](ProblemText& p) { p.control = control(4, 3, 3, "2 100000000", 2, 1, 0); }, kAfterControl},
      {"NUMBER OF RECORDS LESS THAN 1: 0",
       [](ProblemText& p) { p.control = control(4, 3, 3, "2 1", 0, 1, 0); }, kAfterControl},
      {"NUMBER OF ITERATIONS LESS THAN 1: 0",
       [](ProblemText& p) { p.control = control(4, 3, 3, "2 1", 2, 0, 0); }, kAfterControl},
      {"RATING MUST BE 0 OR 1: 2",
       [](ProblemText& p) { p.control = control(4, 3, 3, "2 1", 2, 1, 0, 0, 2); }, kAfterControl},
      {"RATING MUST BE 0 OR 1: -1",
       [](ProblemText& p) { p.control = control(4, 3, 3, "2 1", 2, 1, 0, 0, -1); }, kAfterControl},
      // Subset checks run after the subset's line is read, before its echo.
      {"ITEM NUMBER OUT OF RANGE IN SUBSET 1: 0",
       [](ProblemText& p) {
         p.subsets = {"1 0", "3"};
       },
       kBeforeFirstSubset},
      {"ITEM NUMBER OUT OF RANGE IN SUBSET 2: 5",
       [](ProblemText& p) {
         p.subsets = {"1 2", "5"};
       },
       kAfterFirstSubset},
      {"ITEM 2 LISTED IN THREE SUBSETS",
       [](ProblemText& p) {
         p.control = control(4, 3, 4, "2 1 1", 2, 1, 0);
         p.subsets = {"1 2", "2", "2"};
       },
       crlf({"items in subset  2 -    2"})},
      // Category counts right after their record, before the model type.
      {"NUMBER OF CATEGORIES OUT OF RANGE FOR ITEM 3: 1",
       [](ProblemText& p) {
         p.ncat = fields({3, 3, 1, 3});
       },
       kAfterPrimaryOnly},
      {"NUMBER OF CATEGORIES OUT OF RANGE FOR ITEM 4: 4",
       [](ProblemText& p) {
         p.ncat = fields({3, 3, 3, 4});
       },
       kAfterPrimaryOnly},
      {"NUMBER OF CATEGORIES OUT OF RANGE FOR ITEM 1: 0", [](ProblemText& p) { p.ncat = ""; },
       kAfterPrimaryOnly},
      // The weight field right after the data format is read.
      {"NO REAL FIELD FOR THE WEIGHT IN THE DATA FORMAT: (4I4)",
       [](ProblemText& p) { weigh(p, "(4I4)"); }, kAfterPrimaryOnly},
      {"NO REAL FIELD FOR THE WEIGHT IN THE DATA FORMAT: (4I4,I4)",
       [](ProblemText& p) { weigh(p, "(4I4,I4)"); }, kAfterPrimaryOnly},
      // Response codes after each record; nothing of the echo is written.
      {"RESPONSE CODE OUT OF RANGE IN RECORD 1, ITEM 2: -1",
       [](ProblemText& p) {
         p.records[0] = fields({1, -1, 3, 1});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 2, ITEM 3: 4",
       [](ProblemText& p) {
         p.records[1] = fields({3, 2, 4, 0});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 2, ITEM 2: -1",
       [](ProblemText& p) {
         p.control = control(4, 3, 3, "2 1", 2, 1, 1);
         p.records = {fields({0, 1, 2, -1}), fields({2, -2, 0, 0})};
       },
       kAfterModelType},
      // Weights whose total passes 1e150: the arithmetic would overflow.
      {"TOTAL WEIGHT TOO LARGE IN RECORD 2: 2e+149",
       [](ProblemText& p) {
         weigh(p, "(4I4,F8.0)",
               {fields({1, 2, 3, 1}) + "   9E149", fields({3, 2, 1, 0}) + "   2E149"});
       },
       kAfterModelType},
      {"TOTAL WEIGHT TOO LARGE IN RECORD 1: 1e+300",
       [](ProblemText& p) {
         weigh(p, "(4I4,F8.0)",
               {fields({1, 2, 3, 1}) + "   1E300", fields({3, 2, 1, 0}) + "     1.0"});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 1, ITEM 1: 4",
       [](ProblemText& p) {
         p.control = control(4, 3, 3, "2 1", 2, 1, 1);
         p.records[0] = fields({3, 0, 0, 0});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 1, ITEM 1: 127",
       [](ProblemText& p) {
         p.records[0] = fields({127, 1, 1, 1});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 1, ITEM 4: -128",
       [](ProblemText& p) {
         p.records[0] = fields({1, 1, 1, -128});
       },
       kAfterModelType},
      // A code above the item's own category count, though within T.
      {"RESPONSE CODE OUT OF RANGE IN RECORD 2, ITEM 2: 3",
       [](ProblemText& p) {
         p.ncat = fields({3, 2, 3, 3});
         p.records[1] = fields({3, 3, 1, 0});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 1, ITEM 4: 3",
       [](ProblemText& p) {
         p.control = control(4, 3, 3, "2 1", 2, 1, 1);
         p.ncat = fields({3, 3, 3, 2});
         p.records[0] = fields({0, 0, 0, 2});
       },
       kAfterModelType},
      // Weights right after their record's response codes.
      {"NEGATIVE WEIGHT IN RECORD 2: -9",
       [](ProblemText& p) {
         weigh(p, "(4I4,F5.1)", {fields({1, 2, 3, 1}) + "  1.0", fields({3, 2, 1, 0}) + " -9.0"});
       },
       kAfterModelType},
      {"NEGATIVE WEIGHT IN RECORD 1: -0.25",
       [](ProblemText& p) {
         weigh(p, "(4I4,F6.2)", {fields({1, 2, 3, 1}) + " -0.25", fields({3, 2, 1, 0}) + "  1.00"});
       },
       kAfterModelType},
      // Weights whose total passes 1e150: the arithmetic would overflow.
      {"TOTAL WEIGHT TOO LARGE IN RECORD 2: 2e+149",
       [](ProblemText& p) {
         weigh(p, "(4I4,F8.0)",
               {fields({1, 2, 3, 1}) + "   9E149", fields({3, 2, 1, 0}) + "   2E149"});
       },
       kAfterModelType},
      {"TOTAL WEIGHT TOO LARGE IN RECORD 1: 1e+300",
       [](ProblemText& p) {
         weigh(p, "(4I4,F8.0)",
               {fields({1, 2, 3, 1}) + "   1E300", fields({3, 2, 1, 0}) + "     1.0"});
       },
       kAfterModelType},
      {"RESPONSE CODE OUT OF RANGE IN RECORD 1, ITEM 1: 4",
       [](ProblemText& p) {
         weigh(p, "(4I4,F5.1)", {fields({4, 2, 3, 1}) + " -1.0", fields({3, 2, 1, 0}) + "  1.0"});
       },
       kAfterModelType},
      // Values outside -128..127, before or after the shift.
      {"DATA VALUE DOES NOT FIT 8 BITS IN RECORD 1, ITEM 1: 128",
       [](ProblemText& p) {
         p.records[0] = fields({128, 1, 1, 1});
       },
       kAfterModelType},
      {"DATA VALUE DOES NOT FIT 8 BITS IN RECORD 2, ITEM 4: -129",
       [](ProblemText& p) {
         p.records[1] = fields({1, 1, 1, -129});
       },
       kAfterModelType},
      {"DATA VALUE DOES NOT FIT 8 BITS IN RECORD 1, ITEM 3: 127",
       [](ProblemText& p) {
         p.control = control(4, 3, 3, "2 1", 2, 1, 1);
         p.records[0] = fields({0, 0, 127, 0});
       },
       kAfterModelType},
  };
  ScratchDir dir("validation");
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.message);
    ProblemText p = valid_problem();
    c.change(p);
    const auto o = run_problem(dir, p);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(ends_with_stop(o.out, c.message)) << o.out;
    // The stop also says why on standard error, naming the problem file.
    EXPECT_EQ(o.err,
              "PELMORAN: T.DEF: " +
                  std::string(c.message).substr(std::string(c.message).find_first_not_of(' ')) +
                  "\n");
    const std::string out_file = slurp(dir / "T.OUT");
    EXPECT_TRUE(out_file.ends_with(c.tail)) << out_file;
  }
}

TEST(Validation, TheValidProblemAndTwoListingsRunToTheEnd) {
  struct Subsets {
    const char* ns;
    const char* first;
    const char* second;
  };
  const Subsets cases[] = {
      {"2 1", "1 2", "3"},
      {"2 2", "1 2", "2 3"},    // item 2 in two subsets
      {"3 2", "1 2 2", "2 3"},  // a repeat inside a subset is not a third subset
  };
  // A weight of 0 leaves a record out without stopping the run.
  {
    ProblemText p = valid_problem();
    weigh(p, "(4I4,F5.1)", {fields({1, 2, 3, 1}) + "  1.0", fields({3, 2, 1, 0}) + "  0.0"});
    ScratchDir dir("validation_zero_weight");
    const auto o = run_problem(dir, p);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
  }
  ScratchDir dir("validation_ok");
  for (const Subsets& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    ProblemText p = valid_problem();
    p.control = control(4, 3, 3, c.ns, 2, 1, 0);
    p.subsets = {c.first, c.second};
    const auto o = run_problem(dir, p);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // One cycle does not converge, which is a warning, never an error.
    EXPECT_EQ(o.err.rfind("PELMORAN: warning: not converged after 1 cycle:", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// Repeat counts of moves in the data format once made the reader, and the
// weight-field check before it, step 32767^3 times per record.
TEST(Validation, RepeatedMovesInTheDataFormatRunAtOnce) {
  struct Case {
    const char* format;
    int IFREQ;
  };
  const Case cases[] = {
      {"(4I4,32767(32767(32767(X))))", 0},
      {"(4I4,32767(32767(32767(X))),T17,F4.1)", 1},
      {"(32767(32767(32767(X))),T1,4I4,F4.1)", 1},
  };
  ScratchDir dir("validation_moves");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ProblemText p = valid_problem();
    p.control = control(4, 3, 3, "2 1", 2, 1, 0, c.IFREQ);
    p.format = c.format;
    if (c.IFREQ == 1) {
      for (std::string& r : p.records) r += " 1.0";
    }
    const auto o = run_problem(dir, p);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
  }
}

}  // namespace
}  // namespace pelmoran::test
