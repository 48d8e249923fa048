// Tidy CSV tables of a run for other programs: a header row, one row per
// observation, "." as decimal mark, an empty cell for a missing value,
// numbers in their shortest form that reads back to the same double.
#pragma once

#include <utility>
#include <string>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

std::string number_text(std::optional<double> v);
// A text cell, quoted, with its quotes doubled, that a spreadsheet never
// takes for a formula (tools::inert_cell).
std::string text_cell(const std::string& s);

std::string parameters_table(const Results& r);
// One row per figure: statistic, value, the 90% interval where there is
// one, and the figure's conventional reading or, without a value, why.
std::string fit_table(const Results& r);
// One row per item: S-X2, df, p, whether p < .01, and why a value is missing.
std::string item_fit_table(const Results& r);
std::string iterations_table(const Results& r);
// One row per item pair: the local dependence statistic and its flag.
std::string local_dependence_table(const Results& r);
std::string proportions_table(const Results& r);
std::string scores_table(const Results& r, const std::vector<ScoreRow>& scores);
std::string curves_table(const Results& r);
std::string information_table(const Results& r);
// One row per index of the bi-factor solution: dimension, index, value,
// se, its 95% interval, the index's reading (and why there is no standard
// error, if there is none); an IECV row names its item in the last column.
std::string dimensionality_table(const Results& r);
// The general factor's EAP for every summed score, in the score file's
// direction.
std::string summed_scores_table(const Results& r);
// The test information of the general factor, the specific dimensions
// integrated out, at the primary nodes of the results file.
std::string general_factor_information_table(const Results& r);

// Every table as (BASE.<table>.csv, its text), in a fixed order; the
// local dependence, item fit, dimensionality, general factor and scores
// only when there are any.
std::vector<std::pair<std::string, std::string>> tables(const std::string& base, const Results& r,
                                                        const std::vector<ScoreRow>& scores);

}  // namespace pelmoran::report_tool
