/*
 * Builds the run's results document as one ordered JSON object and writes it to a file.
 * results_json assembles it section by section from the RunState (options, per-item estimates,
 * scores) and the RunResults (cycles, final statistics, convergence), so keys appear in the file
 * in the order they are inserted here. A figure that is not formed is written as null, usually
 * beside a "reason" field that is null whenever the figure is a number. fit_json,
 * convergence_diagnosis and the header's converged() all judge convergence through
 * not_converged_reason and convergence_criterion, so the file's verdict, reason and diagnosis
 * always agree.
 */
#include "report/results_json.h"

#include <cmath>

#include "base/errors.h"
#include "base/files.h"
#include "base/text.h"
#include "base/version.h"
#include "report/data_digest.h"
#include "report/descriptives_json.h"
#include "report/general_factor_json.h"
#include "report/json_values.h"
#include "report/keying.h"
#include "report/score_summary.h"

namespace pelmoran {

using json = nlohmann::ordered_json;

namespace {

// A title without the blanks that pad it to its field.
std::string trimmed(const std::string& s) { return std::string(pelmoran::trimmed(s, Ends::Right)); }

// layout.item is indexed by the 1-based item number directly; an item whose dimension S is 0 takes
// no part in the analysis.
bool excluded(const RunResults& r, int J) {
  return r.statistics.layout.item[static_cast<std::size_t>(J)].S == 0;
}

}  // namespace

// Options are copied as the problem file gives them; "bifactor" is true for any run that is not
// unidimensional, and "cycles" is the NIT limit, kept apart from "cycles_run".
json problem_head_json(const RunState& S, const std::string& base, long long cycles_run) {
  return {{"base", base},
          {"titles", {trimmed(S.TITLE1), trimmed(S.TITLE2)}},
          {"items", S.N},
          {"max_categories", S.T},
          {"dimensions", S.H},
          {"records", S.NOR},
          {"cycles", S.NIT},
          {"cycles_run", cycles_run},
          {"total_frequency", number(total_frequency(S))},
          {"data_digest", data_digest_text(S)},
          {"model", is_rating_scale(S) ? "rating-scale" : "graded"},
          {"bifactor", !is_unidimensional(S)},
          {"options",
           {{"UNI", S.UNI},
            {"ISCR", S.ISCR},
            {"IFREQ", S.IFREQ},
            {"IZERO", S.IZERO},
            {"IPRIOR", S.IPRIOR},
            {"RATING", S.RATING},
            {"IMISS", S.IMISS}}}};
}

namespace {

json problem_json(const RunState& S, const RunResults& r) {
  // cycles_run counts the recorded iteration summaries, one per cycle.
  json p = problem_head_json(S, r.base, static_cast<long long>(r.iterations.size()));
  // Without a prior (IPRIOR 0 or below) "prior" is null; with one, index 1 of SLOPEM/SLOPES is the
  // primary prior and index 2 the specific, null for a unidimensional run.
  if (S.IPRIOR > 0) {
    auto prior = [&](int i) {
      return json{{"mean", number(S.SLOPEM(i))}, {"sd", number(S.SLOPES(i))}};
    };
    p["prior"] = {{"primary", prior(1)},
                  {"specific", is_unidimensional(S) ? json(nullptr) : prior(2)}};
  } else {
    p["prior"] = nullptr;
  }
  json subsets = json::array();
  // Dimension 1 is labelled "primary only" and dimension Sub above 1 "subset Sub-1", so dimension
  // 3 gives "subset 2"; its items are ITEM(Sub, 1..NS(Sub)) in stored order.
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    std::vector<int> items;
    for (int JS = 1; JS <= S.NS(Sub); ++JS) items.push_back(S.ITEM(Sub, JS));
    subsets.push_back(
        {{"dimension", Sub},
         {"label", Sub == 1 ? std::string("primary only") : "subset " + std::to_string(Sub - 1)},
         {"items", items}});
  }
  p["subsets"] = subsets;
  json gone = json::array();
  // Excluded item numbers come out in ascending order.
  for (int J = 1; J <= S.N; ++J) {
    if (excluded(r, J)) gone.push_back(J);
  }
  p["excluded_items"] = gone;
  return p;
}

json iterations_json(const RunResults& r) {
  json a = json::array();
  for (const IterationSummary& it : r.iterations) {
    // A cycle whose start was refused writes largest_change as null; the log-likelihood and ridge
    // are written for every cycle.
    json c = {{"cycle", it.ITER},
              {"log_likelihood", number(it.RLOGL)},
              {"largest_change",
               it.start == IterationSummary::Start::refused ? json(nullptr) : number(it.CHANGE)},
              {"ridge", number(it.RIDGE)}};
    // Only an accelerated run says how each cycle started.
    if (r.control.accelerate) {
      // Any start other than extrapolated or refused is written as "em".
      c["start"] = it.start == IterationSummary::Start::extrapolated ? "extrapolated"
                   : it.start == IterationSummary::Start::refused    ? "refused"
                                                                     : "em";
    }
    a.push_back(std::move(c));
  }
  return a;
}

// S-X2 of item J: a number with its df and p-value, or null with the
// reason.
void add_item_fit(json& it, const RunResults& r, int J, bool out) {
  // A linear search over every fit entry: if two entries carry the same J, the last one wins.
  const ItemFit* found = nullptr;
  for (const ItemFit& f : r.statistics.item_fit.items)
    if (f.J == J) found = &f;
  // All four S-X2 fields hang on one condition, a number only for an included item whose entry
  // exists and is formed; otherwise the reason is, in this order, "excluded", the entry's own
  // reason, or "not computed" when no entry matched J.
  const bool formed = !out && found && found->formed;
  it["s_x2"] = formed ? number(found->X2) : json(nullptr);
  it["s_x2_df"] = formed ? json(found->df) : json(nullptr);
  it["s_x2_p"] = formed ? number(found->p) : json(nullptr);
  it["s_x2_reason"] = formed  ? json(nullptr)
                      : out   ? json("excluded")
                      : found ? json(found->reason)
                              : json("not computed");
}

json item_json(const RunState& S, const RunResults& r, int J) {
  const bool out = excluded(r, J);
  const int nc = S.NCAT(J);
  // A rating-scale item has one B, the shared category parameters being written as "D" by
  // results_json; a graded item has one B per category boundary, so 5 categories give 4.
  const int nb = is_rating_scale(S) ? 1 : nc - 1;
  const StandardErrors& e = r.statistics.errors;
  json it = {{"item", J},
             {"categories", nc},
             {"excluded", out},
             {"dimension",
              out ? json(nullptr) : json(r.statistics.layout.item[static_cast<std::size_t>(J)].S)},
             {"B", numbers(row_values(S.B, J, nb))},
             {"B_se", numbers(row_values(e.B, J, nb))},
             {"A", numbers(row_values(S.A, J, S.H))},
             {"A_se", numbers(row_values(e.A, J, S.H))},
             {"thresholds", numbers(row_values(S.GAMMA, J, nc - 1))},
             {"thresholds_se", numbers(row_values(e.GAMMA, J, nc - 1))},
             {"loadings", numbers(row_values(S.ALPHA, J, S.H))},
             {"loadings_se", numbers(row_values(e.ALPHA, J, S.H))}};
  // An excluded item still carries its estimates and errors, but its dimension, respondent count
  // and proportions are null.
  if (out) {
    it["respondents"] = nullptr;
    it["observed_proportions"] = nullptr;
    it["expected_proportions"] = nullptr;
  } else {
    it["respondents"] = number(S.RNOB(J));
    it["observed_proportions"] = numbers(row_values(S.POBS, J, nc));
    it["expected_proportions"] = numbers(row_values(S.PEXP, J, nc));
  }
  add_item_fit(it, r, J, out);
  return it;
}

// Null, with the reason, while records are left out: such a figure is
// not the log-likelihood of the data.
json likelihood_figure(double v, const LeftOut& out) {
  // Any record left out, whatever its weight, makes the figure null; the log-likelihood, AIC, BIC
  // and SABIC all follow this rule.
  return out.count > 0 ? json(nullptr) : number(v);
}

std::string left_out_reason(const LeftOut& out) {
  return std::to_string(out.count) +
         " records have probability 0 and are left out of the log-likelihood";
}

// share_seen_once is seen_once over patterns, e.g. 30 of 120 patterns gives 0.25; with no patterns
// it is formed from NaN.
json patterns_json(const PatternChiSquare& p) {
  return {{"chi_square", number(p.G2)},
          {"df", p.df},
          {"patterns", p.patterns},
          {"seen_once", p.seen_once},
          {"share_seen_once", number(p.patterns > 0 ? static_cast<double>(p.seen_once) /
                                                          static_cast<double>(p.patterns)
                                                    : std::nan(""))},
          {"usable", p.usable}};
}

// A count, or null with a statistic that is not formed.
json count_if(bool formed, long long v) { return formed ? json(v) : json(nullptr); }

// Why a figure is null: null beside a number; never null beside a null.
json reason_of(double v, const std::string& why) {
  // A finite value has no reason; a non-finite one takes the reason supplied, or "not a number"
  // when that is empty.
  if (std::isfinite(v)) return nullptr;
  return why.empty() ? "not a number" : why;
}

json limited_information_json(const LimitedInformation& li) {
  // Whether M2 is finite decides the df and the RMSEA interval; the other figures are passed
  // through number as they stand.
  const bool formed = std::isfinite(li.M2);
  return {{"statistic", li.dichotomous ? "M2" : "M2*"},
          {"value", number(li.M2)},
          {"df", count_if(formed, li.df)},
          {"p", number(li.p)},
          {"rmsea", number(li.RMSEA)},
          {"rmsea_90",
           formed ? json::array({number(li.RMSEA_lower), number(li.RMSEA_upper)}) : json(nullptr)},
          {"srmsr", number(li.SRMSR)},
          {"cfi", number(li.CFI)},
          {"cfi_reason", reason_of(li.CFI, li.cfi_reason)},
          {"tli", number(li.TLI)},
          {"tli_reason", reason_of(li.TLI, li.tli_reason)},
          {"independence",
           {{"value", number(li.independence_M2)},
            {"df", count_if(std::isfinite(li.independence_M2), li.independence_df)},
            {"reason", reason_of(li.independence_M2, li.independence_reason)}}},
          {"moments", li.moments},
          {"parameters_identified", count_if(li.identified > 0, li.identified)},
          {"records_used", number(li.records_used)},
          {"records_left_out", number(li.records_left_out)},
          {"records_complete", number(li.records_complete)},
          {"pair_records_fewest", number(li.pair_fewest)},
          {"pair_records_mean", number(li.pair_mean)},
          {"reason", li.reason.empty() ? json(nullptr) : json(li.reason)}};
}

// A value with its standard error and 95% interval.
json estimate_json(const IndexEstimate& e) {
  // The interval is null whenever the standard error is not finite, even when the value is.
  return {{"value", number(e.value)},
          {"se", number(e.se)},
          {"ci95",
           std::isfinite(e.se) ? json::array({number(e.lower), number(e.upper)}) : json(nullptr)}};
}

}  // namespace

