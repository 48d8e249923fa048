// The companion programs' checks of what they are asked to write into a
// problem file; the file itself is written by the core's writer
// (input/problem_writer.h).
#pragma once

#include <string>
#include <vector>

#include "input/problem_writer.h"

namespace pelmoran::tools {

// The most categories an item may have in a file the companion programs
// write: two columns per answer at most.
inline constexpr int kMostWrittenCategories = 99;

// A title line: `given`, which must fit the columns the program reads
// (else a ToolError naming `option`), or without one `made`, cut to fit.
std::string title_line(const std::string& given, const std::string& made, const char* option);

// Refuses a prior the program would stop on: it takes 2 values (MEAN SD)
// for one dimension and 4 (the primary and specific means, then the
// standard deviations) for the bi-factor model; the squared means add up
// to 0.98 at most and the standard deviations are positive. Empty: none.
void check_prior(const std::vector<double>& prior, bool unidimensional);

}  // namespace pelmoran::tools
