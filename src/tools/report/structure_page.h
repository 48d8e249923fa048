// A structure run on the report page and in its tables: the structure, the
// loadings by dimension and the factor correlations with their 95%
// intervals. The sections that need the bi-factor model's files and
// statistics are left out, with one line saying why.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// The 95% interval of a correlation r with standard error se, formed on
// Fisher's z = atanh(r), whose standard error is se/(1-r^2) by the delta
// method, and taken back with tanh (Fisher 1915): it stays inside -1..1.
// None without a standard error or for |r| >= 1.
std::optional<std::pair<double, double>> correlation_interval(double r, std::optional<double> se);

// BASE.loadings.csv: item, name, then one column per dimension (empty where
// the item does not load on it).
std::string structure_loadings_table(const Results& r);
// BASE.correlations.csv: one row per pair of primaries with the
// correlation, its standard error and 95% interval.
std::string structure_correlations_table(const Results& r);

// The page's sections of a structure run before the convergence plot.
std::string structure_sections(const std::string& base, const Results& r);

}  // namespace pelmoran::report_tool
