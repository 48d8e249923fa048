// Numbers as the results file writes them: a value that is not a number
// (0/0, an overflow, the root of a negative number) is null, never a
// made-up figure.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace pelmoran {

inline nlohmann::ordered_json number(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json numbers(const std::vector<double>& v) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (double x : v) a.push_back(number(x));
  return a;
}

}  // namespace pelmoran
