// The final statistics: the pattern statistic against the record
// statistic it reduces to, and the whole phase leaving the run state as it
// found it.
#include "estimation/final_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "estimation/estep_fixture.h"
#include "report/fit.h"

namespace pelmoran::test {
namespace {

// Records with equal responses merge into one pattern whose weight is
// theirs summed: the pattern statistic of four records, two of them alike,
// is the record-level statistic of the three merged records. PROB is the
// same for equal records, as the E-step leaves it.
TEST(PatternChiSquare, EqualsTheRecordStatisticOfTheMergedRecords) {
  auto patterns = [](const std::vector<std::vector<int>>& rows, const std::vector<double>& R,
                     const std::vector<double>& p) {
    RunState S;
    S.N = 10, S.T = 3, S.H = 3, S.UNI = 2;
    S.allocate_model();
    for (int J = 1; J <= S.N; ++J) S.NCAT(J) = 3;
    S.NS(2) = 5;
    S.NS(3) = 5;
    S.NOR = static_cast<int>(rows.size());
    S.allocate_records();
    for (int C = 1; C <= S.NOR; ++C) {
      S.R(C) = R[static_cast<std::size_t>(C - 1)];
      S.PROB(C) = p[static_cast<std::size_t>(C - 1)] * 1024.0;
      for (int J = 1; J <= S.N; ++J)
        S.ORTH(C, J) = static_cast<std::int8_t>(
            rows[static_cast<std::size_t>(C - 1)][static_cast<std::size_t>(J - 1)]);
    }
    return S;
  };
  const std::vector<int> a(10, 1), b{1, 2, 3, 0, 1, 2, 3, 0, 1, 2}, c(10, 3);
  const RunState split = patterns({a, b, a, c}, {0.5, 0.25, 1.0, 1.0}, {0.01, 0.002, 0.01, 0.004});
  const RunState merged = patterns({a, b, c}, {1.5, 0.25, 1.0}, {0.01, 0.002, 0.004});
  std::vector<double> PROB;
  for (int C = 1; C <= split.NOR; ++C) PROB.push_back(split.PROB(C));
  const PatternChiSquare x = pattern_chi_square(split, PROB, 7);
  const double want = chi_square(merged).CHI;
  EXPECT_NEAR(x.G2, want, 1e-12 * want);
  EXPECT_EQ(x.patterns, 3);
  EXPECT_EQ(x.df, 3 - 7 - 1);
  // b (0.25) and c (1.0) are seen once, a (1.5) is not: most are unique.
  EXPECT_EQ(x.seen_once, 2);
  EXPECT_FALSE(x.usable);
}

// The phase runs after the reports, which read the last cycle's counts and
// probabilities: its own E-step at the final estimates must leave them, and
// give what an E-step on a copy gives.
TEST(FinalStatistics, TakesItsOwnEStepAndLeavesTheRunState) {
  for (int rating : {0, 1}) {
    SCOPED_TRACE(rating == 0 ? "graded" : "rating scale");
    ProblemShape shape;
    shape.RATING = rating;
    RunState S = make_problem(shape);
    const ItemPlaces places(S);
    EStep(S, places, 1).run(S, nullptr);
    S.A(2, 1) += 0.25;  // the last M-step moved the parameters
    const RunState before = S;
    const FinalStatistics f = final_statistics(S, places);
    EXPECT_EQ(0, std::memcmp(S.PROB.data(), before.PROB.data(), S.PROB.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(S.RBAR.data(), before.RBAR.data(), S.RBAR.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(S.NBAR.data(), before.NBAR.data(), S.NBAR.size() * sizeof(double)));
    RunState copy = before;
    EStep(copy, places, 1).run(copy, nullptr);
    const double want = log_likelihood(copy);
    EXPECT_EQ(std::memcmp(&f.log_likelihood, &want, sizeof want), 0) << f.log_likelihood;
    EXPECT_NE(f.log_likelihood, log_likelihood(S));
    EXPECT_EQ(f.left_out.count, 0);
    EXPECT_EQ(f.layout.free, parameter_layout(S, places).free);
  }
}

}  // namespace
}  // namespace pelmoran::test
