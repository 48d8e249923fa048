// Reading a large problem: 100,000 records of 100 items (four subsets of
// 20 and 20 primary-only items, 5 categories). Measures the input phases
// from opening the problem file to the echo of the first patterns; the
// output file goes to a temporary folder and the screen to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "run/run_files.h"
#include "run/run_state.h"
#include "input/read_input.h"
#include "input/problem_writer.h"
#include "tools/simulate/simulate.h"

namespace pelmoran {
namespace {

constexpr int kItems = 100;
constexpr int kRecords = 100000;

std::filesystem::path folder() {
  static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                         ("pelmoran_input_bench_" + std::to_string(::getpid()));
  return p;
}

// Simulated responses, about 1 in 50 missing.
void write_problem(const std::filesystem::path& path) {
  const tools::SimulationOptions o{.items = kItems,
                                   .subsets = 4,
                                   .primary_only = 20,
                                   .categories = 5,
                                   .records = kRecords,
                                   .cycles = 1,
                                   .scores = false,
                                   .missing = 0.02,
                                   .seed = 12345};
  std::ofstream(path, std::ios::binary)
      << problem_text(tools::simulate_problem(o, tools::make_true_model(o)));
}

void BM_ReadProblem(benchmark::State& state) {
  const std::string def = (folder() / "LARGE.DEF").string();
  const std::string out = (folder() / "LARGE.OUT").string();
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    RunState S;
    RunFiles F;
    F.screen = fmt::Screen(null);
    F.DEF.emplace(def);
    F.OUT.open(out);
    read_head(S, F);
    read_items_and_responses(S, F);
    F.OUT.close();
    benchmark::DoNotOptimize(S.RNOB(1));
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadProblem)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace pelmoran

int main(int argc, char** argv) {
  std::filesystem::create_directories(pelmoran::folder());
  pelmoran::write_problem(pelmoran::folder() / "LARGE.DEF");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(pelmoran::folder());
  return 0;
}
