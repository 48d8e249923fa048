// The free item parameters as one vector, which the accelerated cycles
// (anderson.h) extrapolate: packing, unpacking, and the checks that an
// extrapolated point is a model at all.
#pragma once

#include <vector>

#include "run/run_state.h"

namespace pelmoran {

// Every free item parameter of the run in one fixed order: per item the
// slopes A(J,1..H), then the intercepts (graded: B(J,1..NCAT(J)-1); rating
// scale: B(J,1)); then, in the rating-scale model, D(1..T-1).
std::vector<double> pack_parameters(const RunState& S);
void unpack_parameters(RunState& S, const std::vector<double>& theta);

// True when every item's boundaries are strictly increasing at `theta`
// (graded: its intercepts; rating scale: the shared D) and every value is
// finite.
bool parameters_in_order(const RunState& S, const std::vector<double>& theta);

// The log-density of the normal slope prior at the current slopes (0
// without a prior): with it, the EM cycles ascend log L plus this.
double log_slope_prior(const RunState& S);

}  // namespace pelmoran
