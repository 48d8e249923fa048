/*
 * Builds the bi-factor indices from standardized loadings held as automatic-differentiation
 * scalars whose derivatives run over the item slopes, so every index comes out with its exact
 * gradient. Delta scatters those gradients onto the free-parameter columns, and estimate turns
 * them into a delta-method standard error and a logit-scale interval through the free block of the
 * estimates' covariance. Separately, score_variances works on the fitted model's grid to give the
 * summed score's variances and their gradients, from which the categorical omegas are formed as
 * ratios. dimensionality ties the two paths together in one pass.
 */
#include "estimation/dimensionality.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unsupported/Eigen/AutoDiff>

#include "base/index.h"
#include "estimation/model_grid.h"
#include "model/factor_metric.h"

namespace pelmoran {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The two-sided 95% point of the normal distribution.
constexpr double kWald95 = 1.959963984540054;

// Values that carry their derivatives in the slopes, so that the delta
// method gets exact gradients of every index.
using AD = Eigen::AutoDiffScalar<Eigen::VectorXd>;

// The loadings of the estimated items, in a scalar that may be AD.
template <class T>
struct Loadings {
  // One entry per item in places.estimated() order; s is zero for a one-slope item.
  std::vector<T> g, s;
  std::vector<int> subset;  // S >= 2 for a two-slope item, else 0
};

template <class T>
T square(const T& x) {
  return x * x;
}

// Sums over the items of subset `S` (0: every item).
template <class T>
struct Sums {
  T g, s, g2, s2, u;
};
template <class T>
Sums<T> sums(const Loadings<T>& L, int S) {
  // Starting from T(0.0) gives AD sums a value and lets the derivative vectors of the terms fill
  // them in.
  Sums<T> t{T(0.0), T(0.0), T(0.0), T(0.0), T(0.0)};
  for (std::size_t j = 0; j < L.g.size(); ++j) {
    // With S == 0 every item counts, one-slope items included.
    if (S != 0 && L.subset[j] != S) continue;
    t.g += L.g[j];
    t.s += L.s[j];
    t.g2 += square(L.g[j]);
    t.s2 += square(L.s[j]);
    t.u += 1.0 - square(L.g[j]) - square(L.s[j]);
  }
  return t;
}

// Construct replicability of a dimension from its loadings.
template <class T>
T replicability(const std::vector<T>& l) {
  T sum(0.0);
  for (const T& x : l) sum += square(x) / (1.0 - square(x));
  // For example, loadings 0.6 and 0.6 give 0.36 / 0.64 = 0.5625 each, a sum of 1.125, and H = 1 /
  // (1 + 0.889) = 0.529.
  return 1.0 / (1.0 + 1.0 / sum);
}

template <class T>
struct Indices {
  T ecv, omega, omega_h, H, determinacy;
  std::vector<T> ecv_s, ecv_within, omega_s, omega_hs, H_s, determinacy_s, iecv;
};

// Factor determinacy of every dimension (primary, then the subsets in
// `dims` order): 1 - ((I + L' U^-1 L)^-1)_kk, square-rooted.
template <class T>
std::vector<T> determinacies(const Loadings<T>& L, const std::vector<int>& dims) {
  using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
  const auto D = static_cast<Eigen::Index>(dims.size() + 1);
  Matrix A = Matrix::Identity(D, D);
  for (std::size_t j = 0; j < L.g.size(); ++j) {
    Eigen::Matrix<T, Eigen::Dynamic, 1> l = Eigen::Matrix<T, Eigen::Dynamic, 1>::Zero(D);
    l(0) = L.g[j];
    for (std::size_t k = 0; k < dims.size(); ++k)
      if (L.subset[j] == dims[k]) l(static_cast<Eigen::Index>(k + 1)) = L.s[j];
    const T u = 1.0 - square(L.g[j]) - square(L.s[j]);
    A += l * l.transpose() / u;
  }
  const Matrix inverse = A.inverse();
  std::vector<T> fd;
  // fd[0] is the primary dimension and fd[k + 1] the subset dims[k].
  for (Eigen::Index k = 0; k < D; ++k) fd.push_back(sqrt(1.0 - inverse(k, k)));
  return fd;
}

template <class T>
Indices<T> indices(const Loadings<T>& L, const std::vector<int>& dims) {
  using std::sqrt;
  Indices<T> x;
  const Sums<T> all = sums(L, 0);
  const T common = all.g2 + all.s2;
  x.ecv = all.g2 / common;
  T specific_omega(0.0);
  // Each subset adds the square of its own summed specific loadings; there are no cross terms
  // because the specific dimensions are uncorrelated.
  for (int S : dims) specific_omega += square(sums(L, S).s);
  // The variance of the unweighted sum of the latent responses, each of which has unit variance
  // because g^2 + s^2 + u = 1.
  const T total = square(all.g) + specific_omega + all.u;
  x.omega = (square(all.g) + specific_omega) / total;
  x.omega_h = square(all.g) / total;
  x.H = replicability(L.g);
  const std::vector<T> fd = determinacies(L, dims);
  x.determinacy = fd[0];
  for (std::size_t k = 0; k < dims.size(); ++k) {
    const Sums<T> t = sums(L, dims[k]);
    x.ecv_s.push_back(t.s2 / common);
    x.ecv_within.push_back(t.s2 / (t.g2 + t.s2));
    const T own = square(t.g) + square(t.s) + t.u;
    x.omega_s.push_back((square(t.g) + square(t.s)) / own);
    x.omega_hs.push_back(square(t.s) / own);
    std::vector<T> l;
    for (std::size_t j = 0; j < L.g.size(); ++j)
      if (L.subset[j] == dims[k]) l.push_back(L.s[j]);
    x.H_s.push_back(replicability(l));
    x.determinacy_s.push_back(fd[k + 1]);
  }
  // Only two-slope items, in estimated order; dimensionality reads them back by walking the same
  // order with the same filter.
  for (std::size_t j = 0; j < L.g.size(); ++j)
    if (L.subset[j] != 0) x.iecv.push_back(square(L.g[j]) / (square(L.g[j]) + square(L.s[j])));
  return x;
}

// The subsets whose items carry a specific slope, in order.
// The loadings with their derivatives in the slopes; `column` receives
// the layout column of each derivative.
Loadings<AD> loadings(const RunState& S, const ItemPlaces& places, const ParameterLayout& L,
                      std::vector<int>& column) {
  // Slot v of every derivative vector belongs to column[v]; the v++ below must visit the slopes in
  // exactly this order.
  column.clear();
  for (const ItemPlace& at : places.estimated()) {
    column.push_back(L.item[idx(at.J)].a1);
    if (at.two_slope) column.push_back(L.item[idx(at.J)].a2);
  }
  const auto n = static_cast<int>(column.size());
  Loadings<AD> out;
  int v = 0;
  for (const ItemPlace& at : places.estimated()) {
    const AD a1(S.A(at.J, 1), n, v++);
    // A one-slope item's second slope is a constant zero, with a zero derivative vector of the
    // same length n.
    const AD a2 = at.two_slope ? AD(S.A(at.J, at.Sub), n, v++) : AD(0.0, Eigen::VectorXd::Zero(n));
    // Both loadings are the slopes divided by the one root that metric_root returns for the pair,
    // so g and s share that scale.
    const AD root = metric_root<AD>(2, [&](int K) -> const AD& { return K == 1 ? a1 : a2; });
    out.g.push_back(a1 / root);
    out.s.push_back(a2 / root);
    out.subset.push_back(at.two_slope ? at.Sub : 0);
  }
  return out;
}

// The covariance of the free parameters, or an empty matrix.
Eigen::MatrixXd free_covariance(const ParameterLayout& L, const ObservedInformation& info) {
  // With no covariance the result is empty, and estimate then returns the value with no standard
  // error.
  if (info.covariance.empty()) return {};
  const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> V(
      info.covariance.data(), L.order, L.order);
  // The stored matrix is order x order and row-major; only its top-left free x free block is used.
  return V.topLeftCorner(L.free, L.free);
}

IndexEstimate estimate(double value, const Eigen::VectorXd& gradient, const Eigen::MatrixXd& V) {
  // This leaves the value in place and sets the standard error and both bounds to not-a-number.
  if (V.size() == 0 || !std::isfinite(value)) return {value, kNaN, kNaN, kNaN};
  const double variance = gradient.dot(V * gradient);
  // The negated test rejects a negative variance and a not-a-number one alike.
  if (!(variance >= 0.0)) return {value, kNaN, kNaN, kNaN};
  return unit_interval_estimate(value, std::sqrt(variance));
}

struct Delta {
  const std::vector<int>& column;
  const Eigen::MatrixXd& V;
  int free;
  // Gradients are added with += so that a column named twice accumulates. The bound on the
  // derivative length also covers a constant AD, which carries an empty derivative vector.
  IndexEstimate operator()(const AD& x) const {
    Eigen::VectorXd g = Eigen::VectorXd::Zero(free);
    for (std::size_t v = 0;
         v < column.size() && v < static_cast<std::size_t>(x.derivatives().size()); ++v)
      g(column[v]) += x.derivatives()(static_cast<Eigen::Index>(v));
    return estimate(x.value(), g, V);
  }
};

// A value and its gradient in the free parameters.
struct Differentiated {
  double value = 0.0;
  Eigen::VectorXd d;
};

// Over the grid, the summed score's variance and those of its expectation
// given every dimension and given the primary one alone, with their
// gradients. Given the primary node q the score's expectation is F(q),
// from the items that ignore the specific node, plus K_S(q, q2) of every
// specific subset S at its own node q2, the subsets' nodes independent.
struct ScoreVariances {
  Differentiated total, every, primary;
};

ScoreVariances score_variances(const Grid& g) {
  const std::size_t M = idx(g.M);
  // groups holds the distinct positive group numbers in order of first appearance; group_of gives
  // an item's position in it.
  std::vector<int> groups;
  for (const GridItem& it : g.items)
    if (it.group > 0 && std::find(groups.begin(), groups.end(), it.group) == groups.end())
      groups.push_back(it.group);
  const std::size_t G = groups.size();
  auto group_of = [&](const GridItem& it) {
    return static_cast<std::size_t>(std::find(groups.begin(), groups.end(), it.group) -
                                    groups.begin());
  };
  // K[(k * M + q) * M + q2], its mean Kbar[k * M + q], and E(q).
  std::vector<double> K(G * M * M, 0.0), Kbar(G * M, 0.0), E(M, 0.0);
  double mean = 0.0;
  for (const GridItem& it : g.items) {
    for (std::size_t q = 0; q < M; ++q) {
      // E[q] is the expected summed score at primary node q, and mean is its weighted average over
      // the nodes.
      E[q] += it.score_q[q];
      mean += g.W[q] * it.score_q[q];
      if (it.group == 0) continue;
      const std::size_t k = group_of(it);
      Kbar[k * M + q] += it.score_q[q];
      for (std::size_t q2 = 0; q2 < M; ++q2) K[(k * M + q) * M + q2] += it.score[q * M + q2];
    }
  }
  ScoreVariances v;
  for (Differentiated* d : {&v.total, &v.every, &v.primary})
    d->d = Eigen::VectorXd::Zero(g.columns);
  double within = 0.0, between = 0.0;
  // between is the weighted mean of E(q)^2. For each subset, within adds the variance of K over
  // the subset's own node q2, averaged over q.
  for (std::size_t q = 0; q < M; ++q) {
    between += g.W[q] * E[q] * E[q];
    for (std::size_t k = 0; k < G; ++k) {
      double second = 0.0;
      for (std::size_t q2 = 0; q2 < M; ++q2)
        second += g.W[q2] * K[(k * M + q) * M + q2] * K[(k * M + q) * M + q2];
      within += g.W[q] * (second - Kbar[k * M + q] * Kbar[k * M + q]);
    }
  }
  // Var(E(score | primary)) = E(E^2) - mean^2; adding within gives the variance given every
  // dimension.
  v.primary.value = between - mean * mean;
  v.every.value = v.primary.value + within;
  double residual = 0.0;
  for (const GridItem& it : g.items) {
    const std::size_t nodes = it.nodes(g.M), inner = idx(it.inner);
    for (std::size_t r = 0; r < it.columns.size(); ++r) {
      double dmean = 0.0, dbetween = 0.0, dwithin = 0.0, dsquare = 0.0, dT2 = 0.0;
      for (std::size_t q = 0; q < M; ++q) {
        const double dq = it.dscore_q[r * M + q];
        dmean += g.W[q] * dq;
        dbetween += g.W[q] * 2.0 * E[q] * dq;
        double s2 = 0.0, t2 = 0.0, w = 0.0;
        for (std::size_t q2 = 0; q2 < inner; ++q2) {
          const std::size_t n = q * inner + q2;
          // An item without a specific node has a single inner node, and that node gets weight 1
          // instead of a grid weight.
          const double wq2 = inner > 1 ? g.W[q2] : 1.0;
          s2 += wq2 * it.dsquare[r * nodes + n];
          t2 += wq2 * 2.0 * it.score[n] * it.dscore[r * nodes + n];
          if (it.group > 0)
            w += wq2 * 2.0 * K[(group_of(it) * M + q) * M + q2] * it.dscore[r * nodes + n];
        }
        dsquare += g.W[q] * s2;
        dT2 += g.W[q] * t2;
        if (it.group > 0) dwithin += g.W[q] * (w - 2.0 * Kbar[group_of(it) * M + q] * dq);
      }
      // The derivative of between - mean^2: d between - 2 mean d mean.
      const double dprimary = dbetween - 2.0 * mean * dmean;
      v.primary.d(it.columns[r]) += dprimary;
      v.every.d(it.columns[r]) += dprimary + dwithin;
      // dsquare - dT2 is the derivative of the item's conditional variance, E(square) - score^2,
      // which feeds residual.
      v.total.d(it.columns[r]) += dprimary + dwithin + dsquare - dT2;
    }
    for (std::size_t n = 0; n < nodes; ++n) {
      const std::size_t q = n / inner, q2 = n % inner;
      const double w = g.W[q] * (inner > 1 ? g.W[q2] : 1.0);
      residual += w * (it.square[n] - it.score[n] * it.score[n]);
    }
  }
  // Total variance is the variance of the conditional expectation plus the summed conditional
  // variances of the items, which are independent given the nodes.
  v.total.value = v.every.value + residual;
  return v;
}

Differentiated ratio(const Differentiated& a, const Differentiated& b) {
  // The quotient rule: (a' b - b' a) / b^2.
  return {a.value / b.value, (a.d * b.value - b.d * a.value) / (b.value * b.value)};
}

// For example, with three items of which two are in subset 2: 3 pairs, 1 together, PUC = 2/3.
// Fewer than two items give not-a-number.
double pairs_not_in_one_subset(const ItemPlaces& places) {
  const std::vector<ItemPlace>& items = places.estimated();
  double pairs = 0.0, apart = 0.0;
  for (std::size_t a = 0; a < items.size(); ++a) {
    for (std::size_t b = a + 1; b < items.size(); ++b) {
      pairs += 1.0;
      const bool together =
          items[a].two_slope && items[b].two_slope && items[a].Sub == items[b].Sub;
      if (!together) apart += 1.0;
    }
  }
  return pairs > 0.0 ? apart / pairs : kNaN;
}

}  // namespace

