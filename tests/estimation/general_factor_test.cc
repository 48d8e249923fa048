// The general factor's trace lines against every response pattern
// enumerated node by node and against the literal category probabilities
// summed over the specific node; its information against central
// differences of those sums; the summed-score table against every pattern.
#include "estimation/general_factor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "estimation/every_pattern.h"

namespace pelmoran::test {
namespace {

ProblemShape shape(int N, int T, std::vector<std::vector<int>> subsets, int UNI, int RATING) {
  ProblemShape p;
  p.N = N;
  p.T = T;
  p.subsets = std::move(subsets);
  p.UNI = UNI;
  p.RATING = RATING;
  p.NOR = 200;
  return p;
}

struct Case {
  const char* name;
  ProblemShape shape;
  int excluded = 0;  // an item taken off the primary-only subset, or 0
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

RunState make_case(const Case& c) {
  RunState S = make_problem(c.shape);
  if (c.excluded > 0) {
    int kept = 0;
    for (int js = 1; js <= S.NS(1); ++js)
      if (S.ITEM(1, js) != c.excluded) S.ITEM(1, ++kept) = S.ITEM(1, js);
    S.NS(1) = kept;
  }
  return S;
}

// Item 3 has two categories and loads on the primary dimension only.
const Case kCases[] = {
    {"bifactor", shape(5, 3, {{1, 4}, {2, 5}}, 2, 0)},
    {"unidimensional", shape(4, 3, {{1, 2}}, 1, 0)},
    {"rating", shape(4, 3, {{1, 2, 4}}, 2, 1)},
    {"four_categories", shape(4, 4, {{2, 3, 4}}, 2, 0)},
    {"excluded_item", shape(5, 3, {{1, 4}, {2, 5}}, 2, 0), 3},
};

// The first subset listing item J, as the items are estimated.
int subset_of(const RunState& S, int J) {
  for (int Sub = 1; Sub <= S.H; ++Sub)
    for (int js = 1; js <= S.NS(Sub); ++js)
      if (S.ITEM(Sub, js) == J) return Sub;
  return 0;
}

// P(Y_J = k | x1) summed over the specific node from the literal
// probabilities; a flat item takes its one value.
double brute_trace(const RunState& S, int J, int k, double x1) {
  const int Sub = subset_of(S, J);
  if (S.UNI == 1 || Sub == 1) return literal_pval_at(S, J, Sub, k, x1, 0.0);
  double sum = 0.0;
  for (int Q2 = 1; Q2 <= S.M; ++Q2) sum += S.W(Q2) * literal_pval_at(S, J, Sub, k, x1, S.X(Q2));
  return sum;
}

double brute_slope(const RunState& S, int J, int k, double x1) {
  const double h = 1e-5;
  return (brute_trace(S, J, k, x1 + h) - brute_trace(S, J, k, x1 - h)) / (2.0 * h);
}

std::string where(int J, int k, double theta) {
  return "item " + std::to_string(J) + " category " + std::to_string(k) + " theta " +
         std::to_string(theta);
}

class GeneralFactorCurves : public ::testing::TestWithParam<Case> {};

// At the primary nodes the trace line is P(Y_J = k | Q1) of the whole
// patterns, the other items summed out.
TEST_P(GeneralFactorCurves, TraceLinesAtTheNodesAreMarginsOfTheEnumeratedPatterns) {
  const RunState S = make_case(GetParam());
  const GeneralFactor g = general_factor(S, ItemPlaces(S));
  ASSERT_EQ(g.nodes.theta.size(), static_cast<std::size_t>(S.M));
  int estimated = 0;
  for (int J = 1; J <= S.N; ++J) estimated += listed(S, J);
  ASSERT_EQ(g.nodes.items.size(), static_cast<std::size_t>(estimated));
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    EXPECT_EQ(g.nodes.theta[static_cast<std::size_t>(Q1 - 1)], S.X(Q1));
    const auto patterns = every_pattern(S, Q1);
    for (const TraceLine& line : g.nodes.items) {
      std::vector<double> want(static_cast<std::size_t>(line.ncat), 0.0);
      for (const auto& [y, p] : patterns) want[static_cast<std::size_t>(y[line.J - 1] - 1)] += p;
      for (int k = 1; k <= line.ncat; ++k)
        EXPECT_NEAR(line.P[static_cast<std::size_t>((Q1 - 1) * line.ncat + k - 1)],
                    want[static_cast<std::size_t>(k - 1)], 1e-9)
            << where(line.J, k, S.X(Q1));
    }
  }
}

// On both grids: the trace lines equal the literal sums over the specific
// node, their slopes and the test information the central differences of
// those sums, the standard error 1/sqrt(information).
TEST_P(GeneralFactorCurves, SlopesAndInformationAreThoseOfTheBruteForceTraceLines) {
  const RunState S = make_case(GetParam());
  const GeneralFactor g = general_factor(S, ItemPlaces(S));
  ASSERT_EQ(g.fine.theta.size(), 81u);
  EXPECT_EQ(g.fine.theta.front(), -4.0);
  EXPECT_EQ(g.fine.theta[41], 0.1);
  EXPECT_EQ(g.fine.theta.back(), 4.0);
  for (const PrimaryCurves* c : {&g.nodes, &g.fine}) {
    ASSERT_EQ(c->information.size(), c->theta.size());
    ASSERT_EQ(c->standard_error.size(), c->theta.size());
    for (std::size_t t = 0; t < c->theta.size(); ++t) {
      const double theta = c->theta[t];
      double information = 0.0;
      for (const TraceLine& line : c->items) {
        for (int k = 1; k <= line.ncat; ++k) {
          const std::size_t at =
              t * static_cast<std::size_t>(line.ncat) + static_cast<std::size_t>(k - 1);
          const double P = brute_trace(S, line.J, k, theta), dP = brute_slope(S, line.J, k, theta);
          EXPECT_NEAR(line.P[at], P, 1e-12) << where(line.J, k, theta);
          EXPECT_NEAR(line.slope[at], dP, 1e-8) << where(line.J, k, theta);
          if (P > 0.0) information += dP * dP / P;
        }
      }
      EXPECT_NEAR(c->information[t], information, 1e-7 * information) << theta;
      EXPECT_NEAR(c->standard_error[t], 1.0 / std::sqrt(information), 1e-7 / std::sqrt(information))
          << theta;
    }
  }
}

// P(s), the posterior mean and SD of the primary value given s, from the
// score distribution of the enumerated patterns at every primary node.
TEST_P(GeneralFactorCurves, SummedScoreTableFollowsFromTheEnumeratedPatterns) {
  const RunState S = make_case(GetParam());
  const SummedScoreTable table = summed_score_table(S, ItemPlaces(S));
  int max_score = 0;
  for (int J = 1; J <= S.N; ++J)
    if (listed(S, J)) max_score += S.NCAT(J) - 1;
  const std::size_t scores = static_cast<std::size_t>(max_score) + 1;
  std::vector<double> p(scores, 0.0), first(scores, 0.0), second(scores, 0.0);
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    std::vector<double> given(scores, 0.0);
    for (const auto& [y, py] : every_pattern(S, Q1)) {
      int s = 0;
      for (int J = 1; J <= S.N; ++J)
        if (listed(S, J)) s += y[static_cast<std::size_t>(J - 1)] - 1;
      given[static_cast<std::size_t>(s)] += py;
    }
    for (std::size_t s = 0; s < scores; ++s) {
      p[s] += S.W(Q1) * given[s];
      first[s] += S.W(Q1) * given[s] * S.X(Q1);
      second[s] += S.W(Q1) * given[s] * S.X(Q1) * S.X(Q1);
    }
  }
  ASSERT_EQ(table.rows.size(), scores);
  for (std::size_t s = 0; s < scores; ++s) {
    const SummedScoreRow& row = table.rows[s];
    const double eap = first[s] / p[s];
    EXPECT_EQ(row.score, static_cast<int>(s));
    EXPECT_NEAR(row.probability, p[s], 1e-9 * p[s]) << s;
    EXPECT_NEAR(row.eap, eap, 1e-9) << s;
    EXPECT_NEAR(row.sd, std::sqrt(second[s] / p[s] - eap * eap), 1e-9) << s;
  }

  // Records that miss only an excluded item still have a summed score.
  double covered = 0.0, not_covered = 0.0;
  for (int C = 1; C <= S.NOR; ++C) {
    bool complete = true;
    for (int J = 1; J <= S.N; ++J)
      if (listed(S, J) && S.ORTH(C, J) == 0) complete = false;
    (complete ? covered : not_covered) += S.R(C);
  }
  EXPECT_GT(not_covered, 0.0);
  EXPECT_DOUBLE_EQ(table.records_covered, covered);
  EXPECT_DOUBLE_EQ(table.records_not_covered, not_covered);
}

INSTANTIATE_TEST_SUITE_P(Models, GeneralFactorCurves, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A category the model gives probability 0 carries no information (out of
// order intercepts can leave one); the others add slope^2 / P.
TEST(TraceInformation, LeavesOutCategoriesOfProbabilityZero) {
  const double P[] = {0.25, 0.0, 0.75}, slope[] = {-0.5, 0.2, 0.3};
  EXPECT_DOUBLE_EQ(trace_information(P, slope, 3), 0.25 / 0.25 + 0.09 / 0.75);
}

}  // namespace
}  // namespace pelmoran::test
