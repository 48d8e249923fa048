// The model's conditional distributions on the quadrature grid, item by
// item, in the form the moment-based statistics integrate over: each
// item's category probabilities at every node it depends on (the primary
// node, and the specific node of its subset for a two-slope item), the
// mean and mean square of its score (category - 1) there and integrated
// over its specific node, and the derivatives of all of them in the
// parameters the item depends on.
#pragma once

#include <cstddef>
#include <vector>

#include "base/index.h"
#include "model/item_function.h"
#include "model/item_places.h"
#include "model/parameter_layout.h"
#include "run/run_state.h"

namespace pelmoran {

// One item on the grid: its category probabilities at every node it
// depends on, the mean and mean square of its score there, the same
// integrated over its specific node, and the derivatives of the
// probabilities in the parameters it depends on.
struct GridItem {
  int J = 0, ncat = 0;
  int group = 0;                          // the specific subset whose node it shares; 0 none
  int inner = 1;                          // its specific nodes: M when group > 0, else 1
  std::vector<double> P;                  // [node * ncat + k], node = q * inner + q2
  std::vector<double> score, square;      // [node]
  std::vector<double> Pq;                 // [q * ncat + k]
  std::vector<double> score_q, square_q;  // [q]
  std::vector<int> columns;               // of the Jacobian, one per parameter
  std::vector<double> dP;                 // [(r * nodes + node) * ncat + k]
  std::vector<double> dscore;             // [r * nodes + node]
  std::vector<double> dsquare;            // [r * nodes + node]
  std::vector<double> dscore_q;           // [r * M + q]
  std::size_t nodes(int M) const { return idx(M) * idx(inner); }
};

// The conditional distributions the moments are integrated over: the
// fitted model on the grid, or the independence model on one node.
struct Grid {
  int M = 1;
  std::vector<double> W;
  std::vector<GridItem> items;
  std::vector<int> index_of;  // item J -> place in items, -1 when not there
  int columns = 0;
};

// The fitted model at the parameters of S; the Jacobian columns are the
// free parameters in the layout's order (in the rating-scale model
// D(1..T-2), D(T-1) moving against them by the centring).
Grid fitted_grid(const RunState& S, const ItemPlaces& places, const ParameterLayout& L);

// The independence model of the same items: one node, every slope 0, the
// items' category proportions `p` (categories 2..NCAT of each item in
// turn, as the moments list them) as their margins and as their free
// parameters (any other parametrization of the margins spans the same
// Jacobian columns).
Grid independence_grid(const Grid& fitted, const std::vector<double>& p);

}  // namespace pelmoran
