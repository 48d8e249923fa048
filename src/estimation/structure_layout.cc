/*
 * Sets up what the engine's E- and M-steps work over. The design is checked, the primary grid of Q
 * points per dimension is laid out as Q^P nodes with the last dimension varying fastest, and items
 * are sorted into groups that share a sub-grid of cells and, where they have one, a specific
 * dimension on the run's own points. build_groups also fixes the layout of theta: each item's
 * slopes then ncat-1 intercepts from item.first, then the correlations, then one ratio per
 * specific dimension in the proportional model. names, correlation, valid and predictor all read
 * theta in that order, so a layout change must reach each of them.
 */
#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/errors.h"
#include "base/index.h"
#include "estimation/structure_engine.h"
#include "estimation/work_units.h"

namespace pelmoran {

// The table is indexed by P itself, so its first entry is never read; P = 3 gives 15 points, and 0
// comes back outside 1..kMaxPrimaries.
int primary_points(int P) {
  // Q^P nodes: 20, 400, 3375, 14641, 161051. The log-likelihoods of the
  // test problems agree with a grid half as fine again to 0.01
  // (structure_fit_test.cc); on the five-factor problem of
  // bench/structure_bench.cc 11 points agree with 13 where 9 fell short
  // by 23, so six primaries, whose grid would need 11^6 nodes, are refused.
  static constexpr int rule[] = {20, 20, 20, 15, 11, 11};
  return P >= 1 && P <= kMaxPrimaries ? rule[P] : 0;
}

namespace {

// When Q equals S.M the run's own points are copied, which is how the specific dimensions get the
// run's grid to go with its weights ws_.
std::vector<double> even_points(const RunState& S, int Q) {
  std::vector<double> x(idx(Q));
  if (Q == S.M) {
    for (int q = 1; q <= Q; ++q) x[idx(q - 1)] = S.X(q);
    return x;
  }
  // Built as the run's grid is, by repeated addition from -5.
  const double step = 2.0 * kGridEnd / (Q - 1.0);
  // The step 2 kGridEnd / (Q - 1) puts the Q-th point on kGridEnd up to rounding; Q = 11 gives a
  // step of kGridEnd / 5.
  x[0] = -kGridEnd;
  for (std::size_t q = 1; q < x.size(); ++q) x[q] = x[q - 1] + step;
  return x;
}

// The checks run in order, so a design with several faults reports only the first.
void check_design(const RunState& S, const StructureDesign& design) {
  const std::string name = structure_name(design.model);
  if (S.RATING != 0) {
    throw StopError("the " + name + " structure is fitted with graded items only, not the " +
                    "rating-scale model");
  }
  const int P = design.primaries();
  if (P < 1 || P > kMaxPrimaries) {
    throw StopError("the " + name + " structure needs 1 to " + std::to_string(kMaxPrimaries) +
                    " primary dimensions, not " + std::to_string(P));
  }
  if (design.items() != S.N || design.specific.size() != design.loads_on.size()) {
    throw StopError("the " + name + " structure describes " + std::to_string(design.items()) +
                    " items, the problem has " + std::to_string(S.N));
  }
  if ((design.model == StructureModel::second_order || design.proportional) && P != 1) {
    throw StopError("the second-order structure has one primary dimension, not " +
                    std::to_string(P));
  }
  int in_model = 0;
  for (int J = 1; J <= S.N; ++J) {
    const auto& dims = design.loads_on[idx(J)];
    const int s = design.specific[idx(J)];
    const std::string item = "item " + std::to_string(J);
    // An item with no primary is left out of the model, and it may not carry a specific, whose
    // scope is built from its items' primaries.
    if (dims.empty()) {
      if (s != 0) throw StopError(item + " has a specific dimension but no primary");
      continue;
    }
    ++in_model;
    if (dims.size() > 2) throw StopError(item + " loads on more than two primary dimensions");
    for (std::size_t i = 0; i < dims.size(); ++i) {
      // Dimensions are 1-based and strictly ascending: {1,3} passes, {3,1} and {2,2} are refused.
      if (dims[i] < 1 || dims[i] > P || (i > 0 && dims[i] <= dims[i - 1])) {
        throw StopError(item + " names primary dimensions out of range or out of order");
      }
    }
    if (s < 0 || s > design.specifics())
      throw StopError(item + " names no such specific dimension");
    if (S.NCAT(J) < 2) throw StopError(item + " has fewer than two categories");
  }
  if (in_model == 0) throw StopError("the " + name + " structure has no items");
}

}  // namespace

StructureEngine::StructureEngine(const RunState& S, const StructureDesign& design, int Q,
                                 int threads)
    : S_(S) {
  check_design(S, design);
  P_ = design.primaries();
  K_ = design.specifics();
  // A positive Q from the options overrides the rule; check_design has already kept P within the
  // rule's range.
  Q_ = Q > 0 ? Q : primary_points(P_);
  threads_ = threads > 0 ? threads : default_threads();
  proportional_ = design.model == StructureModel::second_order || design.proportional;
  x_ = even_points(S, Q_);
  xs_ = even_points(S, S.M);
  for (int q = 1; q <= S.M; ++q) ws_.push_back(S.W(q));
  for (int d = 0; d < P_; ++d) nodes_ *= idx(Q_);
  // Asks for room for 40 doubles per node before the tables are built; 11^5 = 161051 nodes need
  // about 51.5 MB.
  require_memory(static_cast<double>(nodes_) * 8.0 * 40.0);
  build_groups(design);
}

void StructureEngine::build_groups(const StructureDesign& design) {
  // Items without a specific dimension are grouped by their primaries;
  // a specific dimension's items form one group over the union of theirs.
  std::map<std::pair<std::vector<int>, int>, int> group_of;
  // Index s gathers the 0-based primaries of every item with specific s; index 0 gathers the items
  // without one and is never used as a scope.
  std::vector<std::vector<int>> specific_scope(idx(K_) + 1);
  for (int J = 1; J <= S_.N; ++J) {
    for (int d : design.loads_on[idx(J)])
      specific_scope[idx(design.specific[idx(J)])].push_back(d - 1);
  }
  for (auto& scope : specific_scope) {
    std::sort(scope.begin(), scope.end());
    scope.erase(std::unique(scope.begin(), scope.end()), scope.end());
  }
  specific_items_.assign(idx(K_) + 1, {});
  std::size_t next = 0;
  for (int J = 1; J <= S_.N; ++J) {
    const auto& dims = design.loads_on[idx(J)];
    if (dims.empty()) continue;
    EngineItem item;
    item.J = J;
    item.ncat = S_.NCAT(J);
    item.specific = design.specific[idx(J)];
    for (int d : dims) item.dims.push_back(d - 1);
    // The key (scope, specific) puts items without a specific together only when their primaries
    // match, and every item of one specific into one group over the union of their primaries.
    std::vector<int> scope = item.specific > 0 ? specific_scope[idx(item.specific)] : item.dims;
    const auto key = std::make_pair(scope, item.specific);
    auto found = group_of.find(key);
    if (found == group_of.end()) {
      StructureGroup g;
      g.scope = scope;
      g.specific = item.specific;
      g.inner = item.specific > 0 ? S_.M : 1;
      for (std::size_t i = 0; i < scope.size(); ++i) g.cells *= idx(Q_);
      g.cell_of_node.resize(nodes_);
      // Projects each node onto the scope's sub-grid: with P = 3, Q = 20 and scope {0,2}, node 400
      // i0 + 20 i1 + i2 falls in cell 20 i0 + i2.
      for (std::size_t q = 0; q < nodes_; ++q) {
        std::size_t cell = 0;
        for (int d : scope) {
          std::size_t stride = 1;
          for (int e = d + 1; e < P_; ++e) stride *= idx(Q_);
          cell = cell * idx(Q_) + (q / stride) % idx(Q_);
        }
        g.cell_of_node[q] = static_cast<int>(cell);
      }
      // A one-dimensional scope d splits the node index into outer blocks (Q^d of them), the point
      // on the axis, and inner_block = Q^(P-1-d) nodes per point.
      if (scope.size() == 1) {
        g.axis = true;
        for (int e = 0; e < scope[0]; ++e) g.outer *= idx(Q_);
        for (int e = scope[0] + 1; e < P_; ++e) g.inner_block *= idx(Q_);
      }
      found = group_of.emplace(key, static_cast<int>(groups_.size())).first;
      groups_.push_back(std::move(g));
    }
    item.group = found->second;
    const auto& gs = groups_[idx(item.group)].scope;
    // at gives each of the item's primaries its position in the group's scope, which
    // cell_coordinate needs.
    for (int d : item.dims) {
      item.at.push_back(static_cast<int>(std::find(gs.begin(), gs.end(), d) - gs.begin()));
    }
    item.first = next;
    // The specific slope is free only outside the proportional model; two primaries, a specific
    // and 4 categories take 3 slopes and 3 intercepts, six places from item.first.
    item.slopes = static_cast<int>(item.dims.size()) + (item.specific > 0 && !proportional_);
    next += idx(item.slopes + item.ncat - 1);
    groups_[idx(item.group)].items.push_back(static_cast<int>(items_.size()));
    specific_items_[idx(item.specific)].push_back(static_cast<int>(items_.size()));
    items_.push_back(std::move(item));
  }
  corr_first_ = next;
  // One correlation per pair d < e, in row order: P = 3 adds the pairs (1,2), (1,3), (2,3).
  next += idx(P_ * (P_ - 1) / 2);
  ratio_first_ = next;
  if (proportional_) next += idx(K_);
  size_ = next;
}

// Names follow build_groups' layout place by place, so the i-th name labels theta[i]; a short or
// empty item_names entry falls back to "item J".
std::vector<std::string> StructureEngine::names(const StructureDesign& design,
                                                const std::vector<std::string>& item_names) const {
  std::vector<std::string> out;
  for (const auto& item : items_) {
    const std::string who = idx(item.J) < item_names.size() && !item_names[idx(item.J)].empty()
                                ? item_names[idx(item.J)]
                                : "item " + std::to_string(item.J);
    for (int d : item.dims) out.push_back(who + " slope on " + design.primary_names[idx(d)]);
    if (item.specific > 0 && !proportional_) {
      out.push_back(who + " slope on " + design.specific_names[idx(item.specific - 1)]);
    }
    for (int k = 1; k < item.ncat; ++k) out.push_back(who + " intercept " + std::to_string(k));
  }
  for (int d = 0; d < P_; ++d) {
    for (int e = d + 1; e < P_; ++e) {
      out.push_back("corr(" + design.primary_names[idx(d)] + "," + design.primary_names[idx(e)] +
                    ")");
    }
  }
  if (proportional_) {
    for (int s = 1; s <= K_; ++s) out.push_back("ratio " + design.specific_names[idx(s - 1)]);
  }
  return out;
}

// For P = 3, theta[corr_first_] to theta[corr_first_ + 2] become R(0,1), R(0,2), R(1,2) and their
// mirrors.
std::vector<double> StructureEngine::correlation(const std::vector<double>& theta) const {
  std::vector<double> R(idx(P_ * P_), 0.0);
  std::size_t i = corr_first_;
  for (int d = 0; d < P_; ++d) {
    R[idx(d * P_ + d)] = 1.0;
    for (int e = d + 1; e < P_; ++e, ++i) R[idx(d * P_ + e)] = R[idx(e * P_ + d)] = theta[i];
  }
  return R;
}

// The 1e-3 floor on the Cholesky diagonal is the same bound CorrelationPart::admissible uses for
// its trial steps.
bool StructureEngine::valid(const std::vector<double>& theta) const {
  for (double v : theta) {
    if (!std::isfinite(v)) return false;
  }
  for (const auto& item : items_) {
    const std::size_t b = item.first + idx(item.slopes);
    // Compares neighbouring intercepts after the slopes; a two-category item has one intercept and
    // nothing to compare.
    for (int k = 1; k + 1 < item.ncat; ++k) {
      if (!(theta[b + idx(k)] > theta[b + idx(k - 1)])) return false;
    }
  }
  if (P_ > 1) {
    const auto R = correlation(theta);
    Eigen::Map<const Eigen::MatrixXd> Sigma(R.data(), P_, P_);
    Eigen::LLT<Eigen::MatrixXd> llt(Sigma);
    if (llt.info() != Eigen::Success) return false;
    // Keep clear of the boundary, where the grid weights lose all mass.
    if (llt.matrixL().toDenseMatrix().diagonal().minCoeff() < 1e-3) return false;
  }
  return true;
}

// With P = 2 and Q = 20, node 45 lies at x_[2] on dimension 0 and x_[5] on dimension 1.
double StructureEngine::coordinate(std::size_t q, int d) const {
  std::size_t stride = 1;
  for (int e = d + 1; e < P_; ++e) stride *= idx(Q_);
  return x_[(q / stride) % idx(Q_)];
}

double StructureEngine::cell_coordinate(const StructureGroup& g, std::size_t cell, int at) const {
  std::size_t stride = 1;
  for (std::size_t e = idx(at) + 1; e < g.scope.size(); ++e) stride *= idx(Q_);
  return x_[(cell / stride) % idx(Q_)];
}

std::vector<double> StructureEngine::node_weights(const std::vector<double>& theta) const {
  // w_q proportional to the N(0, Sigma) density at the node, normalised
  // over the grid: the determinant cancels in the normalisation.
  std::vector<double> w(nodes_);
  if (P_ == 1) {
    double sum = 0.0;
    for (std::size_t q = 0; q < nodes_; ++q) sum += (w[q] = std::exp(-0.5 * x_[q] * x_[q]));
    for (double& v : w) v /= sum;
    return w;
  }
  const auto R = correlation(theta);
  // Lambda is the inverse correlation, so quad is x' Sigma^-1 x at each node.
  const Eigen::MatrixXd Lambda = Eigen::Map<const Eigen::MatrixXd>(R.data(), P_, P_).inverse();
  std::vector<double> x(idx(P_));
  double sum = 0.0;
  for (std::size_t q = 0; q < nodes_; ++q) {
    for (int d = 0; d < P_; ++d) x[idx(d)] = coordinate(q, d);
    double quad = 0.0;
    for (int d = 0; d < P_; ++d) {
      for (int e = 0; e < P_; ++e) quad += x[idx(d)] * Lambda(d, e) * x[idx(e)];
    }
    sum += (w[q] = std::exp(-0.5 * quad));
  }
  for (double& v : w) v /= sum;
  return w;
}

// The predictor without intercepts; r indexes the run's points and matters only for items with a
// specific, whose group has S.M inner points.
double StructureEngine::predictor(const std::vector<double>& theta, const EngineItem& item,
                                  std::size_t cell, int r) const {
  const auto& g = groups_[idx(item.group)];
  double z = 0.0;
  for (std::size_t i = 0; i < item.dims.size(); ++i) {
    z += theta[item.first + i] * cell_coordinate(g, cell, item.at[i]);
  }
  if (item.specific > 0) {
    // In the proportional model the specific slope is the ratio times the item's first slope, its
    // only primary slope there.
    const double primary_slope = theta[item.first];
    const double slope = proportional_ ? ratio(theta, item.specific) * primary_slope
                                       : theta[item.first + item.dims.size()];
    z += slope * xs_[idx(r)];
  }
  return z;
}

}  // namespace pelmoran
