// What a structure run shows and keeps: the lines of its screen and
// output file after the problem file's echo, and its results file, whose
// top-level fields mean what they mean for the bi-factor model, with the
// structure's own figures under "structure" (docs/results-json.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "estimation/structure_fit.h"
#include "report/structure_file.h"
#include "run/run_state.h"

namespace pelmoran {

struct StructureRun {
  std::string base;            // as given on the command line
  std::string structure_file;  // BASE.structure.json, the file read
  StructureFile file;
  StructureOptions options;  // as passed to the fit (on_cycle aside)
  bool stop_at_tolerance = false;
  StructureFit fit;
};

// Which structure the run fits, from which file, and its dimensions.
std::vector<std::string> structure_heading(const StructureRun& run);
// One line per cycle: cycle, log-likelihood, largest change, and
// "extrapolated" for a cycle that started from an extrapolated point.
std::string structure_cycle_line(const StructureCycle& c);
// The loadings by dimension, the thresholds, the factor correlations, the
// second-order loadings (second-order model), convergence, log L, AIC and
// BIC.
std::vector<std::string> structure_report(const RunState& S, const StructureRun& run);

// A first-order factor's loading on the second-order factor when its
// specific slopes are `ratio` times the primary ones: the specific
// dimension's share 1/(1+c^2) of the first-order factor's unit variance
// is the second-order factor's (Yung, Thissen and McLeod 1999).
double second_order_loading(double ratio);

// The results file of a structure run.
nlohmann::ordered_json structure_results_json(const RunState& S, const StructureRun& run);

}  // namespace pelmoran
