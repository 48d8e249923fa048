// Reading a large problem: 100,000 records of 100 items (four subsets of
// 20 and 20 primary-only items, 5 categories). Measures the input phases
// from opening the problem file to the echo of the first patterns; the
// output file goes to a temporary folder and the screen to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "run/run_files.h"
#include "run/run_state.h"
#include "input/read_input.h"

namespace pelmoran {
namespace {

constexpr int kItems = 100;
constexpr int kRecords = 100000;

std::filesystem::path folder() {
  static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                         ("pelmoran_input_bench_" + std::to_string(::getpid()));
  return p;
}

// Responses 1..5 from a fixed generator, about 1 in 50 missing (0).
void write_problem(const std::filesystem::path& path) {
  std::ofstream f(path, std::ios::binary);
  f << "Input benchmark, 100 items\r\n100000 records\r\n";
  f << kItems << " 5 5 20 20 20 20 " << kRecords << " 1 2 0 0 0 0 0 0\r\n";
  for (int s = 0; s < 4; ++s) {
    for (int j = 1; j <= 20; ++j) f << (s * 20 + j) << (j < 20 ? " " : "\r\n");
  }
  f << "(6X,100I1)\r\n      " << std::string(kItems, '5') << "\r\n";
  std::uint32_t state = 12345;
  std::string line(6 + kItems, ' ');
  for (int L = 1; L <= kRecords; ++L) {
    std::snprintf(line.data(), 7, "%6d", L);
    for (int J = 0; J < kItems; ++J) {
      state = state * 1664525u + 1013904223u;
      const std::uint32_t u = state >> 24;
      line[static_cast<std::size_t>(6 + J)] = static_cast<char>('0' + (u < 5 ? 0 : 1 + u % 5));
    }
    f << line << "\r\n";
  }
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
