/*
 * Builds the fitted model's pieces once, in member order: places, latent structure, layout
 * (parameter_layout's unless the caller gives one), grid, summed scores, then their likelihoods
 * and marginal distribution. The order matters because score_likelihoods_ reads summed_ and
 * score_distribution_ reads both.
 */
#include "estimation/fitted_model.h"

#include "estimation/item_fit.h"

namespace pelmoran {

FittedModel::FittedModel(const RunState& S, const ItemPlaces& places)
    : FittedModel(S, places, parameter_layout(S, places)) {}

FittedModel::FittedModel(const RunState& S, const ItemPlaces& places, const ParameterLayout& layout)
    : S_(S),
      places_(places),
      structure_(S, places),
      layout_(layout),
      grid_(fitted_grid(S, places, layout)),
      summed_(std::make_unique<const SummedScores>(S, places)),
      score_likelihoods_(std::make_unique<const ScoreLikelihoods>(summed_->likelihoods())),
      score_distribution_(summed_->marginal(*score_likelihoods_)),
      record_scores_(record_summed_scores(S, places)) {}

FittedModel::~FittedModel() = default;

}  // namespace pelmoran
