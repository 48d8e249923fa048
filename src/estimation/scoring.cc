/*
 * Computes each response pattern's person scores as posterior means and standard deviations over
 * the quadrature nodes, writes them to the score file, and adds them to running per-dimension
 * totals. pattern() chooses between two paths. The unidimensional path builds its own likelihood
 * from the E-step's per-item tables. The bifactor path reads the likelihoods EL, ELS, LLS and PROB
 * that the E-step has already left in the run state for pattern C. reset() must run before the
 * first pattern so that the count and the totals start at zero.
 */
#include "estimation/scoring.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "format/run_file_formats.h"

namespace pelmoran {

void Scorer::reset(RunState& S) {
  S.allocate_scores();
  S.NCOUNT = 0;
  for (int K = 1; K <= S.H; ++K) {
    S.MEANABIL(K) = 0.0;
    S.VARABIL(K) = 0.0;
    S.POSTVAR(K) = 0.0;
  }
}

// These are raw sums of the estimate, its square and the posterior variance; nothing here divides
// them by NCOUNT.
void Scorer::add_to_totals(RunState& S, int dim, double estimate, double sd) {
  S.MEANABIL(dim) += estimate;
  S.VARABIL(dim) += estimate * estimate;
  S.POSTVAR(dim) += sd * sd;
}

void Scorer::pattern(RunState& S, int C) {
  if (is_unidimensional(S)) {
    score_unidimensional(S, C);
  } else {
    score_bifactor(S, C);
  }
}

// Its own likelihood over the primary nodes, started at
// 2^min(N, kMaxScaleExponent) so that long tests do not underflow.
void Scorer::score_unidimensional(RunState& S, int C) {
  // The common starting factor cancels in the mean and the SD, because numerator and denominator
  // both carry it; e.g. N = 10 under the cap starts every node at 2^10 = 1024.
  const double start = std::ldexp(1.0, std::min(S.N, kMaxScaleExponent));
  for (int Q1 = 1; Q1 <= S.M; ++Q1) S.UL(Q1) = start;
  // Item by item, every node's product still takes its factors in item order.
  for (int J = 1; J <= S.N; ++J) {
    const int o = S.ORTH(C, J);
    // Response codes outside 1..NCAT(J) and items the E-step does not list add no factor, so only
    // the answered, listed items shape the posterior.
    if (o < 1 || o > S.NCAT(J) || !estep_.listed(J)) continue;
    for (int Q1 = 1; Q1 <= S.M; ++Q1) S.UL(Q1) = S.UL(Q1) * estep_.primary_table(J, o, Q1);
  }
  double PROB1 = 0.0;
  S.ABIL(C) = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    PROB1 = PROB1 + S.W(Q1) * S.UL(Q1);
    S.ABIL(C) = S.ABIL(C) + (S.X(Q1) * S.UL(Q1)) * S.W(Q1);
  }
  // A zero marginal leaves the raw sum in place instead of dividing by zero.
  if (PROB1 != 0.0) S.ABIL(C) = S.ABIL(C) / PROB1;
  double sum = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    const double d = S.X(Q1) - S.ABIL(C);
    sum = sum + ((d * d) * S.UL(Q1)) * S.W(Q1);
  }
  S.ABILSE(C) = PROB1 != 0.0 ? std::sqrt(sum / PROB1) : std::sqrt(sum);

  // The file receives the negated mean beside the SD, while ABIL and the totals keep the unnegated
  // value.
  fmt::write_numbered(file_, fmt::score_rows(), C, {-S.ABIL(C), S.ABILSE(C)});
  S.NCOUNT = S.NCOUNT + 1;
  add_to_totals(S, 1, S.ABIL(C), S.ABILSE(C));
}

