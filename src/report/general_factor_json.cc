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

// The fine grid's trace lines would be most of the file (items x
// categories x 81 numbers) and are drawn as well from the nodes': it keeps
// the curves of the whole test alone.
json curves_json(const PrimaryCurves& c, bool with_trace_lines) {
  json j = {{"theta", numbers(c.theta)}};
  if (with_trace_lines) {
    json lines = json::array();
    for (const TraceLine& line : c.items) lines.push_back(trace_line_json(line));
    j["trace_lines"] = lines;
  }
  j["information"] = numbers(c.information);
  j["standard_error"] = numbers(c.standard_error);
  return j;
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
  json j = curves_json(g.nodes, true);
  j["summed_scores"] = summed_scores_json(g.summed_scores);
  j["fine_grid"] = curves_json(g.fine, false);
  return j;
}

}  // namespace pelmoran
