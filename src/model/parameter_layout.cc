/*
 * Assigns each estimated item consecutive indices, its intercepts first and then its slopes, and
 * appends the shared rating-scale D block after all items.
 */
#include "model/parameter_layout.h"

#include <algorithm>

#include "base/index.h"

namespace pelmoran {

ParameterLayout parameter_layout(const RunState& S, const ItemPlaces& places) {
  ParameterLayout L;
  L.item.resize(idx(S.N) + 1);
  int next = 0;
  for (int J = 1; J <= S.N; ++J) {
    const ItemPlace& place = places[J];
    if (place.Sub == 0) continue;
    ParameterLayout::Item& it = L.item[idx(J)];
    it.S = place.Sub;
    it.two_slope = place.two_slope;
    it.b = next;
    it.nb = is_rating_scale(S) ? 1 : S.NCAT(J) - 1;
    next += it.nb;
    it.a1 = next++;
    if (it.two_slope) it.a2 = next++;
  }
  L.free = next;
  if (is_rating_scale(S)) {
    L.d = next;
    L.nd = S.T - 1;
    next += L.nd;
    // free counts the item parameters plus T-2 of the D(k): with T = 5 there are four D indices
    // but only three free.
    L.free += std::max(L.nd - 1, 0);
  }
  L.order = next;
  return L;
}

}  // namespace pelmoran
