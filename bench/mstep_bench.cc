// One M-step on synthetic expected counts: 40 items of 5 categories, a
// primary and four specific dimensions (8 items each, the first 8 primary
// only), 20 x 20 node pairs. Every iteration starts from the same
// parameters, so each does the same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>

#include "estimation/mstep.h"
#include "null_sink.h"
#include "numeric/normal.h"

namespace pelmoran {
namespace {

struct Synthetic {
  int N = 40, T = 5, H = 5, M = 20, UNI = 2;
  Vec<int> NCAT, NS;
  Mat<int> ITEM;
  Vec<double> X, W, D, SLOPEM{2}, SLOPES{2};
  Mat<double> A, B;
  Array<double, 4> RBAR;
  Array<double, 3> NBAR;

  explicit Synthetic(bool rating) {
    NCAT.resize(N);
    NCAT.fill(T);
    NS.resize(H);
    ITEM.resize(H, N);
    for (int J = 1; J <= N; ++J) {
      const int S = (J - 1) / 8 + 1;
      ITEM(S, ++NS(S)) = J;
    }
    X.resize(M);
    W.resize(M);
    double sum = 0.0;
    for (int q = 1; q <= M; ++q) {
      X(q) = -5.0 + (q - 1) * (10.0 / (M - 1));
      W(q) = std::exp(-X(q) * X(q) / 2.0);
      sum += W(q);
    }
    for (int q = 1; q <= M; ++q) W(q) /= sum;
    A.resize(N, H);
    B.resize(N, T);
    D.resize(T);
    for (int k = 1; k < T; ++k) D(k) = -1.2 + 0.8 * (k - 1);
    for (int J = 1; J <= N; ++J) {
      A(J, 1) = 0.8 + 0.02 * J;
      A(J, (J - 1) / 8 + 1) = J <= 8 ? A(J, 1) : 0.4 + 0.01 * J;
      for (int k = 1; k < T; ++k)
        B(J, k) = rating ? 0.05 * (J % 7) - 0.15 : -1.5 + 0.9 * (k - 1) + 0.02 * (J % 5);
    }
    SLOPEM(1) = 1.0, SLOPEM(2) = 0.5, SLOPES(1) = SLOPES(2) = 1.0;
    fill_counts(rating);
    // Start away from where the counts came from.
    for (int J = 1; J <= N; ++J) {
      for (int k = 1; k < T; ++k) B(J, k) += 0.2;
      for (int S = 1; S <= H; ++S) A(J, S) *= 0.9;
    }
  }

  void fill_counts(bool rating) {
    NBAR.resize(H, M, M);
    RBAR.resize(N, T, M, M);
    for (int S = 1; S <= H; ++S)
      for (int Q1 = 1; Q1 <= M; ++Q1)
        for (int Q2 = 1; Q2 <= M; ++Q2) NBAR(S, Q1, Q2) = 2000.0 * W(Q1) * W(Q2);
    for (int J = 1; J <= N; ++J) {
      const int S = (J - 1) / 8 + 1;
      for (int Q1 = 1; Q1 <= M; ++Q1) {
        for (int Q2 = 1; Q2 <= M; ++Q2) {
          const double pred = X(Q1) * A(J, 1) + (S > 1 ? X(Q2) * A(J, S) : 0.0);
          double before = 0.0;
          for (int k = 1; k <= T; ++k) {
            const double cum =
                k == T ? 1.0 : PHI(rating ? (pred + B(J, 1)) + D(k) : pred + B(J, k));
            RBAR(J, k, Q1, Q2) = NBAR(S, Q1, Q2) * (cum - before);
            before = cum;
          }
        }
      }
    }
  }
};

void BM_MSTEP1(benchmark::State& state) {
  const Synthetic s(false);
  NullSink screen;
  for (auto _ : state) {
    Mat<double> A = s.A, B = s.B;
    Vec<double> D = s.D;
    MSTEP1(ItemPlaces(ItemLayout{s.N, s.H, s.NS, s.ITEM, s.UNI}), s.NCAT,
           {s.M, s.X, s.RBAR, s.NBAR}, {1, s.UNI, s.SLOPEM, s.SLOPES}, 0.0, {A, B, D}, screen,
           static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(A.data());
    benchmark::DoNotOptimize(B.data());
  }
}
BENCHMARK(BM_MSTEP1)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MSTEP2(benchmark::State& state) {
  const Synthetic s(true);
  NullSink screen;
  for (auto _ : state) {
    Mat<double> A = s.A, B = s.B;
    Vec<double> D = s.D;
    MSTEP2(ItemPlaces(ItemLayout{s.N, s.H, s.NS, s.ITEM, s.UNI}), s.T, {s.M, s.X, s.RBAR, s.NBAR},
           {A, B, D}, screen, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(D.data());
  }
}
BENCHMARK(BM_MSTEP2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pelmoran

BENCHMARK_MAIN();