double logit(double p) { return std::log(p / (1.0 - p)); }

double inverse_logit(double x) {
  // Written for either sign, so that neither tail overflows.
  return x >= 0.0 ? 1.0 / (1.0 + std::exp(-x)) : std::exp(x) / (1.0 + std::exp(x));
}

IndexEstimate unit_interval_estimate(double value, double se) {
  IndexEstimate e{value, se, kNaN, kNaN};
  // A non-finite value or an se that is negative, infinite or not-a-number leaves both bounds at
  // not-a-number.
  if (!std::isfinite(value) || !(se >= 0.0) || !std::isfinite(se)) return e;
  // For example, value 0.97 with se 0.03: the logit is 3.476 and the spread is 1.96 x 0.03 /
  // 0.0291 = 2.021, so the bounds are 0.811 and 0.996.
  if (value > 0.0 && value < 1.0) {
    const double centre = logit(value), spread = kWald95 * (se / (value * (1.0 - value)));
    e.lower = inverse_logit(centre - spread);
    e.upper = inverse_logit(centre + spread);
    return e;
  }
  // On a bound the logit has no finite value: the Wald interval, cut there.
  e.lower = std::clamp(value - kWald95 * se, 0.0, 1.0);
  e.upper = std::clamp(value + kWald95 * se, 0.0, 1.0);
  return e;
}

