#include "estimation/limited_information.h"

#include <algorithm>
#include <array>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <cmath>
#include <limits>
#include <string>

#include "base/index.h"
#include "base/text.h"
#include "estimation/model_grid.h"
#include "estimation/work_units.h"
#include "numeric/normal.h"

namespace pelmoran {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One item's factor in a product: the indicator of category k (scaled), its
// score or its squared score.
struct Factor {
  enum Kind { category, score, square } kind = category;
  int item = 0;  // place in the grid
  int k = 0;     // 0-based category
  double scale = 1.0;
};

double at_node(const GridItem& it, const Factor& f, std::size_t node) {
  switch (f.kind) {
    case Factor::category: return f.scale * it.P[node * idx(it.ncat) + idx(f.k)];
    case Factor::score: return it.score[node];
    case Factor::square: return it.square[node];
  }
  return 0.0;
}

double at_primary(const GridItem& it, const Factor& f, std::size_t q) {
  switch (f.kind) {
    case Factor::category: return f.scale * it.Pq[q * idx(it.ncat) + idx(f.k)];
    case Factor::score: return it.score_q[q];
    case Factor::square: return it.square_q[q];
  }
  return 0.0;
}

// The factors of a moment.
int factors_of(const Grid& g, const Moment& m, Factor* f) {
  if (m.J == 0) {
    f[0] = {Factor::category, g.index_of[idx(m.I)], m.k - 1, 1.0};
    return 1;
  }
  f[0] = {Factor::score, g.index_of[idx(m.I)], 0, 1.0};
  f[1] = {Factor::score, g.index_of[idx(m.J)], 0, 1.0};
  return 2;
}

// Two factors of one item become one; false when their product is zero
// (two different categories).
bool merge(Factor& a, const Factor& b) {
  if (a.kind == Factor::score && b.kind == Factor::score) {
    a.kind = Factor::square;
  } else if (a.kind == Factor::category && b.kind == Factor::category) {
    return a.k == b.k;
  } else {
    const Factor& cat = a.kind == Factor::category ? a : b;
    a = {Factor::category, cat.item, cat.k, cat.scale * cat.k};
  }
  return true;
}

// E[product of the factors]: a sum over the primary node of the product
// over subsets; the factors of one specific subset share its node.
double expectation(const Grid& g, Factor* f, int n) {
  std::sort(f, f + n, [&](const Factor& a, const Factor& b) {
    const int ga = g.items[idx(a.item)].group, gb = g.items[idx(b.item)].group;
    return ga != gb ? ga < gb : a.item < b.item;
  });
  int kept = 0;
  for (int t = 0; t < n; ++t) {
    if (kept > 0 && f[kept - 1].item == f[t].item) {
      if (!merge(f[kept - 1], f[t])) return 0.0;
    } else {
      f[kept++] = f[t];
    }
  }
  const std::size_t M = idx(g.M);
  double total = 0.0;
  for (std::size_t q = 0; q < M; ++q) {
    double product = 1.0;
    for (int a = 0; a < kept;) {
      const int group = g.items[idx(f[a].item)].group;
      int b = a + 1;
      while (group > 0 && b < kept && g.items[idx(f[b].item)].group == group) ++b;
      if (b - a == 1) {
        product *= at_primary(g.items[idx(f[a].item)], f[a], q);
      } else {
        double sum = 0.0;
        for (std::size_t q2 = 0; q2 < M; ++q2) {
          double term = g.W[q2];
          for (int c = a; c < b; ++c) term *= at_node(g.items[idx(f[c].item)], f[c], q * M + q2);
          sum += term;
        }
        product *= sum;
      }
      a = b;
    }
    total += g.W[q] * product;
  }
  return total;
}

double moment_value(const Grid& g, const Moment& m) {
  Factor f[2];
  return expectation(g, f, factors_of(g, m, f));
}

double product_expectation(const Grid& g, const Moment& a, const Moment& b) {
  Factor f[4];
  const int na = factors_of(g, a, f);
  return expectation(g, f, na + factors_of(g, b, f + na));
}

// d E[score_I score_J] / d (item I's parameter r).
double product_derivative(const Grid& g, const GridItem& I, const GridItem& J, std::size_t r) {
  const std::size_t M = idx(g.M);
  double total = 0.0;
  if (I.group > 0 && I.group == J.group) {
    const std::size_t nodes = I.nodes(g.M);
    for (std::size_t q = 0; q < M; ++q) {
      double sum = 0.0;
      for (std::size_t q2 = 0; q2 < M; ++q2) {
        const std::size_t n = q * M + q2;
        sum += g.W[q2] * (I.dscore[r * nodes + n] * J.score[n]);
      }
      total += g.W[q] * sum;
    }
    return total;
  }
  for (std::size_t q = 0; q < M; ++q) total += g.W[q] * (I.dscore_q[r * M + q] * J.score_q[q]);
  return total;
}

double category_derivative(const Grid& g, const GridItem& I, std::size_t r, int k) {
  const std::size_t M = idx(g.M), nodes = I.nodes(g.M), nc = idx(I.ncat);
  double total = 0.0;
  for (std::size_t q = 0; q < M; ++q) {
    double sum = 0.0;
    for (std::size_t q2 = 0; q2 < idx(I.inner); ++q2)
      sum += (I.inner > 1 ? g.W[q2] : 1.0) *
             I.dP[(r * nodes + q * idx(I.inner) + q2) * nc + idx(k - 1)];
    total += g.W[q] * sum;
  }
  return total;
}

MomentMatrix jacobian(const Grid& g, const std::vector<Moment>& moments) {
  MomentMatrix D = MomentMatrix::Zero(static_cast<Eigen::Index>(moments.size()), g.columns);
  for (std::size_t a = 0; a < moments.size(); ++a) {
    const Moment& m = moments[a];
    const GridItem& I = g.items[idx(g.index_of[idx(m.I)])];
    const auto row = static_cast<Eigen::Index>(a);
    if (m.J == 0) {
      for (std::size_t r = 0; r < I.columns.size(); ++r)
        D(row, I.columns[r]) += category_derivative(g, I, r, m.k);
      continue;
    }
    const GridItem& J = g.items[idx(g.index_of[idx(m.J)])];
    for (std::size_t r = 0; r < I.columns.size(); ++r)
      D(row, I.columns[r]) += product_derivative(g, I, J, r);
    for (std::size_t r = 0; r < J.columns.size(); ++r)
      D(row, J.columns[r]) += product_derivative(g, J, I, r);
  }
  return D;
}

std::vector<double> values(const Grid& g, const std::vector<Moment>& moments) {
  std::vector<double> pi;
  for (const Moment& m : moments) pi.push_back(moment_value(g, m));
  return pi;
}

// Row by row in units of their own: every element is formed by one unit in
// a fixed order, so the bits do not depend on the threads.
MomentMatrix covariance(const Grid& g, const std::vector<Moment>& moments,
                        const std::vector<double>& pi, int threads) {
  const auto m = static_cast<Eigen::Index>(moments.size());
  MomentMatrix Xi(m, m);
  for_each_unit(threads, static_cast<int>(m), [&](int a) {
    for (Eigen::Index b = a; b < m; ++b) {
      const double c =
          product_expectation(g, moments[idx(a)], moments[idx(b)]) - pi[idx(a)] * pi[idx(b)];
      Xi(a, b) = c;
      Xi(b, a) = c;
    }
  });
  return Xi;
}

ModelMoments grid_moments(const Grid& g, const std::vector<Moment>& moments, int threads) {
  ModelMoments mm;
  mm.pi = values(g, moments);
  mm.Xi = covariance(g, moments, mm.pi, threads);
  mm.Delta = jacobian(g, moments);
  return mm;
}

// The means of the item scores, their variances and the pairs' covariances
// (I < J in order) from a moment vector.
struct ScoreMoments {
  std::vector<double> mean, variance, covariance;
};
ScoreMoments score_moments(const RunState& S, const ItemPlaces& places,
                           const std::vector<double>& v) {
  ScoreMoments s;
  std::size_t m = 0;
  for (const ItemPlace& at : places.estimated()) {
    double mean = 0.0, square = 0.0;
    for (int k = 2; k <= S.NCAT(at.J); ++k, ++m) {
      mean += (k - 1) * v[m];
      square += (k - 1) * (k - 1) * v[m];
    }
    s.mean.push_back(mean);
    s.variance.push_back(square - mean * mean);
  }
  for (std::size_t a = 0; a < s.mean.size(); ++a)
    for (std::size_t b = a + 1; b < s.mean.size(); ++b, ++m)
      s.covariance.push_back(v[m] - s.mean[a] * s.mean[b]);
  return s;
}

// The correlations of the item scores over the pairs I < J.
std::vector<double> correlations(const ScoreMoments& s) {
  std::vector<double> r;
  std::size_t c = 0;
  for (std::size_t a = 0; a < s.mean.size(); ++a)
    for (std::size_t b = a + 1; b < s.mean.size(); ++b, ++c)
      r.push_back(s.covariance[c] / std::sqrt(s.variance[a] * s.variance[b]));
  return r;
}

// The root mean square of the differences between the observed and the
// model's correlations of the item scores over the pairs I < J.
double srmsr(const std::vector<double>& observed, const std::vector<double>& model) {
  double sum = 0.0;
  for (std::size_t c = 0; c < observed.size(); ++c) {
    const double d = observed[c] - model[c];
    sum += d * d;
  }
  return !observed.empty() ? std::sqrt(sum / static_cast<double>(observed.size())) : kNaN;
}

// The observed correlations: with missing answers each pair's over the
// records that answer both items (means and variances of those records
// too), so that the pair's sampling error is that of one set of records.
std::vector<double> observed_correlations(const RunState& S, const ItemPlaces& places,
                                          const ObservedMoments& o) {
  if (o.design.complete) return correlations(score_moments(S, places, o.p));
  std::vector<double> r;
  for (const PairSums& t : o.pair_sums) {
    const double mx = t.x / t.n, my = t.y / t.n;
    r.push_back((t.xy / t.n - mx * my) /
                std::sqrt((t.xx / t.n - mx * mx) * (t.yy / t.n - my * my)));
  }
  return r;
}

// The noncentrality at which the statistic x sits at quantile p of the
// noncentral chi-square; 0 when even the central one puts it below p.
double noncentrality(double x, double df, double p) {
  namespace bm = boost::math;
  if (bm::cdf(bm::chi_squared(df), x) <= p) return 0.0;
  try {
    return bm::non_central_chi_squared::find_non_centrality(df, x, p);
  } catch (const std::exception&) {
    return kNaN;
  }
}

// RMSEA of a moment statistic (Maydeu-Olivares & Joe 2014, Multivariate
// Behavioral Research 49, 305-328): sqrt(max(M2 - df, 0) / (n df)), its 90%
// interval from the noncentral chi-square's 5% and 95% points (Browne &
// Cudeck 1993).
void set_rmsea(LimitedInformation& r, double n) {
  const double df = static_cast<double>(r.df);
  const auto rmsea = [&](double lambda) { return std::sqrt(std::max(lambda, 0.0) / (n * df)); };
  r.RMSEA = rmsea(r.M2 - df);
  r.RMSEA_lower = rmsea(noncentrality(r.M2, df, 0.95));
  r.RMSEA_upper = rmsea(noncentrality(r.M2, df, 0.05));
}

// CFI and TLI against the independence model (Bentler 1990; Tucker & Lewis
// 1973), both on the moment statistic.
void set_incremental(LimitedInformation& r) {
  const double excess = std::max(r.M2 - static_cast<double>(r.df), 0.0);
  const double base = std::max(r.independence_M2 - static_cast<double>(r.independence_df), 0.0);
  const double worst = std::max(base, excess);
  r.CFI = worst > 0.0 ? 1.0 - excess / worst : 1.0;
  const double ratio0 = r.independence_M2 / static_cast<double>(r.independence_df);
  const double ratio = r.M2 / static_cast<double>(r.df);
  r.TLI = ratio0 > 1.0 ? (ratio0 - ratio) / (ratio0 - 1.0) : kNaN;
}

std::vector<double> residuals(const std::vector<double>& p, const std::vector<double>& pi) {
  std::vector<double> e(p.size());
  for (std::size_t a = 0; a < p.size(); ++a) e[a] = p[a] - pi[a];
  return e;
}

std::string why_not_formed(const LimitedInformation& r, const ObservedMoments& o,
                           std::size_t items) {
  if (items < 2) return "fewer than two items are estimated";
  if (o.design.complete && r.records_used < kFewestFitRecords)
    return shortest(r.records_used) + " records answer every item; " + shortest(kFewestFitRecords) +
           " are needed";
  if (o.pair_fewest < kFewestFitRecords)
    return shortest(o.pair_fewest) + " records answer both items " +
           std::to_string(o.pair_fewest_I) + " and " + std::to_string(o.pair_fewest_J) + "; " +
           shortest(kFewestFitRecords) + " are needed for every pair";
  if (r.moments > kMostMoments)
    return "not computed: " + std::to_string(r.moments) + " moments, more than " +
           std::to_string(kMostMoments);
  return {};
}

// The independence model gives a category no record chose probability 0,
// which makes the covariance of its moments singular: name the first such
// category.
std::string empty_category(const RunState& S, const ItemPlaces& places,
                           const std::vector<double>& p) {
  std::size_t m = 0;
  for (const ItemPlace& at : places.estimated()) {
    double first = 1.0;
    int none = 0;
    for (int k = 2; k <= S.NCAT(at.J); ++k, ++m) {
      first -= p[m];
      if (p[m] <= 0.0 && none == 0) none = k;
    }
    if (first <= 1e-12) none = 1;
    if (none > 0)
      return "no record answers item " + std::to_string(at.J) + " in category " +
             std::to_string(none) + ", to which the independence model gives probability 0";
  }
  return {};
}

void set_independence(LimitedInformation& r, const RunState& S, const ItemPlaces& places,
                      const Grid& fitted, const std::vector<Moment>& moments,
                      const ObservedMoments& observed, int threads) {
  const Grid g = independence_grid(fitted, observed.p);
  const ModelMoments mm = grid_moments(g, moments, threads);
  const MomentStatistic st =
      moment_statistic(residuals(observed.p, mm.pi),
                       design_covariance(mm.Xi, observed.design, observed.records_used), mm.Delta,
                       observed.records_used);
  r.independence_df = st.df;
  if (st.reason.empty() && !std::isfinite(st.value))
    r.independence_reason = "the statistic of the independence model is not a number";
  else if (!st.reason.empty()) r.independence_reason = empty_category(S, places, observed.p);
  if (!st.reason.empty() && r.independence_reason.empty())
    r.independence_reason = "the independence model: " + st.reason;
  if (!r.independence_reason.empty()) {
    r.cfi_reason = r.tli_reason = "no independence model: " + r.independence_reason;
    return;
  }
  r.independence_M2 = st.value;
  set_incremental(r);
  if (std::isnan(r.TLI))
    r.tli_reason =
        "the independence model's statistic is at most its degrees of freedom, which leaves TLI "
        "no scale";
}

// Without the statistic there is no baseline either: the same reason.
LimitedInformation& not_formed(LimitedInformation& r) {
  r.independence_reason = r.cfi_reason = r.tli_reason = r.reason;
  return r;
}

}  // namespace

