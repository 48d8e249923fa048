// The person scores of a structure run: BASE.structure-scores.csv, one
// row per record with the posterior mean (EAP) and posterior SD on every
// primary dimension, and their summary for BASE.OUT and BASE.json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/structure_results.h"

namespace pelmoran {

// The file's name beside the problem file of `base`.
std::string structure_scores_file_name(const std::string& base);

// How the scores run, in the words of the results file and the output
// file: as in BASE.SCR, a higher score means higher categories.
inline constexpr const char* kStructureScoreDirection =
    "a higher score answers higher categories where the loading is positive";

struct StructureScoreSummary {
  int records = 0;
  std::vector<std::string> dimensions;  // the primaries
  // Over the records, each counted once as BASE.SCR's summary counts them:
  // the mean and SD of the EAPs (divisor n), the mean posterior variance,
  // and the empirical reliability var(EAP) / (var(EAP) + mean posterior
  // variance).
  std::vector<double> mean, sd, posterior_variance, reliability;
};

// Of the fit's scores (empty summary when the run scored no one).
StructureScoreSummary summarise_structure_scores(const StructureRun& run);

// The summary's lines for the screen and BASE.OUT.
std::vector<std::string> structure_score_lines(const StructureRun& run,
                                               const StructureScoreSummary& summary);

// "scores" under "structure" in BASE.json; null when the run scored no one.
nlohmann::ordered_json structure_scores_json(const StructureRun& run);

// Record identifiers as BASE.ids.csv (record, id) gives them, each kept
// as its CSV field, quotes and all, at index record-1 (empty where the
// file gives none). Throws IoError naming the file and line of a row that
// is not `number,field`, or of a record outside 1..records.
std::vector<std::string> record_id_fields(const std::string& file, const std::string& text,
                                          int records);

// The file's text: record[,id],NAME,NAME_sd,... per primary, one row per
// record; `id_fields` as record_id_fields returns them (empty: no id
// column).
std::string structure_scores_csv(const StructureRun& run,
                                 const std::vector<std::string>& id_fields);

}  // namespace pelmoran
