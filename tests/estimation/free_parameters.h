// Moving one free parameter of a problem at a time: the central
// differences that analytic gradients are checked against.
#pragma once

#include "estimation/information.h"
#include "run/run_state.h"

namespace pelmoran::test {

// Moves free parameter `column` of the layout by h (a free D(j) moves
// D(T-1) the other way, as the centring does).
inline void nudge(RunState& S, const ParameterLayout& L, int column, double h) {
  for (int J = 1; J <= S.N; ++J) {
    const ParameterLayout::Item& it = L.item[static_cast<std::size_t>(J)];
    if (it.S == 0) continue;
    if (column >= it.b && column < it.b + it.nb) S.B(J, column - it.b + 1) += h;
    if (column == it.a1) S.A(J, 1) += h;
    if (column == it.a2) S.A(J, it.S) += h;
  }
  if (L.nd > 0 && column >= L.d && column < L.d + L.nd - 1) {
    S.D(column - L.d + 1) += h;
    S.D(S.T - 1) -= h;
  }
}

}  // namespace pelmoran::test