std::vector<Moment> moment_list(const RunState& S, const ItemPlaces& places) {
  std::vector<Moment> list;
  const std::vector<ItemPlace>& items = places.estimated();
  for (const ItemPlace& at : items)
    for (int k = 2; k <= S.NCAT(at.J); ++k) list.push_back({at.J, 0, k});
  for (std::size_t a = 0; a < items.size(); ++a)
    for (std::size_t b = a + 1; b < items.size(); ++b) list.push_back({items[a].J, items[b].J, 0});
  return list;
}

ModelMoments model_moments(const FittedModel& m, int threads) {
  return grid_moments(m.grid(), moment_list(m.state(), m.places()), threads);
}

ModelMoments model_moments(const RunState& S, const ItemPlaces& places, const ParameterLayout& L,
                           int threads) {
  return model_moments(FittedModel(S, places, L), threads);
}

namespace {

// The units of the moments: item a for its category proportions, K + the
// pair's rank for a product.
std::vector<int> moment_units(const RunState& S, const ItemPlaces& places) {
  std::vector<int> unit;
  const std::vector<ItemPlace>& items = places.estimated();
  const int K = static_cast<int>(items.size());
  for (int a = 0; a < K; ++a)
    for (int k = 2; k <= S.NCAT(items[idx(a)].J); ++k) unit.push_back(a);
  for (int u = K; u < K + K * (K - 1) / 2; ++u) unit.push_back(u);
  return unit;
}

// The weight of the records answering every item of any set of up to four
// items, as the covariance of two moments needs (a pair and a pair). A
// record adds its weight to the sets of up to four items it misses when it
// misses fewer items than it answers, and to those it answers otherwise;
// a set's count is then the second kind's weight on the set plus, by
// inclusion and exclusion, the first kind's records that miss none of its
// items. Each record costs the sets of its shorter list, never the square
// of the moments.
class SetCounts {
 public:
  // Sets of up to `largest` items (2 or 4).
  SetCounts(int K, int largest) : K_(K), largest_(largest) {
    for (int n = 0; n <= K; ++n)
      for (int k = 0; k <= 4; ++k)
        choose_[idx(n)][idx(k)] =
            k == 0   ? 1
            : n == 0 ? 0
                     : choose_[idx(n - 1)][idx(k - 1)] + choose_[idx(n - 1)][idx(k)];
    for (int k = 1; k <= largest_; ++k) {
      missed_[idx(k)].assign(idx(binomial(K, k)), 0.0);
      answered_[idx(k)].assign(idx(binomial(K, k)), 0.0);
    }
  }

