#include "estimation/scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimation/estep.h"
#include "estimation/estep_fixture.h"
#include "estimation/score_patterns.h"
#include "format/writer.h"
#include "numeric/normal.h"

namespace pelmoran::test {
namespace {

// Probability of response o to item J given the whole linear predictor z.
double category_probability(const RunState& S, int J, int o, double z) {
  auto boundary = [&](int k) { return S.RATING == 0 ? S.B(J, k) : S.B(J, 1) + S.D(k); };
  const double upper = o < S.NCAT(J) ? PHI(z + boundary(o)) : 1.0;
  const double lower = o > 1 ? PHI(z + boundary(o - 1)) : 0.0;
  return upper - lower;
}

struct Posterior {
  std::vector<double> mean, sd;  // by dimension 1..D (index 0 unused)
};

// Likelihood of pattern C at one node of the full grid, times the node's
// weight; node[d] is the node of dimension d = 1..D.
double joint_likelihood(const RunState& S, int C, const std::vector<int>& node, int D) {
  double like = 1.0;
  for (int d = 1; d <= D; ++d) like *= S.W(node[static_cast<std::size_t>(d)]);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    for (int js = 1; js <= S.NS(Sub); ++js) {
      const int J = S.ITEM(Sub, js);
      const int o = S.ORTH(C, J);
      if (o == 0) continue;
      double z = S.X(node[1]) * S.A(J, 1);
      if (D > 1 && Sub > 1) z += S.X(node[static_cast<std::size_t>(Sub)]) * S.A(J, Sub);
      like *= category_probability(S, J, o, z);
    }
  }
  return like;
}

// Posterior means and SDs by summing over every node of the full grid: 20
// points in the unidimensional model, 20^H node combinations otherwise.
Posterior brute_force_posterior(const RunState& S, int C) {
  const int D = S.UNI == 1 ? 1 : S.H;
  std::vector<int> node(static_cast<std::size_t>(D) + 1, 1);
  std::vector<double> mass;
  std::vector<std::vector<double>> at(static_cast<std::size_t>(D) + 1);
  while (true) {
    mass.push_back(joint_likelihood(S, C, node, D));
    for (int d = 1; d <= D; ++d)
      at[static_cast<std::size_t>(d)].push_back(S.X(node[static_cast<std::size_t>(d)]));
    int d = 1;
    while (d <= D && ++node[static_cast<std::size_t>(d)] > S.M)
      node[static_cast<std::size_t>(d++)] = 1;
    if (d > D) break;
  }
  double total = 0.0;
  for (double m : mass) total += m;
  Posterior p{std::vector<double>(static_cast<std::size_t>(D) + 1),
              std::vector<double>(static_cast<std::size_t>(D) + 1)};
  for (int d = 1; d <= D; ++d) {
    const auto& x = at[static_cast<std::size_t>(d)];
    double m = 0.0, v = 0.0;
    for (std::size_t i = 0; i < mass.size(); ++i) m += x[i] * mass[i];
    m /= total;
    for (std::size_t i = 0; i < mass.size(); ++i) v += (x[i] - m) * (x[i] - m) * mass[i];
    p.mean[static_cast<std::size_t>(d)] = m;
    p.sd[static_cast<std::size_t>(d)] = std::sqrt(v / total);
  }
  return p;
}

std::string score_record(int C, const std::vector<double>& values) {
  std::string r = fmt::edit_I(C, 4);
  for (double v : values) r += fmt::edit_F(v, 8, 3);
  return r;
}

TEST(Scorer, PosteriorMeansAndSdsEqualTheFullGridSums) {
  struct Case {
    const char* name;
    int UNI, RATING;
    bool exclude;  // items 3 and 6, in no specific subset, are excluded
  };
  for (const Case& c :
       {Case{"bi-factor graded", 2, 0, false}, Case{"bi-factor rating scale", 2, 1, false},
        Case{"bi-factor, items excluded", 2, 0, true}, Case{"unidimensional graded", 1, 0, false},
        Case{"unidimensional rating scale", 1, 1, false},
        Case{"unidimensional, items excluded", 1, 0, true}}) {
    SCOPED_TRACE(c.name);
    ProblemShape shape;
    shape.UNI = c.UNI;
    shape.RATING = c.RATING;
    shape.NOR = 12;
    RunState S = make_problem(shape);
    ASSERT_EQ(S.H, 3);
    if (c.exclude) {
      ASSERT_EQ(S.NS(1), 2);
      S.NS(1) = 0;
      S.DELETE = {S.ITEM(1, 1), S.ITEM(1, 2)};
      S.ND = 2;
    }
    const std::vector<std::string> records = score(S);
    const int per_pattern = c.UNI == 1 ? 1 : 2;
    ASSERT_EQ(records.size(), static_cast<std::size_t>(per_pattern * S.NOR));
    for (int C = 1; C <= S.NOR; ++C) {
      SCOPED_TRACE("pattern " + std::to_string(C));
      const Posterior p = brute_force_posterior(S, C);
      EXPECT_NEAR(S.ABIL(C), p.mean[1], 1e-9);
      EXPECT_NEAR(S.ABILSE(C), p.sd[1], 1e-9);
      std::vector<double> estimates{-p.mean[1]}, sds{p.sd[1]};
      for (int Sub = 2; c.UNI != 1 && Sub <= S.H; ++Sub) {
        EXPECT_NEAR(S.ABIL2(C, Sub), p.mean[static_cast<std::size_t>(Sub)], 1e-9)
            << "subset " << Sub;
        EXPECT_NEAR(S.ABIL2SE(C, Sub), p.sd[static_cast<std::size_t>(Sub)], 1e-9)
            << "subset " << Sub;
        estimates.push_back(-p.mean[static_cast<std::size_t>(Sub)]);
        sds.push_back(p.sd[static_cast<std::size_t>(Sub)]);
      }
      const std::size_t first = static_cast<std::size_t>(per_pattern * (C - 1));
      if (c.UNI == 1) {
        EXPECT_EQ(records[first], score_record(C, {-p.mean[1], p.sd[1]}));
      } else {
        EXPECT_EQ(records[first], score_record(C, estimates));
        EXPECT_EQ(records[first + 1], score_record(C, sds));
      }
    }
  }
}

// A middle category whose two boundaries coincide has probability 0 at
// every node: the pattern's likelihood is 0 and its divisions are skipped.
TEST(Scorer, PatternOfLikelihoodZeroScoresZero) {
  for (int UNI : {2, 1}) {
    SCOPED_TRACE(UNI == 1 ? "unidimensional" : "bi-factor");
    ProblemShape shape;
    shape.UNI = UNI;
    shape.NOR = 3;
    RunState S = make_problem(shape);
    ASSERT_EQ(S.NCAT(1), 3);
    S.B(1, 2) = S.B(1, 1);
    S.ORTH(2, 1) = 2;
    const std::vector<std::string> records = score(S);
    EXPECT_EQ(S.PROB(2), 0.0);
    if (UNI == 1) {
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records[1], "   2   0.000   0.000");
    } else {
      ASSERT_EQ(records.size(), 6u);
      EXPECT_EQ(records[2], "   2   0.000   0.000   0.000");
      EXPECT_EQ(records[3], "   2   0.000   0.000   0.000");
    }
    EXPECT_EQ(S.NCOUNT, 3);
  }
}

