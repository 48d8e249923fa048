// Reads the results file a complete run writes beside its other files.
#pragma once

#include <filesystem>
#include <string>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

Results read_results(const std::filesystem::path& file);
// The same from `text`, the file's contents; `file` names it in messages.
Results read_results(const std::string& file, const std::string& text);

}  // namespace pelmoran::report_tool
