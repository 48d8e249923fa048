/*
 * Tests the score summary block: a RunState is filled, either by hand with summed totals or by
 * make_problem and score, then write_score_summary writes into captured files, and the output
 * lines are compared exactly. The screen has to show the same lines with their first character
 * dropped.
 */
#include "report/score_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "estimation/estep_fixture.h"
#include "estimation/score_patterns.h"
#include "report/captured_files.h"

namespace pelmoran::test {
namespace {

// The summary as the output file holds it; the screen shows the same lines
// with their first (printer-control) character taken off.
void expect_screen_shows(CapturedFiles& files, const std::vector<std::string>& out) {
  std::vector<std::string> shown;
  // Empty lines stay empty, because substr(1) on an empty string would throw.
  for (const std::string& r : out) shown.push_back(r.empty() ? r : r.substr(1));
  EXPECT_EQ(files.screen(), shown);
}

// Two patterns with estimates 0.4 and -0.2 and posterior variances of 0.01;
// the second column has no totals, as in a unidimensional run.
TEST(ScoreSummary, LayoutAndStatistics) {
  RunState S;
  S.H = 2;
  S.MEANABIL.resize(2);
  S.VARABIL.resize(2);
  S.POSTVAR.resize(2);
  S.NCOUNT = 2;
  // The totals are sums over the two patterns: estimates 0.2 (mean 0.1), squares 0.2 (variance 0.1
  // - 0.01 = 0.09, S.D. 0.3), posterior variances 0.02 (mean 0.01, RMS 0.1), so the reliability is
  // 0.09/0.10 = 0.9.
  S.MEANABIL(1) = 0.4 + -0.2;
  S.VARABIL(1) = 0.4 * 0.4 + 0.2 * 0.2;
  S.POSTVAR(1) = 0.01 + 0.01;
  CapturedFiles files("summary");
  write_score_summary(S, files.F);
  // Every label fills 16 columns; each value takes 10.
  auto row = [](std::string label, const std::string& values) {
    // Pads to 16 columns, or truncates a longer label.
    label.resize(16, ' ');
    return label + values;
  };
  // The unset second column gives 0/0 for its reliability and prints as ten asterisks.
  const std::vector<std::string> expected{"",
                                          "",
                                          "",
                                          "",
                                          " SUMMARY STATISTICS FOR SCORE ESTIMATES",
                                          " " + std::string(38, '='),
                                          "",
                                          row(" CASES SCORED", "         2"),
                                          row(" MEAN:", "    0.1000    0.0000"),
                                          row(" S.D.:", "    0.3000    0.0000"),
                                          row(" VARIANCE:", "    0.0900    0.0000"),
                                          "",
                                          "",
                                          " ROOT-MEAN-SQUARE POSTERIOR STANDARD DEVIATIONS",
                                          "",
                                          row(" RMS:", "    0.1000    0.0000"),
                                          row(" VARIANCE:", "    0.0100    0.0000"),
                                          "",
                                          " EMPIRICAL ",
                                          row("   RELIABILITY:", "    0.9000**********")};
  const std::vector<std::string> out = files.out();
  EXPECT_EQ(out, expected);
  expect_screen_shows(files, out);
}

// A unidimensional run scores the primary dimension only: the specific
// columns print zeros and a reliability of 0/0.
TEST(ScoreSummary, UnidimensionalRunHasEmptySpecificColumns) {
  ProblemShape shape;
  shape.UNI = 1;
  shape.NOR = 10;
  RunState S = make_problem(shape);
  score(S);
  CapturedFiles files("unisummary");
  write_score_summary(S, files.F);
  const std::vector<std::string> out = files.out();
  // 16 + 30 columns means three value columns: the primary one and two specific ones.
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[7], " CASES SCORED           10");
  const std::string empty_columns = "    0.0000    0.0000";
  // Mean, S.D. and variance rows, then the RMS and posterior variance rows.
  for (std::size_t row : {8u, 9u, 10u, 15u, 16u}) {
    EXPECT_EQ(out[row].size(), 16u + 30u) << out[row];
    EXPECT_EQ(out[row].substr(26), empty_columns) << out[row];
  }
  EXPECT_NE(out[15].substr(16, 10), "    0.0000") << "the primary column is scored";
  // Both specific reliabilities are 0/0 and print as asterisks, while the primary one starts with
  // blanks like a number.
  EXPECT_EQ(out[19].substr(26), std::string(20, '*'));
  EXPECT_EQ(out[19].substr(16, 4), "    ");
}

TEST(ScoreSummary, SecondCallRepeatsTheRecords) {
  ProblemShape shape;
  shape.NOR = 12;
  RunState S = make_problem(shape);
  score(S);
  // The lambda captures S by reference and writes the summary of the scored state.
  test::expect_second_call_repeats_the_records("summary",
                                               [&](RunFiles& F) { write_score_summary(S, F); });
}

}  // namespace
}  // namespace pelmoran::test