json dimensionality_json(const Dimensionality& d) {
  json subsets = json::array();
  for (const SubsetIndices& s : d.subsets) {
    subsets.push_back({{"dimension", s.dimension},
                       {"items", s.items},
                       {"ecv", estimate_json(s.ecv)},
                       {"ecv_within", estimate_json(s.ecv_within)},
                       {"omega_s", estimate_json(s.omega)},
                       {"omega_hs", estimate_json(s.omega_h)},
                       {"h", estimate_json(s.H)},
                       {"determinacy", estimate_json(s.determinacy)}});
  }
  json items = json::array();
  // Item ECV entries keep the order of d.iecv.
  for (const auto& [J, e] : d.iecv) items.push_back({{"item", J}, {"iecv", estimate_json(e)}});
  return {{"bifactor", d.bifactor},
          {"standard_errors_reason", d.se_reason.empty() ? json(nullptr) : json(d.se_reason)},
          {"primary",
           {{"ecv", estimate_json(d.ecv)},
            {"omega", estimate_json(d.omega)},
            {"omega_h", estimate_json(d.omega_h)},
            {"h", estimate_json(d.H)},
            {"determinacy", estimate_json(d.determinacy)}}},
          {"puc", number(d.puc)},
          {"subsets", subsets},
          {"items", items},
          {"summed_score",
           {{"omega", estimate_json(d.omega_categorical)},
            {"omega_h", estimate_json(d.omega_h_categorical)}}}};
}

