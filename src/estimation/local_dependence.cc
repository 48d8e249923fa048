/*
 * Compares each pair of estimated items' observed category table with the table the model implies,
 * and supplies the model's one-item and two-item margins. pair_table sums over the quadrature
 * grid. Two items that do not share a specific node are independent given the primary node, so one
 * sum suffices; two items of one specific subset take a double sum over both nodes. dependence
 * counts the observed table from the records, scores it against the scaled model table with a
 * Pearson statistic, and effect_sizes adds the correlation and Cramer's V. local_dependence
 * computes each item's primary-node probabilities once and shares them across all its pairs.
 */
#include "estimation/local_dependence.h"

#include <algorithm>
#include <cmath>

#include "base/index.h"
#include "estimation/estep.h"
#include "estimation/general_factor.h"

namespace pelmoran {

namespace {

// P(Y_J = k | primary node Q1, specific node Q2), k = 1..NCAT(J) at k-1.
std::vector<double> conditional(const RunState& S, const ItemPlace& at, int Q1, int Q2) {
  const int nc = S.NCAT(at.J);
  std::vector<double> z(idx(nc)), P(idx(nc));
  category_probabilities(S, at.J, at.Sub, Q1, Q2, z.data(), P.data());
  return P;
}

bool share_specific_node(const ItemPlace& a, const ItemPlace& b) {
  // Only two two-slope items of the same subset load on one specific node; any other pair is
  // independent given the primary node alone.
  return a.two_slope && b.two_slope && a.Sub == b.Sub;
}

// Adds w * (p outer q) to the table.
void add_outer(std::vector<double>& table, double w, const std::vector<double>& p,
               const std::vector<double>& q) {
  // Row k runs over p and column l over q, so the table's row length must equal q.size().
  for (std::size_t k = 0; k < p.size(); ++k)
    for (std::size_t l = 0; l < q.size(); ++l) table[k * q.size() + l] += w * (p[k] * q[l]);
}

// The moments of the item scores (categories 1..K) in a table of counts or
// probabilities, rows item I.
struct ScoreMoments {
  double n = 0.0, covariance = 0.0, variance_i = 0.0, variance_j = 0.0;

