// BASE.json: the run's results at full precision, with standard errors,
// information criteria and the convergence and information status
// (docs/results-json.md describes every field).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "estimation/em.h"
#include "estimation/information.h"
#include "report/fit.h"
#include "run/run_state.h"

namespace pelmoran {

inline constexpr int kResultsSchemaVersion = 1;
inline constexpr double kConvergenceCriterion = 0.0001;

// What the run computed beside the run state.
struct RunResults {
  std::string base;
  std::vector<IterationSummary> iterations;
  ChiSquare chi{};  // from the last cycle's probabilities
  double final_log_likelihood = 0.0;
  ParameterLayout layout;
  ObservedInformation information;
  StandardErrors errors;
};

// The final log-likelihood, the information and the standard errors; the
// chi-square must be taken before (it reads this cycle's PROB).
void complete_results(const RunState& S, RunResults& r);

struct Criteria {
  int k;
  double n, aic, bic, sabic;
};
Criteria information_criteria(double log_likelihood, int k, double n);

nlohmann::ordered_json results_json(const RunState& S, const RunResults& r);

// Written to `path`.tmp, then renamed to `path`. Throws IoError.
void write_results_file(const std::string& path, const nlohmann::ordered_json& j);

}  // namespace pelmoran
