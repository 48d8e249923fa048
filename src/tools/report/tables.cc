#include "tools/report/tables.h"

#include <algorithm>
#include <cmath>

#include "tools/report/curves.h"
#include "tools/report/descriptives.h"
#include "tools/report/dimensionality_readings.h"
#include "tools/report/fit_readings.h"
#include "tools/report/structure_page.h"
#include "tools/common/tool.h"

namespace pelmoran::report_tool {

std::string number_text(std::optional<double> v) {
  return v && std::isfinite(*v) ? tools::shortest(*v) : std::string();
}

std::string text_cell(const std::string& s) { return s.empty() ? s : tools::csv_text(s); }

namespace {

using tools::csv_record;

std::string item_cells(const Item& it) {
  return std::to_string(it.number) + "," + text_cell(it.name) + "," +
         (it.subset > 0 ? std::to_string(it.subset) : std::string());
}

// Last in its rows, so that readers of the tables without it go on working.
std::string reversed_cell(const Item& it) { return it.reversed ? "1" : "0"; }

void add_rows(std::string& out, const Item& it, const char* kind, const std::vector<Estimate>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += csv_record({item_cells(it), kind, std::to_string(i + 1), number_text(v[i].value),
                       number_text(v[i].se), reversed_cell(it)});
  }
}

std::string dimension_name(std::size_t d) {
  return d == 0 ? std::string("primary") : "specific_" + std::to_string(d);
}

std::string optional_count(std::optional<long> v) { return v ? std::to_string(*v) : std::string(); }

}  // namespace

// One row per parameter: the thresholds and loadings of the report's
// metric, then the intercepts and slopes the model is estimated in; a
// loading's index is its dimension (1 = primary, s + 1 = subset s). A
// reversed item's parameters are those of its reverse-keyed categories.
std::string parameters_table(const Results& r) {
  std::string out = "item,name,subset,parameter,index,estimate,se,reversed\n";
  for (const Item& it : r.item) {
    add_rows(out, it, "threshold", it.thresholds);
    add_rows(out, it, "loading", it.loadings);
    add_rows(out, it, "intercept", it.intercepts);
    add_rows(out, it, "slope", it.slopes);
  }
  for (std::size_t k = 0; k < r.category_parameters.size(); ++k) {
    out += csv_record({",,", "category", std::to_string(k + 1),
                       number_text(r.category_parameters[k].value),
                       number_text(r.category_parameters[k].se), ""});
  }
  return out;
}

namespace {

// Rows of the fit table: a figure, its interval where it has one, and its
// conventional reading, or why it is missing.
class FitRows {
 public:
  explicit FitRows(std::string& out) : out_(out) {}
  void add(const std::string& name, const std::string& value, const std::string& reading = "",
           std::optional<double> lower = std::nullopt, std::optional<double> upper = std::nullopt) {
    out_ += csv_record({name, value, number_text(lower), number_text(upper), text_cell(reading)});
  }
  // A figure that may be missing, with its reading when it is not.
  void add(const std::string& name, std::optional<double> v, std::string (*reading)(double),
           const std::string& why_missing) {
    add(name, number_text(v), v ? (reading ? reading(*v) : std::string()) : why_missing);
  }

