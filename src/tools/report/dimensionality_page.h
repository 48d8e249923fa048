// The page's part on whether the items make one scale: the bi-factor
// indices of the solution with their intervals and readings.
#pragma once

#include <string>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// A section of its own; empty for results files without the indices.
std::string dimensionality_section(const Results& r);

}  // namespace pelmoran::report_tool