namespace {

// Weight of specific node Q2 with the primary dimension summed out;
// RATIO(Q1) = EL(Q1) / ELS(Sub, Q1), or 0 where ELS is exactly 0.
double specific_weight(const RunState& S, int Sub, int Q2, const std::vector<double>& RATIO) {
  double P = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    // Sums over the primary nodes so that Q2's weight is its joint likelihood with the primary
    // integrated out.
    P = P + (S.LLS(Sub, Q1, Q2) * RATIO[static_cast<std::size_t>(Q1 - 1)]) * S.W(Q1);
  }
  return P;
}

void score_specific(RunState& S, int C, int Sub) {
  const double PROB = S.PROB(C);
  std::vector<double> RATIO(static_cast<std::size_t>(S.M));
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    const double ELS = S.ELS(Sub, Q1);
    // A primary node where ELS is exactly 0 is dropped rather than divided by.
    RATIO[static_cast<std::size_t>(Q1 - 1)] = ELS == 0.0 ? 0.0 : S.EL(Q1) / ELS;
  }
  std::vector<double> P(static_cast<std::size_t>(S.M));  // the same weights serve both passes
  S.ABIL2(C, Sub) = 0.0;
  S.ABIL2SE(C, Sub) = 0.0;
  for (int Q2 = 1; Q2 <= S.M; ++Q2) {
    P[static_cast<std::size_t>(Q2 - 1)] = specific_weight(S, Sub, Q2, RATIO);
    S.ABIL2(C, Sub) += (S.X(Q2) * P[static_cast<std::size_t>(Q2 - 1)]) * S.W(Q2);
  }
  // Dividing by the pattern's stored marginal PROB turns the weighted sum into the posterior mean
  // of specific dimension Sub.
  if (PROB != 0.0) S.ABIL2(C, Sub) = S.ABIL2(C, Sub) / PROB;
  for (int Q2 = 1; Q2 <= S.M; ++Q2) {
    const double d = S.X(Q2) - S.ABIL2(C, Sub);
    S.ABIL2SE(C, Sub) += ((d * d) * P[static_cast<std::size_t>(Q2 - 1)]) * S.W(Q2);
  }
  S.ABIL2SE(C, Sub) =
      PROB != 0.0 ? std::sqrt(S.ABIL2SE(C, Sub) / PROB) : std::sqrt(S.ABIL2SE(C, Sub));
}

}  // namespace

void Scorer::score_bifactor(RunState& S, int C) {
  const double PROB = S.PROB(C);
  double sum = 0.0;
  // EL already has the specific dimensions summed out, so this is the primary's posterior mean,
  // normalised by the stored PROB instead of a sum formed here.
  for (int Q1 = 1; Q1 <= S.M; ++Q1) sum = sum + (S.EL(Q1) * S.X(Q1)) * S.W(Q1);
  S.ABIL(C) = PROB != 0.0 ? sum / PROB : sum;
  sum = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    const double d = S.X(Q1) - S.ABIL(C);
    sum = sum + ((d * d) * S.EL(Q1)) * S.W(Q1);
  }
  S.ABILSE(C) = std::sqrt(PROB != 0.0 ? sum / PROB : sum);
  S.NCOUNT = S.NCOUNT + 1;
  add_to_totals(S, 1, S.ABIL(C), S.ABILSE(C));

  // Each pattern yields two rows: the negated estimates for the primary and then dimensions 2..H,
  // followed by their SDs in the same order.
  std::vector<double> estimates{-S.ABIL(C)}, sds{S.ABILSE(C)};
  for (int Sub = 2; Sub <= S.H; ++Sub) {
    score_specific(S, C, Sub);
    estimates.push_back(-S.ABIL2(C, Sub));
    sds.push_back(S.ABIL2SE(C, Sub));
  }
  fmt::write_numbered(file_, fmt::score_rows(), C, estimates);
  fmt::write_numbered(file_, fmt::score_rows(), C, sds);
  for (int Sub = 2; Sub <= S.H; ++Sub) add_to_totals(S, Sub, S.ABIL2(C, Sub), S.ABIL2SE(C, Sub));
}

}  // namespace pelmoran
