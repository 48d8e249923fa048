// Small structured problems for the structure engine's tests: a model
// written out plainly (slopes, intercepts, correlations), a generator that
// draws records from it, and the marginal log-likelihood summed over the
// full product grid of every dimension, primaries and specifics alike,
// with no reduction: the reference the engine's reduced sums must equal.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "estimation/structure_engine.h"
#include "input/quadrature.h"
#include "model/item_function.h"
#include "model/structure_design.h"
#include "run/run_state.h"

namespace pelmoran::test {

// One item: primaries are dimension numbers from 1, and specific 0 means no specific. slopes has
// one entry per primary, followed by the specific slope only when the item has a specific and the
// model is not proportional (second_order items hold only the primary slope). Each intercept is
// one category boundary, so categories is one more.
struct TrueItem {
  std::vector<int> primaries;  // from 1
  int specific = 0;
  std::vector<double> slopes;  // primaries, then the specific slope
  std::vector<double> intercepts;
};

struct TrueModel {
  // corr is row-major and symmetric, with entry (d, e) at d * P + e.
  int P = 1, K = 0;
  std::vector<TrueItem> items;  // item J at J-1
  std::vector<double> corr;     // P x P
  bool proportional = false;    // second-order: specific slope = ratio * primary slope
  std::vector<double> ratio;    // by specific, from 0
  StructureModel model = StructureModel::correlated;

