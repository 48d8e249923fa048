// The squared extrapolation's arithmetic: exact in one step on a linear
// map, held to its cap.
#include "estimation/squarem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelmoran {
namespace {

// F(x) = x* + rho (x - x*), coordinate by coordinate with one rate: the
// step length |r|/|v| = 1/(1 - rho) lands on x* at once.
TEST(Squarem, LandsOnTheFixedPointOfALinearMapInOneStep) {
  const std::vector<double> fixed = {0.25, -1.5, 3.0};
  const double rho = 0.9;
  auto F = [&](const std::vector<double>& x) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = fixed[i] + rho * (x[i] - fixed[i]);
    return y;
  };
  const std::vector<double> t0 = {1.0, 1.0, 1.0}, t1 = F(t0), t2 = F(t1);
  const double a = squarem_step_length(t0, t1, t2, 1e9);
  EXPECT_NEAR(a, 1.0 / (1.0 - rho), 1e-9);
  const std::vector<double> p = squarem_point(t0, t1, t2, a);
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], fixed[i], 1e-12);
}

TEST(Squarem, TheStepLengthIsHeldBetweenOneAndItsCap) {
  struct Case {
    std::vector<double> t0, t1, t2;
    double cap, expected;
  };
  const std::vector<Case> cases = {
      {{1.0}, {0.9}, {0.81}, 4.0, 4.0},  // 10 wanted, capped
      {{1.0}, {1.0}, {1.0}, 4.0, 1.0},   // at the fixed point: no step
      {{1.0}, {0.5}, {0.0}, 4.0, 1.0},   // v = 0: no curvature to go by
      {{1.0}, {0.0}, {2.0}, 4.0, 1.0},   // |r|/|v| = 1/3 < 1: plain EM
  };
  for (const Case& c : cases)
    EXPECT_EQ(squarem_step_length(c.t0, c.t1, c.t2, c.cap), c.expected) << c.t1[0];
  // a = 1 is t2 itself.
  EXPECT_EQ(squarem_point({1.0}, {0.9}, {0.81}, 1.0)[0], 0.81);
}

TEST(Squarem, TheCapGrowsAfterAFullStepKeptAndFallsBackAfterARefusal) {
  StepCap cap;
  EXPECT_EQ(cap.value, 1.0);
  cap.kept(1.0);
  cap.kept(4.0);
  EXPECT_EQ(cap.value, 16.0);
  cap.kept(3.0);  // not the whole cap: it stays
  EXPECT_EQ(cap.value, 16.0);
  cap.refused(16.0);
  cap.refused(4.0);
  cap.refused(1.0);
  EXPECT_EQ(cap.value, 1.0);
}

}  // namespace
}  // namespace pelmoran
