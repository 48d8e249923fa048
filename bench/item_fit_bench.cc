// The item-with-rest tables behind S-X2 for one bi-factor subset of n items
// of 4 categories (20 x 20 node pairs): one item at a time, the plain path
// that recomputes each item's rest from scratch, against every item at
// once, which shares the fold of the items before each one, on 1 and 2
// threads. Both give the same bits; the ratio of their times is the gain,
// and the growth with n shows the cost (about n^3 either way, a third of
// the plain one's work).
//
//   build/item_fit_bench --benchmark_filter=. (PELMORAN_BENCH=ON)
#include <benchmark/benchmark.h>

#include <cmath>

#include "estimation/item_fit.h"
#include "model/item_places.h"
#include "input/quadrature.h"
#include "run/run_state.h"

namespace pelmoran {
namespace {

constexpr int kCategories = 4;

// One specific subset holding every item; loadings and thresholds spread so
// that no probability is extreme.
RunState one_subset(int n) {
  RunState S;
  S.N = n;
  S.T = kCategories;
  S.H = 2;
  S.NOR = 1;
  S.UNI = 2;
  S.NIT = 1;
  S.allocate_model();
  S.allocate_records();
  S.ITEM.resize(S.H, n);
  S.NS(1) = 0;
  S.NS(2) = n;
  for (int J = 1; J <= n; ++J) {
    S.ITEM(2, J) = J;
    S.NCAT(J) = kCategories;
    S.A(J, 1) = 0.8 + 0.4 * std::sin(J);
    S.A(J, 2) = 0.5 + 0.2 * std::cos(J);
    for (int k = 1; k < kCategories; ++k) S.B(J, k) = -1.2 + 0.8 * (k - 1) + 0.1 * std::sin(3 * J);
  }
  for (int C = 1; C <= S.NOR; ++C) S.R(C) = 1.0;
  build_grid(S);
  return S;
}

void BM_OneItemAtATime(benchmark::State& state) {
  const RunState S = one_subset(static_cast<int>(state.range(0)));
  const ItemPlaces places(S);
  const SummedScores model(S, places);
  for (auto _ : state) {
    for (int J = 1; J <= S.N; ++J) benchmark::DoNotOptimize(model.item_and_rest(J));
  }
}

void BM_EveryItemAtOnce(benchmark::State& state) {
  const RunState S = one_subset(static_cast<int>(state.range(0)));
  const ItemPlaces places(S);
  const SummedScores model(S, places);
  for (auto _ : state)
    benchmark::DoNotOptimize(model.every_item_and_rest(static_cast<int>(state.range(1))));
}

BENCHMARK(BM_OneItemAtATime)->Arg(25)->Arg(50)->Arg(75)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryItemAtOnce)
    ->Args({25, 1})
    ->Args({50, 1})
    ->Args({75, 1})
    ->Args({25, 2})
    ->Args({50, 2})
    ->Args({75, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pelmoran

BENCHMARK_MAIN();
