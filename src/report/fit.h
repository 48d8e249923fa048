// Observed and expected category proportions, and the likelihood-ratio
// chi-square of the response records.
#pragma once

#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

void write_observed_proportions(RunState& S, RunFiles& F);
void write_expected_proportions(RunState& S, RunFiles& F);

struct ChiSquare {
  double CHI;
  int DF;
  double RLOGL;
};
// With the unscaled probabilities and the total frequency as a real.
ChiSquare chi_square(const RunState& S);
void write_chi_square(RunState& S, RunFiles& F);

}  // namespace pelmoran
