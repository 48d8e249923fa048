// A small bi-factor problem built in memory, and the E-step written out as
// literal loops: the reference the tabulated E-step must equal bit for bit.
#pragma once

#include <cmath>
#include <random>

#include "run/run_state.h"
#include "estimation/estep.h"
#include "input/quadrature.h"
#include "numeric/normal.h"

namespace pelmoran::test {

struct ProblemShape {
  int N = 6;
  int T = 3;
  std::vector<std::vector<int>> subsets = {{1, 4}, {2, 5}};  // specific subsets 2..H
  int UNI = 2;
  int RATING = 0;
  int NOR = 40;
  double missing = 0.15;  // share of missing responses
  bool weights = true;
  bool repeats = false;  // every third record repeats the responses before it
  unsigned seed = 7;
};

// Items in no specific subset go to subset 1 (primary only).
inline RunState make_problem(const ProblemShape& p) {
  RunState S;
  S.N = p.N;
  S.T = p.T;
  S.H = static_cast<int>(p.subsets.size()) + 1;
  S.NOR = p.NOR;
  S.UNI = p.UNI;
  S.RATING = p.RATING;
  S.NIT = 1;
  S.allocate_model();
  S.allocate_records();
  int widest = S.N;
  for (const auto& s : p.subsets) widest = std::max<int>(widest, static_cast<int>(s.size()));
  S.ITEM.resize(S.H, widest);
  std::vector<int> listed(static_cast<std::size_t>(S.N) + 1, 0);
  for (int Sub = 2; Sub <= S.H; ++Sub) {
    const auto& items = p.subsets[static_cast<std::size_t>(Sub - 2)];
    S.NS(Sub) = static_cast<int>(items.size());
    for (int js = 1; js <= S.NS(Sub); ++js) {
      S.ITEM(Sub, js) = items[static_cast<std::size_t>(js - 1)];
      listed[static_cast<std::size_t>(S.ITEM(Sub, js))] = 1;
    }
  }
  S.NS(1) = 0;
  for (int J = 1; J <= S.N; ++J) {
    if (!listed[static_cast<std::size_t>(J)]) S.ITEM(1, ++S.NS(1)) = J;
  }

  std::mt19937 rng(p.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int J = 1; J <= S.N; ++J) {
    S.NCAT(J) = p.RATING != 0 ? S.T : (J == 3 ? 2 : S.T);
    S.A(J, 1) = 0.4 + u(rng);
    for (int K = 2; K <= S.H; ++K) S.A(J, K) = 0.0;
    for (int Sub = 2; Sub <= S.H; ++Sub) {
      for (int js = 1; js <= S.NS(Sub); ++js) {
        if (S.ITEM(Sub, js) == J) S.A(J, Sub) = 0.3 + u(rng);
      }
    }
    double b = -1.2 + 0.4 * u(rng);
    for (int k = 1; k <= S.NCAT(J) - 1; ++k) {
      S.B(J, k) = b;
      b += 0.8 + u(rng);
    }
  }
  for (int k = 1; k <= S.T - 1; ++k) S.D(k) = -0.9 + 0.9 * k;
  for (int C = 1; C <= S.NOR; ++C) {
    S.R(C) = p.weights ? 0.5 + std::floor(4.0 * u(rng)) * 0.75 : 1.0;
    for (int J = 1; J <= S.N; ++J) {
      const int code = 1 + static_cast<int>(u(rng) * S.NCAT(J));
      S.ORTH(C, J) = static_cast<std::int8_t>(u(rng) < p.missing ? 0 : code);
    }
    if (p.repeats && C % 3 == 0) {
      for (int J = 1; J <= S.N; ++J) S.ORTH(C, J) = S.ORTH(C - 1, J);
    }
  }
  build_grid(S);
  return S;
}

// The E-step exactly as its loops are written: Q1, S, Q2, items; then the
// posterior accumulation Q1, Q2, S, items. Probabilities are recomputed
// with PHI at every use.
//
// Category T1's probability at primary value x1 and specific value x2, on
// the grid or off it.
inline double literal_pval_at(const RunState& S, int J, int Sub, int T1, double x1, double x2) {
  double pred = x1 * S.A(J, 1);
  if (S.UNI != 1 && Sub != 1) pred = pred + x2 * S.A(J, Sub);
  double ZJK1, ZJK2 = 0.0;
  if (S.RATING == 0) {
    ZJK1 = pred + S.B(J, T1);
    if (T1 > 1) ZJK2 = pred + S.B(J, T1 - 1);
  } else {
    ZJK1 = (pred + S.B(J, 1)) + S.D(T1);
    if (T1 > 1) ZJK2 = (pred + S.B(J, 1)) + S.D(T1 - 1);
  }
  if (T1 == 1) return PHI(ZJK1);
  if (T1 == S.NCAT(J)) return 1.0 - PHI(ZJK2);
  return PHI(ZJK1) - PHI(ZJK2);
}

inline double literal_pval(const RunState& S, int J, int Sub, int T1, int Q1, int Q2) {
  return literal_pval_at(S, J, Sub, T1, S.X(Q1), S.X(Q2));
}

inline void literal_estep(RunState& S) {
  const int M = S.M;
  const double scale = scale_factor(S.N, S.H);
  for (int J = 1; J <= S.N; ++J)
    for (int t = 1; t <= S.NCAT(J); ++t)
      for (int Q1 = 1; Q1 <= M; ++Q1)
        for (int Q2 = 1; Q2 <= M; ++Q2) S.RBAR(J, t, Q1, Q2) = 0.0;
  for (int Sub = 1; Sub <= S.H; ++Sub)
    for (int Q1 = 1; Q1 <= M; ++Q1)
      for (int Q2 = 1; Q2 <= M; ++Q2) S.NBAR(Sub, Q1, Q2) = 0.0;

  for (int C = 1; C <= S.NOR; ++C) {
    S.PROB(C) = 0.0;
    for (int Q1 = 1; Q1 <= M; ++Q1) {
      double F2 = 1.0;
      for (int Sub = 1; Sub <= S.H; ++Sub) {
        if (S.NS(Sub) == 0) continue;
        double P = 0.0;
        for (int Q2 = 1; Q2 <= M; ++Q2) {
          double F = scale;
          for (int JS = 1; JS <= S.NS(Sub); ++JS) {
            const int J = S.ITEM(Sub, JS);
            if (S.ORTH(C, J) == 0) continue;
            for (int T1 = 1; T1 <= S.NCAT(J); ++T1) {
              if (T1 == S.ORTH(C, J)) F = F * literal_pval(S, J, Sub, T1, Q1, Q2);
            }
          }
          S.LLS(Sub, Q1, Q2) = F;
          P = P + S.W(Q2) * F;
        }
        S.ELS(Sub, Q1) = P;
        F2 = F2 * P;
      }
      S.EL(Q1) = F2;
      S.PROB(C) = S.PROB(C) + S.W(Q1) * F2;
    }
    for (int Q1 = 1; Q1 <= M; ++Q1) {
      for (int Q2 = 1; Q2 <= M; ++Q2) {
        for (int Sub = 1; Sub <= S.H; ++Sub) {
          if (S.NS(Sub) == 0) continue;
          const double DVAL = S.ELS(Sub, Q1) == 0.0 ? 0.0 : S.LLS(Sub, Q1, Q2) / S.ELS(Sub, Q1);
          const double ADD = S.PROB(C) == 0.0
                                 ? 0.0
                                 : ((((S.EL(Q1) * S.R(C)) * DVAL) * S.W(Q1)) * S.W(Q2)) / S.PROB(C);
          for (int JS = 1; JS <= S.NS(Sub); ++JS) {
            const int L1 = S.ITEM(Sub, JS);
            const int o = S.ORTH(C, L1);
            if (o >= 1 && o <= S.NCAT(L1)) S.RBAR(L1, o, Q1, Q2) += ADD;
          }
          S.NBAR(Sub, Q1, Q2) += ADD;
        }
      }
    }
  }
}

}  // namespace pelmoran::test
