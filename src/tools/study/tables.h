// What collect writes: two tidy CSV tables and one page, whose bytes
// depend on the lines alone, never on how the study was cut into shards
// and jobs or on how long each fit took.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/study/collect.h"

namespace pelmoran::study_tool {

// One row per condition and fitted model: the condition's levels, the
// fitted model, convergence, cycles, rejection rates and how often each
// model has the lowest AIC and BIC.
std::string fits_table(const Gathered& g, const Summary& s);

// One row per condition, fitted model and parameter: the condition's
// levels, the parameter, its true value and the figures with their Monte
// Carlo standard errors.
std::string parameters_table(const Gathered& g, const Summary& s);

// The page: the conditions, convergence and fit, bias and coverage
// plotted against the conditions, and every parameter's figures.
std::string study_page(const Gathered& g, const Summary& s);

// DIR/study.fits.csv, DIR/study.parameters.csv and DIR/study.html.
std::vector<std::pair<std::string, std::string>> study_files(const std::string& dir,
                                                             const Gathered& g, const Summary& s);

}  // namespace pelmoran::study_tool
