// The summary of the person scores, after the fit statistics: cases, mean,
// S.D., variance, RMS, mean posterior variance and the empirical
// reliability of every dimension.
#pragma once

#include <vector>

#include "run/run_files.h"
#include "run/run_state.h"

namespace pelmoran {

struct ScoreSummary {
  int cases = 0;
  // One value per dimension, primary first.
  std::vector<double> mean, sd, variance, rms, posterior_variance, reliability;
};

// From the totals the scorer left in MEANABIL, VARABIL, POSTVAR and NCOUNT.
ScoreSummary summarise_scores(const RunState& S);

void write_score_summary(const ScoreSummary& summary, RunFiles& F);
inline void write_score_summary(const RunState& S, RunFiles& F) {
  write_score_summary(summarise_scores(S), F);
}

}  // namespace pelmoran
