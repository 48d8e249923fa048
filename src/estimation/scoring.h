// Person scores: posterior means and standard deviations over the grid,
// computed in the last cycle's E-step, written to the score file pattern by
// pattern; the totals they leave are summarised by the report.
#pragma once

#include "run/run_state.h"
#include "estimation/estep.h"
#include "format/channel.h"

namespace pelmoran {

class Scorer final : public PatternObserver {
 public:
  Scorer(const EStep& estep, fmt::Sink& score_file) : estep_(estep), file_(score_file) {}
  // Makes room for the scores, zeroes the count and the per-dimension totals.
  void reset(RunState& S);
  void pattern(RunState& S, int C) override;

 private:
  void score_unidimensional(RunState& S, int C);
  void score_bifactor(RunState& S, int C);
  void add_to_totals(RunState& S, int dim, double estimate, double sd);

  const EStep& estep_;
  fmt::Sink& file_;
};

}  // namespace pelmoran