  double correlation() const { return covariance / std::sqrt(variance_i * variance_j); }
};

ScoreMoments score_moments(const std::vector<double>& table, std::size_t rows, std::size_t cols) {
  double n = 0.0, mi = 0.0, mj = 0.0, mij = 0.0, mii = 0.0, mjj = 0.0;
  for (std::size_t k = 0; k < rows; ++k) {
    for (std::size_t l = 0; l < cols; ++l) {
      // Row k and column l hold categories k+1 and l+1, so scores here run 1..K; the covariance
      // and variances do not depend on that offset.
      const double c = table[k * cols + l], x = static_cast<double>(k + 1),
                   y = static_cast<double>(l + 1);
      n += c;
      mi += c * x;
      mj += c * y;
      mij += c * (x * y);
      mii += c * (x * x);
      mjj += c * (y * y);
    }
  }
  // A table with no weight gives all-zero moments instead of dividing by zero.
  if (!(n > 0.0)) return {};
  mi /= n;
  mj /= n;
  // Example: equal weight on cells (1,1) and (2,2) gives means 1.5, E[xy] 2.5, covariance 0.25 and
  // both variances 0.25, so the correlation is 1.
  return {n, mij / n - mi * mj, mii / n - mi * mi, mjj / n - mj * mj};
}

// P(Y_J = k | Q1) of every estimated item at every primary node, taken
// once: every pair the item stands in reads it. Indexed [J][Q1-1][k-1].
using PrimaryTables = std::vector<std::vector<std::vector<double>>>;

PrimaryTables primary_tables(const RunState& S, const ItemPlaces& places) {
  // Indexed by item number J, hence N+1 slots; slots of items that are not estimated stay empty.
  PrimaryTables t(idx(S.N) + 1);
  for (const ItemPlace& at : places.estimated())
    for (int Q1 = 1; Q1 <= S.M; ++Q1) t[idx(at.J)].push_back(given_primary(S, at, Q1));
  return t;
}

// The pair table; `cached` holds the items' primary tables, or is null.
std::vector<double> pair_table(const RunState& S, const ItemPlaces& places, int I, int J,
                               const PrimaryTables* cached) {
  const ItemPlace &a = places[I], &b = places[J];
  // Reads the cached table when one is given, otherwise recomputes it at each node.
  auto primary = [&](const ItemPlace& at, int Q1) {
    return cached ? (*cached)[idx(at.J)][idx(Q1 - 1)] : given_primary(S, at, Q1);
  };
  // Flattened as (category of I - 1) * NCAT(J) + (category of J - 1), the layout pair_margin
  // returns.
  std::vector<double> table(idx(S.NCAT(I)) * idx(S.NCAT(J)), 0.0);
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    if (!share_specific_node(a, b)) {
      add_outer(table, S.W(Q1), primary(a, Q1), primary(b, Q1));
      continue;
    }
    // With a shared specific node, each item's probabilities are taken at both nodes and weighted
    // by W(Q1) W(Q2); the primary tables are not used on this path.
    for (int Q2 = 1; Q2 <= S.M; ++Q2)
      add_outer(table, S.W(Q1) * S.W(Q2), conditional(S, a, Q1, Q2), conditional(S, b, Q1, Q2));
  }
  return table;
}

// The two sizes beside the statistic; a correlation of an item that the
// records give in one category only is not defined.
void effect_sizes(PairDependence& d, const ScoreMoments& observed, const ScoreMoments& model,
                  std::size_t rows, std::size_t cols) {
  d.model_correlation = model.correlation();
  // Example: X2 = 8 over 200 records, with 3 and 4 categories, gives sqrt(8 / (200 * 2)) ≈ 0.14.
  d.cramers_v = std::sqrt(d.X2 / (d.records * static_cast<double>(std::min(rows, cols) - 1)));
  if (observed.variance_i > 0.0 && observed.variance_j > 0.0) {
    d.residual_correlation = observed.correlation() - d.model_correlation;
    return;
  }
  d.residual_correlation = std::nan("");
  d.reason = "the records that answer both items give item " +
             std::to_string(observed.variance_i > 0.0 ? d.J : d.I) +
             " a single category, so their correlation is not defined";
}

PairDependence dependence(const RunState& S, const ItemPlaces& places, int I, int J,
                          const PrimaryTables* cached) {
  const std::size_t rows = idx(S.NCAT(I)), cols = idx(S.NCAT(J));
  std::vector<double> observed(rows * cols, 0.0);
  PairDependence d{I, J};
  d.df = (S.NCAT(I) - 1) * (S.NCAT(J) - 1);
  for (int C = 1; C <= S.NOR; ++C) {
    const int k = S.ORTH(C, I), l = S.ORTH(C, J);
    // A category below 1 marks an unanswered item. Such records count toward neither the table nor
    // the total.
    if (k < 1 || l < 1) continue;
    observed[idx(k - 1) * cols + idx(l - 1)] += S.R(C);
    d.records += S.R(C);
  }
  if (!(d.records > 0.0)) {
    d.reason = "no record answers both items";
    return d;
  }
  d.formed = true;
  const std::vector<double> model = pair_table(S, places, I, J, cached);
  // model holds joint probabilities, so scaling them by the records gives expected counts on the
  // observed table's footing.
  for (std::size_t c = 0; c < observed.size(); ++c) {
    const double expected = d.records * model[c];
    // Cells the model gives zero probability are skipped, so counts observed there add nothing to
    // X2.
    if (expected > 0.0) d.X2 += (observed[c] - expected) * (observed[c] - expected) / expected;
  }
  const ScoreMoments seen = score_moments(observed, rows, cols),
                     implied = score_moments(model, rows, cols);
  d.agrees_more = seen.covariance > implied.covariance;
  // Example: df 4 and X2 20 give 16 / sqrt(8) ≈ 5.66.
  d.standardized = (d.X2 - d.df) / std::sqrt(2.0 * d.df);
  effect_sizes(d, seen, implied, rows, cols);
  return d;
}

}  // namespace

std::vector<double> item_margin(const RunState& S, const ItemPlaces& places, int J) {
  std::vector<double> margin(idx(S.NCAT(J)), 0.0);
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    const std::vector<double> P = given_primary(S, places[J], Q1);
    for (std::size_t k = 0; k < margin.size(); ++k) margin[k] += S.W(Q1) * P[k];
  }
  return margin;
}

std::vector<double> pair_margin(const RunState& S, const ItemPlaces& places, int I, int J) {
  return pair_table(S, places, I, J, nullptr);
}

double model_score_correlation(const RunState& S, const ItemPlaces& places, int I, int J) {
  return score_moments(pair_table(S, places, I, J, nullptr), idx(S.NCAT(I)), idx(S.NCAT(J)))
      .correlation();
}

PairDependence pair_dependence(const RunState& S, const ItemPlaces& places, int I, int J) {
  return dependence(S, places, I, J, nullptr);
}

std::vector<PairDependence> local_dependence(const RunState& S, const ItemPlaces& places) {
  std::vector<PairDependence> pairs;
  // Built once, so each item's primary-node probabilities are computed once rather than once for
  // every pair the item belongs to.
  const PrimaryTables cached = primary_tables(S, places);
  const std::vector<ItemPlace>& items = places.estimated();
  for (std::size_t a = 0; a < items.size(); ++a)
    for (std::size_t b = a + 1; b < items.size(); ++b)
      pairs.push_back(dependence(S, places, items[a].J, items[b].J, &cached));
  return pairs;
}

std::vector<PairDependence> local_dependence(const FittedModel& m) {
  return local_dependence(m.state(), m.places());
}

}  // namespace pelmoran
