// Throughput of the two hot paths: report rows of (I4,40F7.3) and response
// records of (5X,100I1), ten million fields each per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/channel.h"
#include "format/reader.h"

namespace pelmoran::fmt {
namespace {

// Counts what would be written, so that only the formatting is measured.
class CountingSink final : public Sink {
 public:
  void put(std::string_view record) override { bytes += record.size(); }
  void put_list(std::string_view record) override { bytes += record.size(); }
  std::size_t bytes = 0;
};

void BM_WriteF73Rows(benchmark::State& state) {
  constexpr int kRows = 250000;
  constexpr int kValues = 40;
  const Format f = Format::compile("(I4,40F7.3)");
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-5.0, 5.0);
  std::vector<double> values(kValues * 64);
  for (double& v : values) v = value(rng);
  std::vector<OutItem> row(kValues + 1);
  for (auto _ : state) {
    CountingSink sink;
    for (int r = 0; r < kRows; ++r) {
      row[0] = std::int32_t{r % 1000};
      const double* v = &values[static_cast<std::size_t>(r % 64) * kValues];
      for (int k = 0; k < kValues; ++k) row[static_cast<std::size_t>(k) + 1] = v[k];
      write(sink, f, row);
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kValues);
}
BENCHMARK(BM_WriteF73Rows)->Unit(benchmark::kMillisecond);

void BM_ReadI1Records(benchmark::State& state) {
  constexpr int kRecords = 100000;
  constexpr int kItems = 100;
  std::mt19937 rng(11);
  std::string text;
  for (int r = 0; r < kRecords; ++r) {
    const std::string id = std::to_string(r % 10000);
    text.append(5 - id.size(), ' ').append(id);  // the five columns that 5X skips
    for (int k = 0; k < kItems; ++k) text += static_cast<char>('1' + rng() % 5);
    text += "\r\n";
  }
  InputFile file = input_from_string("BENCH.DEF", text);
  const Format f = Format::compile("(5X,100I1)");
  std::vector<std::int32_t> row(kItems);
  std::vector<InItem> items;
  for (auto& x : row) items.push_back(in(x));
  for (auto _ : state) {
    file.rewind();
    for (int r = 0; r < kRecords; ++r) file.read_formatted(f, items);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords * kItems);
}
BENCHMARK(BM_ReadI1Records)->Unit(benchmark::kMillisecond);

void BM_ReadListControlLines(benchmark::State& state) {
  constexpr int kLines = 100000;
  std::string text;
  for (int r = 0; r < kLines; ++r) text += "20 5 3 8 6 1000 30 2 1 0 0 1 0, 0\r\n";
  InputFile file = input_from_string("BENCH.DEF", text);
  std::vector<std::int32_t> v(14);
  std::vector<InItem> items;
  for (auto& x : v) items.push_back(in(x));
  for (auto _ : state) {
    file.rewind();
    for (int r = 0; r < kLines; ++r) file.read_list(items);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * 14);
}
BENCHMARK(BM_ReadListControlLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmoran::fmt

BENCHMARK_MAIN();
