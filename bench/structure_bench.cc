// The structure engine on a problem shaped like a five-factor personality
// inventory: 2,800 records, 25 six-category items, five per factor, two
// reversed items per factor, factor correlations between -0.3 and 0.3.
//
//   BM_FiveFactorFit     the correlated five-factor model to convergence
//                        (SQUAREM, largest change < 1e-4), without and with
//                        the standard errors; counters: cycles, loglik.
//   BM_EStepByPrimaries  one E-step of the same data split over P = 1..5
//                        primaries at the grid rule's points: the cost as P
//                        grows.
//   BM_FiveFactorGrid    the log-likelihood at the fitted values over 9,
//                        11 (the rule) and 13 points per dimension.
//
// Measured on the shared two-core machine, busy with other builds (wall
// times are several times an idle machine's; CPU is the main thread's,
// the worker thread doing about as much):
//   fit, 11 points: 7 SQUAREM cycles (about 25 E-steps), converged,
//     log L -112,477; 119 s wall at load 6 (404 s at load 12), 53 s CPU,
//     so about 55 s on two idle cores, not measured as such;
//   one E-step, CPU: P = 1..5 at 1.4, 3.3, 24, 95 ms and 1.24 s (20, 20,
//     15, 11, 11 points; 9 points at P = 5 took 0.33 s);
//   log L at the 9-point fit: -112,504 (9), -112,481 (11), -112,481 (13).
//   Two threads and one give the same bits.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "estimation/structure_engine.h"
#include "estimation/structure_fit.h"
#include "input/quadrature.h"
#include "run/run_state.h"

namespace pelmoran {
namespace {

constexpr int kRecords = 2800, kItems = 25, kCategories = 6, kFactors = 5;

const double kCorr[kFactors][kFactors] = {{1.0, 0.2, -0.1, 0.3, 0.1},
                                          {0.2, 1.0, 0.25, -0.2, 0.15},
                                          {-0.1, 0.25, 1.0, 0.1, -0.3},
                                          {0.3, -0.2, 0.1, 1.0, 0.2},
                                          {0.1, 0.15, -0.3, 0.2, 1.0}};

// Records drawn from the model: loadings 0.5-0.75 (items 2 and 4 of each
// factor reversed), thresholds spread around the middle categories.
const RunState& five_factor_data() {
  static const RunState S = [] {
    RunState s;
    s.N = kItems;
    s.T = kCategories;
    s.H = 2;
    s.UNI = 2;
    s.NOR = kRecords;
    s.NIT = 1;
    s.allocate_model();
    s.allocate_records();
    build_grid(s);
    for (int J = 1; J <= kItems; ++J) s.NCAT(J) = kCategories;
    double L[kFactors][kFactors] = {};
    for (int i = 0; i < kFactors; ++i) {
      for (int j = 0; j <= i; ++j) {
        double v = kCorr[i][j];
        for (int k = 0; k < j; ++k) v -= L[i][k] * L[j][k];
        L[i][j] = i == j ? std::sqrt(v) : v / L[j][j];
      }
    }
    std::mt19937 rng(2800);
    std::normal_distribution<double> z(0.0, 1.0);
    for (int C = 1; C <= kRecords; ++C) {
      double e[kFactors], f[kFactors] = {};
      for (double& v : e) v = z(rng);
      for (int i = 0; i < kFactors; ++i)
        for (int j = 0; j <= i; ++j) f[i] += L[i][j] * e[j];
      s.R(C) = 1.0;
      for (int J = 1; J <= kItems; ++J) {
        const int d = (J - 1) / 5, w = (J - 1) % 5;
        const double loading = (0.5 + 0.06 * w) * (w == 1 || w == 3 ? -1.0 : 1.0);
        const double y = loading * f[d] + std::sqrt(1 - loading * loading) * z(rng);
        const double shift = 0.1 * (w - 2);
        int cat = kCategories;
        const double tau[] = {-1.6, -0.9, -0.3, 0.3, 1.0};
        for (int k = 0; k < kCategories - 1; ++k) {
          // P(category <= k) = PHI(tau_k - y): larger latent values answer
          // lower categories, as the model has it.
          if (-y <= tau[k] + shift) {
            cat = k + 1;
            break;
          }
        }
        s.ORTH(C, J) = static_cast<std::int8_t>(cat);
      }
    }
    return s;
  }();
  return S;
}

StructureDesign design_for(int P) {
  StructureDesign design;
  for (int d = 1; d <= P; ++d)
    design.primary_names.push_back(std::string("F").append(std::to_string(d)));
  design.loads_on.assign(kItems + 1, {});
  design.specific.assign(kItems + 1, 0);
  for (int J = 1; J <= kItems; ++J) {
    design.loads_on[static_cast<std::size_t>(J)] = {1 + (J - 1) * P / kItems};
  }
  return design;
}

StructureFit fit(bool errors) {
  StructureOptions o;
  o.max_cycles = 1000;
  o.tolerance = 1e-4;
  o.accelerate = true;
  o.threads = 2;
  o.standard_errors = errors;
  return fit_structure(five_factor_data(), design_for(kFactors), o);
}

void BM_FiveFactorFit(benchmark::State& state) {
  StructureFit f;
  for (auto _ : state) f = fit(state.range(0) != 0);
  state.counters["cycles"] = f.cycles;
  state.counters["converged"] = f.converged;
  state.counters["loglik"] = f.loglik;
  state.counters["errors"] = static_cast<double>(f.standard_errors.size());
}
BENCHMARK(BM_FiveFactorFit)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EStepByPrimaries(benchmark::State& state) {
  const int P = static_cast<int>(state.range(0));
  const StructureEngine E(five_factor_data(), design_for(P), 0, 2);
  const auto theta = E.start();
  double ll = 0.0;
  for (auto _ : state) ll = E.loglik(theta);
  state.counters["points"] = E.points();
  state.counters["nodes"] = static_cast<double>(E.nodes());
  state.counters["loglik"] = ll;
}
BENCHMARK(BM_EStepByPrimaries)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiveFactorGrid(benchmark::State& state) {
  static const StructureFit f = fit(false);
  const StructureEngine E(five_factor_data(), design_for(kFactors),
                          static_cast<int>(state.range(0)), 2);
  double ll = 0.0;
  for (auto _ : state) ll = E.loglik(f.estimates);
  state.counters["loglik"] = ll;
  state.counters["at_fit"] = f.loglik;
}
BENCHMARK(BM_FiveFactorGrid)
    ->Arg(9)
    ->Arg(11)
    ->Arg(13)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace pelmoran

BENCHMARK_MAIN();