  // y: the record's answers, negative where missing.
  void add(const std::vector<int>& y, double w) {
    std::vector<int> missing, answering;
    for (int a = 0; a < K_; ++a) (y[idx(a)] < 0 ? missing : answering).push_back(a);
    if (missing.size() <= answering.size()) {
      missed_total_ += w;
      add_subsets(missing, missed_, w);
    } else {
      add_subsets(answering, answered_, w);
    }
  }

  // Items sorted, distinct, 1..4 of them.
  double answering(const int* items, int size) const {
    double n = answered_[idx(size)][rank(items, size)];
    for (unsigned mask = 0; mask < (1u << size); ++mask) {
      int subset[4], k = 0;
      for (int t = 0; t < size; ++t)
        if (mask & (1u << t)) subset[k++] = items[t];
      const double missed = k == 0 ? missed_total_ : missed_[idx(k)][rank(subset, k)];
      n += k % 2 == 0 ? missed : -missed;
    }
    return n;
  }

 private:
  long long binomial(int n, int k) const { return choose_[idx(n)][idx(k)]; }

  // The combinatorial number of a sorted set: sum of C(item, position).
  std::size_t rank(const int* items, int size) const {
    long long r = 0;
    for (int t = 0; t < size; ++t) r += binomial(items[t], t + 1);
    return idx(r);
  }