 private:
  std::string& out_;
};

void limited_information_rows(FitRows& rows, const LimitedInformation& x, int categories) {
  const std::string m2 = x.statistic == "M2*" ? "m2_star" : "m2";
  const std::string why = x.reason;
  rows.add(m2, x.value, nullptr, why);
  rows.add(m2 + "_df", optional_count(x.df), x.df ? "" : why);
  rows.add(m2 + "_p", x.p, p_reading, why);
  rows.add("rmsea", number_text(x.rmsea), x.rmsea ? rmsea_reading(*x.rmsea, categories) : why,
           x.rmsea_lower, x.rmsea_upper);
  rows.add("srmsr", x.srmsr, srmsr_reading, why);
  const auto own = [&why](const std::string& reason) { return reason.empty() ? why : reason; };
  rows.add("cfi", x.cfi, incremental_reading, own(x.cfi_reason));
  rows.add("tli", x.tli, incremental_reading, own(x.tli_reason));
  rows.add("independence_" + m2, x.independence_value, nullptr, own(x.independence_reason));
  rows.add("independence_" + m2 + "_df", optional_count(x.independence_df));
  rows.add(m2 + "_moments", optional_count(x.moments));
  rows.add(m2 + "_records_used", number_text(x.records_used));
  rows.add(m2 + "_records_left_out", number_text(x.records_left_out));
  // Only where answers are missing: complete data keep their rows.
  if (x.records_complete && x.records_used && *x.records_complete < *x.records_used) {
    rows.add(m2 + "_records_complete", number_text(x.records_complete),
             "each moment over the records that answer its items");
    rows.add(m2 + "_pair_records_fewest", number_text(x.pair_records_fewest));
  }
}

void item_fit_rows(FitRows& rows, const Results& r) {
  const ItemFitSummary x = r.fit.item_fit.value_or(ItemFitSummary{});
  const auto [tested, flagged] = count_item_fit(r);
  rows.add("s_x2_records_used", number_text(x.records_used));
  rows.add("s_x2_records_left_out", number_text(x.records_left_out));
  rows.add("s_x2_collapse_rule", "", x.collapse_rule);
  if (!x.records_rule.empty()) rows.add("s_x2_records_rule", "", x.records_rule);
  rows.add("s_x2_items_flagged", tested > 0 ? std::to_string(flagged) : "",
           tested > 0 ? "p < .01, of " + std::to_string(tested) + " items tested" : x.reason);
}

}  // namespace

// The figures of the run as one column of values; the newer figures come
// last, so that readers that go by row keep working.
std::string fit_table(const Results& r) {
  const Fit& f = r.fit;
  std::string out = "statistic,value,lower,upper,reading\n";
  FitRows rows(out);
  auto row = [&rows](const char* name, const std::string& value) { rows.add(name, value); };
  row("log_likelihood_last_cycle", number_text(f.log_likelihood_last_cycle));
  row("log_likelihood_final", number_text(f.log_likelihood_final));
  row("parameters", optional_count(f.parameters));
  row("aic", number_text(f.aic));
  row("bic", number_text(f.bic));
  row("sample_adjusted_bic", number_text(f.sample_adjusted_bic));
  row("chi_square", number_text(f.chi_square));
  row("df", optional_count(f.df));
  if (f.patterns) {
    row("pattern_chi_square", number_text(f.patterns->chi_square));
    row("pattern_df", optional_count(f.patterns->df));
    row("distinct_patterns", optional_count(f.patterns->patterns));
    row("share_of_patterns_seen_once", number_text(f.patterns->share_seen_once));
  }
  row("records_left_out", std::to_string(f.records_left_out));
  row("largest_change_last_cycle", number_text(f.largest_change));
  rows.add("converged", f.converged ? (*f.converged ? "true" : "false") : "", f.convergence_note);
  if (f.limited_information)
    limited_information_rows(rows, *f.limited_information, rmsea_categories(r));
  if (has_item_fit(r)) item_fit_rows(rows, r);
  return out;
}

// One row per item with its S-X2; an item without one says why.
std::string item_fit_table(const Results& r) {
  std::string out = "item,name,s_x2,df,p,flagged,reason\n";
  const std::string summary_reason = r.fit.item_fit ? r.fit.item_fit->reason : std::string();
  for (const Item& it : r.item) {
    const ItemFit f = it.fit.value_or(ItemFit{});
    std::string reason = f.reason;
    if (reason.empty() && !f.s_x2) reason = it.excluded ? "excluded" : summary_reason;
    out += csv_record({std::to_string(it.number), text_cell(it.name), number_text(f.s_x2),
                       optional_count(f.df), number_text(f.p),
                       f.p ? (item_flagged(f) ? "true" : "false") : "", text_cell(reason)});
  }
  return out;
}

std::string iterations_table(const Results& r) {
  std::string out = "cycle,log_likelihood,largest_change,ridge\n";
  for (const Cycle& c : r.cycles) {
    out += csv_record({std::to_string(c.number), number_text(c.log_likelihood),
                       number_text(c.largest_change), number_text(c.ridge)});
  }
  return out;
}

