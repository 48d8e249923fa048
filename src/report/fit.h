// Observed and expected category proportions, and the likelihood-ratio
// chi-square of the response records.
#pragma once

#include <vector>

#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

// Deleted items are left out of the proportions tables: their observed
// proportions and weighted counts become zero.
void clear_observed_proportions_of_deleted_items(RunState& S);
// PEXP from the final thresholds GAMMA; zero for deleted items.
void compute_expected_proportions(RunState& S);

void write_observed_proportions(const RunState& S, RunFiles& F);
void write_expected_proportions(const RunState& S, RunFiles& F);

// The sum of the record weights R, in record order.
double total_frequency(const RunState& S);

struct ChiSquare {
  double CHI;
  int DF;
  double RLOGL;  // the log-likelihood the statistic compares with
};
// With the unscaled probabilities and the total frequency as a real.
ChiSquare chi_square(const RunState& S);
void write_chi_square(const ChiSquare& x, RunFiles& F);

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

}  // namespace pelmoran