  void add_subsets(const std::vector<int>& list, std::array<std::vector<double>, 5>& to, double w) {
    const int n = static_cast<int>(list.size());
    int s[4];
    for (int i = 0; i < n; ++i) {
      s[0] = list[idx(i)];
      to[1][rank(s, 1)] += w;
      for (int j = i + 1; j < n; ++j) {
        s[1] = list[idx(j)];
        to[2][rank(s, 2)] += w;
        for (int k = j + 1; k < n && largest_ > 2; ++k) {
          s[2] = list[idx(k)];
          to[3][rank(s, 3)] += w;
          for (int l = k + 1; l < n; ++l) {
            s[3] = list[idx(l)];
            to[4][rank(s, 4)] += w;
          }
        }
      }
    }
  }

  int K_, largest_;
  std::vector<std::array<long long, 5>> choose_ =
      std::vector<std::array<long long, 5>>(idx(K_) + 1);
  double missed_total_ = 0.0;
  std::array<std::vector<double>, 5> missed_, answered_;
};

// The items of every unit: an item, then the pairs in order.
std::vector<std::array<int, 2>> unit_items(int K) {
  std::vector<std::array<int, 2>> items;
  for (int a = 0; a < K; ++a) items.push_back({a, -1});
  for (int a = 0; a < K; ++a)
    for (int b = a + 1; b < K; ++b) items.push_back({a, b});
  return items;
}

// The sorted union of two units' items (an item is {a, -1}, a pair {a, b}
// with a < b); its size.
int merged(const std::array<int, 2>& x, const std::array<int, 2>& y, int* out) {
  const int nx = x[1] < 0 ? 1 : 2, ny = y[1] < 0 ? 1 : 2;
  int i = 0, j = 0, n = 0;
  while (i < nx || j < ny) {
    if (j >= ny || (i < nx && x[idx(i)] < y[idx(j)])) {
      out[n++] = x[idx(i++)];
    } else if (i >= nx || y[idx(j)] < x[idx(i)]) {
      out[n++] = y[idx(j++)];
    } else {
      out[n++] = x[idx(i++)];
      ++j;
    }
  }
  return n;
}

// The records answering every item of two units: of their union's items.
MomentMatrix shared_counts(const SetCounts& counts, int K) {
  const std::vector<std::array<int, 2>> items = unit_items(K);
  const auto units = static_cast<Eigen::Index>(items.size());
  MomentMatrix shared(units, units);
  for (Eigen::Index u = 0; u < units; ++u) {
    for (Eigen::Index v = u; v < units; ++v) {
      int set[4];
      const int n = merged(items[idx(u)], items[idx(v)], set);
      shared(u, v) = shared(v, u) = counts.answering(set, n);
    }
  }
  return shared;
}

void add_record(ObservedMoments& o, const RunState& S, const std::vector<ItemPlace>& items,
                const std::vector<int>& y, double w) {
  std::size_t m = 0;
  for (std::size_t a = 0; a < items.size(); ++a) {
    if (y[a] > 0) o.p[m + idx(y[a] - 1)] += w;
    m += idx(S.NCAT(items[a].J) - 1);
  }
  for (std::size_t a = 0; a < items.size(); ++a)
    for (std::size_t b = a + 1; b < items.size(); ++b, ++m)
      if (y[a] >= 0 && y[b] >= 0) o.p[m] += w * (y[a] * y[b]);
}

void add_pair_sums(std::vector<PairSums>& sums, const std::vector<int>& y, double w) {
  std::size_t c = 0;
  for (std::size_t a = 0; a < y.size(); ++a) {
    for (std::size_t b = a + 1; b < y.size(); ++b, ++c) {
      if (y[a] < 0 || y[b] < 0) continue;
      const double x = y[a], v = y[b];
      PairSums& t = sums[c];
      t.n += w;
      t.x += w * x;
      t.y += w * v;
      t.xx += w * x * x;
      t.yy += w * v * v;
      t.xy += w * x * v;
    }
  }
}

// Each moment's weight of answering records, and the pairs' fewest and mean.
void set_counts(ObservedMoments& o, const std::vector<ItemPlace>& items, const SetCounts& counts) {
  AnswerDesign& d = o.design;
  d.n.assign(d.unit.size(), o.records_used);
  o.pair_fewest = o.pair_mean = o.records_used;
  const std::size_t K = items.size(), pairs = K * (K - 1) / 2;
  if (d.complete || pairs == 0) return;
  const std::vector<std::array<int, 2>> unit_sets = unit_items(static_cast<int>(K));
  for (std::size_t a = 0; a < d.unit.size(); ++a) {
    const std::array<int, 2>& u = unit_sets[idx(d.unit[a])];
    d.n[a] = counts.answering(u.data(), u[1] < 0 ? 1 : 2);
  }
  double sum = 0.0;
  o.pair_fewest = std::numeric_limits<double>::infinity();
  std::size_t m = d.unit.size() - pairs;
  for (std::size_t a = 0; a < K; ++a) {
    for (std::size_t b = a + 1; b < K; ++b, ++m) {
      sum += d.n[m];
      if (d.n[m] < o.pair_fewest) {
        o.pair_fewest = d.n[m];
        o.pair_fewest_I = items[a].J;
        o.pair_fewest_J = items[b].J;
      }
    }
  }
  o.pair_mean = sum / static_cast<double>(pairs);
}

}  // namespace

