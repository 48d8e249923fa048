// What pelmoran-compare writes: the screen table always, the CSV tables
// and the page when asked for, every file whole or none at all.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/compare/compare.h"
#include "tools/compare/screen.h"

namespace pelmoran::compare_tool {

struct OutputRequest {
  std::string csv, html;  // empty: not asked for
};

// The files asked for, as (path, contents). Refuses a file that would be
// written twice or that is one of the results files read.
std::vector<std::pair<std::string, std::string>> output_files(const Comparison& c,
                                                              const OutputRequest& request);

// Writes them all, or none when one cannot be written; gives their paths.
std::vector<std::string> write_outputs(const Comparison& c, const OutputRequest& request);

}  // namespace pelmoran::compare_tool
