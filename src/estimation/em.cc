#include "estimation/em.h"

#include <cmath>
#include <optional>

#include "estimation/estep.h"
#include "estimation/mstep.h"
#include "estimation/scoring.h"
#include "estimation/anderson.h"
#include "estimation/parameter_vector.h"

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

// The M-step from the expected counts just formed, then the cycle's
// largest change; RLOGL is the log-likelihood of the E-step, which the
// M-step does not change.
void mstep_and_measure(RunState& S, const ItemPlaces& places, RunFiles& F, int threads,
                       double RLOGL) {
  save_parameters(S);
  run_mstep(S, places, F, threads);
  S.CHANGE = largest_change(S);
  S.RLOGL = RLOGL;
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

namespace {

void write_accelerated_line(RunFiles& F, const IterationSummary& it) {
  static const fmt::Format on_screen = fmt::Format::compile(
      "(' iteration ',I4,'  log L = ',F15.3,'  max correction = ',F8.5,' ridge = ',F5.3,A)");
  static const fmt::Format in_file = fmt::Format::compile(
      "('iteration ',I4,'  log L = ',F15.3,'  max correction = ',F8.5,' ridge = ',F5.3,A)");
  const char* mark = it.start == IterationSummary::Start::extrapolated ? "  extrapolated"
                     : it.start == IterationSummary::Start::refused
                         ? "  extrapolation refused: log L fell"
                         : "";
  F.both(
      on_screen, in_file,
      {static_cast<std::int32_t>(it.ITER), it.RLOGL, it.CHANGE, it.RIDGE, std::string_view(mark)});
}

// Where the accelerated cycles stand: each cycle's EM step is recorded,
// and from the second on the next cycle starts from the extrapolated
// point, unless the point would cross an item's intercepts (it is then
// moved back toward the EM iterate until it does not, or dropped). A point
// whose objective falls below that of the cycle before is refused: the
// next cycle starts from that cycle's EM iterate, with the history cut to
// its last step (the restarts of Henderson and Varadhan 2019).
class Extrapolation {
 public:
  bool from_point() const { return from_point_; }

  // The objective an extrapolated point must reach: that of the last
  // cycle that ran its M-step.
  double reference() const { return reference_; }

  // The objective of a cycle that goes on to its M-step.
  void accepted(double objective) { reference_ = objective; }

  // After the M-step of a cycle that started from `before`; S holds
  // F(before). Moves S to where the next cycle starts.
  void after_cycle(RunState& S, const std::vector<double>& before) {
    const std::vector<double> image = pack_parameters(S);
    const std::vector<double> d = mixing_.step(before, image);
    from_point_ = false;
    if (d.empty()) return;
    std::vector<double> point(image.size());
    double share = 1.0;
    for (int halving = 0; halving <= kMaxHalvings; ++halving, share = 0.5 * share) {
      for (std::size_t i = 0; i < point.size(); ++i) point[i] = image[i] - share * d[i];
      if (parameters_in_order(S, point)) {
        unpack_parameters(S, point);
        from_point_ = true;
        return;
      }
    }
  }

  void refuse(RunState& S) {
    unpack_parameters(S, mixing_.last_image());
    mixing_.restart();
    from_point_ = false;
  }

 private:
  // The depth of the history: past 10 steps the fits of bench/accelerate.py
  // took no fewer cycles.
  static constexpr std::size_t kDepth = 10;
  static constexpr int kMaxHalvings = 30;
  AndersonMixing mixing_{kDepth};
  bool from_point_ = false;
  double reference_ = 0.0;
};

// The cycles with Anderson extrapolation between them. Every cycle is one
// E-step and, unless its starting point was refused, one M-step; the stop
// rule, the ridge rule and the last, scoring cycle are those of plain EM,
// and no point is extrapolated once the last cycle is known.
void run_accelerated_em(RunState& S, const ItemPlaces& places, RunFiles& F,
                        std::vector<IterationSummary>* history, const EmControl& control,
                        SlopeTrail* trail) {
  EStep estep(S, places);
  std::optional<Scorer> scorer;
  if (S.ISCR == 1) scorer.emplace(estep, F.SCR);
  S.RIDGE = 0.0;
  Extrapolation ex;
  long long last = S.NIT;
  for (long long cycle = 1; cycle <= last; ++cycle) {
    S.ITER = static_cast<int>(cycle);
    const bool scoring = scorer && cycle == last;
    if (scoring) scorer->reset(S);
    estep.run(S, scoring ? &*scorer : nullptr);
    const double logl = log_likelihood(S);
    const double objective = logl + log_slope_prior(S);
    const bool from_point = ex.from_point();
    IterationSummary line{S.ITER, logl, 0.0, S.RIDGE};
    if (from_point && !scoring && !(objective >= ex.reference())) {
      line.start = IterationSummary::Start::refused;
      write_accelerated_line(F, line);
      if (history != nullptr) history->push_back(line);
      ex.refuse(S);
      continue;
    }
    ex.accepted(objective);
    const std::vector<double> before = pack_parameters(S);
    mstep_and_measure(S, places, F, estep.threads(), logl);
    if (trail != nullptr) trail->record(S);
    line = {S.ITER, S.RLOGL, S.CHANGE, S.RIDGE,
            from_point ? IterationSummary::Start::extrapolated : IterationSummary::Start::em};
    write_accelerated_line(F, line);
    if (history != nullptr) history->push_back(line);
    apply_ridge_rule(S);
    last = last_cycle(control, S.NIT, cycle, S.CHANGE, last);
    if (cycle + 1 < last) ex.after_cycle(S, before);
  }
}

}  // namespace

void run_em(RunState& S, const ItemPlaces& places, RunFiles& F,
            std::vector<IterationSummary>* history, const EmControl& control, SlopeTrail* trail) {
  if (control.accelerate) {
    run_accelerated_em(S, places, F, history, control, trail);
    return;
  }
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
    mstep_and_measure(S, places, F, estep.threads(), log_likelihood(S));
    if (trail != nullptr) trail->record(S);
    const IterationSummary line{S.ITER, S.RLOGL, S.CHANGE, S.RIDGE};
    write_iteration_line(F, line);
    if (history != nullptr) history->push_back(line);
    apply_ridge_rule(S);
    last = last_cycle(control, S.NIT, cycle, S.CHANGE, last);
  }
}

}  // namespace pelmoran