ObservedMoments observed_moments(const RunState& S, const ItemPlaces& places) {
  const std::vector<ItemPlace>& items = places.estimated();
  ObservedMoments o;
  o.design.unit = moment_units(S, places);
  o.p.assign(o.design.unit.size(), 0.0);
  o.pair_sums.assign(items.size() * (items.size() - (items.empty() ? 0 : 1)) / 2, PairSums{});
  const int K = static_cast<int>(items.size());
  // Beyond the most moments no covariance is formed: count pairs alone.
  const bool covariance_formed = o.design.unit.size() <= idx(kMostMoments);
  SetCounts counts(K, covariance_formed ? 4 : 2);
  std::vector<int> y(items.size());
  for (int C = 1; C <= S.NOR; ++C) {
    int answered = 0;
    for (std::size_t a = 0; a < items.size(); ++a) {
      y[a] = S.ORTH(C, items[a].J) - 1;
      answered += y[a] >= 0;
    }
    if (answered == 0) {
      o.records_left_out += S.R(C);
      continue;
    }
    o.records_used += S.R(C);
    add_record(o, S, items, y, S.R(C));
    add_pair_sums(o.pair_sums, y, S.R(C));
    counts.add(y, S.R(C));
    if (answered == K) {
      o.records_complete += S.R(C);
    } else {
      o.design.complete = false;
    }
  }
  if (!o.design.complete && covariance_formed) o.design.shared = shared_counts(counts, K);
  set_counts(o, items, counts);
  for (std::size_t a = 0; a < o.p.size(); ++a)
    if (o.design.n[a] > 0.0) o.p[a] /= o.design.n[a];
  return o;
}

