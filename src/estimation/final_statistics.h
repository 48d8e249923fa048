// What the fit leaves for inference once the EM cycles are done: the
// log-likelihood at the final estimates and the records it leaves out, the
// statistic over distinct response patterns, the observed information and
// the standard errors, the local dependence of every item pair and the
// limited-information fit.
// Computed in one place after the reports; the report and the results file
// only write them.
#pragma once

#include <vector>

#include "estimation/descriptives.h"
#include "estimation/dimensionality.h"
#include "estimation/estep.h"
#include "estimation/fitted_model.h"
#include "estimation/general_factor.h"
#include "estimation/information.h"
#include "estimation/item_fit.h"
#include "estimation/limited_information.h"
#include "estimation/local_dependence.h"
#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// The likelihood-ratio statistic over distinct response patterns: records
// with equal responses to every item are merged, their weights summed, so
// that G2 = 2 sum over patterns of n ln(n / (TOTAL P)), with P the pattern's
// unscaled probability (`PROB` as the E-step leaves it, one per record).
// Degrees of freedom: distinct patterns - free parameters - 1. When most
// patterns are seen once the statistic has no chi-square reference
// distribution at all.
struct PatternChiSquare {
  double G2 = 0.0;
  long long df = 0;
  long long patterns = 0;
  long long seen_once = 0;  // patterns of total weight at most 1
  bool usable = false;      // at most half the patterns are seen once
};
PatternChiSquare pattern_chi_square(const RunState& S, const std::vector<double>& PROB,
                                    int free_parameters);

struct FinalStatistics {
  double log_likelihood = 0.0;  // at the final estimates
  LeftOut left_out;             // the records that log-likelihood leaves out
  PatternChiSquare patterns;
  ParameterLayout layout;
  ObservedInformation information;
  StandardErrors errors;
  std::vector<PairDependence> local_dependence;  // every pair of estimated items
  LimitedInformation limited_information;
  Dimensionality dimensionality;
  ItemFitSummary item_fit;  // S-X2 of every estimated item
  // The primary dimension with the specific ones integrated out.
  GeneralFactor general_factor;
  // Statistics of the data alone, for the description of the items.
  Descriptives descriptives;
};

// Reads the final parameters of the fitted model's run state, after the
// last M-step and the conversion to thresholds and loadings; leaves the
// state as it is.
FinalStatistics final_statistics(const FittedModel& model);
FinalStatistics final_statistics(const RunState& S, const ItemPlaces& places);

}  // namespace pelmoran
