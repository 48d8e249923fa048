// Starting values: loadings and standardized thresholds fixed by the
// problem's shape alone, then converted to slopes and intercepts.
#pragma once

#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// Loadings and thresholds (ALPHA, GAMMA) and the rating-scale D.
void set_start_loadings(RunState& S, const ItemPlaces& places);
// A = ALPHA / sqrt(1 - sum ALPHA^2), B = GAMMA / the same.
void convert_start_values(RunState& S);

}  // namespace pelmoran
