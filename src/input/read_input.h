// The input phases in their order: control values, prior, subsets, data
// format and category counts, response records.
#pragma once

#include <functional>

#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

// Opens the remaining output files. It runs once the control values and the
// prior are read, so that their name lines in the output come before the
// subsets.
using OpenResultFiles = std::function<void(const RunState&, RunFiles&)>;

// Reads the whole problem file from F.DEF, echoing to the screen and F.OUT;
// `open_result_files`, when given, runs between the prior and the subsets.
void read_input(RunState& S, RunFiles& F, const OpenResultFiles& open_result_files = {});

}  // namespace pelmoran