// Weights tell how many persons share a record, yet every record is scored
// once and counts once in the totals.
TEST(Scorer, TotalsCountEveryRecordOnceWhateverItsWeight) {
  ProblemShape shape;
  shape.NOR = 15;
  RunState S = make_problem(shape);
  bool weighted = false;
  for (int C = 1; C <= S.NOR; ++C) weighted = weighted || S.R(C) != 1.0;
  ASSERT_TRUE(weighted);
  score(S);
  EXPECT_EQ(S.NCOUNT, S.NOR);
  for (int K = 1; K <= S.H; ++K) {
    double sum = 0.0, squares = 0.0, variances = 0.0;
    for (int C = 1; C <= S.NOR; ++C) {
      const double e = K == 1 ? S.ABIL(C) : S.ABIL2(C, K);
      const double sd = K == 1 ? S.ABILSE(C) : S.ABIL2SE(C, K);
      sum += e;
      squares += e * e;
      variances += sd * sd;
    }
    EXPECT_NEAR(S.MEANABIL(K), sum, 1e-12) << "dimension " << K;
    EXPECT_NEAR(S.VARABIL(K), squares, 1e-12) << "dimension " << K;
    EXPECT_NEAR(S.POSTVAR(K), variances, 1e-12) << "dimension " << K;
  }
}

// The score arrays are the largest per-record arrays after the responses
// on a problem with many subsets: a run that does not score never holds
// them, and the memory check counts them only for a run that does.
TEST(Scorer, ScoreArraysExistOnlyInARunThatScores) {
  ProblemShape shape;
  shape.NOR = 9;
  RunState S = make_problem(shape);
  EXPECT_EQ(S.ABIL.size(), 0u);
  EXPECT_EQ(S.ABIL2SE.size(), 0u);
  S.ISCR = 0;
  const double without = S.bytes_needed(S.NOR);
  S.ISCR = 1;
  EXPECT_EQ(S.bytes_needed(S.NOR) - without, 8.0 * S.NOR * (2 + 2 * S.H));
  score(S);
  EXPECT_EQ(S.ABIL.size(), static_cast<std::size_t>(S.NOR));
  EXPECT_EQ(S.ABIL2SE.size(), static_cast<std::size_t>(S.NOR * S.H));
}

}  // namespace
}  // namespace pelmoran::test
