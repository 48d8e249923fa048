// The graph file: cumulative response curves of every item along the
// primary dimension, then the test information curve.
#pragma once

#include "run/run_state.h"
#include "format/channel.h"

namespace pelmoran {

// The argument of PHI for boundary k of item J at primary value x, the
// specific dimensions held at 0.
double curve_argument(const RunState& S, int J, int k, double x);

void write_graph_file(const RunState& S, fmt::Sink& ICC);

}  // namespace pelmoran
