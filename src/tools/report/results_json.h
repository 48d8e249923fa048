// Reads the results file a complete run writes beside its other files.
#pragma once

#include <filesystem>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

Results read_results(const std::filesystem::path& file);

}  // namespace pelmoran::report_tool
