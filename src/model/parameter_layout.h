// The order of the estimated parameters: the columns of the information
// matrix, of every Jacobian after the last cycle and of the results file's
// parameter list.
#pragma once

#include <vector>

#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// Where each estimated parameter sits in the information matrix: the items
// of some subset in item order, each with its intercepts (graded:
// B(J,1..NCAT(J)-1); rating scale: B(J,1)), its primary slope and, for a
// two-slope item, the specific slope of the subset it is estimated with;
// then, in the rating-scale model, D(1..T-1).
struct ParameterLayout {
  struct Item {
    int S = 0;  // subset it is estimated with (its first listing); 0 excluded
    bool two_slope = false;
    int b = -1;   // index of B(J,1)
    int nb = 0;   // number of intercepts
    int a1 = -1;  // primary slope
    int a2 = -1;  // specific slope A(J,S), -1 for a one-slope item
  };
  std::vector<Item> item;  // by item J = 1..N; index 0 unused
  int d = -1;              // index of D(1) in the rating-scale model
  int nd = 0;              // T-1 in the rating-scale model, else 0
  int order = 0;           // all indexed parameters
  // The free ones: D(1..T-1) are centred to mean zero, so one of them is
  // determined by the others (T-2 free, none when T = 2).
  int free = 0;
};
ParameterLayout parameter_layout(const RunState& S, const ItemPlaces& places);

}  // namespace pelmoran
