// Whole runs at several thread counts, and with work units that finish in
// random order: every run file and the screen must be the same bytes as
// those of a run on one thread. The problems are the shipped examples and
// simulated ones of both models with missing responses and weights.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <oneapi/tbb/global_control.h>

#include "driver/driver.h"
#include "estimation/unit_delay.h"
#include "estimation/work_units.h"
#include "run_program.h"
#include "tools/simulate/simulate.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = PELMORAN_SOURCE_DIR;

using Files = std::map<std::string, std::string>;

// Runs the program in this process, in `dir`, its screen caught in a file;
// returns every file the run leaves, the problem file excepted.
Files run_in_process(const ScratchDir& dir, const std::string& base) {
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  std::fflush(stdout);
  const int saved = ::dup(1);
  std::FILE* screen = std::fopen("screen.txt", "w");
  ::dup2(::fileno(screen), 1);
  std::string arg0 = "pelmoran", arg1 = base;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const int status = run_program(2, argv);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(screen);
  fs::current_path(here);
  EXPECT_EQ(status, 0) << base;
  Files files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != base + ".DEF") files[name] = slurp(entry.path());
    if (name != base + ".DEF") fs::remove(entry.path());
  }
  return files;
}

struct Problem {
  std::string base;
  std::optional<tools::SimulationOptions> simulate;  // none for a shipped example
};

class Threads : public ::testing::TestWithParam<Problem> {};

TEST_P(Threads, RunFilesAreTheSameBytesAtAnyThreadCountAndFinishingOrder) {
  const Problem& p = GetParam();
  ScratchDir dir("threads_" + p.base);
  const fs::path def = dir / (p.base + ".DEF");
  if (!p.simulate) {
    fs::copy_file(kSource / "examples" / p.base / (p.base + ".DEF"), def);
  } else {
    spit(def,
         problem_text(tools::simulate_problem(*p.simulate, tools::make_true_model(*p.simulate))));
  }
  Files one;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = run_in_process(dir, p.base);
  }
  ASSERT_GE(one.size(), 4u);
  struct Run {
    int threads;
    bool delayed;
  };
  for (const Run r : {Run{2, false}, Run{3, false}, Run{7, false}, Run{3, true}, Run{7, true}}) {
    SCOPED_TRACE(std::to_string(r.threads) + (r.delayed ? " threads, delayed units" : " threads"));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(r.threads));
    ASSERT_EQ(default_threads(), r.threads);
    set_unit_hook(r.delayed ? random_delay<30> : nullptr);
    const Files many = run_in_process(dir, p.base);
    set_unit_hook(nullptr);
    ASSERT_EQ(many.size(), one.size());
    for (const auto& [name, bytes] : one) EXPECT_TRUE(many.at(name) == bytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, Threads,
    ::testing::Values(
        Problem{"bifactor", {}}, Problem{"rating", {}}, Problem{"unidim", {}},
        Problem{"gradedsim", tools::SimulationOptions{.items = 14,
                                                      .subsets = 3,
                                                      .primary_only = 2,
                                                      .categories = 4,
                                                      .min_categories = 2,
                                                      .records = 700,
                                                      .cycles = 3,
                                                      .scores = true,
                                                      .missing = 0.2,
                                                      .weights = tools::Weights::Random,
                                                      .seed = 3}},
        Problem{"ratingsim", tools::SimulationOptions{.items = 6,
                                                      .subsets = 2,
                                                      .categories = 3,
                                                      .records = 900,
                                                      .cycles = 3,
                                                      .rating = true,
                                                      .scores = false,
                                                      .missing = 0.1,
                                                      .weights = tools::Weights::Pattern,
                                                      .seed = 4}},
        Problem{"unidimsim", tools::SimulationOptions{.items = 10,
                                                      .subsets = 2,
                                                      .categories = 5,
                                                      .records = 500,
                                                      .cycles = 3,
                                                      .unidimensional = true,
                                                      .scores = true,
                                                      .missing = 0.15,
                                                      .weights = tools::Weights::Random,
                                                      .seed = 5}}),
    [](const ::testing::TestParamInfo<Problem>& param_info) { return param_info.param.base; });

}  // namespace
}  // namespace pelmoran::test