MomentMatrix design_covariance(const MomentMatrix& Xi, const AnswerDesign& d, double N) {
  if (d.complete) return Xi;
  MomentMatrix Sigma(Xi.rows(), Xi.cols());
  for (Eigen::Index a = 0; a < Xi.rows(); ++a)
    for (Eigen::Index b = 0; b < Xi.cols(); ++b)
      Sigma(a, b) =
          Xi(a, b) * (N * d.shared(d.unit[idx(a)], d.unit[idx(b)]) / (d.n[idx(a)] * d.n[idx(b)]));
  return Sigma;
}

// Stable form: with Xi = L L', the statistic is n times the squared length
// of the part of L^-1 e that the columns of L^-1 Delta do not explain,
// taken from a pivoted QR of L^-1 Delta (which also finds a rank that
// falls short).
MomentStatistic moment_statistic(const std::vector<double>& e, const MomentMatrix& Xi,
                                 const MomentMatrix& Delta, double n) {
  MomentStatistic st;
  Eigen::LLT<MomentMatrix> llt(Xi);
  if (llt.info() != Eigen::Success) {
    st.reason = "the covariance of the moments is singular";
    return st;
  }
  Eigen::VectorXd r =
      Eigen::Map<const Eigen::VectorXd>(e.data(), static_cast<Eigen::Index>(e.size()));
  llt.matrixL().solveInPlace(r);
  MomentMatrix D = Delta;
  llt.matrixL().solveInPlace(D);
  Eigen::ColPivHouseholderQR<MomentMatrix> qr(D);
  qr.setThreshold(kRankTolerance);
  st.rank = static_cast<int>(qr.rank());
  st.df = static_cast<long long>(D.rows()) - st.rank;
  if (st.df <= 0) {
    st.reason = "no degrees of freedom: " + std::to_string(D.rows()) + " moments identify " +
                std::to_string(st.rank) + " parameters";
    return st;
  }
  const Eigen::VectorXd rotated = qr.householderQ().adjoint() * r;
  st.value = n * rotated.tail(static_cast<Eigen::Index>(st.df)).squaredNorm();
  return st;
}

