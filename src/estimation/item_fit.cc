#include "estimation/item_fit.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <stdexcept>

#include "base/index.h"
#include "base/text.h"
#include "estimation/estep.h"
#include "estimation/work_units.h"

namespace pelmoran {

namespace {

using Distribution = std::vector<double>;

// Lord & Wingersky's step: the distribution once an item with category
// probabilities P[0..ncat-1] (scores 0..ncat-1) is added.
Distribution add_item(const Distribution& d, const double* P, int ncat) {
  Distribution next(d.size() + idx(ncat) - 1, 0.0);
  for (std::size_t s = 0; s < d.size(); ++s)
    for (std::size_t k = 0; k < idx(ncat); ++k) next[s + k] += d[s] * P[k];
  return next;
}

// The distribution of the sum of two independent scores.
Distribution convolve(const Distribution& a, const Distribution& b) {
  Distribution c(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  return c;
}

// Adds w * d to the sum.
void add_weighted(Distribution& sum, double w, const Distribution& d) {
  for (std::size_t s = 0; s < d.size(); ++s) sum[s] += w * d[s];
}

}  // namespace

SummedScores::SummedScores(const RunState& S, const ItemPlaces& places)
    : S_(S), group_of_(idx(S.N) + 1, 0), table_(idx(S.N) + 1), specific_nodes_(idx(S.N) + 1, 1) {
  // The items that ignore the specific node are independent of each other
  // given the primary node: one group. Each specific subset is another.
  Group flat;
  std::vector<Group> by_subset(idx(S.H) + 1, Group{true, {}});
  for (const ItemPlace& at : places.estimated()) {
    (at.two_slope ? by_subset[idx(at.Sub)] : flat).items.push_back(at.J);
    max_score_ += S.NCAT(at.J) - 1;
    tabulate(at);
  }
  if (!flat.items.empty()) groups_.push_back(flat);
  for (Group& g : by_subset)
    if (!g.items.empty()) groups_.push_back(g);
  whole_group_.resize(groups_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    for (int J : groups_[g].items) group_of_[idx(J)] = g;
    std::vector<Distribution>& by_node = whole_group_[g];
    for (int Q1 = 1; Q1 <= S.M; ++Q1) by_node.push_back(group_scores(groups_[g], 0, Q1));
  }
}

void SummedScores::tabulate(const ItemPlace& at) {
  const int nc = S_.NCAT(at.J), nodes = at.two_slope ? S_.M : 1;
  specific_nodes_[idx(at.J)] = nodes;
  std::vector<double> z(idx(nc));
  std::vector<double>& t = table_[idx(at.J)];
  t.resize(idx(S_.M) * idx(nodes) * idx(nc));
  for (int Q1 = 1; Q1 <= S_.M; ++Q1)
    for (int Q2 = 1; Q2 <= nodes; ++Q2)
      category_probabilities(S_, at.J, at.Sub, Q1, Q2, z.data(),
                             &t[(idx(Q1 - 1) * idx(nodes) + idx(Q2 - 1)) * idx(nc)]);
}

const double* SummedScores::categories(int J, int Q1, int Q2) const {
  const std::size_t nodes = idx(specific_nodes_[idx(J)]);
  const std::size_t node = idx(Q1 - 1) * nodes + (nodes > 1 ? idx(Q2 - 1) : 0);
  return &table_[idx(J)][node * idx(S_.NCAT(J))];
}

Distribution SummedScores::at_node_pair(const Group& g, int leave_out, int Q1, int Q2) const {
  Distribution d{1.0};
  for (int J : g.items)
    if (J != leave_out) d = add_item(d, categories(J, Q1, Q2), S_.NCAT(J));
  return d;
}

Distribution SummedScores::group_scores(const Group& g, int leave_out, int Q1) const {
  if (!g.specific) return at_node_pair(g, leave_out, Q1, 1);
  Distribution sum;
  for (int Q2 = 1; Q2 <= S_.M; ++Q2) {
    const Distribution d = at_node_pair(g, leave_out, Q1, Q2);
    if (sum.empty()) sum.assign(d.size(), 0.0);
    add_weighted(sum, S_.W(Q2), d);
  }
  return sum;
}

// Item J with the rest of its group, given Q1: at (k-1)*(rest+1) + r. In a
// specific subset the item and the rest share the specific node, so the
// product is formed at each node before it is integrated.
std::vector<double> SummedScores::item_with_its_group(const Group& g, int J, int Q1) const {
  const int nc = S_.NCAT(J);
  std::vector<double> joint;
  for (int Q2 = 1; Q2 <= (g.specific ? S_.M : 1); ++Q2) {
    const Distribution rest = at_node_pair(g, J, Q1, Q2);
    const double* P = categories(J, Q1, Q2);
    const double w = g.specific ? S_.W(Q2) : 1.0;
    if (joint.empty()) joint.assign(idx(nc) * rest.size(), 0.0);
    for (std::size_t k = 0; k < idx(nc); ++k)
      for (std::size_t r = 0; r < rest.size(); ++r)
        joint[k * rest.size() + r] += w * (P[k] * rest[r]);
  }
  return joint;
}

Distribution SummedScores::other_groups(std::size_t skip, int Q1) const {
  Distribution d{1.0};
  for (std::size_t g = 0; g < groups_.size(); ++g)
    if (g != skip) d = convolve(d, whole_group_[g][idx(Q1 - 1)]);
  return d;
}

ScoreLikelihoods SummedScores::likelihoods(int leave_out) const {
  ScoreLikelihoods L;
  L.M = S_.M;
  L.max_score = max_score_ - (estimated(leave_out) ? S_.NCAT(leave_out) - 1 : 0);
  L.L.reserve(idx(S_.M) * idx(L.max_score + 1));
  const std::size_t without = estimated(leave_out) ? group_of_[idx(leave_out)] : groups_.size();
  for (int Q1 = 1; Q1 <= S_.M; ++Q1) {
    Distribution d = other_groups(without, Q1);
    if (without < groups_.size()) d = convolve(d, group_scores(groups_[without], leave_out, Q1));
    L.L.insert(L.L.end(), d.begin(), d.end());
  }
  return L;
}

ItemRestLikelihoods SummedScores::item_and_rest(std::size_t g, int J,
                                                const std::vector<Distribution>& others) const {
  ItemRestLikelihoods P;
  P.M = S_.M;
  P.ncat = S_.NCAT(J);
  P.max_rest = max_score_ - (P.ncat - 1);
  const std::size_t width = idx(P.max_rest + 1);
  P.P.assign(idx(S_.M) * idx(P.ncat) * width, 0.0);
  for (int Q1 = 1; Q1 <= S_.M; ++Q1) {
    const std::vector<double> joint = item_with_its_group(groups_[g], J, Q1);
    const std::size_t inner = joint.size() / idx(P.ncat);
    const Distribution& other = others[idx(Q1 - 1)];
    for (std::size_t k = 0; k < idx(P.ncat); ++k) {
      double* row = &P.P[(idx(Q1 - 1) * idx(P.ncat) + k) * width];
      for (std::size_t r = 0; r < inner; ++r)
        for (std::size_t t = 0; t < other.size(); ++t)
          row[r + t] += joint[k * inner + r] * other[t];
    }
  }
  return P;
}

std::vector<Distribution> SummedScores::others_by_node(std::size_t g) const {
  std::vector<Distribution> others;
  for (int Q1 = 1; Q1 <= S_.M; ++Q1) others.push_back(other_groups(g, Q1));
  return others;
}

ItemRestLikelihoods SummedScores::item_and_rest(int J) const {
  if (!estimated(J))
    throw std::invalid_argument("item " + std::to_string(J) + " is not estimated: it has no rest");
  const std::size_t g = group_of_[idx(J)];
  return item_and_rest(g, J, others_by_node(g));
}

// Every item of a group with the rest of the group, given Q1, at the
// item's place in the group. The rest of an item is the fold of the
// group's other items in their order, so the fold of the items before it
// is shared with every later item: each item pays only for the items after
// it, and every add is the one item_with_its_group makes, bit for bit.
std::vector<std::vector<double>> SummedScores::items_with_their_group(const Group& g,
                                                                      int Q1) const {
  const std::size_t n = g.items.size();
  std::vector<std::vector<double>> joint(n);
  std::vector<Distribution> before(n);
  for (int Q2 = 1; Q2 <= (g.specific ? S_.M : 1); ++Q2) {
    const double w = g.specific ? S_.W(Q2) : 1.0;
    Distribution d{1.0};
    for (std::size_t i = 0; i < n; ++i) {
      before[i] = d;
      d = add_item(d, categories(g.items[i], Q1, Q2), S_.NCAT(g.items[i]));
    }
    for (std::size_t i = 0; i < n; ++i) {
      Distribution rest = std::move(before[i]);
      for (std::size_t j = i + 1; j < n; ++j)
        rest = add_item(rest, categories(g.items[j], Q1, Q2), S_.NCAT(g.items[j]));
      const std::size_t nc = idx(S_.NCAT(g.items[i]));
      const double* P = categories(g.items[i], Q1, Q2);
      if (joint[i].empty()) joint[i].assign(nc * rest.size(), 0.0);
      for (std::size_t k = 0; k < nc; ++k)
        for (std::size_t r = 0; r < rest.size(); ++r)
          joint[i][k * rest.size() + r] += w * (P[k] * rest[r]);
    }
  }
  return joint;
}

// Item J's rows at Q1: its joint with its group convolved with the other
// groups, as item_and_rest forms them.
void SummedScores::fold_in_others(ItemRestLikelihoods& P, int Q1, const std::vector<double>& joint,
                                  const Distribution& other) const {
  const std::size_t width = idx(P.max_rest + 1), inner = joint.size() / idx(P.ncat);
  for (std::size_t k = 0; k < idx(P.ncat); ++k) {
    double* row = &P.P[(idx(Q1 - 1) * idx(P.ncat) + k) * width];
    for (std::size_t r = 0; r < inner; ++r)
      for (std::size_t t = 0; t < other.size(); ++t) row[r + t] += joint[k * inner + r] * other[t];
  }
}

std::vector<ItemRestLikelihoods> SummedScores::every_item_and_rest(int threads) const {
  threads = threads > 0 ? threads : default_threads();
  std::vector<ItemRestLikelihoods> all(idx(S_.N) + 1);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const std::vector<Distribution> others = others_by_node(g);
    for (int J : groups_[g].items) {
      ItemRestLikelihoods& P = all[idx(J)];
      P.M = S_.M;
      P.ncat = S_.NCAT(J);
      P.max_rest = max_score_ - (P.ncat - 1);
      P.P.assign(idx(S_.M) * idx(P.ncat) * idx(P.max_rest + 1), 0.0);
    }
    // One unit per primary node: each writes only its own rows.
    for_each_unit(threads, S_.M, [&](int u) {
      const int Q1 = u + 1;
      const std::vector<std::vector<double>> joint = items_with_their_group(groups_[g], Q1);
      for (std::size_t i = 0; i < joint.size(); ++i)
        fold_in_others(all[idx(groups_[g].items[i])], Q1, joint[i], others[idx(Q1 - 1)]);
    });
  }
  return all;
}

double SummedScores::every_item_and_rest_work() const {
  double work = 0.0;
  for (const Group& g : groups_) {
    const double node_pairs = static_cast<double>(S_.M) * (g.specific ? S_.M : 1);
    double folds = 0.0, before = 1.0;  // before: the score range of the items before item i
    for (std::size_t i = 0; i < g.items.size(); ++i) {
      double size = before;
      for (std::size_t j = i + 1; j < g.items.size(); ++j) {
        folds += size * S_.NCAT(g.items[j]);
        size += S_.NCAT(g.items[j]) - 1;
      }
      before += S_.NCAT(g.items[i]) - 1;
    }
    work += node_pairs * folds;
  }
  return work;
}

std::vector<double> SummedScores::marginal(const ScoreLikelihoods& L) const {
  std::vector<double> m(idx(L.max_score + 1), 0.0);
  for (int Q1 = 1; Q1 <= L.M; ++Q1)
    for (int s = 0; s <= L.max_score; ++s) m[idx(s)] += S_.W(Q1) * L(Q1, s);
  return m;
}

std::vector<double> SummedScores::marginal(const ItemRestLikelihoods& P) const {
  const std::size_t width = idx(P.max_rest + 1);
  std::vector<double> m(idx(P.ncat) * width, 0.0);
  for (int Q1 = 1; Q1 <= P.M; ++Q1)
    for (std::size_t c = 0; c < m.size(); ++c) m[c] += S_.W(Q1) * P.P[idx(Q1 - 1) * m.size() + c];
  return m;
}

ScoreLikelihoods summed_score_likelihoods(const RunState& S, const ItemPlaces& places,
                                          int leave_out) {
  return SummedScores(S, places).likelihoods(leave_out);
}

ItemRestLikelihoods item_rest_likelihoods(const RunState& S, const ItemPlaces& places, int J) {
  return SummedScores(S, places).item_and_rest(J);
}

// ---------------------------------------------------------------------------
// S-X2

const char* const kCollapseRule =
    "each category of the item is pooled on its own: over the summed scores at which the model "
    "makes it possible, adjacent scores are pooled until the cell's expected count (its "
    "complete records times the model's proportion in the category) is at least 1, first from "
    "the highest score downward into one cell, then from the lowest score upward, a cell "
    "closing as soon as it passes and a short pool left below the top cell joining it; a "
    "category the model makes impossible at a score (probability exactly 0, such as any "
    "category above the lowest at score 0) is a structural zero, left out of the statistic and "
    "its degrees of freedom and never pooled; scores that no complete record has are pooled "
    "like any other; the degrees of freedom are the statistic's mean were the item's "
    "parameters known, rounded, less the item's free parameters";

namespace {

// Whether every expected count of a pool reaches the smallest allowed.
bool reaches(const std::vector<double>& pool) {
  for (double e : pool)
    if (!(e >= kSmallestExpectedCount)) return false;
  return true;
}

void pool_in(std::vector<double>& pool, const std::vector<double>& counts, std::size_t s) {
  for (std::size_t k = 0; k < pool.size(); ++k) pool[k] += counts[s * pool.size() + k];
}

}  // namespace

// Expected counts are not negative, so a pool that passes keeps passing as
// more scores join it.
std::vector<ScoreGroup> pool_scores(const std::vector<double>& expected, int ncat) {
  const std::size_t width = idx(ncat), top = expected.size() / width - 1;
  std::vector<double> pool(width, 0.0);
  std::size_t top_lo = top;
  for (pool_in(pool, expected, top); top_lo > 0 && !reaches(pool);)
    pool_in(pool, expected, --top_lo);
  std::vector<ScoreGroup> groups;
  std::size_t lo = 0;
  pool.assign(width, 0.0);
  for (std::size_t s = 0; s < top_lo; ++s) {
    pool_in(pool, expected, s);
    if (!reaches(pool)) continue;
    groups.push_back({static_cast<int>(lo), static_cast<int>(s)});
    lo = s + 1;
    pool.assign(width, 0.0);
  }
  groups.push_back({static_cast<int>(lo), static_cast<int>(top)});
  return groups;
}

namespace {

// Counts by summed score and category: at s*ncat + k-1. In expected
// tables, `possible` marks the cells whose model probability is above 0 and
// `records` holds N_s.
struct ScoreTable {
  std::size_t ncat = 0;
  std::vector<double> count;
  std::vector<char> possible;
  std::vector<double> records;
};

}  // namespace

std::vector<int> record_summed_scores(const RunState& S, const ItemPlaces& places) {
  std::vector<int> score(idx(S.NOR), 0);
  for (int C = 1; C <= S.NOR; ++C) {
    int& s = score[idx(C - 1)];
    for (const ItemPlace& at : places.estimated()) {
      const int o = S.ORTH(C, at.J);
      if (o < 1) {
        s = -1;
        break;
      }
      s += o - 1;
    }
  }
  return score;
}

RecordCoverage record_coverage(const RunState& S, const std::vector<int>& score) {
  RecordCoverage c;
  for (int C = 1; C <= S.NOR; ++C) (score[idx(C - 1)] >= 0 ? c.complete : c.incomplete) += S.R(C);
  return c;
}

namespace {

ScoreTable observed_counts(const RunState& S, const std::vector<int>& score, int J, int max_score) {
  ScoreTable t{
      idx(S.NCAT(J)), std::vector<double>(idx(max_score + 1) * idx(S.NCAT(J)), 0.0), {}, {}};
  for (int C = 1; C <= S.NOR; ++C) {
    const int s = score[idx(C - 1)];
    if (s >= 0) t.count[idx(s) * t.ncat + idx(S.ORTH(C, J) - 1)] += S.R(C);
  }
  return t;
}

// N_s E_k(s), with E_k(s) = P(Y = k, rest = s-(k-1)) / P(score = s). A
// cell is possible where that probability is above 0, whatever N_s.
ScoreTable expected_counts(const std::vector<double>& records_at, const std::vector<double>& score,
                           const std::vector<double>& item_rest, std::size_t ncat) {
  const std::size_t width = item_rest.size() / ncat;
  ScoreTable t{ncat, std::vector<double>(score.size() * ncat, 0.0),
               std::vector<char>(score.size() * ncat, 0), records_at};
  for (std::size_t s = 0; s < score.size(); ++s) {
    if (score[s] == 0.0) continue;
    for (std::size_t k = 0; k < ncat && k <= s; ++k) {
      if (s - k >= width) continue;
      const double joint = item_rest[k * width + s - k];
      t.possible[s * ncat + k] = joint > 0.0;
      if (records_at[s] != 0.0) t.count[s * ncat + k] = records_at[s] * (joint / score[s]);
    }
  }
  return t;
}

int free_parameters(const ParameterLayout::Item& item) {
  return item.nb + 1 + (item.two_slope ? 1 : 0);
}

// A pooled cell: category k over the adjacent summed scores lo..hi.
struct Cell {
  std::size_t k = 0, lo = 0, hi = 0;
};

struct CellPooling {
  std::vector<Cell> cells;
  std::size_t short_category = 0;  // 1.. when a category falls short even pooled whole
};

// Each category on its own: every run of adjacent scores at which the
// category is possible is pooled by the rule of pool_scores, one column.
// Cells the model makes impossible are never pooled.
CellPooling pool_cells(const ScoreTable& expected) {
  CellPooling p;
  const std::size_t ncat = expected.ncat, rows = expected.count.size() / ncat;
  for (std::size_t k = 0; k < ncat; ++k) {
    for (std::size_t a = 0; a < rows;) {
      if (!expected.possible[a * ncat + k]) {
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b + 1 < rows && expected.possible[(b + 1) * ncat + k]) ++b;
      std::vector<double> column;
      for (std::size_t s = a; s <= b; ++s) column.push_back(expected.count[s * ncat + k]);
      double last = 0.0;
      for (const ScoreGroup& g : pool_scores(column, 1)) {
        p.cells.push_back({k, a + idx(g.lo), a + idx(g.hi)});
        last = 0.0;
        for (std::size_t s = idx(g.lo); s <= idx(g.hi); ++s) last += column[s];
      }
      if (!(last >= kSmallestExpectedCount) && p.short_category == 0) p.short_category = k + 1;
      a = b + 1;
    }
  }
  return p;
}

// The statistic over the pooled cells. Its degrees of freedom follow its
// mean: were the item's parameters known, the N_s records at score s fall
// in the categories multinomially with proportions E_k(s), and a cell
// pooling category k over the scores of c has mean 1 - sum N_s E_k(s)^2 /
// sum N_s E_k(s). Summed over the cells of a score left alone this is its
// possible categories less one, the count of Orlando & Thissen (2000) with
// the structural zeros left out; a cell pooled across scores adds what it
// carries (the first moment matched, as Satterthwaite 1946, Biometrics
// Bulletin 2, 110-114). The df is that mean, rounded, less the item's
// free parameters.
struct Pearson {
  double X2 = 0.0;
  int cells = 0;
  std::size_t short_category = 0;  // 1.. when a category falls short even pooled whole
  bool impossible_seen = false;    // records in a cell the model gives probability 0
  double expected_x2 = 0.0;        // its mean were the item's parameters known
};

// sum over the cell's scores of N_s E_k(s)^2: divided by the cell's
// expected count, the mean proportion of the category within the cell.
double share_within(const ScoreTable& expected, const Cell& c) {
  double sum = 0.0;
  for (std::size_t s = c.lo; s <= c.hi; ++s) {
    const double e = expected.count[s * expected.ncat + c.k];
    if (expected.records[s] > 0.0) sum += e * (e / expected.records[s]);
  }
  return sum;
}

Pearson pearson(const ScoreTable& observed, const ScoreTable& expected) {
  Pearson r;
  const CellPooling pooled = pool_cells(expected);
  r.short_category = pooled.short_category;
  const std::size_t ncat = expected.ncat, rows = expected.count.size() / ncat;
  for (const Cell& c : pooled.cells) {
    double o = 0.0, e = 0.0;
    for (std::size_t s = c.lo; s <= c.hi; ++s) {
      o += observed.count[s * ncat + c.k];
      e += expected.count[s * ncat + c.k];
    }
    ++r.cells;
    r.X2 += (o - e) * (o - e) / e;
    r.expected_x2 += 1.0 - share_within(expected, c) / e;
  }
  for (std::size_t c = 0; c < rows * ncat; ++c)
    if (!expected.possible[c] && observed.count[c] > 0.0) r.impossible_seen = true;
  return r;
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why an item has no degrees of freedom, in words: the records spread too
// thinly over the summed scores for enough cells to form.
std::string no_df_reason(const ItemFit& f, double free_comparisons, int parameters) {
  return "too few records at each summed score: pooling neighbouring scores until every "
         "category expects at least 1 record leaves " +
         plural(f.groups, "cell", "cells") + " worth about " +
         std::to_string(std::lround(free_comparisons)) +
         " free comparisons, not more than the item's " +
         plural(parameters, "parameter", "parameters") + " (df " + std::to_string(f.df) +
         "); more records would give it a test";
}

ItemFit fit_of_item(int J, const ParameterLayout& layout, const ScoreTable& observed,
                    const ScoreTable& expected) {
  ItemFit f;
  f.J = J;
  const Pearson x = pearson(observed, expected);
  f.groups = x.cells;
  const int parameters = free_parameters(layout.item[idx(J)]);
  f.df = static_cast<int>(std::lround(x.expected_x2)) - parameters;
  if (x.short_category > 0) {
    f.reason =
        "too few records: even all summed scores together expect fewer than 1 record "
        "in category " +
        std::to_string(x.short_category) + " of this item";
  } else if (x.impossible_seen) {
    f.reason =
        "records answer a category that the model makes impossible at their summed score "
        "(probability 0 in double precision)";
  } else if (f.df <= 0) {
    f.reason = no_df_reason(f, x.expected_x2, parameters);
  } else if (!std::isfinite(x.X2)) {
    f.reason = "the statistic is not a number";
  } else {
    f.formed = true;
    f.X2 = x.X2;
    f.p = boost::math::cdf(
        boost::math::complement(boost::math::chi_squared_distribution<double>(f.df), x.X2));
  }
  return f;
}

// Weights of the complete records at each summed score.
std::vector<double> records_by_score(const RunState& S, const std::vector<int>& score,
                                     int max_score) {
  std::vector<double> n(idx(max_score + 1), 0.0);
  for (int C = 1; C <= S.NOR; ++C)
    if (score[idx(C - 1)] >= 0) n[idx(score[idx(C - 1)])] += S.R(C);
  return n;
}

void not_formed(ItemFitSummary& summary, const ItemPlaces& places, const std::string& reason) {
  summary.reason = reason;
  for (const ItemPlace& at : places.estimated())
    summary.items.push_back({at.J, false, 0.0, 0, 0.0, 0, reason});
}

}  // namespace

ItemFitSummary item_fit(const FittedModel& m) {
  const RunState& S = m.state();
  const ItemPlaces& places = m.places();
  ItemFitSummary summary;
  summary.collapse_rule = kCollapseRule;
  const std::vector<int>& score = m.record_scores();
  const RecordCoverage coverage = record_coverage(S, score);
  summary.records_used = coverage.complete;
  summary.records_left_out = coverage.incomplete;
  if (places.estimated().empty()) {
    not_formed(summary, places, "no item is estimated");
    return summary;
  }
  if (!(summary.records_used >= kFewestItemFitRecords)) {
    not_formed(summary, places,
               "too few records: " + shortest(summary.records_used) +
                   " records answer every estimated item, and the summed-score test needs at "
                   "least 100 such records");
    return summary;
  }
  const SummedScores& model = m.summed_scores();
  if (const double work = model.every_item_and_rest_work(); work > kLargestItemFitWork) {
    not_formed(summary, places,
               "skipped: the summed-score tables of these items would take about " +
                   shortest(std::round(work / 1e9)) + " billion multiply-adds, past the limit of " +
                   shortest(kLargestItemFitWork / 1e9) +
                   " billion (the cost grows with the cube of the items of one specific subset; "
                   "smaller subsets would give the test)");
    return summary;
  }
  summary.formed = true;
  const ScoreLikelihoods& L = m.score_likelihoods();
  const std::vector<double>& p_score = m.score_distribution();
  const std::vector<double> n_score = records_by_score(S, score, L.max_score);
  const std::vector<ItemRestLikelihoods> joint = model.every_item_and_rest();
  for (const ItemPlace& at : places.estimated()) {
    const ScoreTable observed = observed_counts(S, score, at.J, L.max_score);
    const ScoreTable expected =
        expected_counts(n_score, p_score, model.marginal(joint[idx(at.J)]), idx(S.NCAT(at.J)));
    summary.items.push_back(fit_of_item(at.J, m.layout(), observed, expected));
  }
  return summary;
}

ItemFitSummary item_fit(const RunState& S, const ItemPlaces& places,
                        const ParameterLayout& layout) {
  return item_fit(FittedModel(S, places, layout));
}

}  // namespace pelmoran
