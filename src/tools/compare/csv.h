// The comparison as CSV tables for other programs, in the report's
// conventions: a header row, "." as decimal mark, an empty cell for a
// missing value, numbers in their shortest form that reads back to the
// same double, text cells quoted and never a live formula.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/compare/compare.h"

namespace pelmoran::compare_tool {

// One row per fit.
std::string fits_table(const Comparison& c);
// One row per pair of fits: the test of a nested pair, the differences of
// the information criteria of every pair.
std::string pairs_table(const Comparison& c);
// One row per item of each unidimensional and bi-factor pair.
std::string bias_rows(const Comparison& c);

// The files that --csv FILE writes: FILE, the pairs beside it as
// STEM.pairs.csv and, when there is a loading bias, STEM.bias.csv (STEM:
// FILE without its ".csv").
std::vector<std::pair<std::string, std::string>> csv_files(const std::string& file,
                                                           const Comparison& c);

}  // namespace pelmoran::compare_tool
