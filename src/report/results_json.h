// BASE.json: the run's results at full precision, with standard errors,
// information criteria and the convergence and information status
// (docs/results-json.md describes every field).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "estimation/convergence_diagnosis.h"
#include "estimation/em.h"
#include "estimation/final_statistics.h"
#include "report/fit.h"
#include "run/run_state.h"

namespace pelmoran {

inline constexpr int kResultsSchemaVersion = 1;
// The largest change below which a run without --tolerance is taken to
// have converged.
inline constexpr double kConvergenceCriterion = 0.0001;

// What the run computed beside the run state.
struct RunResults {
  std::string base;
  std::vector<IterationSummary> iterations;
  EmControl control;            // how the cycles were to end
  ChiSquare chi{};              // from the last cycle's probabilities
  LeftOut left_out_last_cycle;  // of the last cycle's probabilities
  FinalStatistics statistics;   // at the final estimates
  SlopeTrail trail;             // the slopes of the last cycles
  // Why a run that has not converged may never do so; empty when it has.
  std::vector<ConvergenceFinding> diagnosis;
};

// The criterion the run is judged by: its tolerance, or the default.
double convergence_criterion(const RunResults& r);
// Which estimates of the run are not numbers ("the estimates of item 3"),
// or empty when every one is.
std::string estimates_not_numbers(const RunState& S);
// Why nothing was estimated (no record of weight above 0 answers any
// item), or empty when something was.
std::string nothing_answered(const RunState& S);
// Why the run is not taken to have converged, or empty when it is: some
// record answers some item, the last cycle's largest change is within the
// criterion, no record is left out of the log-likelihood, and the
// estimates and the log-likelihood are numbers (a change of 0 between two
// not-a-numbers, or with no data to move the estimates, is no convergence).
std::string not_converged_reason(const RunState& S, const RunResults& r);
inline bool converged(const RunState& S, const RunResults& r) {
  return not_converged_reason(S, r).empty();
}

struct Criteria {
  int k;
  double n, aic, bic, sabic;
};
Criteria information_criteria(double log_likelihood, int k, double n);

// The findings of a run that has not converged (none for one that has).
std::vector<ConvergenceFinding> convergence_diagnosis(const RunState& S, const ItemPlaces& places,
                                                      const RunResults& r);

nlohmann::ordered_json results_json(const RunState& S, const RunResults& r);
// The fields of its "problem" object that every run's results file holds,
// whatever it fitted: what was analysed, as the problem file says it.
nlohmann::ordered_json problem_head_json(const RunState& S, const std::string& base,
                                         long long cycles_run);
// Its "fit" object: reads the record weights of S and the rest from `r`.
nlohmann::ordered_json fit_json(const RunState& S, const RunResults& r);

// Its "dimensionality" object: the bi-factor indices with their standard
// errors.
nlohmann::ordered_json dimensionality_json(const Dimensionality& d);

// Replaces `path` whole (base/files.h): never seen half written. Throws
// IoError.
void write_results_file(const std::string& path, const nlohmann::ordered_json& j);

}  // namespace pelmoran