// The standard errors come only from V. When V is empty, se_reason is filled in, and every index
// still gets its value, with no standard error.
Dimensionality dimensionality(const FittedModel& m, const ObservedInformation& info) {
  const RunState& S = m.state();
  const ItemPlaces& places = m.places();
  const ParameterLayout& L = m.layout();
  Dimensionality d;
  const std::vector<int>& dims = m.structure().specifics();
  // The model is a bi-factor one exactly when its structure lists specific dimensions.
  d.bifactor = !dims.empty();
  std::vector<int> column;
  const Loadings<AD> loads = loadings(S, places, L, column);
  const Eigen::MatrixXd V = free_covariance(L, info);
  if (V.size() == 0)
    d.se_reason = info.reason.empty() ? "no covariance of the estimates" : info.reason;
  const Delta delta{column, V, L.free};
  const Indices<AD> x = indices(loads, dims);
  d.ecv = delta(x.ecv);
  d.omega = delta(x.omega);
  d.omega_h = delta(x.omega_h);
  d.H = delta(x.H);
  d.determinacy = delta(x.determinacy);
  d.puc = pairs_not_in_one_subset(places);
  for (std::size_t k = 0; k < dims.size(); ++k) {
    SubsetIndices s;
    s.dimension = dims[k];
    for (const ItemPlace& at : places.estimated())
      if (at.two_slope && at.Sub == dims[k]) s.items.push_back(at.J);
    s.ecv = delta(x.ecv_s[k]);
    s.ecv_within = delta(x.ecv_within[k]);
    s.omega = delta(x.omega_s[k]);
    s.omega_h = delta(x.omega_hs[k]);
    s.H = delta(x.H_s[k]);
    s.determinacy = delta(x.determinacy_s[k]);
    d.subsets.push_back(s);
  }
  std::size_t i = 0;
  for (const ItemPlace& at : places.estimated())
    if (at.two_slope) d.iecv.emplace_back(at.J, delta(x.iecv[i++]));
  const ScoreVariances sv = score_variances(m.grid());
  // Both categorical omegas share the score's total variance as their denominator, and their
  // gradients pass through the same quotient rule.
  const Differentiated omega = ratio(sv.every, sv.total), omega_h = ratio(sv.primary, sv.total);
  d.omega_categorical = estimate(omega.value, omega.d, V);
  d.omega_h_categorical = estimate(omega_h.value, omega_h.d, V);
  return d;
}

Dimensionality dimensionality(const RunState& S, const ItemPlaces& places, const ParameterLayout& L,
                              const ObservedInformation& info) {
  // Wraps the parts into a FittedModel and uses the same computation.
  return dimensionality(FittedModel(S, places, L), info);
}

}  // namespace pelmoran