namespace {

json diagnosis_json(const std::vector<ConvergenceFinding>& findings) {
  json out = json::array();
  for (const ConvergenceFinding& f : findings) {
    out.push_back({{"reason", finding_name(f.kind)},
                   {"item", f.item},
                   {"dimension", f.dimension},
                   {"value", number(f.value)},
                   {"text", f.text},
                   {"remedy", f.remedy}});
  }
  return out;
}

}  // namespace

std::vector<ConvergenceFinding> convergence_diagnosis(const RunState& S, const ItemPlaces& places,
                                                      const RunResults& r) {
  // A converged run yields no findings; otherwise the diagnosis uses the same criterion the fit
  // object reports.
  if (converged(S, r)) return {};
  return diagnose_convergence(S, places, r.trail, convergence_criterion(r));
}

json fit_json(const RunState& S, const RunResults& r) {
  // n is the total frequency of the records, k the free parameters of the final layout.
  const Criteria c = information_criteria(r.statistics.log_likelihood, r.statistics.layout.free,
                                          total_frequency(S));
  // With no cycles run, the last change and last log-likelihood are NaN.
  const double last_change = r.iterations.empty() ? std::nan("") : r.iterations.back().CHANGE;
  const double last_logl = r.iterations.empty() ? std::nan("") : r.iterations.back().RLOGL;
  const LeftOut& out = r.statistics.left_out;
  return {
      {"chi_square", number(r.chi.CHI)},
      {"df", r.chi.DF},
      {"patterns", patterns_json(r.statistics.patterns)},
      {"limited_information", limited_information_json(r.statistics.limited_information)},
      {"records_left_out", {{"count", out.count}, {"weight", number(out.weight)}}},
      {"log_likelihood_reason", out.count > 0 ? json(left_out_reason(out)) : json(nullptr)},
      {"log_likelihood_last_iteration", likelihood_figure(last_logl, r.left_out_last_cycle)},
      {"log_likelihood", likelihood_figure(r.statistics.log_likelihood, out)},
      {"free_parameters", c.k},
      {"sample_size", number(c.n)},
      {"aic", likelihood_figure(c.aic, out)},
      {"bic", likelihood_figure(c.bic, out)},
      {"sabic", likelihood_figure(c.sabic, out)},
      {"largest_change", number(last_change)},
      {"convergence_criterion", convergence_criterion(r)},
      {"stopped_at_tolerance", r.control.stop_at_tolerance},
      {"converged", converged(S, r)},
      {"convergence_reason", converged(S, r) ? json(nullptr) : json(not_converged_reason(S, r))},
      {"convergence_diagnosis", diagnosis_json(r.diagnosis)}};
}

