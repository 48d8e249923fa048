// BASE.json of whole runs: every field the schema page requires, the same
// loadings and iteration lines as BASE.OUT, and no file at all from a run
// that stops.
#include "input/problem_writer.h"
#include "report/results_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/estep_fixture.h"
#include "estimation/final_statistics.h"
#include "file_traps.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Example problems are read from examples/<base>/<base>.DEF under this directory, so the build has
// to define PELMORAN_SOURCE_DIR as the root of the source tree.
const fs::path kSource = PELMORAN_SOURCE_DIR;

// The fields docs/results-json.md lists, by object.
const std::vector<std::string> kTop = {
    "schema", "schema_version", "program", "problem",          "iterations",     "items",
    "D",      "D_se",           "fit",     "local_dependence", "dimensionality", "information",
    "scores"};
const std::vector<std::string> kProblem = {
    "base",     "titles",  "items",      "max_categories",  "dimensions",
    "records",  "cycles",  "cycles_run", "total_frequency", "model",
    "bifactor", "options", "prior",      "subsets",         "excluded_items"};
// Keys of fit.limited_information; a figure that cannot be formed stays listed here and is
// expected to be present with a null value, not missing.
const std::vector<std::string> kLimitedInformation = {"statistic",
                                                      "value",
                                                      "df",
                                                      "p",
                                                      "rmsea",
                                                      "rmsea_90",
                                                      "srmsr",
                                                      "cfi",
                                                      "tli",
                                                      "independence",
                                                      "moments",
                                                      "parameters_identified",
                                                      "records_used",
                                                      "records_left_out",
                                                      "records_complete",
                                                      "pair_records_fewest",
                                                      "pair_records_mean",
                                                      "cfi_reason",
                                                      "tli_reason",
                                                      "reason"};
const std::vector<std::string> kIteration = {"cycle", "log_likelihood", "largest_change", "ridge"};
const std::vector<std::string> kItem = {"item",
                                        "categories",
                                        "excluded",
                                        "dimension",
                                        "B",
                                        "B_se",
                                        "A",
                                        "A_se",
                                        "thresholds",
                                        "thresholds_se",
                                        "loadings",
                                        "loadings_se",
                                        "respondents",
                                        "observed_proportions",
                                        "expected_proportions",
                                        "s_x2",
                                        "s_x2_df",
                                        "s_x2_p",
                                        "s_x2_reason"};
const std::vector<std::string> kFit = {"chi_square",
                                       "df",
                                       "patterns",
                                       "limited_information",
                                       "records_left_out",
                                       "log_likelihood_reason",
                                       "log_likelihood_last_iteration",
                                       "log_likelihood",
                                       "free_parameters",
                                       "sample_size",
                                       "aic",
                                       "bic",
                                       "sabic",
                                       "largest_change",
                                       "convergence_criterion",
                                       "stopped_at_tolerance",
                                       "converged",
                                       "convergence_reason",
                                       "convergence_diagnosis",
                                       "item_fit"};
const std::vector<std::string> kItemFit = {"statistic",     "records_used", "records_left_out",
                                           "collapse_rule", "records_rule", "reason"};
const std::vector<std::string> kInformation = {"method", "parameters", "positive_definite",
                                               "reason", "includes_prior"};
const std::vector<std::string> kScores = {
    "cases", "mean", "sd", "variance", "rms", "posterior_variance", "reliability"};

// Checks only that each key is present, so a key holding null passes; that is how the schema
// withholds a figure together with its reason. The ASSERT returns from this helper only, so the
// calling test goes on after a non-object.
void expect_fields(const json& j, const std::vector<std::string>& fields,
                   const std::string& where) {
  ASSERT_TRUE(j.is_object()) << where;
  // EXPECT rather than ASSERT, so a single run reports every missing key at once.
  for (const std::string& f : fields) EXPECT_TRUE(j.contains(f)) << where << " lacks " << f;
}

// Splits text into lines and drops a trailing carriage return, so an output file with CRLF endings
// compares equal to strings built here. Empty lines in the middle are kept, which table_after
// needs to find where a table ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

// The rows of the table that follows `heading` in BASE.OUT, up to the next
// empty line after them.
std::vector<std::string> table_after(const std::vector<std::string>& out,
                                     const std::string& heading) {
  std::vector<std::string> rows;
  std::size_t i = 0;
  while (i < out.size() && out[i] != heading) ++i;
  // Skips the heading and the line right after it. Example: heading at index 10 gives rows from
  // index 12 up to the first empty line. If the heading is missing, i starts past the end and the
  // result is empty, which the caller asserts against.
  for (i += 2; i < out.size() && !out[i].empty(); ++i) rows.push_back(out[i]);
  return rows;
}

