#include "report/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "report/captured_files.h"

namespace pelmoran::test {
namespace {

RunState make_state(int N, int T, int H, const std::vector<int>& ncat) {
  RunState S;
  S.N = N;
  S.T = T;
  S.H = H;
  S.allocate_model();
  for (int J = 1; J <= N; ++J) S.NCAT(J) = ncat[static_cast<std::size_t>(J - 1)];
  return S;
}

void set_row(Mat<double>& m, int J, const std::vector<double>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) m(J, static_cast<int>(k) + 1) = values[k];
}

// Item 1: thresholds (-1, 1) and a weighted count of 99.9; item 2: nobody
// chose category 1; item 3: deleted; item 4: two categories, threshold 0.
RunState proportions_problem() {
  RunState S = make_state(4, 3, 2, {3, 3, 3, 2});
  set_row(S.POBS, 1, {0.2, 0.5, 0.3});
  S.RNOB(1) = 99.9;
  set_row(S.GAMMA, 1, {-1.0, 1.0});
  set_row(S.POBS, 2, {0.0, 0.4, 0.6});
  S.RNOB(2) = 10.0;
  set_row(S.GAMMA, 2, {0.5, 1.5});
  set_row(S.POBS, 3, {0.3, 0.3, 0.4});
  S.RNOB(3) = 10.0;
  set_row(S.GAMMA, 3, {-0.5, 0.5});
  S.DELETE = {3};
  S.ND = 1;
  set_row(S.POBS, 4, {0.25, 0.75});
  S.RNOB(4) = 4.0;
  return S;
}

void compute_and_write_proportions(RunState& S, RunFiles& F) {
  clear_observed_proportions_of_deleted_items(S);
  write_observed_proportions(S, F);
  compute_expected_proportions(S);
  write_expected_proportions(S, F);
}

TEST(Proportions, ObservedAndExpectedRows) {
  RunState S = proportions_problem();
  CapturedFiles files("proportions");
  compute_and_write_proportions(S, files.F);
  const std::vector<std::string> out{"   1    99   0.200  0.500  0.300",
                                     "   4     4   0.250  0.750",
                                     "",
                                     "",
                                     "expected proportions",
                                     "",
                                     "   1         0.159  0.683  0.159",
                                     "   2         0.691  0.242  0.067",
                                     "   4         0.500  0.500",
                                     ""};
  EXPECT_EQ(files.out(), out);
  EXPECT_EQ(S.RNOB(3), 0.0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(S.POBS(3, k), 0.0);
    EXPECT_EQ(S.PEXP(3, k), 0.0);
  }
}

// 41 proportions: 40 to a record, the last on a further record that starts
// with the item number (and count) again, in the same columns.
TEST(Proportions, LongRowsContinueWithTheItemNumber) {
  RunState S = make_state(1, 41, 2, {41});
  for (int k = 1; k <= 41; ++k) S.POBS(1, k) = 1.0 / 41.0;
  for (int k = 1; k <= 40; ++k) S.GAMMA(1, k) = -2.0 + 0.1 * k;
  S.RNOB(1) = 20.0;
  CapturedFiles files("long_proportions");
  compute_and_write_proportions(S, files.F);
  const std::vector<std::string> out = files.out();
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[0].size(), 11u + 40u * 7u);
  EXPECT_EQ(out[1], "   1    20   0.024");
  EXPECT_EQ(out[0].substr(0, 18), "   1    20   0.024");
  EXPECT_EQ(out[6].size(), 11u + 40u * 7u);
  EXPECT_EQ(out[6].substr(0, 18), "   1         0.029");  // PHI(-1.9)
  EXPECT_EQ(out[7], "   1         0.023");                // 1 - PHI(2.0)
}

// Ten items of three categories: 30 parameters for one dimension, 40 for
// the bi-factor model.
TEST(ChiSquare, DegreesOfFreedom) {
  struct Case {
    int UNI, NOR, DF;
  };
  for (const Case& c : {Case{1, 200, 169}, Case{2, 200, 159}, Case{2, 5, -36}}) {
    RunState S = make_state(10, 3, 3, std::vector<int>(10, 3));
    S.UNI = c.UNI;
    S.NOR = c.NOR;
    S.NS(2) = 5;
    S.NS(3) = 5;
    S.allocate_records();
    for (int C = 1; C <= S.NOR; ++C) {
      S.R(C) = 1.0;
      S.PROB(C) = 0.5;
    }
    EXPECT_EQ(chi_square(S).DF, c.DF) << "UNI " << c.UNI << ", " << c.NOR << " records";
  }
}

// PROB carries the scale factor 2^(G x E): here G = 2 non-empty subsets
// and E = 10 / 2, so 2^10. The statistic and log L use the true
// probabilities and the total frequency as a real (1.75, below the count
// of whole persons); a record of weight 0 or probability 0 adds nothing.
RunState chi_square_problem() {
  RunState S = make_state(10, 3, 3, std::vector<int>(10, 3));
  S.UNI = 2;
  S.NS(2) = 5;
  S.NS(3) = 5;
  S.NOR = 4;
  S.allocate_records();
  const double weight[] = {0.5, 0.25, 0.0, 1.0};
  const double p[] = {0.01, 0.002, 0.3, 0.0};
  for (int C = 1; C <= 4; ++C) {
    S.R(C) = weight[C - 1];
    S.PROB(C) = p[C - 1] * 1024.0;
  }
  return S;
}

const double kChi =
    2.0 * (0.5 * std::log(0.5 / (1.75 * 0.01)) + 0.25 * std::log(0.25 / (1.75 * 0.002)));
const double kLogL = 0.5 * std::log(0.01) + 0.25 * std::log(0.002);

TEST(ChiSquare, UnscaledProbabilitiesAndRealTotal) {
  const RunState S = chi_square_problem();
  const ChiSquare x = chi_square(S);
  EXPECT_NEAR(x.CHI, kChi, 1e-12 * kChi);
  EXPECT_NEAR(x.RLOGL, kLogL, 1e-12 * std::fabs(kLogL));
  EXPECT_EQ(x.DF, 4 - 40 - 1);
}

TEST(ChiSquare, BlockLayout) {
  const RunState S = chi_square_problem();
  CapturedFiles files("chi_block");
  write_chi_square(chi_square(S), files.F);
  char line[128];
  std::snprintf(line, sizeof line, "chi square = %10.4f  df = %4d log L =%15.3f", kChi, -37, kLogL);
  const std::vector<std::string> out{"", "", "",  "", "likelihood ratio chi-square statistics",
                                     "", "", line};
  EXPECT_EQ(files.out(), out);
  EXPECT_EQ(files.screen(), out);
}

TEST(FitWriters, SecondCallRepeatsTheRecords) {
  RunState S = proportions_problem();
  clear_observed_proportions_of_deleted_items(S);
  compute_expected_proportions(S);
  test::expect_second_call_repeats_the_records(
      "observed", [&](RunFiles& F) { write_observed_proportions(S, F); });
  test::expect_second_call_repeats_the_records(
      "expected", [&](RunFiles& F) { write_expected_proportions(S, F); });
  const ChiSquare fit = chi_square(chi_square_problem());
  test::expect_second_call_repeats_the_records("chi",
                                               [&](RunFiles& F) { write_chi_square(fit, F); });
}

}  // namespace
}  // namespace pelmoran::test