namespace {

json local_dependence_json(const RunResults& r) {
  json pairs = json::array();
  for (const PairDependence& d : r.statistics.local_dependence) {
    // formed wraps each statistic: an unformed pair gets null figures, but its df, record count
    // and reason are written either way, and it is never flagged.
    auto formed = [&d](double v) { return d.formed ? number(v) : json(nullptr); };
    pairs.push_back({{"items", {d.I, d.J}},
                     {"x2", formed(d.X2)},
                     {"df", d.df},
                     {"standardized", formed(d.standardized)},
                     {"agrees_more", d.formed ? json(d.agrees_more) : json(nullptr)},
                     {"records", number(d.records)},
                     {"flagged", d.formed && d.standardized > kDependenceFlag},
                     {"residual_correlation", formed(d.residual_correlation)},
                     {"model_correlation", formed(d.model_correlation)},
                     {"cramers_v", formed(d.cramers_v)},
                     {"reason", d.reason.empty() ? json(nullptr) : json(d.reason)}});
  }
  return pairs;
}

// S-X2 has no form here for records with missing answers; the limited-
// information statistics use them, S-X2 does not.
constexpr const char* kItemFitRecordsRule =
    "complete records only; a record that misses an answer to any item of a subset is left out "
    "of S-X2, while the estimates and the limited-information statistics use every answer";

json item_fit_json(const ItemFitSummary& f) {
  return {{"statistic", "S-X2"},
          {"records_used", number(f.records_used)},
          {"records_left_out", number(f.records_left_out)},
          {"collapse_rule", f.collapse_rule},
          {"records_rule", kItemFitRecordsRule},
          {"reason", f.formed ? json(nullptr) : json(f.reason)}};
}

json information_json(const RunResults& r) {
  const ObservedInformation& i = r.statistics.information;
  return {{"method",
           "observed information by the missing-information identity, exact, at the final "
           "estimates"},
          {"parameters", r.statistics.layout.free},
          {"positive_definite", i.positive_definite},
          {"reason", i.positive_definite ? json(nullptr) : json(i.reason)},
          {"includes_prior", i.includes_prior}};
}

json scores_json(const RunState& S) {
  // Score summaries are written only when ISCR is 1; any other value gives null.
  if (S.ISCR != 1) return nullptr;
  const ScoreSummary s = summarise_scores(S);
  return {{"cases", s.cases},
          {"mean", numbers(s.mean)},
          {"sd", numbers(s.sd)},
          {"variance", numbers(s.variance)},
          {"rms", numbers(s.rms)},
          {"posterior_variance", numbers(s.posterior_variance)},
          {"reliability", numbers(s.reliability)}};
}

}  // namespace

