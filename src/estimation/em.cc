#include "estimation/em.h"

#include <cmath>
#include <optional>

#include "estimation/estep.h"
#include "estimation/mstep.h"
#include "estimation/scoring.h"

namespace pelmoran {

namespace {

// A cycle whose log-likelihood fell raises the ridge by this much, up to
// the cap.
constexpr double kRidgeStep = 0.1;
constexpr double kRidgeCap = 1.0;

void save_parameters(RunState& S) {
  for (int J = 1; J <= S.N; ++J) {
    for (int k = 1; k <= S.NCAT(J) - 1; ++k) S.B1(J, k) = S.B(J, k);
    for (int Sub = 1; Sub <= S.H; ++Sub) S.A1(J, Sub) = S.A(J, Sub);
  }
  // The whole range the change measure compares.
  for (int k = 1; k <= S.T - 1; ++k) S.D1(k) = S.D(k);
}

void take_larger(double& CHANGE, double DIFF) {
  if (DIFF > CHANGE) CHANGE = DIFF;
}

void run_mstep(RunState& S, const ItemPlaces& places, RunFiles& F, int threads) {
  if (!is_rating_scale(S)) {
    MSTEP1(places, S.NCAT, expected_counts(S), slope_prior(S), S.RIDGE, item_parameters(S),
           F.screen, threads);
  } else {
    MSTEP2(places, S.T, expected_counts(S), item_parameters(S), F.screen, threads);
  }
}

}  // namespace

double largest_change(const RunState& S) {
  double CHANGE = 0.0;
  for (int J = 1; J <= S.N; ++J) {
    const int last = is_rating_scale(S) ? 1 : S.NCAT(J) - 1;
    for (int k = 1; k <= last; ++k) take_larger(CHANGE, std::fabs(S.B1(J, k) - S.B(J, k)));
    for (int Sub = 1; Sub <= S.H; ++Sub) take_larger(CHANGE, std::fabs(S.A1(J, Sub) - S.A(J, Sub)));
  }
  if (is_rating_scale(S)) {
    for (int k = 1; k <= S.T - 1; ++k) take_larger(CHANGE, std::fabs(S.D1(k) - S.D(k)));
  }
  return CHANGE;
}

void apply_ridge_rule(RunState& S) {
  if (S.ITER == 1) {
    S.RLOGL1 = S.RLOGL;
    return;
  }
  if (S.RLOGL < S.RLOGL1) S.RIDGE = S.RIDGE + kRidgeStep;
  if (S.RIDGE > kRidgeCap) S.RIDGE = kRidgeCap;
  S.RLOGL1 = S.RLOGL;
}

void write_iteration_line(RunFiles& F, const IterationSummary& it) {
  static const fmt::Format on_screen = fmt::Format::compile(
      "(' iteration ',I4,'  log L = ',F15.3,'  max correction = ',F8.5,' ridge = ',F5.3)");
  static const fmt::Format in_file = fmt::Format::compile(
      "('iteration ',I4,'  log L = ',F15.3,'  max correction = ',F8.5,' ridge = ',F5.3)");
  F.both(on_screen, in_file, {static_cast<std::int32_t>(it.ITER), it.RLOGL, it.CHANGE, it.RIDGE});
}

long long last_cycle(const EmControl& control, long long NIT, long long cycle, double CHANGE,
                     long long last) {
  if (!control.stop_at_tolerance || last != NIT || cycle >= NIT) return last;
  return CHANGE <= control.tolerance ? cycle + 1 : last;
}

void run_em(RunState& S, const ItemPlaces& places, RunFiles& F,
            std::vector<IterationSummary>* history, const EmControl& control) {
  EStep estep(S, places);
  std::optional<Scorer> scorer;
  if (S.ISCR == 1) scorer.emplace(estep, F.SCR);
  S.RIDGE = 0.0;
  // A wide counter: NIT may be the largest integer.
  long long last = S.NIT;
  for (long long cycle = 1; cycle <= last; ++cycle) {
    S.ITER = static_cast<int>(cycle);
    const bool scoring = scorer && cycle == last;
    if (scoring) scorer->reset(S);
    estep.run(S, scoring ? &*scorer : nullptr);
    save_parameters(S);
    run_mstep(S, places, F, estep.threads());
    S.CHANGE = largest_change(S);
    S.RLOGL = log_likelihood(S);
    const IterationSummary line{S.ITER, S.RLOGL, S.CHANGE, S.RIDGE};
    write_iteration_line(F, line);
    if (history != nullptr) history->push_back(line);
    apply_ridge_rule(S);
    last = last_cycle(control, S.NIT, cycle, S.CHANGE, last);
  }
}

}  // namespace pelmoran
