// Reading the problem definition: titles, control values, the slope prior,
// the item subsets, the data format and the category counts, with their
// echo on the screen and in the output file.
#pragma once

#include "run/run_files.h"
#include "run/run_state.h"
#include "format/format.h"

namespace pelmoran {

// First pass (sizes), rewind, second pass (control values), the checks of
// the control values and of the memory they need. Arrays are sized later,
// as the values that fill them are read.
void read_control(RunState& S, RunFiles& F);
// The slope prior as read, in the loading metric (UNI means and UNI
// standard deviations), turned into the slope metric in place. A prior
// the estimation cannot use stops the run: "BAD PRIOR MEAN VALUE" or "BAD
// PRIOR STANDARD DEVIATION FOR ..." (StopError). The companion programs
// ask it too, so that they never write a prior the program stops on.
void convert_prior(Vec<double>& SLOPEM, Vec<double>& SLOPES, int UNI);
// The prior record and its echo (only when IPRIOR > 0).
void read_prior(RunState& S, RunFiles& F);
// Model heading, subsets, primary-only or excluded items.
void read_subsets(RunState& S, RunFiles& F);
// Data format, category counts, graded or rating-scale heading. Returns the
// compiled data format for the response records.
fmt::Format read_format_and_categories(RunState& S, RunFiles& F);

}  // namespace pelmoran
