// Every response pattern of a small problem with its probability, summed
// over the grid node by node as the model defines it: the brute-force
// reference for the tables and statistics built from model-implied
// probabilities.
#pragma once

#include <utility>
#include <vector>

#include "estimation/estep_fixture.h"

namespace pelmoran::test {

// P(y | primary node Q1) of a whole pattern y (categories of items 1..N,
// 1-based): the product over subsets of the subset's probability, a
// specific subset's integrated over its own node. Items in no subset take
// no part.
inline double pattern_given_primary(const RunState& S, const std::vector<int>& y, int Q1) {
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
  return product;
}

// P(y), over the primary node.
inline double pattern_probability(const RunState& S, const std::vector<int>& y) {
  double total = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) total += S.W(Q1) * pattern_given_primary(S, y, Q1);
  return total;
}

// Whether some subset lists item J.
inline bool listed(const RunState& S, int J) {
  for (int Sub = 1; Sub <= S.H; ++Sub)
    for (int js = 1; js <= S.NS(Sub); ++js)
      if (S.ITEM(Sub, js) == J) return true;
  return false;
}

// Every pattern of the listed items (the others held at category 1) with
// its probability: P(y | Q1) when Q1 is given, else P(y).
inline std::vector<std::pair<std::vector<int>, double>> every_pattern(const RunState& S,
                                                                      int Q1 = 0) {
  std::vector<std::pair<std::vector<int>, double>> all;
  std::vector<int> y(static_cast<std::size_t>(S.N), 1);
  for (;;) {
    all.emplace_back(y, Q1 > 0 ? pattern_given_primary(S, y, Q1) : pattern_probability(S, y));
    int J = 0;
    while (J < S.N && (!listed(S, J + 1) || y[static_cast<std::size_t>(J)] == S.NCAT(J + 1)))
      y[static_cast<std::size_t>(J++)] = 1;
    if (J == S.N) return all;
    ++y[static_cast<std::size_t>(J)];
  }
}

}  // namespace pelmoran::test
