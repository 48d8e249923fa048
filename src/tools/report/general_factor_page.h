// The page's parts on the primary dimension alone: how precisely the test
// measures it, and the score a summed score stands for.
#pragma once

#include <string>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// The test information and the standard error of a primary score. With
// the general factor in the results file, the specific dimensions are
// integrated out; older files give only the curve at specific 0, which is
// drawn then, and the caption says which is shown.
std::string information_section(const Results& r);

// The EAP of the general factor for every summed score, with what the
// table does not cover; empty for results files without it.
std::string summed_scores_section(const Results& r);

}  // namespace pelmoran::report_tool
