// Starting values: loadings 0.5, threshold ladders set by T, deleted items
// at zero, then slopes and intercepts by dividing by sqrt(1 - sum alpha^2).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "run/run_state.h"
#include "estimation/start.h"

namespace pelmoran {
namespace {

struct Shape {
  int T = 3;
  std::vector<int> ncat = {3, 3, 3, 3, 3};
  std::vector<std::vector<int>> subsets = {{1, 2}, {3}};  // specific subsets 2..H
  std::vector<int> primary_only = {4};
  std::vector<int> deleted = {5};
  int UNI = 2;
  int RATING = 0;
};

RunState started(const Shape& p) {
  RunState S;
  S.N = static_cast<int>(p.ncat.size());
  S.T = p.T;
  S.H = static_cast<int>(p.subsets.size()) + 1;
  S.UNI = p.UNI;
  S.RATING = p.RATING;
  S.allocate_model();
  for (int J = 1; J <= S.N; ++J) S.NCAT(J) = p.ncat[static_cast<std::size_t>(J - 1)];
  auto fill = [&S](int s, const std::vector<int>& items) {
    S.NS(s) = static_cast<int>(items.size());
    for (int js = 1; js <= S.NS(s); ++js) S.ITEM(s, js) = items[static_cast<std::size_t>(js - 1)];
  };
  fill(1, p.primary_only);
  for (int s = 2; s <= S.H; ++s) fill(s, p.subsets[static_cast<std::size_t>(s - 2)]);
  S.DELETE = p.deleted;
  S.ND = static_cast<int>(p.deleted.size());
  set_start_loadings(S, ItemPlaces(S));
  convert_start_values(S);
  return S;
}

const double kSpecific = 0.5 / std::sqrt(0.5);  // about 0.70711
const double kPrimary = 0.5 / std::sqrt(0.75);  // about 0.57735

void expect_slopes(const RunState& S, int J, const std::vector<double>& a) {
  for (int K = 1; K <= S.H; ++K) {
    EXPECT_EQ(S.A(J, K), a[static_cast<std::size_t>(K - 1)]) << "item " << J << ", dimension " << K;
  }
}

TEST(StartValues, SlopesBySubset) {
  const RunState S = started(Shape{});
  expect_slopes(S, 1, {kSpecific, kSpecific, 0.0});
  expect_slopes(S, 2, {kSpecific, kSpecific, 0.0});
  expect_slopes(S, 3, {kSpecific, 0.0, kSpecific});
  expect_slopes(S, 4, {kPrimary, 0.0, 0.0});
  expect_slopes(S, 5, {0.0, 0.0, 0.0});
  EXPECT_EQ(S.ALPHA(1, 1), 0.5);
  EXPECT_EQ(S.ALPHA(4, 2), 0.0);
  // T = 3: thresholds -1 and +1, scaled by each item's sqrt(SIGMA).
  EXPECT_EQ(S.B(1, 1), -1.0 / std::sqrt(0.5));
  EXPECT_EQ(S.B(1, 2), 1.0 / std::sqrt(0.5));
  EXPECT_EQ(S.B(4, 1), -1.0 / std::sqrt(0.75));
  EXPECT_EQ(S.B(4, 2), 1.0 / std::sqrt(0.75));
  EXPECT_EQ(S.B(5, 1), 0.0);
  EXPECT_EQ(S.B(5, 2), 0.0);
}

struct LadderCase {
  int T;
  int ncat;
  std::vector<double> gamma;  // standardized thresholds before scaling
};

// The step is 2/(T-2) whatever the item's own count; an item with fewer
// categories takes the first rungs, and T = 2 gives the single 0.
TEST(StartValues, GradedThresholdLadders) {
  const LadderCase cases[] = {
      {2, 2, {0.0}},
      {3, 3, {-1.0, 1.0}},
      {3, 2, {-1.0}},
      {5, 5, {-1.0, -1.0 / 3.0, 1.0 / 3.0, 1.0}},
      {5, 3, {-1.0, -1.0 / 3.0}},
      {5, 2, {-1.0}},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.T << ", NCAT " << c.ncat);
    Shape p;
    p.T = c.T;
    p.ncat = {c.T, c.ncat, c.T, c.T, c.T};
    const RunState S = started(p);
    ASSERT_EQ(c.gamma.size(), static_cast<std::size_t>(c.ncat - 1));
    for (int k = 1; k <= c.ncat - 1; ++k) {
      const double g = c.gamma[static_cast<std::size_t>(k - 1)];
      EXPECT_NEAR(S.GAMMA(2, k), g, 1e-15) << k;
      EXPECT_EQ(S.B(2, k), S.GAMMA(2, k) / std::sqrt(0.5)) << k;
      EXPECT_EQ(S.GAMMA(5, k), 0.0) << "deleted item, " << k;
      EXPECT_EQ(S.B(5, k), 0.0) << "deleted item, " << k;
    }
  }
}

struct RatingCase {
  int T;
  std::vector<double> D;
};

// One location per item, 0; the shared D from -1 to +1, not scaled.
TEST(StartValues, RatingScaleCategoryParameters) {
  const RatingCase cases[] = {
      {2, {0.0}},
      {3, {-1.0, 1.0}},
      {4, {-1.0, 0.0, 1.0}},
      {5, {-1.0, -1.0 / 3.0, 1.0 / 3.0, 1.0}},
  };
  for (const RatingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.T);
    Shape p;
    p.T = c.T;
    p.ncat.assign(5, c.T);
    p.RATING = 1;
    const RunState S = started(p);
    for (int k = 1; k <= c.T - 1; ++k) {
      EXPECT_NEAR(S.D(k), c.D[static_cast<std::size_t>(k - 1)], 1e-15) << k;
    }
    for (int J = 1; J <= 5; ++J) {
      EXPECT_EQ(S.GAMMA(J, 1), 0.0) << J;
      EXPECT_EQ(S.B(J, 1), 0.0) << J;
    }
    expect_slopes(S, 1, {kSpecific, kSpecific, 0.0});
    expect_slopes(S, 5, {0.0, 0.0, 0.0});
  }
}

// UNI = 1 leaves the subsets unread: one loading per item.
TEST(StartValues, UnidimensionalIgnoresTheSubsets) {
  Shape p;
  p.UNI = 1;
  const RunState S = started(p);
  for (int J = 1; J <= 4; ++J) expect_slopes(S, J, {kPrimary, 0.0, 0.0});
  expect_slopes(S, 5, {0.0, 0.0, 0.0});
  EXPECT_EQ(S.B(3, 1), -1.0 / std::sqrt(0.75));
}

// Listed in two subsets: two specific loadings, SIGMA = 0.25.
TEST(StartValues, ItemInTwoSubsetsGetsTwoSpecificLoadings) {
  Shape p;
  p.subsets = {{1, 2}, {2, 3}};
  const RunState S = started(p);
  expect_slopes(S, 2, {1.0, 1.0, 1.0});
  EXPECT_EQ(S.B(2, 1), -2.0);
  EXPECT_EQ(S.B(2, 2), 2.0);
  expect_slopes(S, 1, {kSpecific, kSpecific, 0.0});
  expect_slopes(S, 3, {kSpecific, 0.0, kSpecific});
}

}  // namespace
}  // namespace pelmoran
