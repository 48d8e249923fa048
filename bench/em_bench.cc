// One EM cycle (E-step over all records, then the graded M-step) on
// simulated bi-factor problems, by thread count, so that the parallel
// E-step's gain is measured side by side with the single-thread run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string_view>

#include "run/run_state.h"
#include "estimation/estep.h"
#include "estimation/mstep.h"
#include "null_sink.h"
#include "estimation/start.h"
#include "input/quadrature.h"

namespace pelmoran {
namespace {

// `subsets` specific subsets of `per_subset` items, the rest primary only;
// responses drawn from a bi-factor model with loadings 0.6 and 0.4.
RunState simulate(int records, int items, int subsets, int per_subset, int categories) {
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
      const double y = 0.6 * x[1] + (Sub <= S.H ? 0.4 * x[static_cast<std::size_t>(Sub - 1)] : 0.0) +
                       0.7 * normal(rng);
      int k = 1;
      while (k < categories && -y > -1.0 + 2.0 * (k - 1) / (categories - 2 > 0 ? categories - 2 : 1)) ++k;
      S.ORTH(C, J) = static_cast<std::int8_t>(k);
    }
  }
  set_start_loadings(S);
  convert_start_values(S);
  build_grid(S);
  return S;
}

void em_cycle(benchmark::State& state, int records, int items, int subsets, int per_subset) {
  const RunState start = simulate(records, items, subsets, per_subset, 5);
  const int threads = static_cast<int>(state.range(0));
  NullSink screen;
  for (auto _ : state) {
    state.PauseTiming();
    RunState S = start;
    EStep estep(S, threads);
    state.ResumeTiming();
    estep.run(S, nullptr);
    MSTEP1(item_layout(S), S.NCAT, expected_counts(S), slope_prior(S), S.RIDGE,
           item_parameters(S), screen, threads);
    benchmark::DoNotOptimize(S.A.data());
  }
}

void BM_EmCycle_5000x40(benchmark::State& s) { em_cycle(s, 5000, 40, 4, 10); }
void BM_EmCycle_1000x15(benchmark::State& s) { em_cycle(s, 1000, 15, 3, 4); }
void BM_EmCycle_100000x100(benchmark::State& s) { em_cycle(s, 100000, 100, 4, 20); }

BENCHMARK(BM_EmCycle_1000x15)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmCycle_5000x40)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmCycle_100000x100)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace pelmoran

BENCHMARK_MAIN();
