#include "report/general_factor_json.h"

#include "base/index.h"
#include "report/json_values.h"

namespace pelmoran {

using json = nlohmann::ordered_json;

namespace {

// One row of probabilities per value of theta.
json trace_line_json(const TraceLine& line) {
  const std::size_t nc = idx(line.ncat);
  json rows = json::array();
  for (std::size_t at = 0; at < line.P.size(); at += nc)
    rows.push_back(numbers({line.P.begin() + static_cast<std::ptrdiff_t>(at),
                            line.P.begin() + static_cast<std::ptrdiff_t>(at + nc)}));
  return {{"item", line.J}, {"probabilities", rows}};
}

json curves_json(const PrimaryCurves& c) {
  json lines = json::array();
  for (const TraceLine& line : c.items) lines.push_back(trace_line_json(line));
  return {{"theta", numbers(c.theta)},
          {"trace_lines", lines},
          {"information", numbers(c.information)},
          {"standard_error", numbers(c.standard_error)}};
}

json summed_scores_json(const SummedScoreTable& t) {
  json rows = json::array();
  for (const SummedScoreRow& r : t.rows)
    rows.push_back({{"score", r.score},
                    {"probability", number(r.probability)},
                    {"eap", number(r.eap)},
                    {"sd", number(r.sd)}});
  return {{"table", rows},
          {"records_covered", number(t.records_covered)},
          {"records_not_covered", number(t.records_not_covered)},
          {"note", kSummedScoreNote}};
}

}  // namespace

json general_factor_json(const GeneralFactor& g) {
  json j = curves_json(g.nodes);
  j["summed_scores"] = summed_scores_json(g.summed_scores);
  j["fine_grid"] = curves_json(g.fine);
  return j;
}

}  // namespace pelmoran
