// Observed and expected category proportions, and the likelihood-ratio
// chi-square of the response records.
#pragma once

#include <vector>

#include "estimation/estep.h"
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

struct ChiSquare {
  double CHI;
  int DF;
  double RLOGL;  // the log-likelihood the statistic compares with
};
// With the unscaled probabilities and the total frequency as a real.
ChiSquare chi_square(const RunState& S);
void write_chi_square(const ChiSquare& x, RunFiles& F);

}  // namespace pelmoran