double convergence_criterion(const RunResults& r) {
  // The run's own tolerance counts only when it was told to stop at it; otherwise
  // kConvergenceCriterion applies.
  return r.control.stop_at_tolerance ? r.control.tolerance : kConvergenceCriterion;
}

std::string estimates_not_numbers(const RunState& S) {
  // Checks every slope and boundary of each item in turn and reports the first item with any
  // non-finite value, before the shared category parameters.
  for (int J = 1; J <= S.N; ++J) {
    bool numbers = true;
    for (int K = 1; K <= S.H; ++K) numbers = numbers && std::isfinite(S.A(J, K));
    const int boundaries = is_rating_scale(S) ? 1 : S.NCAT(J) - 1;
    for (int k = 1; k <= boundaries; ++k) numbers = numbers && std::isfinite(S.B(J, k));
    if (!numbers) return "the estimates of item " + std::to_string(J) + " are not numbers";
  }
  // The rating-scale test sits in the loop condition, so a graded run checks no D at all.
  for (int k = 1; is_rating_scale(S) && k <= S.T - 1; ++k) {
    if (!std::isfinite(S.D(k))) return "the category parameters are not numbers";
  }
  return "";
}

std::string nothing_answered(const RunState& S) {
  // A record of weight 0, below 0 or NaN is skipped by the negated test; the first answer within
  // 1..NCAT(J) of any weighted record ends the search.
  for (int C = 1; C <= S.NOR; ++C) {
    if (!(S.R(C) > 0.0)) continue;
    for (int J = 1; J <= S.N; ++J)
      if (S.ORTH(C, J) >= 1 && S.ORTH(C, J) <= S.NCAT(J)) return "";
  }
  return "no record answers any item: nothing was estimated";
}