LimitedInformation limited_information(const FittedModel& m, int threads) {
  const RunState& S = m.state();
  const ItemPlaces& places = m.places();
  LimitedInformation r;
  const std::vector<Moment> moments = moment_list(S, places);
  r.moments = static_cast<int>(moments.size());
  r.dichotomous = true;
  for (const ItemPlace& at : places.estimated()) r.dichotomous &= S.NCAT(at.J) == 2;
  const ObservedMoments observed = observed_moments(S, places);
  r.records_used = observed.records_used;
  r.records_left_out = observed.records_left_out;
  r.records_complete = observed.records_complete;
  r.pair_fewest = observed.pair_fewest;
  r.pair_mean = observed.pair_mean;
  r.M2 = r.p = r.RMSEA = r.RMSEA_lower = r.RMSEA_upper = r.SRMSR = kNaN;
  r.CFI = r.TLI = r.independence_M2 = kNaN;
  r.reason = why_not_formed(r, observed, places.estimated().size());
  if (!r.reason.empty()) return not_formed(r);
  const Grid& g = m.grid();
  const std::vector<double> pi = values(g, moments);
  r.SRMSR =
      srmsr(observed_correlations(S, places, observed), correlations(score_moments(S, places, pi)));
  const MomentStatistic st =
      moment_statistic(residuals(observed.p, pi),
                       design_covariance(covariance(g, moments, pi, threads), observed.design,
                                         observed.records_used),
                       jacobian(g, moments), observed.records_used);
  r.identified = st.rank;
  r.df = st.df;
  if (!st.reason.empty()) {
    r.reason = st.reason;
    return not_formed(r);
  }
  // The distribution functions stop the program on a value that is not a
  // number, which arithmetic pushed past a double can give.
  if (!std::isfinite(st.value)) {
    r.reason = "the statistic is not a number";
    return not_formed(r);
  }
  r.M2 = st.value;
  namespace bm = boost::math;
  r.p = bm::cdf(bm::complement(bm::chi_squared(static_cast<double>(r.df)), r.M2));
  // With missing answers the moments rest on different records; the pairs'
  // mean count is the size on which most of the statistic's moments stand.
  set_rmsea(r, observed.design.complete ? observed.records_used : observed.pair_mean);
  set_independence(r, S, places, g, moments, observed, threads);
  return r;
}

LimitedInformation limited_information(const RunState& S, const ItemPlaces& places,
                                       const ParameterLayout& L, int threads) {
  return limited_information(FittedModel(S, places, L), threads);
}

}  // namespace pelmoran
