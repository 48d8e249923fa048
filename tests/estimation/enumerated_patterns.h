// Every response pattern of a small problem with the probability the model
// gives it, by brute force over the grid: the reference that the moment
// and table computations are checked against.
#pragma once

#include <utility>
#include <vector>

#include "estimation/estep_fixture.h"

namespace pelmoran::test {

// P(y) of a whole pattern y (categories of items 1..N, 1-based), as the
// model defines it: over the primary node, the product over subsets of the
// subset's probability, a specific subset's integrated over its own node.
inline double pattern_probability(const RunState& S, const std::vector<int>& y) {
  double total = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    double product = 1.0;
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      const bool flat = S.UNI == 1 || Sub == 1;
      double subset = 0.0;
      for (int Q2 = 1; Q2 <= (flat ? 1 : S.M); ++Q2) {
        double p = flat ? 1.0 : S.W(Q2);
        for (int js = 1; js <= S.NS(Sub); ++js) {
          const int J = S.ITEM(Sub, js);
          p *= literal_pval(S, J, Sub, y[static_cast<std::size_t>(J - 1)], Q1, Q2);
        }
        subset += p;
      }
      product *= subset;
    }
    total += S.W(Q1) * product;
  }
  return total;
}

// Every pattern of the problem's items with its probability.
inline std::vector<std::pair<std::vector<int>, double>> every_pattern(const RunState& S) {
  std::vector<std::pair<std::vector<int>, double>> all;
  std::vector<int> y(static_cast<std::size_t>(S.N), 1);
  for (;;) {
    all.emplace_back(y, pattern_probability(S, y));
    int J = 0;
    while (J < S.N && y[static_cast<std::size_t>(J)] == S.NCAT(J + 1))
      y[static_cast<std::size_t>(J++)] = 1;
    if (J == S.N) return all;
    ++y[static_cast<std::size_t>(J)];
  }
}

}  // namespace pelmoran::test