std::string proportions_table(const Results& r) {
  std::string out = "item,name,subset,category,value,respondents,observed,expected,reversed\n";
  for (const Item& it : r.item) {
    const std::size_t k_max = std::max(it.observed.size(), it.expected.size());
    for (std::size_t k = 0; k < k_max; ++k) {
      const std::string value =
          k < it.category_values.size() ? text_cell(it.category_values[k]) : "";
      out += csv_record({item_cells(it), std::to_string(k + 1), value, number_text(it.respondents),
                         number_text(k < it.observed.size() ? it.observed[k] : std::nullopt),
                         number_text(k < it.expected.size() ? it.expected[k] : std::nullopt),
                         reversed_cell(it)});
    }
  }
  return out;
}

namespace {

// A column named by the data: inert, and quoted only where CSV needs it,
// so that a plain name heads its column as the program's own names do.
std::string header_cell(const std::string& name) {
  const std::string cell = tools::inert_cell(name);
  return cell.find_first_of(",\"\r\n") == std::string::npos ? cell : tools::csv_quoted(cell);
}

// The score columns' names: "primary", then each specific subset's name
// from the items file (so a subset given as --subset A=... heads column A
// and A_sd), or specific_s where a subset has no name or its name would
// make two columns alike.
std::vector<std::string> score_columns(const Results& r, std::size_t dims) {
  std::vector<std::string> named = {"record", "id"}, plain = named;
  for (std::size_t d = 0; d < dims; ++d) {
    const std::size_t at = d - 1;
    const bool has_name = d > 0 && at < r.subset_names.size() && !r.subset_names[at].empty();
    for (std::vector<std::string>* head : {&named, &plain}) {
      const std::string name = head == &named && has_name ? r.subset_names[at] : dimension_name(d);
      head->push_back(name);
      head->push_back(name + "_sd");
    }
  }
  std::vector<std::string> sorted = named;
  std::sort(sorted.begin(), sorted.end());
  const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  if (!distinct) return plain;
  for (std::size_t c = 2; c < named.size(); ++c)
    if (named[c] != plain[c]) named[c] = header_cell(named[c]);
  return named;
}

}  // namespace

// Scores at the precision of the score file, which holds three decimals.
std::string scores_table(const Results& r, const std::vector<ScoreRow>& scores) {
  const std::size_t dims = r.unidimensional ? 1 : static_cast<std::size_t>(r.dimensions);
  std::string out = csv_record(score_columns(r, dims));
  for (const ScoreRow& s : scores) {
    std::vector<std::string> cells = {std::to_string(s.record), text_cell(s.id)};
    for (std::size_t d = 0; d < dims; ++d) {
      cells.push_back(number_text(d < s.score.size() ? s.score[d] : std::nullopt));
      cells.push_back(number_text(d < s.sd.size() ? s.sd[d] : std::nullopt));
    }
    out += csv_record(cells);
  }
  return out;
}

std::string curves_table(const Results& r) {
  std::string out = "item,name,category,theta,probability\n";
  const std::vector<double> grid = theta_grid();
  for (const Item& it : r.item) {
    for (double theta : grid) {
      const std::vector<double> p = category_probabilities(it, theta);
      for (std::size_t k = 0; k < p.size(); ++k) {
        out += csv_record({std::to_string(it.number), text_cell(it.name), std::to_string(k + 1),
                           number_text(theta), number_text(p[k])});
      }
    }
  }
  return out;
}

std::string information_table(const Results& r) {
  std::string out = "theta,information,se\n";
  for (const InformationPoint& p : test_information(r)) {
    out += csv_record(
        {number_text(p.theta), number_text(p.information), number_text(p.standard_error)});
  }
  return out;
}

namespace {

// Rows of the dimensionality table; a missing standard error carries the
// file's reason in the reading.
class IndexRows {
 public:
  IndexRows(std::string& out, const Dimensionality& d) : out_(out), d_(d) {}
  void add(const std::string& dimension, const IndexRow& row, const std::string& item = "") {
    const IndexValue& x = row.value;
    std::string reading = x.value ? row_reading(row) : "not available";
    if (x.value && !x.se && row.estimated && !d_.standard_errors_reason.empty())
      reading += "; no standard error: " + d_.standard_errors_reason;
    out_ += csv_record({dimension, row.key, number_text(x.value), number_text(x.se),
                        number_text(x.lower), number_text(x.upper), text_cell(reading), item});
  }
  void add(const std::string& dimension, const std::vector<IndexRow>& rows) {
    for (const IndexRow& row : rows) add(dimension, row);
  }