std::string not_converged_reason(const RunState& S, const RunResults& r) {
  // The checks run in a fixed order and the first that fails gives the reason, so a run with no
  // cycles never reaches the data checks.
  if (r.iterations.empty()) return "no EM cycle was run";
  if (std::string why = nothing_answered(S); !why.empty()) return why;
  if (std::string why = estimates_not_numbers(S); !why.empty()) return why;
  // The larger of the final and last-cycle left-out counts is reported; left_out_reason reads only
  // the count, so the weight passed is 0.
  const int left_out = std::max(r.statistics.left_out.count, r.left_out_last_cycle.count);
  if (left_out > 0) return left_out_reason({left_out, 0.0});
  if (std::isnan(r.iterations.back().RLOGL) || std::isnan(r.statistics.log_likelihood))
    return "the log-likelihood is not a number";
  // Negating <= makes a NaN change count as not converged, which a plain > test would let pass.
  if (!(r.iterations.back().CHANGE <= convergence_criterion(r)))
    return "the largest change of the last cycle is above the criterion";
  return "";
}

// AIC = -2LL + 2k, BIC = -2LL + k ln n, SABIC = -2LL + k ln((n+2)/24); e.g. LL = -1000, k = 10, n
// = 500 give AIC 2020, BIC 2062.15 and SABIC 2030.41.
Criteria information_criteria(double log_likelihood, int k, double n) {
  const double K = k;
  return {k, n, -2.0 * log_likelihood + 2.0 * K, -2.0 * log_likelihood + K * std::log(n),
          -2.0 * log_likelihood + K * std::log((n + 2.0) / 24.0)};
}

json results_json(const RunState& S, const RunResults& r) {
  json j = {{"schema", "pelmoran-results"},
            {"schema_version", kResultsSchemaVersion},
            {"program", {{"name", "pelmoran"}, {"version", kProgramVersion}}},
            {"problem", problem_json(S, r)},
            {"iterations", iterations_json(r)}};
  json items = json::array();
  // Every item from 1 to N gets an entry, excluded ones included.
  for (int J = 1; J <= S.N; ++J) items.push_back(item_json(S, r, J));
  j["items"] = items;
  // "D" holds the T-1 shared category parameters of a rating-scale run and is null for a graded
  // one.
  if (is_rating_scale(S)) {
    j["D"] = numbers(leading_values(S.D, S.T - 1));
    j["D_se"] = numbers(leading_values(r.statistics.errors.D, S.T - 1));
  } else {
    j["D"] = nullptr;
    j["D_se"] = nullptr;
  }
  j["fit"] = fit_json(S, r);
  // item_fit is added after fit_json returns, so it is the last key of the fit object.
  j["fit"]["item_fit"] = item_fit_json(r.statistics.item_fit);
  j["local_dependence"] = local_dependence_json(r);
  j["dimensionality"] = dimensionality_json(r.statistics.dimensionality);
  j["keying"] = keying_json(check_keying(keying_items(S, r.statistics)));
  j["information"] = information_json(r);
  j["scores"] = scores_json(S);
  j["general_factor"] = general_factor_json(r.statistics.general_factor);
  j["descriptives"] = descriptives_json(r.statistics.descriptives);
  return j;
}

void write_results_file(const std::string& path, const json& j) {
  // Titles are bytes from the problem file, not always UTF-8: an invalid
  // sequence becomes U+FFFD instead of ending the run with an exception.
  replace_files({{path, j.dump(1, ' ', false, json::error_handler_t::replace) + '\n'}});
}

}  // namespace pelmoran
