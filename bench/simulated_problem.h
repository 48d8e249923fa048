// A simulated bi-factor problem built in memory, shared by the benchmarks
// that quote the 20,000 x 60 figures: `subsets` specific subsets of
// `per_subset` items, the rest primary only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "model/item_places.h"
#include "estimation/start.h"
#include "input/quadrature.h"
#include "run/run_state.h"

namespace pelmoran {

// `subsets` specific subsets of `per_subset` items, the rest primary only;
// responses drawn from a bi-factor model with loadings 0.6 and 0.4.
inline RunState simulate(int records, int items, int subsets, int per_subset, int categories) {
  RunState S;
  S.N = items;
  S.T = categories;
  S.H = subsets + 1;
  S.NOR = records;
  S.UNI = 2;
  S.NIT = 1;
  S.allocate_model();
  S.allocate_records();
  for (int J = 1; J <= S.N; ++J) {
    S.NCAT(J) = categories;
    const int Sub = (J - 1) / per_subset + 2;
    if (Sub <= S.H) {
      S.ITEM(Sub, ++S.NS(Sub)) = J;
    } else {
      S.ITEM(1, ++S.NS(1)) = J;
    }
  }
  std::mt19937 rng(11);
  std::normal_distribution<double> normal;
  std::vector<double> x(static_cast<std::size_t>(S.H) + 1);
  for (int C = 1; C <= S.NOR; ++C) {
    for (double& v : x) v = normal(rng);
    S.R(C) = 1.0;
    for (int J = 1; J <= S.N; ++J) {
      const int Sub = std::min((J - 1) / per_subset + 2, S.H + 1);
      const double y = 0.6 * x[1] +
                       (Sub <= S.H ? 0.4 * x[static_cast<std::size_t>(Sub - 1)] : 0.0) +
                       0.7 * normal(rng);
      int k = 1;
      while (k < categories &&
             -y > -1.0 + 2.0 * (k - 1) / (categories - 2 > 0 ? categories - 2 : 1))
        ++k;
      S.ORTH(C, J) = static_cast<std::int8_t>(k);
    }
  }
  set_start_loadings(S, ItemPlaces(S));
  convert_start_values(S);
  build_grid(S);
  return S;
}

}  // namespace pelmoran
