// An item's slopes and intercepts in the factor-analytic metric. The item
// answers by where its latent response x'a + e (e standard normal) falls,
// so the response's variance is V = 1 + sum of the squared slopes: the
// loadings are a / sqrt(V) and the thresholds the intercepts over sqrt(V).
// Written once for doubles and for automatic-differentiation scalars, so
// that a standard error by the delta method differentiates the very
// conversion that gave the estimate.
#pragma once

#include <cmath>

namespace pelmoran {

// V = 1 + sum over K = 1..count of slope(K)^2, added in slope order.
// `slope(K)` gives the K-th slope (from 1); count >= 1.
template <typename T, typename Slope>
T latent_variance(int count, const Slope& slope) {
  T V = 1.0 + slope(1) * slope(1);
  for (int K = 2; K <= count; ++K) V = V + slope(K) * slope(K);
  return V;
}

// sqrt(V): what a slope or an intercept is divided by.
template <typename T, typename Slope>
T metric_root(int count, const Slope& slope) {
  using std::sqrt;
  return sqrt(latent_variance<T>(count, slope));
}

// With correlated primaries: V = 1 + a' R a over the item's primaries
// (slope(K) its K-th primary slope, corr(K, L) the correlation of those
// primaries; every pair in row order) + the specific slope squared (0
// without one).
template <typename T, typename Slope, typename Corr>
T correlated_latent_variance(int count, const Slope& slope, const Corr& corr, T specific) {
  T V = 1.0;
  for (int K = 1; K <= count; ++K)
    for (int L = 1; L <= count; ++L) V += slope(K) * corr(K, L) * slope(L);
  return V + specific * specific;
}

// The other way, from loadings: sqrt(1 - sum of the squared loadings),
// what a loading or a threshold is divided by to give a slope or an
// intercept. The squares are summed first, in loading order.
template <typename T, typename Loading>
T unique_root(int count, const Loading& loading) {
  using std::sqrt;
  T sum = 0.0;
  for (int K = 1; K <= count; ++K) sum += loading(K) * loading(K);
  return sqrt(1.0 - sum);
}

}  // namespace pelmoran