  // Proportional: ratio of the item's specific times its first slope, e.g. ratio 0.5 on slope 1.1
  // gives 0.55. Otherwise the last slope. Every caller here passes only items with specific > 0.
  double specific_slope(const TrueItem& it) const {
    return proportional ? ratio[static_cast<std::size_t>(it.specific - 1)] * it.slopes[0]
                        : it.slopes.back();
  }
};

inline StructureDesign design_of(const TrueModel& m) {
  StructureDesign s;
  s.model = m.model;
  s.proportional = m.proportional;
  // Appended, not "F" + to_string: GCC 12 at -O3 warns falsely on that.
  for (int d = 1; d <= m.P; ++d)
    s.primary_names.push_back(std::string("F").append(std::to_string(d)));
  for (int k = 1; k <= m.K; ++k)
    s.specific_names.push_back(std::string("S").append(std::to_string(k)));
  // Both arrays are indexed by item number from 1, so slot 0 stays empty or 0 and item J sits at
  // J.
  s.loads_on.resize(m.items.size() + 1);
  s.specific.assign(m.items.size() + 1, 0);
  for (std::size_t j = 0; j < m.items.size(); ++j) {
    s.loads_on[j + 1] = m.items[j].primaries;
    s.specific[j + 1] = m.items[j].specific;
  }
  return s;
}

// The packed parameter vector in the engine's documented order.
inline std::vector<double> pack(const TrueModel& m) {
  // Order: for each item, its primary slopes, its free specific slope if any, then its intercepts;
  // after all items the upper-triangle correlations row by row, then the ratios. two_correlated
  // gives 3+2+5+3+2+4 = 19 item values plus one correlation, 20 in all.
  std::vector<double> t;
  for (const auto& it : m.items) {
    for (std::size_t i = 0; i < it.primaries.size(); ++i) t.push_back(it.slopes[i]);
    if (it.specific > 0 && !m.proportional) t.push_back(it.slopes.back());
    for (double b : it.intercepts) t.push_back(b);
  }
  // Only d < e is packed, since corr is symmetric: for P = 3 the order is (0,1), (0,2), (1,2).
  for (int d = 0; d < m.P; ++d)
    for (int e = d + 1; e < m.P; ++e) t.push_back(m.corr[static_cast<std::size_t>(d * m.P + e)]);
  if (m.proportional)
    for (double r : m.ratio) t.push_back(r);
  return t;
}

// The inverse of pack, onto a model of the same shape.
inline TrueModel unpack(TrueModel m, const std::vector<double>& t) {
  // Reads t in exactly pack's order. t must be at least as long as pack would make it for this
  // shape, since no size is checked.
  std::size_t at = 0;
  for (auto& it : m.items) {
    for (std::size_t i = 0; i < it.primaries.size(); ++i) it.slopes[i] = t[at++];
    if (it.specific > 0 && !m.proportional) it.slopes.back() = t[at++];
    for (double& b : it.intercepts) b = t[at++];
  }
  // Each correlation goes to both symmetric entries, so corr stays symmetric for the Cholesky and
  // inverse that use it.
  for (int d = 0; d < m.P; ++d)
    for (int e = d + 1; e < m.P; ++e)
      m.corr[static_cast<std::size_t>(d * m.P + e)] =
          m.corr[static_cast<std::size_t>(e * m.P + d)] = t[at++];
  if (m.proportional)
    for (double& r : m.ratio) r = t[at++];
  return m;
}

inline int categories(const TrueItem& it) { return static_cast<int>(it.intercepts.size()) + 1; }

// Draws `records` records from the model, `missing` of the responses left out.
inline RunState simulate(const TrueModel& m, int records, unsigned seed, double missing = 0.0) {
  // brute_loglik later reads S.M, S.X and S.W from the state returned here.
  RunState S;
  S.N = static_cast<int>(m.items.size());
  S.T = 2;
  for (const auto& it : m.items) S.T = std::max(S.T, categories(it));
  S.H = 2;
  S.UNI = 2;
  S.NOR = records;
  S.NIT = 1;
  S.allocate_model();
  S.allocate_records();
  // NCAT is filled only after allocate_model, and build_grid runs after it.
  for (int J = 1; J <= S.N; ++J) S.NCAT(J) = categories(m.items[static_cast<std::size_t>(J - 1)]);
  build_grid(S);
  // The same seed gives the same records.
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Cholesky factor of the correlations, written out.
  const int P = m.P;
  // L is lower triangular with L L^T = corr. For corr {1, 0.4, 0.4, 1}: L00 = 1, L10 = 0.4, L11 =
  // sqrt(1 - 0.16) ≈ 0.917. corr must be positive definite for every sqrt argument to be positive.
  std::vector<double> L(static_cast<std::size_t>(P * P), 0.0);
  for (int i = 0; i < P; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = m.corr[static_cast<std::size_t>(i * P + j)];
      for (int k = 0; k < j; ++k)
        s -= L[static_cast<std::size_t>(i * P + k)] * L[static_cast<std::size_t>(j * P + k)];
      L[static_cast<std::size_t>(i * P + j)] =
          i == j ? std::sqrt(s) : s / L[static_cast<std::size_t>(j * P + j)];
    }
  }
  for (int C = 1; C <= records; ++C) {
    std::vector<double> e(static_cast<std::size_t>(P)), theta(static_cast<std::size_t>(P), 0.0),
        eta(static_cast<std::size_t>(m.K) + 1);
    for (auto& v : e) v = z(rng);
    // theta = L e gives standard normal primaries with correlations corr.
    for (int i = 0; i < P; ++i)
      for (int j = 0; j <= i; ++j)
        theta[static_cast<std::size_t>(i)] +=
            L[static_cast<std::size_t>(i * P + j)] * e[static_cast<std::size_t>(j)];
    // eta has K+1 entries: index 0 is unused, and specific s reads eta[s], independent of the
    // primaries.
    for (auto& v : eta) v = z(rng);
    S.R(C) = 1.0;
    for (int J = 1; J <= S.N; ++J) {
      const auto& it = m.items[static_cast<std::size_t>(J - 1)];
      double pred = 0.0;
      for (std::size_t i = 0; i < it.primaries.size(); ++i)
        pred += it.slopes[i] * theta[static_cast<std::size_t>(it.primaries[i] - 1)];
      if (it.specific > 0)
        pred += m.specific_slope(it) * eta[static_cast<std::size_t>(it.specific)];
      const double err = z(rng);
      int cat = categories(it);
      // The category is the first k whose threshold intercept + pred reaches err, else the top
      // one. With intercepts {-1.0, 0.5} and pred 0.2 the thresholds are -0.8 and 0.7: err 0.1
      // gives category 2, err 1.0 gives category 3.
      for (int k = 1; k < categories(it); ++k) {
        if (err <= it.intercepts[static_cast<std::size_t>(k - 1)] + pred) {
          cat = k;
          break;
        }
      }
      // u is drawn even when missing is 0, so for one seed the latent values and categories are
      // the same at every missing rate; only which responses are 0 changes.
      S.ORTH(C, J) = static_cast<std::int8_t>(u(rng) < missing ? 0 : cat);
    }
  }
  return S;
}

