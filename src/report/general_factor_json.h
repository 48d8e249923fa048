// The results file's "general_factor" object: the primary dimension with
// the specific ones integrated out (docs/results-json.md).
#pragma once

#include <nlohmann/json.hpp>

#include "estimation/general_factor.h"

namespace pelmoran {

nlohmann::ordered_json general_factor_json(const GeneralFactor& g);

}  // namespace pelmoran
