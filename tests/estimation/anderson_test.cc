// Anderson extrapolation's arithmetic: on a linear map it finds the fixed
// point in as many steps as the map has dimensions plus one (it is then
// GMRES, Walker and Ni 2011, section 2), where the plain iteration is still
// far off; it asks for two steps, and drops a history whose residual
// differences are dependent.
#include "estimation/anderson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelmoran {
namespace {

using Vector = std::vector<double>;

// F(x) = x* + R (x - x*), R a non-symmetric contraction with rates near 1,
// the slow kind of EM map.
struct LinearMap {
  Vector fixed = {0.25, -1.5, 3.0};
  double R[3][3] = {{0.95, 0.03, 0.0}, {-0.02, 0.90, 0.04}, {0.01, 0.0, 0.85}};
  Vector operator()(const Vector& x) const {
    Vector y(3);
    for (int i = 0; i < 3; ++i) {
      y[i] = fixed[i];
      for (int j = 0; j < 3; ++j) y[i] += R[i][j] * (x[j] - fixed[j]);
    }
    return y;
  }
  double error(const Vector& x) const {
    double e = 0.0;
    for (int i = 0; i < 3; ++i) e = std::fmax(e, std::fabs(x[i] - fixed[i]));
    return e;
  }
};

TEST(Anderson, FindsTheFixedPointOfALinearMapInDimensionPlusOneSteps) {
  const LinearMap F;
  AndersonMixing mixing(10);
  Vector x = {1.0, 1.0, 1.0}, plain = x;
  for (int step = 1; step <= 4; ++step) {
    const Vector g = F(x);
    const Vector d = mixing.step(x, g);
    EXPECT_EQ(d.empty(), step == 1) << step;
    x = g;
    for (std::size_t i = 0; i < d.size(); ++i) x[i] = g[i] - d[i];
    plain = F(plain);
  }
  EXPECT_LT(F.error(x), 1e-10);
  EXPECT_GT(F.error(plain), 0.5);
}

TEST(Anderson, AFullHistoryOfOneStepAfterARestartAndNoneFromDependentResiduals) {
  const LinearMap F;
  AndersonMixing mixing(10);
  const Vector x0 = {1.0, 1.0, 1.0}, x1 = F(x0), x2 = F(x1);
  EXPECT_TRUE(mixing.step(x0, x1).empty());
  EXPECT_FALSE(mixing.step(x1, x2).empty());
  // After a restart only the last step is held: one more gives a direction.
  mixing.restart();
  EXPECT_EQ(mixing.last_image(), x2);
  EXPECT_FALSE(mixing.step(x2, F(x2)).empty());

  // At the fixed point every residual is zero: nothing to extrapolate by.
  AndersonMixing still(10);
  EXPECT_TRUE(still.step(F.fixed, F.fixed).empty());
  EXPECT_TRUE(still.step(F.fixed, F.fixed).empty());
}

}  // namespace
}  // namespace pelmoran
