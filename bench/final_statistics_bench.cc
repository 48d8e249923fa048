// What each statistic after the last cycle costs, in EM cycles of the same
// run: a simulated problem is fitted for a few cycles, then one EM cycle and
// each statistic are timed side by side at each thread count, and printed
// as cycle-equivalents of wall and of process CPU time (the goal: all of
// them together at most 10 cycles).
//
// Usage: final_statistics_bench [RECORDS ITEMS SUBSETS PER_SUBSET [THREADS...]]
// (default: 20000 60 6 10, threads 1 and 2). PER_SUBSET 0 puts every item
// in one subset with a specific dimension of its own.
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "estimation/descriptives.h"
#include "estimation/dimensionality.h"
#include "estimation/estep.h"
#include "estimation/final_statistics.h"
#include "estimation/general_factor.h"
#include "estimation/information.h"
#include "estimation/item_fit.h"
#include "estimation/limited_information.h"
#include "estimation/local_dependence.h"
#include "estimation/mstep.h"
#include "estimation/scoring.h"
#include "null_sink.h"
#include "simulated_problem.h"

namespace pelmoran {
namespace {

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Cost {
  double wall = 0.0, cpu = 0.0;
};

Cost timed(const std::function<void()>& f) {
  const auto w0 = std::chrono::steady_clock::now();
  const double c0 = process_cpu_seconds();
  f();
  const double cpu = process_cpu_seconds() - c0;
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), cpu};
}

void em_cycle(RunState& S, const ItemPlaces& places, EStep& estep, int threads,
              PatternObserver* observer) {
  NullSink screen;
  estep.run(S, observer);
  MSTEP1(places, S.NCAT, expected_counts(S), slope_prior(S), S.RIDGE, item_parameters(S), screen,
         threads);
}

void measure(const RunState& fitted, int threads) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(threads));
  RunState S = fitted;
  const ItemPlaces places(S);
  EStep estep(S, places, threads);
  // The cycle: the median of three.
  std::vector<Cost> cycles;
  for (int i = 0; i < 3; ++i) {
    RunState T = S;
    cycles.push_back(timed([&] { em_cycle(T, places, estep, threads, nullptr); }));
  }
  std::sort(cycles.begin(), cycles.end(), [](Cost a, Cost b) { return a.wall < b.wall; });
  const Cost cycle = cycles[1];
  // The last cycle scores every record: what it costs beyond a plain cycle.
  RunState T = S;
  T.ISCR = 1;
  NullSink scores;
  Scorer scorer(estep, scores);
  scorer.reset(T);
  Cost scoring = timed([&] { em_cycle(T, places, estep, threads, &scorer); });
  scoring.wall -= cycle.wall;
  scoring.cpu -= cycle.cpu;

  const ParameterLayout layout = parameter_layout(S, places);
  ObservedInformation info;
  std::vector<std::pair<std::string, Cost>> rows;
  rows.emplace_back("person scores (beyond the cycle)", scoring);
  rows.emplace_back("final log-likelihood",
                    timed([&] { (void)final_likelihood(S, places, threads); }));
  rows.emplace_back("observed information",
                    timed([&] { info = observed_information(S, layout, threads); }));
  rows.emplace_back("standard errors", timed([&] { (void)standard_errors(S, layout, info); }));
  rows.emplace_back("local dependence", timed([&] { (void)local_dependence(S, places); }));
  rows.emplace_back("limited information (M2*)",
                    timed([&] { (void)limited_information(S, places, layout, threads); }));
  rows.emplace_back("bi-factor indices",
                    timed([&] { (void)dimensionality(S, places, layout, info); }));
  rows.emplace_back("item fit (S-X2)", timed([&] { (void)item_fit(S, places, layout); }));
  rows.emplace_back("general factor, summed-score table",
                    timed([&] { (void)general_factor(S, places); }));
  rows.emplace_back("descriptives", timed([&] { (void)describe_items(S, places); }));

  std::printf("\n%d thread%s: one EM cycle %.3f s wall, %.3f s CPU\n", threads,
              threads == 1 ? "" : "s", cycle.wall, cycle.cpu);
  std::printf("%-36s %9s %9s %9s %9s\n", "statistic", "wall s", "CPU s", "cyc wall", "cyc CPU");
  Cost total;
  for (const auto& [name, c] : rows) {
    std::printf("%-36s %9.3f %9.3f %9.2f %9.2f\n", name.c_str(), c.wall, c.cpu, c.wall / cycle.wall,
                c.cpu / cycle.cpu);
    total.wall += c.wall;
    total.cpu += c.cpu;
  }
  std::printf("%-36s %9.3f %9.3f %9.2f %9.2f\n", "all together", total.wall, total.cpu,
              total.wall / cycle.wall, total.cpu / cycle.cpu);
  std::printf("information: %s\n",
              info.positive_definite ? "positive definite" : info.reason.c_str());
}

}  // namespace
}  // namespace pelmoran

int main(int argc, char** argv) {
  using namespace pelmoran;
  int records = 20000, items = 60, subsets = 6, per_subset = 10;
  if (argc >= 5) {
    records = std::atoi(argv[1]);
    items = std::atoi(argv[2]);
    subsets = std::atoi(argv[3]);
    per_subset = std::atoi(argv[4]);
  }
  if (per_subset == 0) {
    subsets = 1;
    per_subset = items;
  }
  std::vector<int> threads;
  for (int i = 5; i < argc; ++i) threads.push_back(std::atoi(argv[i]));
  if (threads.empty()) threads = {1, 2};
  RunState S = simulate(records, items, subsets, per_subset, 5);
  {
    // A few cycles, so that the statistics are taken near estimates.
    const ItemPlaces places(S);
    EStep estep(S, places, threads.back());
    for (int c = 0; c < 5; ++c) em_cycle(S, places, estep, threads.back(), nullptr);
  }
  std::printf(
      "%d records x %d items, %d subsets of %d, 5 categories (machine shared: figures "
      "vary from run to run)\n",
      records, items, subsets, per_subset);
  for (int t : threads) measure(S, t);
  return 0;
}