// Formats one number with a printf pattern into a 64-byte buffer, which snprintf truncates rather
// than overruns. Example: f("%7.3f", 0.7123) gives "  0.712".
std::string f(const char* pattern, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

// Parameterized by example base name; each instance runs the program on that example in its own
// scratch directory.
class ResultsFile : public ::testing::TestWithParam<std::string> {};

TEST_P(ResultsFile, HoldsTheSchemaAndAgreesWithTheOutputFile) {
  const std::string base = GetParam();
  ScratchDir dir("json_" + base);
  // Only the .DEF file is copied into the empty scratch directory, so each output checked below
  // comes from this run.
  fs::copy_file(kSource / "examples" / base / (base + ".DEF"), dir / (base + ".DEF"));
  const Outcome o = run_pelmoran(dir, base);
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_FALSE(dir.has(base + ".json.tmp"));
  // json::parse throws on malformed text, which gtest reports as a failure of this test.
  const json j = json::parse(slurp(dir / (base + ".json")));

  expect_fields(j, kTop, "top");
  EXPECT_EQ(j["schema"], "pelmoran-results");
  EXPECT_EQ(j["schema_version"], 1);
  expect_fields(j["problem"], kProblem, "problem");
  expect_fields(j["fit"], kFit, "fit");
  const json& li = j["fit"]["limited_information"];
  expect_fields(li, kLimitedInformation, "fit.limited_information");
  expect_fields(j["information"], kInformation, "information");
  for (const json& it : j["iterations"]) expect_fields(it, kIteration, "iteration");
  for (const json& it : j["items"]) expect_fields(it, kItem, "item");
  expect_fields(j["fit"]["item_fit"], kItemFit, "fit.item_fit");
  // scores may be null, and its fields are checked only when it is an object.
  if (!j["scores"].is_null()) expect_fields(j["scores"], kScores, "scores");
  EXPECT_EQ(j["problem"]["base"], base);
  EXPECT_TRUE(j["information"]["positive_definite"]);
  // The information matrix has to cover exactly the free parameters counted in fit.
  EXPECT_EQ(j["information"]["parameters"], j["fit"]["free_parameters"]);

  const std::vector<std::string> out = lines_of(slurp(dir / (base + ".OUT")));
  // Iteration lines, rebuilt from the file's values.
  std::vector<std::string> want_lines;
  for (const std::string& l : out) {
    // rfind with position 0 is a prefix test: only lines that start with "iteration " are kept, in
    // file order.
    if (l.rfind("iteration ", 0) == 0) want_lines.push_back(l);
  }
  // One JSON entry for each printed iteration line, so the entries can be paired by index.
  ASSERT_EQ(j["iterations"].size(), want_lines.size());
  for (std::size_t i = 0; i < want_lines.size(); ++i) {
    const json& it = j["iterations"][i];
    char line[128];
    // Rebuilds the printed line with the same format from the JSON values. Example: cycle 3 with
    // log L -1234.5678 prints "iteration    3  log L =       -1234.568". A match shows that the
    // full-precision values round to what BASE.OUT shows.
    std::snprintf(line, sizeof line,
                  "iteration %4d  log L = %15.3f  max correction = %8.5f ridge = %5.3f",
                  it["cycle"].get<int>(), it["log_likelihood"].get<double>(),
                  it["largest_change"].get<double>(), it["ridge"].get<double>());
    EXPECT_EQ(line, want_lines[i]);
  }
  // Compared as JSON values, so the fit fields have to equal the last iteration entry exactly, not
  // just after rounding.
  EXPECT_EQ(j["fit"]["log_likelihood_last_iteration"], j["iterations"].back()["log_likelihood"]);
  EXPECT_EQ(j["fit"]["largest_change"], j["iterations"].back()["largest_change"]);

  // Loadings at three decimals, row by row as the table prints them.
  const std::vector<std::string> rows = table_after(out, "final item factor loadings");
  ASSERT_FALSE(rows.empty());
  std::size_t r = 0;
  for (const json& it : j["items"]) {
    // An item whose first loading is exactly 0.0 is expected to have no row in the printed table,
    // so it is skipped without moving to the next row.
    if (it["loadings"][0].get<double>() == 0.0) continue;
    // Item number in 4 columns without decimals, then 7 columns with 3 decimals for each loading.
    // Example: item 3 with loadings 0.712 and 0.0 gives "   3  0.712  0.000".
    std::string want = f("%4.0f", it["item"].get<double>());
    for (const json& a : it["loadings"]) want += f("%7.3f", a.get<double>());
    // Keeps rows[r] in range when the JSON has more loaded items than the table has rows.
    ASSERT_LT(r, rows.size());
    EXPECT_EQ(want, rows[r++]);
  }
  // Every table row has to be matched, so the table may not hold rows the JSON lacks.
  EXPECT_EQ(r, rows.size());

  // The chi-square line from the file's full-precision values.
  char chi[128];
  // The whole line has to appear exactly somewhere in BASE.OUT; the df is formatted as an int, so
  // it has to be stored as an integer.
  std::snprintf(chi, sizeof chi, "chi square = %10.4f  df = %4d log L =%15.3f",
                j["fit"]["chi_square"].get<double>(), j["fit"]["df"].get<int>(),
                j["fit"]["log_likelihood_last_iteration"].get<double>());
  EXPECT_NE(std::find(out.begin(), out.end(), std::string(chi)), out.end()) << chi;

  // The final estimates fit at least as well as the parameters before the
  // last M-step, and the criteria follow from the final log-likelihood.
  const json& fit = j["fit"];
  EXPECT_GE(fit["log_likelihood"].get<double>(),
            fit["log_likelihood_last_iteration"].get<double>());
  // Example: ll = -1000 and k = 21 give aic = 2000 + 42 = 2042.
  const double k = fit["free_parameters"].get<double>(), ll = fit["log_likelihood"].get<double>();
  EXPECT_DOUBLE_EQ(fit["aic"].get<double>(), -2.0 * ll + 2.0 * k);
  EXPECT_DOUBLE_EQ(fit["bic"].get<double>(),
                   -2.0 * ll + k * std::log(fit["sample_size"].get<double>()));

  // Every example has enough complete records: the statistic is given, its
  // df follows from the moments and the parameters they identify, and the
  // records add up to the data's.
  ASSERT_TRUE(li["reason"].is_null()) << li["reason"];
  // Example: 40 moments with 12 identified parameters give df 28.
  EXPECT_EQ(li["df"].get<int>(), li["moments"].get<int>() - li["parameters_identified"].get<int>());
  EXPECT_LE(li["parameters_identified"].get<int>(), fit["free_parameters"].get<int>());
  // Record weights are doubles, so the sum is compared with a tolerance.
  EXPECT_DOUBLE_EQ(li["records_used"].get<double>() + li["records_left_out"].get<double>(),
                   j["problem"]["total_frequency"].get<double>());
  const double p = li["p"].get<double>(), rmsea = li["rmsea"].get<double>();
  // One EXPECT_TRUE on the whole range check, so a NaN p, for which both comparisons are false,
  // fails too.
  EXPECT_TRUE(p >= 0.0 && p <= 1.0);
  // rmsea_90 is a two-element [lower, upper] interval that has to contain the point estimate.
  EXPECT_LE(li["rmsea_90"][0].get<double>(), rmsea);
  EXPECT_GE(li["rmsea_90"][1].get<double>(), rmsea);
}

INSTANTIATE_TEST_SUITE_P(Examples, ResultsFile, ::testing::Values("bifactor", "rating", "unidim"));

// A stale BASE.json from an earlier run, then a run that stops: nothing
// named BASE.json is left.
TEST(ResultsFile, ARunThatStopsLeavesNone) {
  // Starts from the unidim example, which the parameterized test shows runs to the end with status
  // 0.
  const std::string def = slurp(kSource / "examples" / "unidim" / "unidim.DEF");
  std::vector<std::string> lines = lines_of(def);
  // One way to stop a run: a label for messages, the full .DEF text, and the exit status the run
  // has to return.
  struct Stop {
    const char* what;
    std::string text;
    int status;
  };
  // Line 3 holds the control values; the example has H = 2.
  std::istringstream control(lines[2]);
  std::vector<std::string> v;
  for (std::string w; control >> w;) v.push_back(w);
  // The word at the position control_position gives for UNI becomes 3. at() throws if that
  // position lies past the words on the line, so a control line shorter than expected fails
  // loudly.
  v.at(control_position(&ProblemControl::UNI, 2)) = "3";
  // Rebuilt with the first two lines as they were, the control words joined by single spaces, and
  // every later line unchanged.
  std::string bad_uni = lines[0] + "\n" + lines[1] + "\n";
  for (const std::string& w : v) bad_uni += w + " ";
  bad_uni += "\n";
  for (std::size_t i = 3; i < lines.size(); ++i) bad_uni += lines[i] + "\n";
  // The data end early: half of the records.
  std::string cut;
  // Integer division: a 21-line file keeps its first 10 lines.
  for (std::size_t i = 0; i < lines.size() / 2; ++i) cut += lines[i] + "\n";
  // The exit statuses 1 and 2 tell a validation stop apart from an early end of file.
  const Stop stops[] = {{"validation stop", bad_uni, 1}, {"file ends early", cut, 2}};
  for (const Stop& s : stops) {
    ScratchDir dir("json_stop");
    spit(dir / "unidim.DEF", s.text);
    // A stale file from an earlier run is planted first, so the check shows that a stopping run
    // removes BASE.json, not just that it never creates one.
    spit(dir / "unidim.json", "{\"from\": \"an earlier run\"}\n");
    const Outcome o = run_pelmoran(dir, "unidim");
    EXPECT_EQ(o.status, s.status) << s.what << ": " << o.out << o.err;
    EXPECT_FALSE(dir.has("unidim.json")) << s.what;
    EXPECT_FALSE(dir.has("unidim.json.tmp")) << s.what;
  }
}

// The results file is written under a name of its own, never through a
// link that someone left under a name it might have used.
TEST(ResultsFile, IsNeverWrittenThroughAPlantedLink) {
  ScratchDir dir("json_planted");
  spit(dir / "victim", "keep\n");
  // plant_links is expected to leave links to the victim under names the writer might use, among
  // them T.json.tmp, as the last check here shows.
  plant_links(dir, "T.json", dir / "victim");
  // Called directly, with no program run; ordered_json keeps the keys in insertion order.
  write_results_file((dir / "T.json").string(), nlohmann::ordered_json{{"schema_version", 1}});
  // The victim's contents are unchanged, so nothing was written through a link.
  EXPECT_EQ(slurp(dir / "victim"), "keep\n");
  EXPECT_EQ(json::parse(slurp(dir / "T.json"))["schema_version"], 1);
  // The link at T.json.tmp is still there, so the writer neither opened it nor renamed it onto
  // T.json.
  EXPECT_TRUE(fs::is_symlink(dir / "T.json.tmp"));
}

// Records of probability 0 make every likelihood figure that of other
// data: none is given as a number, the reason is, and the run has not
// converged however small its last change.
TEST(ResultsFit, RecordsLeftOutWithholdTheLikelihoodFigures) {
  RunState S;
  // Three records; with the weight of 2.0 set below, the total frequency is 6.
  S.NOR = 3;
  // One two-category item that every record answers: something was estimated.
  S.N = 1;
  S.H = 1;
  // Containers here are indexed from 1: resize(1) and then NCAT(1).
  S.NCAT.resize(1);
  S.NCAT(1) = 2;
  S.A.resize(1, 1);
  S.B.resize(1, 2);
  S.A(1, 1) = 0.8;
  S.B(1, 1) = 0.1;
  // Called after NOR is set; R and ORTH are filled right after it.
  S.allocate_records();
  for (int C = 1; C <= 3; ++C) {
    S.R(C) = 2.0;
    // Every record answers the single item with the value 1.
    S.ORTH(C, 1) = 1;
  }
  RunResults r;
  // Each entry holds cycle, log-likelihood, largest change and ridge. The last change of 0.00001
  // is small enough that only the records left out decide convergence.
  r.iterations = {{1, -50.0, 0.5, 0.0}, {2, -40.0, 0.00001, 0.0}};
  r.statistics.log_likelihood = -39.0;
  // With ll = -39 and 4 free parameters, aic = 78 + 8 = 86, as the else branch checks.
  r.statistics.layout.free = 4;
  // Records left out in the last cycle and in the final statistics (count and weight), and whether
  // the fit must report convergence.
  struct Case {
    LeftOut last_cycle, final;
    bool valid;
  };
  // Cases: nothing left out converges; 2 final records of weight 2.5 withhold every final figure;
  // 1 record in the last cycle withholds only that cycle's figure. Each case with records left out
  // reports no convergence.
  for (const Case& c : {Case{{0, 0.0}, {0, 0.0}, true}, Case{{0, 0.0}, {2, 2.5}, false},
                        Case{{1, 2.0}, {0, 0.0}, false}}) {
    r.left_out_last_cycle = c.last_cycle;
    r.statistics.left_out = c.final;
    const json fit = fit_json(S, r);
    SCOPED_TRACE(fit.dump());
    EXPECT_EQ(fit["converged"].get<bool>(), c.valid);
    EXPECT_EQ(fit["records_left_out"]["count"].get<int>(), c.final.count);
    EXPECT_EQ(fit["records_left_out"]["weight"].get<double>(), c.final.weight);
    if (c.final.count > 0) {
      for (const char* field : {"log_likelihood", "aic", "bic", "sabic"})
        EXPECT_TRUE(fit[field].is_null()) << field;
      // The count in the reason comes from the final LeftOut, which is 2 here.
      EXPECT_EQ(fit["log_likelihood_reason"],
                "2 records have probability 0 and are left out of the log-likelihood");
    } else {
      EXPECT_EQ(fit["log_likelihood"].get<double>(), -39.0);
      EXPECT_DOUBLE_EQ(fit["aic"].get<double>(), 78.0 + 8.0);
      EXPECT_TRUE(fit["log_likelihood_reason"].is_null());
    }
    // The last-iteration log-likelihood is null exactly when the last cycle left records out,
    // whatever the final statistics did.
    EXPECT_EQ(fit["log_likelihood_last_iteration"].is_null(), c.last_cycle.count > 0);
  }
}

// A change of 0 between estimates that are not numbers passes every
// criterion: such a run once said it had converged. It has not, and the
// results say why.
TEST(ResultsFit, EstimatesOrLikelihoodsThatAreNotNumbersAreNoConvergence) {
  const double nan = std::nan("");
  // Each case changes a correct run in one place and names the convergence reason it expects, or
  // none.
  struct Case {
    const char* what;
    int RATING;
    std::function<void(RunState&, RunResults&)> change;
    const char* reason;  // nullptr: converged
  };
  // -INFINITY counts as not a number just as NaN does. Both log-likelihood cases give the same
  // reason. Only the last case keeps every figure finite and fails on the size of the change
  // alone.
  const Case cases[] = {
      {"every figure a number", 0, [](RunState&, RunResults&) {}, nullptr},
      {"a slope", 0, [&](RunState& S, RunResults&) { S.A(4, 1) = nan; },
       "the estimates of item 4 are not numbers"},
      {"an intercept", 0, [&](RunState& S, RunResults&) { S.B(2, 1) = -INFINITY; },
       "the estimates of item 2 are not numbers"},
      {"a category parameter", 1, [&](RunState& S, RunResults&) { S.D(1) = nan; },
       "the category parameters are not numbers"},
      {"the last cycle's log-likelihood", 0,
       [&](RunState&, RunResults& r) { r.iterations.back().RLOGL = nan; },
       "the log-likelihood is not a number"},
      {"the final log-likelihood", 0,
       [&](RunState&, RunResults& r) { r.statistics.log_likelihood = nan; },
       "the log-likelihood is not a number"},
      {"a change above the criterion", 0,
       [&](RunState&, RunResults& r) { r.iterations.back().CHANGE = 0.5; },
       "the largest change of the last cycle is above the criterion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemShape shape;
    // Only the category-parameter case sets RATING to 1, where D holds the parameters it breaks.
    shape.RATING = c.RATING;
    RunState S = make_problem(shape);
    RunResults r;
    // The last change is exactly 0.0, so without the mutation this run meets the criterion.
    r.iterations = {{1, -50.0, 0.5, 0.0}, {2, -40.0, 0.0, 0.0}};
    r.statistics.log_likelihood = -39.0;
    // The mutation comes after the baseline values are set, so it overrides them.
    c.change(S, r);
    const json fit = fit_json(S, r);
    EXPECT_EQ(fit["converged"].get<bool>(), c.reason == nullptr);
    if (c.reason == nullptr) {
      EXPECT_TRUE(fit["convergence_reason"].is_null());
    } else {
      EXPECT_EQ(fit["convergence_reason"], c.reason);
    }
  }
}

// A statistic that cannot be formed is null with its reason, never a
// number; the records it would rest on are still said.
TEST(ResultsFit, LimitedInformationNotFormedIsNullWithItsReason) {
  RunState S;
  S.NOR = 1;
  S.allocate_records();
  S.R(1) = 1.0;
  RunResults r;
  r.iterations = {{1, -50.0, 0.5, 0.0}};
  LimitedInformation& li = r.statistics.limited_information;
  const double nan = std::nan("");
  // Each figure is NaN. is_null checks the stored value, so a NaN kept as a float would fail here
  // even though dump prints it as null.
  li.M2 = li.p = li.RMSEA = li.RMSEA_lower = li.RMSEA_upper = li.CFI = li.TLI = nan;
  li.independence_M2 = li.SRMSR = nan;
  li.moments = 40;
  // The record counts stay numbers even though the statistic is not formed.
  li.records_used = 60.0;
  li.records_left_out = 12.5;
  li.reason = "60 records answer every item; 100 are needed";
  const json fit = fit_json(S, r)["limited_information"];
  SCOPED_TRACE(fit.dump());
  for (const char* field :
       {"value", "df", "p", "rmsea", "rmsea_90", "srmsr", "cfi", "tli", "parameters_identified"})
    EXPECT_TRUE(fit[field].is_null()) << field;
  EXPECT_TRUE(fit["independence"]["value"].is_null());
  EXPECT_EQ(fit["reason"], li.reason);
  EXPECT_EQ(fit["records_used"].get<double>(), 60.0);
  EXPECT_EQ(fit["records_left_out"].get<double>(), 12.5);
  // The statistic keeps its label when its value is withheld.
  EXPECT_EQ(fit["statistic"], "M2*");
}

// Every null among the baseline and its indices carries its reason, and a
// number carries none; a null with no reason recorded still says it is not
// a number.
TEST(ResultsFit, MissingBaselineFiguresSayWhy) {
  RunState S;
  S.NOR = 1;
  S.allocate_records();
  S.R(1) = 1.0;
  RunResults r;
  r.iterations = {{1, -50.0, 0.5, 0.0}};
  LimitedInformation& li = r.statistics.limited_information;
  const double nan = std::nan("");
  // The main statistic is formed in every case, so only the baseline and its indices vary.
  li.M2 = 80.0;
  li.df = 70;
  li.p = 0.2;
  li.RMSEA = li.RMSEA_lower = li.RMSEA_upper = li.SRMSR = 0.01;
  struct Case {
    const char* name;
    double independence, cfi, tli;
    const char* independence_reason;
    const char* cfi_reason;
    const char* tli_reason;
  };
  // An empty string stands for no recorded reason. The last case has every figure missing and no
  // recorded reason, and the output still has to give a non-empty reason for each.
  const Case cases[] = {
      {"formed", 900.0, 0.99, 0.98, "", "", ""},
      {"no baseline", nan, nan, nan, "no record answers item 2 in category 3",
       "no independence model: no record answers item 2 in category 3",
       "no independence model: no record answers item 2 in category 3"},
      {"no TLI scale", 60.0, 1.0, nan, "", "", "statistic at most its df"},
      {"no reason recorded", nan, nan, nan, "", "", ""},
  };
  for (const Case& c : cases) {
    li.independence_M2 = c.independence;
    li.independence_df = 78;
    li.CFI = c.cfi;
    li.TLI = c.tli;
    li.independence_reason = c.independence_reason;
    li.cfi_reason = c.cfi_reason;
    li.tli_reason = c.tli_reason;
    const json fit = fit_json(S, r)["limited_information"];
    // Each figure paired with the reason field that goes with it.
    const std::pair<const json&, const json&> figures[] = {
        {fit["cfi"], fit["cfi_reason"]},
        {fit["tli"], fit["tli_reason"]},
        {fit["independence"]["value"], fit["independence"]["reason"]}};
    for (const auto& [value, reason] : figures) {
      // Exactly one of the two is null: a value or a reason, never both and never neither.
      EXPECT_NE(value.is_null(), reason.is_null()) << c.name << ": " << fit.dump();
      // A reason, when given, is never empty, so an empty recorded reason is not passed through as
      // is.
      EXPECT_TRUE(reason.is_null() || !reason.get<std::string>().empty()) << c.name;
    }
  }
}

// S-X2 of every item: a number with its df and p-value, or null with a
// reason; an excluded item's says so. The summary counts every record.
TEST(ResultsItemFit, EveryItemHasItsStatisticOrAReason) {
  ProblemShape p;
  // Five items; item 3 is in neither subset, so it loads on the primary dimension only.
  p.N = 5;
  p.subsets = {{1, 4}, {2, 5}};
  p.NOR = 400;
  p.missing = 0.05;
  RunState S = make_problem(p);
  // Set before final_statistics, so the statistics are computed with item 3 excluded.
  S.NS(1) = 0;  // item 3, primary only, becomes excluded
  RunResults r;
  r.statistics = final_statistics(S, ItemPlaces(S));
  const json j = results_json(S, r);
  const json& summary = j["fit"]["item_fit"];
  expect_fields(summary, kItemFit, "fit.item_fit");
  EXPECT_EQ(summary["statistic"], "S-X2");
  EXPECT_TRUE(summary["reason"].is_null());
  EXPECT_FALSE(summary["collapse_rule"].get<std::string>().empty());
  // Every record is counted once, either as used or as left out.
  EXPECT_DOUBLE_EQ(
      summary["records_used"].get<double>() + summary["records_left_out"].get<double>(),
      total_frequency(S));
  int numbers = 0;
  for (const json& it : j["items"]) {
    SCOPED_TRACE(it.dump());
    const bool given = it["s_x2"].is_number();
    numbers += given;
    // The df is an integer, and the df and p are present exactly when the statistic is a number.
    EXPECT_EQ(it["s_x2_df"].is_number_integer(), given);
    EXPECT_EQ(it["s_x2_p"].is_number(), given);
    EXPECT_EQ(it["s_x2_reason"].is_string(), !given);
    if (given) {
      EXPECT_GT(it["s_x2_df"].get<int>(), 0);
    }
    if (it["item"] == 3) {
      EXPECT_EQ(it["s_x2_reason"], "excluded");
    }
  }
  // At least one item has to get a number, so the test cannot pass with every statistic null.
  EXPECT_GT(numbers, 0);
}

// A pair that no record answers has no figure but its reason (not x2 0 on
// df 4, standardized -1.414); answered pairs carry their statistic and sizes.
TEST(ResultsLocalDependence, APairNoRecordAnswersIsNullWithItsReason) {
  ProblemShape p;
  p.N = 5;
  p.subsets = {{1, 4}, {2, 5}};
  p.NOR = 60;
  RunState S = make_problem(p);
  // Wherever a record answers item 1, its answer to item 2 is set to 0, so no record answers both
  // items.
  for (int C = 1; C <= S.NOR; ++C)
    if (S.ORTH(C, 1) != 0) S.ORTH(C, 2) = 0;
  RunResults r;
  r.statistics = final_statistics(S, ItemPlaces(S));
  const json j = results_json(S, r);
  // Five items give 5·4/2 = 10 pairs.
  ASSERT_EQ(j["local_dependence"].size(), 10u);
  for (const json& d : j["local_dependence"]) {
    SCOPED_TRACE(d.dump());
    // Only the pair of items 1 and 2 is expected to lack its figures.
    const bool none = d["items"] == json::array({1, 2});
    for (const char* field :
         {"x2", "standardized", "agrees_more", "model_correlation", "cramers_v"})
      EXPECT_EQ(d[field].is_null(), none) << field;
    if (!none) continue;
    EXPECT_TRUE(d["residual_correlation"].is_null());
    // A pair with no data is never flagged, and its record count is 0.
    EXPECT_FALSE(d["flagged"].get<bool>());
    EXPECT_EQ(d["reason"], "no record answers both items");
    EXPECT_EQ(d["records"].get<double>(), 0.0);
  }
}

TEST(InformationCriteria, FromTheLogLikelihoodAndTheCount) {
  // Log-likelihood -1000, 21 parameters, sample size 500.
  const Criteria c = information_criteria(-1000.0, 21, 500.0);
  // -2(-1000) + 2·21 = 2042.
  EXPECT_DOUBLE_EQ(c.aic, 2042.0);
  EXPECT_DOUBLE_EQ(c.bic, 2000.0 + 21.0 * std::log(500.0));
  // The sample-size adjusted BIC uses (n + 2)/24 in place of n: 502/24 ≈ 20.92.
  EXPECT_DOUBLE_EQ(c.sabic, 2000.0 + 21.0 * std::log(502.0 / 24.0));
}

}  // namespace
}  // namespace pelmoran::test
