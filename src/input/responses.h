// The response records: read with the data format, recoded, counted into
// the observed proportions, and the first five echoed.
#pragma once

#include "run/run_files.h"
#include "run/run_state.h"
#include "format/format.h"

namespace pelmoran {

void read_responses(RunState& S, RunFiles& F, const fmt::Format& data);

}  // namespace pelmoran
