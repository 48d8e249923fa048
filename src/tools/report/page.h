// The report page: one self-contained HTML file with inline SVG figures,
// readable offline in any browser and with no script.
#pragma once

#include <string>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

std::string report_page(const std::string& base_name, const Results& results,
                        const std::vector<ScoreRow>& scores);

// The page's style sheet, for the other pages that take its look.
const char* page_style();

}  // namespace pelmoran::report_tool
