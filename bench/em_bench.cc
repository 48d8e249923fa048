// One EM cycle (E-step over all records, then the graded M-step) on
// simulated bi-factor problems, by thread count (the argument), so that the
// parallel gain is measured side by side with the single-thread run:
// seconds per cycle (Time), process CPU time (CPU) and the wall time per
// record x item x node pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <string_view>

#include "run/run_state.h"
#include "estimation/estep.h"
#include "estimation/mstep.h"
#include "null_sink.h"
#include "simulated_problem.h"
#include "estimation/start.h"
#include "input/quadrature.h"

namespace pelmoran {
namespace {

constexpr int S_M = kNodes;

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void em_cycle(benchmark::State& state, int records, int items, int subsets, int per_subset) {
  const RunState start = simulate(records, items, subsets, per_subset, 5);
  const int threads = static_cast<int>(state.range(0));
  NullSink screen;
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    RunState S = start;
    const ItemPlaces places(S);
    EStep estep(S, places, threads);
    state.ResumeTiming();
    const double cpu_before = process_cpu_seconds();
    estep.run(S, nullptr);
    MSTEP1(places, S.NCAT, expected_counts(S), slope_prior(S), S.RIDGE, item_parameters(S), screen,
           threads);
    cpu += process_cpu_seconds() - cpu_before;
    benchmark::DoNotOptimize(S.A.data());
  }
  // Seconds of wall time per record x item x node pair of one cycle (shown
  // with an SI prefix: 330p is 0.33 ns); the "CPU" column is the whole
  // process's CPU time, every thread included.
  const double elements = static_cast<double>(records) * items * S_M * S_M;
  state.counters["wall_per_rec_item_pair"] = benchmark::Counter(
      elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // CPU nanoseconds of all threads per record x item x node pair: on one
  // thread, the single core's speed even on a busy machine.
  state.counters["cpu_ns_per_rec_item_pair"] =
      cpu * 1e9 / (elements * static_cast<double>(state.iterations()));
}

void BM_EmCycle_5000x40(benchmark::State& s) { em_cycle(s, 5000, 40, 4, 10); }
void BM_EmCycle_1000x15(benchmark::State& s) { em_cycle(s, 1000, 15, 3, 4); }
void BM_EmCycle_100000x100(benchmark::State& s) { em_cycle(s, 100000, 100, 4, 20); }
// The size the threading and single-core figures are quoted for: 6 subsets
// of 10 items, 5 categories.
void BM_EmCycle_20000x60(benchmark::State& s) { em_cycle(s, 20000, 60, 6, 10); }

BENCHMARK(BM_EmCycle_1000x15)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmCycle_5000x40)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmCycle_20000x60)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);
BENCHMARK(BM_EmCycle_100000x100)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace pelmoran

BENCHMARK_MAIN();
