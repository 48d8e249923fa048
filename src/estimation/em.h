// The EM cycles: E-step, parameter copies, one M-step, the largest change,
// the log-likelihood, the iteration line and the ridge rule, NIT times.
#pragma once

#include <vector>

#include "estimation/convergence_diagnosis.h"
#include "model/item_places.h"
#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

// One iteration record: what the log line is printed from.
struct IterationSummary {
  int ITER;
  double RLOGL;
  double CHANGE;
  double RIDGE;
  // With the accelerator: whether the cycle started from an extrapolated
  // point, and whether that point was refused (its log-likelihood fell, so
  // the cycle ran no M-step and the next one starts from the EM iterate).
  enum class Start { em, extrapolated, refused } start = Start::em;
};

// The largest absolute change between the copies (A1, B1, D1) and the
// current parameters.
double largest_change(const RunState& S);

// The ridge after a cycle's log-likelihood: a step up when it fell, never
// past the cap.
void apply_ridge_rule(RunState& S);

void write_iteration_line(RunFiles& F, const IterationSummary& it);

// How the cycles end. Without a tolerance the run takes all NIT cycles;
// with one, NIT is the most cycles, and the first cycle whose largest change
// is at most `tolerance` is followed by one last cycle (the one that scores),
// so that the files equal those of the same problem with NIT set to the
// cycles run.
struct EmControl {
  bool stop_at_tolerance = false;
  double tolerance = 0.0;
  // Anderson extrapolation between cycles (anderson.h): the same fixed point
  // in fewer cycles; the cycle lines then say which cycles started from an
  // extrapolated point. Off, the run is the specified one, byte for byte.
  bool accelerate = false;
};

// The cycle after which the run ends: NIT, or the cycle after the first one
// within the tolerance.
long long last_cycle(const EmControl& control, long long NIT, long long cycle, double CHANGE,
                     long long last);

// Runs the cycles; scores the persons in the last one when ISCR = 1.
// Each cycle's record is appended to `history` when one is given, and the
// slopes after each M-step to `trail`.
void run_em(RunState& S, const ItemPlaces& places, RunFiles& F,
            std::vector<IterationSummary>* history = nullptr, const EmControl& control = {},
            SlopeTrail* trail = nullptr);

}  // namespace pelmoran
