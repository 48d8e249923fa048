// Final parameters in the factor-analytic metric (thresholds and loadings)
// on the screen and in the output file, and the parameter file.
#pragma once

#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

// ALPHA = A / sqrt(V), GAMMA = B (or D + B) / sqrt(V), V = 1 + sum A^2.
void convert_final_parameters(RunState& S);
// The threshold and loading tables, the observed-proportions heading and
// the parameter file's records.
void write_parameter_report(const RunState& S, RunFiles& F);

}  // namespace pelmoran
