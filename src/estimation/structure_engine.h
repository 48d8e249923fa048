// The machinery behind fit_structure: the items grouped by the dimensions
// they load on, the product grid of the primary dimensions, and the
// E-step, M-step and gradient over one packed parameter vector.
//
// Integration follows Cai (2010), "A two-tier full-information item factor
// analysis model with applications", Psychometrika 75, 581-612: the
// primaries are integrated over a rectangular product grid, and each
// specific dimension is summed out per primary node over its own 20-point
// grid, so a record's likelihood at a product node is the product of one
// small table per group of items.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/structure_design.h"
#include "run/run_state.h"

namespace pelmoran {

// Points per primary dimension of the product grid: 20 (the run's
// one-dimensional grid) for one or two primaries, then fewer as the grid's
// size Q^P grows: 15 for three, 11 for four and five. The points always
// run evenly over [-5, 5].
int primary_points(int P);
constexpr int kMaxPrimaries = 5;

// Items that share their primary dimensions and their specific dimension:
// their likelihood is one table over the scope's points (times the
// specific grid when they have one).
struct StructureGroup {
  std::vector<int> scope;         // primary dimensions, from 0, ascending
  int specific = 0;               // 1..K, 0 for none
  std::vector<int> items;         // positions in StructureEngine::items()
  std::size_t cells = 1;          // Q^|scope|
  int inner = 1;                  // specific points per cell: 20, or 1
  std::vector<int> cell_of_node;  // by product node: the scope cell it projects to
  // A scope of one dimension d: the product grid as outer x Q x inner
  // blocks (outer = Q^d, inner = Q^(P-1-d)), swept block by block instead
  // of through cell_of_node.
  bool axis = false;
  std::size_t outer = 1, inner_block = 1;
};

struct EngineItem {
  int J = 0;
  int ncat = 0;
  int group = 0;
  std::vector<int> dims;  // its primaries, from 0, in loads_on order
  std::vector<int> at;    // each one's position within the group's scope
  int specific = 0;
  std::size_t first = 0;  // its first entry in the packed parameters
  int slopes = 0;         // free slopes in the packed parameters
};

// Expected counts of one E-step.
struct StructureCounts {
  // By item: [category][cell][specific point], ncat x cells x inner.
  std::vector<std::vector<double>> item;
  std::vector<double> node;  // expected records at each product node
  double loglik = 0.0;
  int left_out = 0;  // records of likelihood 0
};

class StructureEngine {
 public:
  // `Q` > 0 replaces the points-per-dimension rule (the grid checks do).
  StructureEngine(const RunState& S, const StructureDesign& design, int Q = 0, int threads = 1);

  int primaries() const { return P_; }
  int specifics() const { return K_; }
  int points() const { return Q_; }
  std::size_t nodes() const { return nodes_; }
  bool proportional() const { return proportional_; }
  const std::vector<EngineItem>& items() const { return items_; }
  const std::vector<StructureGroup>& groups() const { return groups_; }
  const std::vector<double>& point_values() const { return x_; }

  // The packed parameters: per item (ascending J) its free slopes (the
  // primaries in loads_on order, then the specific slope unless the model
  // is proportional) and its intercepts; then the correlations (d < e, by
  // rows); then, when proportional, each specific dimension's ratio.
  std::size_t size() const { return size_; }
  std::size_t first_correlation() const { return corr_first_; }
  std::size_t first_ratio() const { return ratio_first_; }
  std::vector<std::string> names(const StructureDesign& design,
                                 const std::vector<std::string>& item_names) const;

  // Starting values from the data (see structure_start.cc).
  std::vector<double> start() const;
  // Slopes ordered, intercepts rising, correlations a positive definite
  // matrix, everything finite.
  bool valid(const std::vector<double>& theta) const;

  // One E-step at theta; `record_loglik` (if given) receives each record's
  // log-likelihood.
  StructureCounts estep(const std::vector<double>& theta,
                        std::vector<double>* record_loglik = nullptr) const;
  double loglik(const std::vector<double>& theta) const { return estep(theta).loglik; }
  // The M-step from the counts of theta's E-step.
  std::vector<double> mstep(const std::vector<double>& theta, const StructureCounts& counts) const;
  // The gradient of the marginal log-likelihood at theta (Fisher's
  // identity: that of the expected complete-data log-likelihood at theta's
  // own E-step).
  std::vector<double> gradient(const std::vector<double>& theta) const;
  std::vector<double> gradient(const std::vector<double>& theta,
                               const StructureCounts& counts) const;

  // Posterior mean and SD of each primary per record (NOR x P each).
  void scores(const std::vector<double>& theta, std::vector<double>& mean,
              std::vector<double>& sd) const;

  // The correlation matrix (P x P) and the normalised prior weights of the
  // product grid at theta.
  std::vector<double> correlation(const std::vector<double>& theta) const;
  std::vector<double> node_weights(const std::vector<double>& theta) const;
  // Coordinate of product node q on dimension d.
  double coordinate(std::size_t q, int d) const;

  // The item's predictor at a scope cell and specific point, and its
  // derivatives in the item's own free slopes.
  double predictor(const std::vector<double>& theta, const EngineItem& item, std::size_t cell,
                   int r) const;

 private:
  struct Design;
  StructureCounts pass(const std::vector<double>& theta, std::vector<double>* record_loglik,
                       std::vector<double>* mean, std::vector<double>* sd) const;
  void build_groups(const StructureDesign& design);
  Design design(const std::vector<double>& theta, const EngineItem& item) const;
  std::vector<double> probability_table(const std::vector<double>& theta,
                                        const EngineItem& item) const;
  std::vector<double> update_item(const std::vector<double>& theta, const EngineItem& item,
                                  const std::vector<double>& counts) const;
  void ratio_table(const std::vector<double>& theta, const EngineItem& item,
                   std::vector<double>& pred, std::vector<double>& D) const;
  double update_ratio(const std::vector<double>& theta, int s, const StructureCounts& c) const;
  void update_correlations(std::vector<double>& theta, const std::vector<double>& node) const;
  double cell_coordinate(const StructureGroup& g, std::size_t cell, int at) const;
  double ratio(const std::vector<double>& theta, int s) const {
    return theta[ratio_first_ + static_cast<std::size_t>(s - 1)];
  }

  const RunState& S_;
  int P_ = 0, K_ = 0, Q_ = 0, threads_ = 1;
  bool proportional_ = false;
  std::size_t nodes_ = 1, size_ = 0, corr_first_ = 0, ratio_first_ = 0;
  std::vector<double> x_;        // the Q points of a primary dimension
  std::vector<double> xs_, ws_;  // the specific grid (the run's X and W)
  std::vector<EngineItem> items_;
  std::vector<StructureGroup> groups_;
  std::vector<std::vector<int>> specific_items_;  // by specific 1..K: item positions
};

}  // namespace pelmoran
