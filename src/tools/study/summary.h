// What a study's replications say about each parameter and each fitted
// model, every figure with its Monte Carlo standard error: the spread the
// figure itself would show over repeated studies of as many replications.
// The formulas are those of Morris, White and Crowther (2019), "Using
// simulation studies to evaluate statistical methods", Statistics in
// Medicine 38:2074-2102, Table 6.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/study/design.h"
#include "tools/study/record.h"

namespace pelmoran::study_tool {

// A figure and its Monte Carlo standard error; either may be missing
// (too few replications to form it).
struct Figure {
  Value value, mcse;
};

// The estimates of one parameter over the replications, with their
// standard errors where the fit gave one.
struct Draws {
  std::vector<double> estimates;
  std::vector<std::pair<double, double>> with_se;  // (estimate, standard error)
};

struct ParameterFigures {
  int estimates = 0, standard_errors = 0;  // replications each figure is over
  Figure mean, bias, rmse, empirical_sd, mean_se, se_sd_ratio, coverage;
};

// The figures of one parameter of true value `truth`. Sums run in the
// order of the draws, which the caller fixes.
ParameterFigures parameter_figures(const Draws& d, double truth);

// A share of `n` trials with its binomial standard error; none for n = 0.
Figure share(long hits, long n);
// A mean with the standard error of a mean; none for no values.
Figure mean_of(const std::vector<double>& v);

// One parameter of a fitted model: its place and true value.
struct Parameter {
  std::string kind;  // loading_primary, loading_specific, threshold
  int item = 0;      // 1..items
  int index = 0;     // threshold k; 1 for a loading
  double truth = 0.0;
};

// The parameters of fit `fit` on condition `c`, in the order of the lines'
// arrays: for each item its loadings, then its thresholds.
std::vector<Parameter> parameters_of(const Design& d, const Condition& c, int fit);

// The estimate and standard error of `p` in a line, where it has them.
std::pair<Value, Value> estimate_of(const FitLine& l, const Parameter& p);

}  // namespace pelmoran::study_tool