// Brute force: sum over every node of the full grid (Q points per primary,
// the run's 20 points per specific), prior weights normalised over the
// primary grid and the run's W for each specific.
inline double brute_loglik(const RunState& S, const TrueModel& m, int Q) {
  const int P = m.P, K = m.K, M = S.M;
  std::vector<double> x(static_cast<std::size_t>(Q));
  // Q == M reuses the run's own nodes; otherwise Q equal steps from -5 to 5, e.g. Q = 11 gives -5,
  // -4, ..., 5.
  if (Q == M) {
    for (int q = 0; q < Q; ++q) x[static_cast<std::size_t>(q)] = S.X(q + 1);
  } else {
    x[0] = -5.0;
    for (int q = 1; q < Q; ++q)
      x[static_cast<std::size_t>(q)] = x[static_cast<std::size_t>(q - 1)] + 10.0 / (Q - 1.0);
  }
  // Inverse of the correlation matrix by Gauss-Jordan.
  std::vector<double> A(m.corr), I(static_cast<std::size_t>(P * P), 0.0);
  for (int i = 0; i < P; ++i) I[static_cast<std::size_t>(i * P + i)] = 1.0;
  // No row exchanges: each diagonal pivot is divided directly, which works for a positive definite
  // correlation matrix.
  for (int c = 0; c < P; ++c) {
    const double piv = A[static_cast<std::size_t>(c * P + c)];
    for (int j = 0; j < P; ++j) {
      A[static_cast<std::size_t>(c * P + j)] /= piv;
      I[static_cast<std::size_t>(c * P + j)] /= piv;
    }
    for (int r = 0; r < P; ++r) {
      if (r == c) continue;
      const double f = A[static_cast<std::size_t>(r * P + c)];
      for (int j = 0; j < P; ++j) {
        A[static_cast<std::size_t>(r * P + j)] -= f * A[static_cast<std::size_t>(c * P + j)];
        I[static_cast<std::size_t>(r * P + j)] -= f * I[static_cast<std::size_t>(c * P + j)];
      }
    }
  }
  // Q^P primary nodes times M^K specific nodes per record, e.g. P = 2, Q = 11 and K = 2, M = 20
  // give 121 * 400 = 48400.
  long primary_nodes = 1, specific_nodes = 1;
  for (int d = 0; d < P; ++d) primary_nodes *= Q;
  for (int k = 0; k < K; ++k) specific_nodes *= M;
  std::vector<double> wp(static_cast<std::size_t>(primary_nodes));
  std::vector<std::vector<double>> xp(static_cast<std::size_t>(primary_nodes));
  double total = 0.0;
  for (long n = 0; n < primary_nodes; ++n) {
    std::vector<double> v(static_cast<std::size_t>(P));
    long rest = n;
    // Node n is read in base Q with the last dimension fastest: for Q = 11, n = 13 gives v[0] =
    // x[1], v[1] = x[2].
    for (int d = P - 1; d >= 0; --d) {
      v[static_cast<std::size_t>(d)] = x[static_cast<std::size_t>(rest % Q)];
      rest /= Q;
    }
    double quad = 0.0;
    for (int i = 0; i < P; ++i)
      for (int j = 0; j < P; ++j)
        quad += v[static_cast<std::size_t>(i)] * I[static_cast<std::size_t>(i * P + j)] *
                v[static_cast<std::size_t>(j)];
    // exp(-0.5 v' R^-1 v) is the normal density up to a constant. Dividing by total later cancels
    // that constant and normalises the primary weights over the grid.
    wp[static_cast<std::size_t>(n)] = std::exp(-0.5 * quad);
    total += wp[static_cast<std::size_t>(n)];
    xp[static_cast<std::size_t>(n)] = v;
  }
  double ll = 0.0;
  // Sized for items of at most 16 categories.
  std::vector<double> z(16), prob(16);
  for (int C = 1; C <= S.NOR; ++C) {
    double like = 0.0;
    for (long n = 0; n < primary_nodes; ++n) {
      for (long sn = 0; sn < specific_nodes; ++sn) {
        std::vector<int> r(static_cast<std::size_t>(K) + 1, 0);
        double weight = wp[static_cast<std::size_t>(n)] / total;
        long rest = sn;
        // sn is read in base M, one node per specific, and each specific multiplies in the run's W
        // at its node, with no renormalisation.
        for (int k = K; k >= 1; --k) {
          r[static_cast<std::size_t>(k)] = static_cast<int>(rest % M);
          rest /= M;
          weight *= S.W(r[static_cast<std::size_t>(k)] + 1);
        }
        double f = 1.0;
        for (int J = 1; J <= S.N; ++J) {
          const auto& it = m.items[static_cast<std::size_t>(J - 1)];
          const int o = S.ORTH(C, J);
          // A 0 response (missing) and an item loading on no primary contribute nothing.
          if (it.primaries.empty() || o == 0) continue;
          double pred = 0.0;
          for (std::size_t i = 0; i < it.primaries.size(); ++i)
            pred += it.slopes[i] *
                    xp[static_cast<std::size_t>(n)][static_cast<std::size_t>(it.primaries[i] - 1)];
          if (it.specific > 0)
            pred += m.specific_slope(it) * S.X(r[static_cast<std::size_t>(it.specific)] + 1);
          // Boundaries intercept + pred, the same thresholds simulate compares against.
          for (int k = 0; k + 1 < categories(it); ++k)
            z[static_cast<std::size_t>(k)] = it.intercepts[static_cast<std::size_t>(k)] + pred;
          probabilities_from_boundaries(categories(it), z.data(), prob.data());
          // Categories count from 1, prob from 0.
          f *= prob[static_cast<std::size_t>(o - 1)];
        }
        like += weight * f;
      }
    }
    // R(C) is the record's weight, 1 for every record from simulate.
    ll += S.R(C) * std::log(like);
  }
  return ll;
}

}  // namespace pelmoran::test
