// Reading the problem file in two steps, so that the caller can open the
// result files between them: their name lines in the output belong after
// the prior and before the model heading.
#pragma once

#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

// The parts of the problem file, as its reads are tagged
// (fmt::InputFile::tag_reads), so that a checker finds each part by its tag.
// The head's last three reads are the titles and the control record; the
// data format's last read holds the category counts.
enum class ProblemPart : int { untagged = 0, head, prior, subsets, data_format, records, beyond };

// Titles, control values and the prior, echoed to the screen and F.OUT.
void read_head(RunState& S, RunFiles& F);
// Model heading, subsets, data format and category counts, then the
// response records. A reader that estimates nothing (a checker) asks for
// the arrays that reading fills alone.
enum class Arrays : unsigned char { estimation, reading };
void read_items_and_responses(RunState& S, RunFiles& F, Arrays arrays = Arrays::estimation);

}  // namespace pelmoran
