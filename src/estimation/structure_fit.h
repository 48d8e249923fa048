// Marginal maximum likelihood for the structures of StructureDesign: EM over
// a product grid of the primary dimensions, each specific dimension summed
// out per primary node as the bi-factor E-step does (Cai 2010's two-tier
// reduction). The specified bi-factor run does not come here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/structure_design.h"
#include "run/run_state.h"

namespace pelmoran {

struct StructureItem {
  int J = 0;     // item number
  int ncat = 0;  // categories
  // Slopes in the order of StructureDesign::loads_on[J], then the specific
  // slope when the item has a specific dimension.
  std::vector<double> slopes;
  std::vector<double> intercepts;  // ncat-1, rising: PHI(b_k + a'x) = P(category <= k)
  // The same in the factor-analytic metric (the latent response's
  // variance a'Σa + specific slope^2 + 1 standardised to 1).
  std::vector<double> loadings;
  std::vector<double> thresholds;
};

struct StructureCycle {
  int cycle = 0;
  double loglik = 0.0;  // the true log-likelihood before this cycle's M-step
  double change = 0.0;  // largest change of a parameter in this cycle
  bool extrapolated = false;
};

struct StructureOptions {
  int max_cycles = 500;
  double tolerance = 0.0;  // 0: run all max_cycles
  bool accelerate = false;
  int threads = 1;
  std::function<void(const StructureCycle&)> on_cycle;  // one call per cycle, in order
  // The observed information costs two E-steps per free parameter.
  bool standard_errors = true;
  bool scores = false;  // fill StructureFit::scores and score_sd
  // Names for the parameter list, by item number (index 0 unused); "item J"
  // where empty.
  std::vector<std::string> item_names;
  int points = 0;  // > 0: points per primary dimension instead of the rule
};

struct StructureFit {
  std::vector<StructureItem> items;  // the items in the model, ascending J
  std::vector<double> correlation;   // P x P, row-major, 1 on the diagonal
  std::vector<double> ratio;         // second-order: each specific's ratio, else empty
  double loglik = 0.0;               // at the returned estimates
  int free_parameters = 0;
  int cycles = 0;
  bool converged = false;
  std::vector<StructureCycle> trail;
  int points_per_dimension = 0;  // of the primary grid
  // Every free parameter, in one fixed order, with its standard error from
  // the observed information; `standard_errors` is empty and
  // `no_errors_reason` says why when the information was not formed.
  std::vector<std::string> parameter_names;
  std::vector<double> estimates;
  std::vector<double> standard_errors;
  std::string no_errors_reason;
  // Person scores when asked for: posterior mean and SD of each primary
  // dimension, record-major (NOR x P), in the model's own direction (a
  // larger value answers lower categories where the slope is positive).
  // Records of likelihood 0 score 0 with SD 0.
  std::vector<double> scores, score_sd;
};

// Fits `design` to the responses, categories and item model of `S` (its
// parameters are not read or changed). Throws StopError with a one-line
// message for a structure that cannot be fitted.
StructureFit fit_structure(const RunState& S, const StructureDesign& design,
                           const StructureOptions& options);

}  // namespace pelmoran
