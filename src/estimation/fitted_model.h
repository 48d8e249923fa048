// The fitted model after the last cycle, built once and read by every
// statistic that follows: the final parameters (in the run state, with
// the data), where the items load, the parameter layout that orders the
// information matrix, every Jacobian and the results file's parameter
// list, the model on its quadrature grid and the summed-score
// distributions. Building these once keeps the statistics from each
// rebuilding the model from the run state.
#pragma once

#include <memory>
#include <vector>

#include "estimation/model_grid.h"
#include "model/item_places.h"
#include "model/latent_structure.h"
#include "model/parameter_layout.h"
#include "run/run_state.h"

namespace pelmoran {

class SummedScores;
struct ScoreLikelihoods;

class FittedModel {
 public:
  // `S` holds the data and the final parameters; it must outlive the model
  // and keep its parameters while the model is read.
  FittedModel(const RunState& S, const ItemPlaces& places);
  // The same with a layout of the caller's (that of the same places).
  FittedModel(const RunState& S, const ItemPlaces& places, const ParameterLayout& layout);
  ~FittedModel();
  FittedModel(const FittedModel&) = delete;
  FittedModel& operator=(const FittedModel&) = delete;

  const RunState& state() const { return S_; }
  const ItemPlaces& places() const { return places_; }
  const LatentStructure& structure() const { return structure_; }
  const ParameterLayout& layout() const { return layout_; }
  // Each estimated item's category probabilities and their derivatives at
  // every node, with the layout's columns.
  const Grid& grid() const { return grid_; }
  // The summed score over the estimated items: its likelihood at each
  // primary node (Lord and Wingersky's recursion), its distribution, and
  // the tables the item-rest joint distributions are formed from.
  const SummedScores& summed_scores() const { return *summed_; }
  const ScoreLikelihoods& score_likelihoods() const { return *score_likelihoods_; }
  const std::vector<double>& score_distribution() const { return score_distribution_; }
  // Each record's summed score over the estimated items, -1 for a record
  // that misses one of them.
  const std::vector<int>& record_scores() const { return record_scores_; }

 private:
  const RunState& S_;
  ItemPlaces places_;
  LatentStructure structure_;
  ParameterLayout layout_;
  Grid grid_;
  std::unique_ptr<const SummedScores> summed_;
  std::unique_ptr<const ScoreLikelihoods> score_likelihoods_;
  std::vector<double> score_distribution_;
  std::vector<int> record_scores_;
};

}  // namespace pelmoran
