/*
 * Turns a fitted structure run into the lines shown on screen and in the output file, and into the
 * results JSON. structure_report builds its text from add_loadings, add_thresholds,
 * add_correlations and add_second_order in that order, and each block ends with a blank line.
 * structure_results_json fills the same top-level fields a bi-factor results file has (problem,
 * iterations, items, fit) and puts the structure's own figures under "structure". Dimensions are
 * numbered 1..P for the primaries and P+1..P+K for the specifics. Wherever a vector is shorter
 * than expected, the missing figure becomes NaN.
 */
#include "report/structure_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "base/version.h"
#include "estimation/estep.h"
#include "report/data_digest.h"
#include "report/json_values.h"
#include "report/results_json.h"
#include "report/structure_scores.h"

namespace pelmoran {

namespace {

using json = nlohmann::ordered_json;

std::string formatted(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Cells of a fixed width; not a number shows as asterisks, as the output
// file's other tables show it.
std::string cell(double v, int width = 8) {
  // Padding to width-5 and then five asterisks keeps the cell `width` characters wide. With the
  // default 8 that is three spaces followed by "*****".
  if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(width - 5), ' ') + "*****";
  char text[64];
  std::snprintf(text, sizeof text, "%*.3f", width, v);
  return text;
}

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// This count sets the dimension numbering used throughout: d from 1 to P names a primary, and d
// from P+1 to P+K names a specific.
int dimension_count(const StructureDesign& s) { return s.primaries() + s.specifics(); }

// With P=2, d=3 picks specific_names[0].
std::string dimension_name(const StructureDesign& s, int d) {
  return d <= s.primaries() ? s.primary_names[static_cast<std::size_t>(d - 1)]
                            : s.specific_names[static_cast<std::size_t>(d - s.primaries() - 1)];
}

// An item's figures (in the order of its dimensions: its primaries, then
// its specific) spread over all P+K dimensions, NaN where it loads on none.
std::vector<double> by_dimension(const StructureDesign& s, int J,
                                 const std::vector<double>& values) {
  // `k` walks `values` in the item's own order. Each primary listed in loads_on[J] takes the next
  // value, and the specific, if any, takes the one after. For example, with P=3, an item on
  // primaries 1 and 3 with specific 2 and values {a,b,c} gives out[0]=a, out[2]=b, out[4]=c.
  std::vector<double> out(static_cast<std::size_t>(dimension_count(s)), NAN);
  std::size_t k = 0;
  for (int p : s.loads_on[static_cast<std::size_t>(J)]) {
    if (k < values.size()) out[static_cast<std::size_t>(p - 1)] = values[k];
    ++k;
  }
  if (const int sp = s.specific[static_cast<std::size_t>(J)]; sp > 0 && k < values.size())
    out[static_cast<std::size_t>(s.primaries() + sp - 1)] = values[k];
  return out;
}

std::string item_label(const StructureRun& run, int J) {
  const std::vector<std::string>& names = run.file.item_names;
  // J is 1-based. An item with no entry in item_names gets an empty name.
  const std::string name =
      static_cast<std::size_t>(J) <= names.size() ? names[static_cast<std::size_t>(J - 1)] : "";
  // The label is 5 columns of number plus 12 of name cut to 12 characters, so 17 columns, matching
  // the 17-column "item" header.
  return padded(std::to_string(J), 5) + padded(printable(name).substr(0, 12), 12);
}

void add_loadings(std::vector<std::string>& lines, const StructureRun& run) {
  const StructureDesign& s = run.file.design;
  lines.push_back("loadings by dimension (factor-analytic metric)");
  std::string head = padded("item", 17);
  for (int d = 1; d <= dimension_count(s); ++d) {
    const std::string name = printable(dimension_name(s, d)).substr(0, 8);
    // Each dimension name is cut to 8 characters and right-aligned in 9 columns: one separating
    // space plus the 8-wide cell under it.
    head.append(9 - name.size(), ' ').append(name);
  }
  lines.push_back(head);
  for (const StructureItem& it : run.fit.items) {
    std::string line = item_label(run, it.J);
    for (double v : by_dimension(s, it.J, it.loadings))
      line.append(" ").append(std::isnan(v) ? std::string(8, ' ') : cell(v));
    // Trimming on the right drops the blanks left by trailing dimensions the item does not load
    // on.
    lines.emplace_back(trimmed(line, Ends::Right));
  }
  lines.emplace_back();
}

void add_thresholds(std::vector<std::string>& lines, const StructureRun& run) {
  lines.push_back("thresholds");
  for (const StructureItem& it : run.fit.items) {
    std::string line = item_label(run, it.J);
    for (double v : it.thresholds) line.append(" ").append(cell(v));
    lines.push_back(line);
  }
  lines.emplace_back();
}

void add_correlations(std::vector<std::string>& lines, const StructureRun& run) {
  const StructureDesign& s = run.file.design;
  const int P = s.primaries();
  // With a single primary there is no correlation to show, so the block is omitted along with its
  // blank line.
  if (P < 2) return;
  lines.push_back("factor correlations");
  for (int p = 1; p <= P; ++p) {
    std::string line =
        padded(printable(s.primary_names[static_cast<std::size_t>(p - 1)]).substr(0, 16), 17);
    // Prints only the lower triangle, diagonal included. The correlations are stored row-major as
    // P×P, so with P=3 the pair p=3, q=2 is at index 7.
    for (int q = 1; q <= p; ++q) {
      const std::size_t at = static_cast<std::size_t>((p - 1) * P + (q - 1));
      line.append(" ").append(
          cell(at < run.fit.correlation.size() ? run.fit.correlation[at] : NAN));
    }
    lines.push_back(line);
  }
  lines.emplace_back();
}

void add_second_order(std::vector<std::string>& lines, const StructureRun& run) {
  const StructureDesign& s = run.file.design;
  // Only a proportional design has ratios, so the block is omitted otherwise.
  if (!s.proportional) return;
  lines.push_back("second-order loadings (first-order factor on the second-order factor)");
  for (int k = 1; k <= s.specifics(); ++k) {
    const std::size_t at = static_cast<std::size_t>(k - 1);
    // There is one ratio per specific. A missing ratio gives NaN, and second_order_loading(NaN) is
    // NaN too, so both cells show asterisks.
    const double c = at < run.fit.ratio.size() ? run.fit.ratio[at] : NAN;
    lines.push_back(padded(printable(s.specific_names[at]).substr(0, 16), 17) + " " +
                    cell(second_order_loading(c)) + "   ratio " + cell(c));
  }
  lines.emplace_back();
}

// Convergence as the fit judged it, and why not.
std::string convergence_text(const StructureRun& run) {
  const StructureFit& f = run.fit;
  if (f.converged) return "converged after " + std::to_string(f.cycles) + " cycles";
  // The hint about --tolerance appears only when the run did not already stop at a tolerance.
  return "not converged after " + std::to_string(f.cycles) + " cycles" +
         (run.stop_at_tolerance ? "" : " (stop at convergence with --tolerance)");
}

json dimension_list(const StructureFile& f, bool primaries) {
  // The dimension lists are taken from the structure file's own JSON form, so the results repeat
  // them exactly as the file writes them. The whole file's JSON is built on each call.
  const json whole = structure_file_json(f);
  return whole.at(primaries ? "primaries" : "specifics");
}

// Returns P nested rows of P numbers, read row-major, with NaN wherever `v` is too short.
json matrix(const std::vector<double>& v, int P) {
  json rows = json::array();
  for (int p = 0; p < P; ++p) {
    std::vector<double> row;
    for (int q = 0; q < P; ++q) {
      const std::size_t at = static_cast<std::size_t>(p * P + q);
      row.push_back(at < v.size() ? v[at] : NAN);
    }
    rows.push_back(numbers(row));
  }
  return rows;
}

// The standard error of each factor correlation, from the parameter the
// fit names "corr(P,Q)"; NaN where the fit has none.
std::vector<double> correlation_errors(const StructureDesign& s, const StructureFit& f) {
  const int P = s.primaries();
  std::vector<double> se(static_cast<std::size_t>(P * P), NAN);
  for (int p = 0; p < P; ++p) {
    // Only the pairs p<q are searched, and each error found is written to both (p,q) and (q,p), so
    // the diagonal stays NaN. The name is matched with the primaries in the order p then q, and if
    // several parameters match, the last one wins.
    for (int q = p + 1; q < P; ++q) {
      const std::string name = "corr(" + s.primary_names[static_cast<std::size_t>(p)] + "," +
                               s.primary_names[static_cast<std::size_t>(q)] + ")";
      for (std::size_t k = 0; k < f.parameter_names.size(); ++k) {
        if (f.parameter_names[k] != name || k >= f.standard_errors.size()) continue;
        se[static_cast<std::size_t>(p * P + q)] = se[static_cast<std::size_t>(q * P + p)] =
            f.standard_errors[k];
      }
    }
  }
  return se;
}

json parameters_json(const StructureFit& f) {
  json a = json::array();
  for (std::size_t k = 0; k < f.parameter_names.size(); ++k) {
    // Where estimates or standard_errors are shorter than the name list, the entry gets null.
    a.push_back(
        {{"name", f.parameter_names[k]},
         {"estimate", k < f.estimates.size() ? number(f.estimates[k]) : json(nullptr)},
         {"se", k < f.standard_errors.size() ? number(f.standard_errors[k]) : json(nullptr)}});
  }
  return a;
}

json structure_items_json(const StructureRun& run) {
  const StructureDesign& s = run.file.design;
  json a = json::array();
  for (const StructureItem& it : run.fit.items) {
    const std::size_t J = static_cast<std::size_t>(it.J);
    // loads_on and specific are indexed by J directly, while item_names is indexed at J-1.
    a.push_back({{"item", it.J},
                 {"name", J <= run.file.item_names.size() ? run.file.item_names[J - 1] : ""},
                 {"primaries", s.loads_on[J]},
                 {"specific", s.specific[J] > 0 ? json(s.specific[J]) : json(nullptr)},
                 {"slopes", numbers(it.slopes)},
                 {"intercepts", numbers(it.intercepts)},
                 {"loadings", numbers(by_dimension(s, it.J, it.loadings))},
                 {"thresholds", numbers(it.thresholds)}});
  }
  return a;
}

json structure_json(const StructureRun& run) {
  const StructureDesign& s = run.file.design;
  const StructureFit& f = run.fit;
  json dims = json::array();
  for (int d = 1; d <= dimension_count(s); ++d) dims.push_back(dimension_name(s, d));
  // Both stay null unless the design is proportional.
  json second = nullptr, ratios = nullptr;
  if (s.proportional) {
    std::vector<double> loading;
    for (double c : f.ratio) loading.push_back(second_order_loading(c));
    ratios = numbers(f.ratio);
    second = numbers(loading);
  }
  // The structure file's JSON is built again here to get "cross_loadings".
  return {{"model", structure_name(s.model)},
          {"file", run.structure_file},
          {"primaries", dimension_list(run.file, true)},
          {"specifics", dimension_list(run.file, false)},
          {"cross_loadings", structure_file_json(run.file).at("cross_loadings")},
          {"proportional", s.proportional},
          {"dimensions", dims},
          {"items", structure_items_json(run)},
          {"correlations", matrix(f.correlation, s.primaries())},
          {"correlation_se", matrix(correlation_errors(s, f), s.primaries())},
          {"ratios", ratios},
          {"second_order_loadings", second},
          {"grid_points_per_dimension", f.points_per_dimension},
          {"parameters", parameters_json(f)},
          {"scores", structure_scores_json(run)},
          {"standard_errors_reason",
           f.standard_errors.empty() ? json(f.no_errors_reason) : json(nullptr)}};
}

// The bi-factor results file's "problem" object, which readers of any run
// take; a structure run has no slope prior, and its subsets are those of
// the structure file.
json problem_json(const RunState& S, const StructureRun& run) {
  json p = problem_head_json(S, run.base, run.fit.cycles);
  p["prior"] = nullptr;
  p["subsets"] = json::array();
  p["excluded_items"] = json::array();
  return p;
}

json iterations_json(const StructureRun& run) {
  json a = json::array();
  for (const StructureCycle& c : run.fit.trail) {
    json cycle = {{"cycle", c.cycle},
                  {"log_likelihood", number(c.loglik)},
                  {"largest_change", number(c.change)},
                  {"ridge", nullptr}};
    // The "start" field is written only when acceleration is on, since without it every cycle
    // starts from EM.
    if (run.options.accelerate) cycle["start"] = c.extrapolated ? "extrapolated" : "em";
    a.push_back(std::move(cycle));
  }
  return a;
}

// Items as the bi-factor file lists them, so that a reader of those finds
// each item's categories and estimates.
json items_json(const RunState& S, const StructureRun& run) {
  json a = json::array();
  // Lists every item from 1 to N. An item the fit did not estimate is marked excluded and gets
  // empty arrays, so readers still find its category count.
  for (int J = 1; J <= S.N; ++J) {
    const StructureItem* found = nullptr;
    for (const StructureItem& it : run.fit.items)
      if (it.J == J) found = &it;
    a.push_back({{"item", J},
                 {"categories", S.NCAT(J)},
                 {"excluded", found == nullptr},
                 {"dimension", nullptr},
                 {"B", found ? numbers(found->intercepts) : json::array()},
                 {"A", found ? numbers(found->slopes) : json::array()},
                 {"thresholds", found ? numbers(found->thresholds) : json::array()},
                 {"loadings", found ? numbers(found->loadings) : json::array()}});
  }
  return a;
}

// The criterion reported is the user's tolerance when the run stops at it, and the fixed default
// otherwise.
double convergence_criterion_of(const StructureRun& run) {
  return run.stop_at_tolerance ? run.options.tolerance : kConvergenceCriterion;
}

json fit_json(const RunState& S, const StructureRun& run) {
  const StructureFit& f = run.fit;
  const double n = total_frequency(S);
  const Criteria c = information_criteria(f.loglik, f.free_parameters, n);
  // The largest change is that of the last cycle; with no cycles it is NaN, and the last-iteration
  // log-likelihood is null.
  const double change = f.trail.empty() ? NAN : f.trail.back().change;
  return {{"log_likelihood_last_iteration",
           f.trail.empty() ? json(nullptr) : number(f.trail.back().loglik)},
          {"log_likelihood", number(f.loglik)},
          {"free_parameters", f.free_parameters},
          {"n", number(n)},
          {"aic", number(c.aic)},
          {"bic", number(c.bic)},
          {"sabic", number(c.sabic)},
          {"largest_change", number(change)},
          {"convergence_criterion", number(convergence_criterion_of(run))},
          {"stopped_at_tolerance", run.stop_at_tolerance},
          {"converged", f.converged},
          {"convergence_reason",
           f.converged ? json(nullptr)
                       : json("the largest change of the last cycle is above the criterion")}};
}

}  // namespace

// For example, ratio 0 gives 1 and ratio 1 gives about 0.707. The sign of the ratio does not
// matter.
double second_order_loading(double ratio) { return 1.0 / std::sqrt(1.0 + ratio * ratio); }

std::vector<std::string> structure_heading(const StructureRun& run) {
  const StructureDesign& s = run.file.design;
  std::vector<std::string> lines{"structure: " + std::string(structure_name(s.model)) + ", from " +
                                 printable(run.structure_file)};
  for (int d = 1; d <= dimension_count(s); ++d) {
    std::string items;
    for (int J = 1; J <= s.items(); ++J) {
      const std::vector<int>& on = s.loads_on[static_cast<std::size_t>(J)];
      // A primary lists the items whose loads_on contains it, except in the second-order model,
      // where no item is listed under a primary. A specific lists the items whose specific number
      // equals d-P.
      const bool here = d <= s.primaries()
                            ? (s.model != StructureModel::second_order &&
                               std::find(on.begin(), on.end(), d) != on.end())
                            : s.specific[static_cast<std::size_t>(J)] == d - s.primaries();
      if (here) items.append(" ").append(std::to_string(J));
    }
    // In the second-order model the first primary is instead described as carrying every item.
    if (s.model == StructureModel::second_order && d == 1) items = " every item";
    lines.push_back(std::string(d <= s.primaries() ? "  primary " : "  specific ") +
                    printable(dimension_name(s, d)) + ":" + items);
  }
  lines.emplace_back();
  return lines;
}

std::string structure_cycle_line(const StructureCycle& c) {
  char text[160];
  std::snprintf(text, sizeof text, "cycle %5d   log-likelihood %16.6f   largest change %12.6f%s",
                c.cycle, c.loglik, c.change, c.extrapolated ? "   extrapolated" : "");
  return text;
}

std::vector<std::string> structure_report(const RunState& S, const StructureRun& run) {
  // Starts with a blank line so the report stands apart from the lines before it.
  std::vector<std::string> lines{""};
  add_loadings(lines, run);
  add_thresholds(lines, run);
  add_correlations(lines, run);
  add_second_order(lines, run);
  const StructureFit& f = run.fit;
  // The information criteria use the total frequency of the records as n, as fit_json does.
  const Criteria c = information_criteria(f.loglik, f.free_parameters, total_frequency(S));
  lines.push_back(convergence_text(run));
  lines.push_back("log-likelihood " + formatted("%.6f", f.loglik) + "   free parameters " +
                  std::to_string(f.free_parameters));
  lines.push_back("AIC " + formatted("%.4f", c.aic) + "   BIC " + formatted("%.4f", c.bic));
  // The reason line is added only when standard errors are absent and the fit gave a reason.
  if (f.standard_errors.empty() && !f.no_errors_reason.empty())
    lines.push_back("standard errors left out: " + f.no_errors_reason);
  return lines;
}

json structure_results_json(const RunState& S, const StructureRun& run) {
  return {{"schema", "pelmoran-results"},
          {"schema_version", kResultsSchemaVersion},
          {"program", {{"name", "pelmoran"}, {"version", kProgramVersion}}},
          {"problem", problem_json(S, run)},
          {"iterations", iterations_json(run)},
          {"items", items_json(S, run)},
          {"D", nullptr},
          {"fit", fit_json(S, run)},
          {"structure", structure_json(run)}};
}

}  // namespace pelmoran
