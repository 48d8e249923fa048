// Slopes to loadings and back, for doubles and for automatic
// differentiation.
#include "model/factor_metric.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <unsupported/Eigen/AutoDiff>
#include <vector>

namespace pelmoran {
namespace {

using AD = Eigen::AutoDiffScalar<Eigen::VectorXd>;

double loading_of(const std::vector<double>& a, std::size_t K) {
  return a[K] / metric_root<double>(static_cast<int>(a.size()),
                                    [&](int k) { return a[static_cast<std::size_t>(k - 1)]; });
}

TEST(FactorMetric, LoadingsOfKnownSlopes) {
  struct Row {
    std::vector<double> slopes;
    std::vector<double> loadings;  // a / sqrt(1 + sum a^2), worked by hand
  };
  const Row rows[] = {
      {{0.0}, {0.0}},
      {{1.0}, {0.70710678118654752}},
      {{1.0, 1.0}, {0.57735026918962576, 0.57735026918962576}},
      {{2.0, -2.0}, {0.66666666666666667, -0.66666666666666667}},  // V = 9
      {{1.0, 1.0, -1.0}, {0.5, 0.5, -0.5}},                        // V = 4
      {{-3.0, 0.0}, {-0.94868329805051377, 0.0}},
  };
  for (const Row& r : rows) {
    for (std::size_t K = 0; K < r.slopes.size(); ++K)
      EXPECT_DOUBLE_EQ(loading_of(r.slopes, K), r.loadings[K]);
  }
}

// From loadings back to slopes gives the slopes again: 1 - sum of squared
// loadings is 1 / V.
TEST(FactorMetric, UniqueRootUndoesTheMetricRoot) {
  const std::vector<std::vector<double>> cases = {{0.4}, {1.3, -0.7}, {0.2, 2.5, 0.9}};
  for (const std::vector<double>& a : cases) {
    const int n = static_cast<int>(a.size());
    std::vector<double> l(a.size());
    for (std::size_t K = 0; K < a.size(); ++K) l[K] = loading_of(a, K);
    const double u =
        unique_root<double>(n, [&](int k) { return l[static_cast<std::size_t>(k - 1)]; });
    for (std::size_t K = 0; K < a.size(); ++K) EXPECT_NEAR(l[K] / u, a[K], 1e-13);
  }
}

// The derivatives that automatic differentiation carries through the
// conversion agree with central differences, and its value has the bits of
// the double computation.
TEST(FactorMetric, AutomaticDerivativesMatchCentralDifferences) {
  const std::vector<double> a = {0.8, -1.4};
  const AD a1(a[0], 2, 0), a2(a[1], 2, 1);
  const AD root = metric_root<AD>(2, [&](int K) -> const AD& { return K == 1 ? a1 : a2; });
  const AD g = a1 / root;
  EXPECT_EQ(g.value(), loading_of(a, 0));
  const double h = 1e-6;
  for (std::size_t v = 0; v < 2; ++v) {
    std::vector<double> up = a, down = a;
    up[v] += h;
    down[v] -= h;
    const double numeric = (loading_of(up, 0) - loading_of(down, 0)) / (2 * h);
    EXPECT_NEAR(g.derivatives()(static_cast<Eigen::Index>(v)), numeric, 1e-9);
  }
}

}  // namespace
}  // namespace pelmoran
