// The comparison as plain text for the terminal: the fits, their
// limited-information fit, the tests of the nested pairs, the pairs left to
// the information criteria, and the loading bias.
#pragma once

#include <optional>
#include <string>

#include "tools/compare/compare.h"

namespace pelmoran::compare_tool {

std::string screen_text(const Comparison& c);

// A value at `decimals` decimals, or "null" when there is none.
std::string fixed_text(std::optional<double> v, int decimals);
// "0.0123", or "< 0.0001" where four decimals would show 0.
std::string p_value_text(std::optional<double> p);

// Why the chi-square reference of a test that sets the specific slopes to
// 0 errs on the safe side.
extern const char* const kBoundaryNote;
// How the loading bias is read.
extern const char* const kBiasNote;

}  // namespace pelmoran::compare_tool