 private:
  std::string& out_;
  const Dimensionality& d_;
};

}  // namespace

std::string dimensionality_table(const Results& r) {
  std::string out = "dimension,index,value,se,lower,upper,reading,item\n";
  if (!r.dimensionality) return out;
  const Dimensionality& d = *r.dimensionality;
  IndexRows rows(out, d);
  rows.add(dimension_name(0), primary_rows(d));
  rows.add(dimension_name(0), summed_score_rows(d));
  for (const SubsetIndices& s : d.subsets)
    rows.add(dimension_name(static_cast<std::size_t>(s.dimension - 1)), subset_rows(s));
  for (const auto& [J, x] : d.iecv) {
    const Item& it = r.item.at(static_cast<std::size_t>(J - 1));
    rows.add(dimension_name(static_cast<std::size_t>(it.subset)), item_row(x), std::to_string(J));
  }
  return out;
}

std::string summed_scores_table(const Results& r) {
  std::string out = "score,probability,eap,sd\n";
  if (!r.general_factor) return out;
  for (const GeneralFactor::Row& row : r.general_factor->summed_scores) {
    out += csv_record({std::to_string(row.score), number_text(row.probability),
                       number_text(row.eap), number_text(row.sd)});
  }
  return out;
}

std::string general_factor_information_table(const Results& r) {
  std::string out = "theta,information,se\n";
  if (!r.general_factor) return out;
  for (const GeneralFactor::Point& p : r.general_factor->curve) {
    out += csv_record(
        {number_text(p.theta), number_text(p.information), number_text(p.standard_error)});
  }
  return out;
}

std::string local_dependence_table(const Results& r) {
  std::string out =
      "item_i,item_j,x2,df,standardized,agrees_more,records,flagged,residual_correlation,"
      "cramers_v,reason\n";
  for (const PairDependence& d : r.local_dependence) {
    out += csv_record({std::to_string(d.I), std::to_string(d.J), number_text(d.x2),
                       std::to_string(d.df), number_text(d.standardized),
                       d.agrees_more ? "true" : "false", number_text(d.records),
                       d.flagged ? "true" : "false", number_text(d.residual_correlation),
                       number_text(d.cramers_v), d.reason});
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> tables(const std::string& base, const Results& r,
                                                        const std::vector<ScoreRow>& scores) {
  if (r.structure) {
    // The other tables are the bi-factor model's.
    std::vector<std::pair<std::string, std::string>> out = {
        {base + ".loadings.csv", structure_loadings_table(r)},
        {base + ".correlations.csv", structure_correlations_table(r)},
        {base + ".iterations.csv", iterations_table(r)}};
    return out;
  }
  std::vector<std::pair<std::string, std::string>> out = {
      {"parameters", parameters_table(r)}, {"fit", fit_table(r)},
      {"iterations", iterations_table(r)}, {"proportions", proportions_table(r)},
      {"curves", curves_table(r)},         {"information", information_table(r)}};
  if (!r.local_dependence.empty()) out.emplace_back("local_dependence", local_dependence_table(r));
  if (has_item_fit(r)) out.emplace_back("item_fit", item_fit_table(r));
  if (r.dimensionality) out.emplace_back("dimensionality", dimensionality_table(r));
  if (r.general_factor && !r.general_factor->summed_scores.empty())
    out.emplace_back("summed_scores", summed_scores_table(r));
  if (r.general_factor && !r.general_factor->curve.empty())
    out.emplace_back("general_factor_information", general_factor_information_table(r));
  if (!scores.empty()) out.emplace_back("scores", scores_table(r, scores));
  if (r.descriptives) {
    out.emplace_back("descriptives", descriptives_table(r));
    out.emplace_back("polychoric", polychoric_table(r));
  }
  for (auto& [name, text] : out) name = base + "." + name + ".csv";
  return out;
}

}  // namespace pelmoran::report_tool
