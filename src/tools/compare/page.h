// The comparison as one small self-contained HTML page in the report's
// style: no script, no network, every text from the files escaped.
#pragma once

#include <string>

#include "tools/compare/compare.h"

namespace pelmoran::compare_tool {

std::string comparison_page(const Comparison& c);

}  // namespace pelmoran::compare_tool
