// The response records: read with the data format, recoded, counted into
// the observed proportions, and the first five echoed.
#pragma once

#include "run/run_files.h"
#include "run/run_state.h"
#include "format/format.h"

namespace pelmoran {

// The arrays of the estimation are allocated first unless `for_estimation`
// is false; those that reading fills, always.
void read_responses(RunState& S, RunFiles& F, const fmt::Format& data, bool for_estimation = true);

}  // namespace pelmoran
