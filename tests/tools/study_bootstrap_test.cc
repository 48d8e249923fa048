// The parametric bootstrap of pelmoran-study: data drawn from a fitted
// model with the data's records, weights and missing answers, the spread
// of the refits' indices, the same file at any number of jobs, and the
// report's table beside the delta-method intervals.
#include "tools/study/bootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/common/tool.h"
#include "tools/report/bootstrap_file.h"
#include "tools/report/results_json.h"
#include "tools/tool_runs.h"

namespace pelmoran::study_tool {
namespace {

using nlohmann::json;
using tools::Outcome;
using tools::ScratchDir;
using tools::slurp;
using tools::spit;

const char* const kStudy = PELMORAN_STUDY_EXE;

double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Two items of one specific subset and a primary-only item, 4000 records
// with weights, a fifth of item 1's answers missing, item 3 excluded.
FittedProblem hand_model() {
  FittedProblem f;
  ProblemFile& p = f.problem;
  p.categories = {3, 4, 3, 3};
  p.subsets = {{1, 2}};
  const int records = 4000;
  for (int r = 0; r < records; ++r) {
    p.responses.push_back(static_cast<std::int8_t>(r % 5 == 0 ? 0 : 1));
    p.responses.push_back(1);
    p.responses.push_back(static_cast<std::int8_t>(1 + r % 3));  // excluded: kept as is
    p.responses.push_back(static_cast<std::int8_t>(r % 7 == 0 ? 0 : 2));
    p.weights.push_back(0.5 + (r % 4) * 0.25);
  }
  // Specific slopes large enough that a draw without them shows.
  f.slopes = {{0.9, 1.2}, {1.3, 1.0}, {}, {0.7, 0.0}};
  f.intercepts = {{-0.8, 0.7}, {-1.2, 0.1, 1.5}, {}, {-0.3, 0.9}};
  f.dimension = {2, 2, 0, 0};
  return f;
}

// Drawn answers keep the data's records, weights and missing answers, and
// their shares follow the model: with a standard normal latent value,
// P(Y <= k) = PHI(b_k / sqrt(1 + a1^2 + a2^2)), and two items of one
// subset share a latent correlation of (a1 a1' + a2 a2') over the two
// roots, here checked through the share of both at or below their first
// boundary by a bivariate normal integral on a fine grid.
TEST(Bootstrap, DrawsFollowTheModelAndKeepTheData) {
  const FittedProblem f = hand_model();
  const ProblemFile p = draw_replicate(f, 42, 77);
  EXPECT_EQ(p.cycles, 77);
  EXPECT_EQ(p.weights, f.problem.weights);
  const std::size_t n = 4, records = 4000;
  std::vector<std::vector<double>> at_or_below(n);
  for (std::size_t j = 0; j < n; ++j) at_or_below[j].assign(f.intercepts[j].size(), 0.0);
  std::vector<double> answered(n, 0.0);
  double both_low = 0.0, both = 0.0;
  for (std::size_t r = 0; r < records; ++r) {
    for (std::size_t j = 0; j < n; ++j) {
      const int was = f.problem.responses[r * n + j], now = p.responses[r * n + j];
      ASSERT_EQ(was == 0, now == 0) << "record " << r << " item " << j;
      if (j == 2) {
        ASSERT_EQ(now, was) << "an excluded item keeps its answers";
      }
      ASSERT_LE(now, f.problem.categories[j]);
      if (now == 0 || j == 2) continue;
      answered[j] += 1.0;
      for (std::size_t k = 0; k < f.intercepts[j].size(); ++k)
        at_or_below[j][k] += now <= static_cast<int>(k) + 1 ? 1.0 : 0.0;
    }
    const int a = p.responses[r * n], b = p.responses[r * n + 1];
    if (a != 0) {
      both += 1.0;
      both_low += a == 1 && b == 1 ? 1.0 : 0.0;
    }
  }
  for (std::size_t j : {0u, 1u, 3u}) {
    const double root = std::sqrt(1.0 + f.slopes[j][0] * f.slopes[j][0] +
                                  (f.dimension[j] ? f.slopes[j][1] * f.slopes[j][1] : 0.0));
    for (std::size_t k = 0; k < f.intercepts[j].size(); ++k)
      EXPECT_NEAR(at_or_below[j][k] / answered[j], Phi(f.intercepts[j][k] / root), 0.025)
          << "item " << j + 1 << " boundary " << k + 1;
  }
  // Both at or below their first boundary: integrate over the primary
  // and specific values (trapezoid rule on [-7, 7]).
  double want = 0.0;
  const double h = 0.05;
  for (double x1 = -7.0; x1 <= 7.0; x1 += h) {
    for (double x2 = -7.0; x2 <= 7.0; x2 += h) {
      const double w = std::exp(-(x1 * x1 + x2 * x2) / 2.0) / (2.0 * M_PI) * h * h;
      const auto& a = f.slopes[0];
      const auto& b = f.slopes[1];
      want += w * Phi(f.intercepts[0][0] + a[0] * x1 + a[1] * x2) *
              Phi(f.intercepts[1][0] + b[0] * x1 + b[1] * x2);
    }
  }
  EXPECT_NEAR(both_low / both, want, 0.025);
  // A seed gives its data, another seed other data.
  EXPECT_EQ(draw_replicate(f, 42, 77).responses, p.responses);
  EXPECT_NE(draw_replicate(f, 43, 77).responses, p.responses);
}

// Quantiles by definition 7 of Hyndman and Fan against values worked by
// hand, and the bias-corrected interval against its definition.
TEST(Bootstrap, QuantilesAndBiasCorrectionByCase) {
  struct Case {
    std::vector<double> sorted;
    double p, want;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, 0.5, 3.0}, {{1, 2, 3, 4, 5}, 0.25, 2.0}, {{1, 2, 3, 4}, 0.5, 2.5},
      {{1, 2, 3, 4}, 0.1, 1.3},    {{10, 20}, 0.975, 19.75},     {{7}, 0.025, 7.0},
      {{1, 2, 3, 4, 5}, 1.0, 5.0}, {{1, 2, 3, 4, 5}, 0.0, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(quantile(c.sorted, c.p), c.want, 1e-12) << c.p;

  std::vector<double> v;
  for (int i = 1; i <= 199; ++i) v.push_back(i / 200.0);
  // The estimate at the median: no bias, the two intervals agree.
  const Spread even = spread(v, 0.5);
  EXPECT_EQ(even.used, 199u);
  EXPECT_NEAR(*even.mean, 0.5, 1e-12);
  EXPECT_NEAR(*even.lower, quantile(v, 0.025), 1e-15);
  EXPECT_NEAR(*even.bc_lower, *even.lower, 1e-12);
  EXPECT_NEAR(*even.bc_upper, *even.upper, 1e-12);
  // The refits above the estimate (an index biased upward): 40 of 199
  // below it, and the interval moves down to PHI(2 z0 -+ 1.96).
  const double estimate = 40.5 / 200.0;
  const Spread biased = spread(v, estimate);
  const double z0 = -0.8380367743770655;  // PHI^-1(40/199), by Python's NormalDist
  EXPECT_NEAR(Phi(z0), 40.0 / 199.0, 1e-12);
  EXPECT_NEAR(*biased.bc_lower, quantile(v, Phi(2 * z0 - 1.959963984540054)), 1e-6);
  EXPECT_NEAR(*biased.bc_upper, quantile(v, Phi(2 * z0 + 1.959963984540054)), 1e-6);
  EXPECT_LT(*biased.bc_upper, *biased.upper);
  // The basic interval on the logit scale: the percentiles .02975 and
  // .97025 (h = 4.95 and 193.05) reflected about the estimate's logit. At
  // .5 it is the percentile interval turned over, 1 - .97025 to 1 - .02975;
  // for the estimate below the refits it lies below the percentile one.
  auto lg = [](double p) { return std::log(p / (1 - p)); };
  auto inv = [](double x) { return 1 / (1 + std::exp(-x)); };
  EXPECT_NEAR(*even.basic_lower, 1 - 0.97025, 1e-12);
  EXPECT_NEAR(*even.basic_upper, 1 - 0.02975, 1e-12);
  EXPECT_NEAR(*biased.basic_lower, inv(2 * lg(estimate) - lg(0.97025)), 1e-12);
  EXPECT_NEAR(*biased.basic_upper, inv(2 * lg(estimate) - lg(0.02975)), 1e-12);
  EXPECT_LT(*biased.basic_upper, *biased.upper);
  EXPECT_LT(*biased.basic_lower, *biased.lower);
  // A refit or the estimate on a bound has no finite logit: no basic interval.
  EXPECT_FALSE(spread({0.0, 0.4, 0.6}, 0.5).basic_lower);
  EXPECT_FALSE(spread({0.3, 0.4, 1.0}, 0.5).basic_lower);
  EXPECT_FALSE(spread({0.3, 0.4, 0.6}, 1.0).basic_lower);
  // Every refit on one side: no bias correction can be formed.
  EXPECT_FALSE(spread(v, 2.0).bc_lower);
  EXPECT_FALSE(spread({}, 0.5).lower);
}

double inverse_logit_of(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// A refit whose logit is `logit_value` and whose error on the logit scale
// is `logit_se`: se = logit_se v (1 - v).
RefitValue refit_at(double logit_value, double logit_se) {
  const double v = inverse_logit_of(logit_value);
  return {v, logit_se * v * (1.0 - v)};
}

// The bootstrap-t interval against limits worked by hand: each refit's t is
// its logit's distance from the estimate's over its own error, so two
// refits equally far away but with different errors count differently.
TEST(Bootstrap, StudentizedIntervalByCase) {
  struct Case {
    const char* what;
    std::vector<RefitValue> refits;
    double estimate, se;
    std::size_t used;
    double lower, upper;  // NaN: no interval
  };
  const double none = std::nan("");
  const Case cases[] = {
      // Estimate .5 with se .25: logit 0, error 1 on the logit scale. The t
      // are -2..3; t[.975] = 2 + .875 = 2.875, t[.025] = -2 + .125 = -1.875.
      {"errors all 1",
       {refit_at(3, 1), refit_at(-2, 1), refit_at(0, 1), refit_at(1, 1), refit_at(-1, 1),
        refit_at(2, 1)},
       0.5,
       0.25,
       6,
       inverse_logit_of(-2.875),
       inverse_logit_of(1.875)},
      // t = 1 / .5 = 2, -1 / 2 = -.5 and .3: t[.975] = .3 + .95 x 1.7 = 1.915,
      // t[.025] = -.5 + .05 x .8 = -.46.
      {"each refit's own error",
       {refit_at(1, 0.5), refit_at(-1, 2), refit_at(0.3, 1)},
       0.5,
       0.25,
       3,
       inverse_logit_of(-1.915),
       inverse_logit_of(0.46)},
      // Estimate .8 with se .04: logit ln 4, error .04 / .16 = .25 on that
      // scale; refits with t = 3 and -1: t[.975] = -1 + .975 x 4 = 2.9,
      // t[.025] = -1 + .025 x 4 = -.9.
      {"off centre",
       {refit_at(std::log(4.0) + 3 * 0.5, 0.5), refit_at(std::log(4.0) - 0.5, 0.5)},
       0.8,
       0.04,
       2,
       inverse_logit_of(std::log(4.0) - 2.9 * 0.25),
       inverse_logit_of(std::log(4.0) + 0.9 * 0.25)},
      // A refit on a bound, without an error, or with a zero error has no t.
      {"refits without a t left out",
       {refit_at(3, 1),
        {1.0, 0.1},
        {0.3, std::nullopt},
        {0.4, 0.0},
        {std::nullopt, 0.1},
        refit_at(-2, 1)},
       0.5,
       0.25,
       2,
       inverse_logit_of(-(-2 + 0.975 * 5)),
       inverse_logit_of(-(-2 + 0.025 * 5))},
      {"one t is too few", {refit_at(1, 1), {0.0, 0.1}}, 0.5, 0.25, 1, none, none},
      {"estimate on a bound", {refit_at(1, 1), refit_at(2, 1)}, 1.0, 0.1, 0, none, none},
      {"estimate without an error", {refit_at(1, 1), refit_at(2, 1)}, 0.5, none, 0, none, none},
  };
  for (const Case& c : cases) {
    const Studentized t = studentized(c.refits, c.estimate, c.se);
    EXPECT_EQ(t.used, c.used) << c.what;
    if (std::isnan(c.lower)) {
      EXPECT_FALSE(t.lower) << c.what;
      continue;
    }
    ASSERT_TRUE(t.lower && t.upper) << c.what;
    EXPECT_NEAR(*t.lower, c.lower, 1e-12) << c.what;
    EXPECT_NEAR(*t.upper, c.upper, 1e-12) << c.what;
  }
  // Refits far out on the logit scale still give limits inside 0 and 1,
  // where the same pivot on the index's own scale would not.
  const Studentized wide = studentized({refit_at(-30, 1), refit_at(30, 1)}, 0.9, 0.05);
  ASSERT_TRUE(wide.lower);
  EXPECT_GE(*wide.lower, 0.0);
  EXPECT_LE(*wide.upper, 1.0);
  EXPECT_LT(*wide.lower, *wide.upper);
}

// One small fit bootstrapped twice with different numbers of jobs gives
// the same file; the report shows it beside the delta-method intervals,
// and no longer once the fit is run again with other data.
class BootstrapRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("study_bootstrap");
    const Outcome sim = tools::run_pelmoran(
        *dir_,
        "-o fit --items 9 --subsets 3 --categories 4 --records 300 --primary-loadings 0.6 0.75 "
        "--specific-loadings 0.45 0.55 --missing 0.1 --weights random --seed 6 --cycles 500 "
        "--no-scores",
        PELMORAN_SIMULATE_EXE);
    ASSERT_EQ(sim.status, 0) << sim.err;
    const Outcome fit = tools::run_pelmoran(*dir_, "--quiet --tolerance 0.001 fit");
    ASSERT_EQ(fit.status, 0) << fit.err;
  }
  static void TearDownTestSuite() { delete dir_; }
  static Outcome study(const std::string& args) { return tools::run_pelmoran(*dir_, args, kStudy); }
  static ScratchDir* dir_;
};
ScratchDir* BootstrapRuns::dir_ = nullptr;

TEST_F(BootstrapRuns, SameFileAtAnyNumberOfJobs) {
  const std::string args = "bootstrap fit --replications 6 --seed 9 --tolerance 0.001 --quiet";
  Outcome one = study(args + " --jobs 1");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "");
  const std::string first = slurp(*dir_ / "fit.bootstrap.json");
  Outcome three = study(args + " --jobs 3");
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(slurp(*dir_ / "fit.bootstrap.json"), first);

  const json b = json::parse(first);
  EXPECT_EQ(b["replications"], 6);
  EXPECT_EQ(b["seed"], "9");
  const int used = b["refits"]["used"];
  EXPECT_GE(used, 5);
  const report_tool::Results r = report_tool::read_results(*dir_ / "fit.json");
  const json& omega_h = b["indices"][2];
  EXPECT_EQ(omega_h["group"], "primary");
  EXPECT_EQ(omega_h["index"], "omega_h");
  EXPECT_EQ(omega_h["estimate"].get<double>(), *r.dimensionality->omega_h.value);
  // The interval from the values the file lists, worked again here.
  std::vector<double> values;
  for (const json& v : omega_h["values"])
    if (!v.is_null()) values.push_back(v.get<double>());
  ASSERT_EQ(static_cast<int>(values.size()), used);
  std::sort(values.begin(), values.end());
  const double h = static_cast<double>(values.size() - 1) * 0.025;
  const auto lo = static_cast<std::size_t>(h);
  EXPECT_DOUBLE_EQ(omega_h["percentile95"][0].get<double>(),
                   values[lo] + (h - static_cast<double>(lo)) * (values[lo + 1] - values[lo]));
  // The studentized interval from the values and errors the file lists.
  ASSERT_EQ(omega_h["ses"].size(), omega_h["values"].size());
  std::vector<double> t;
  const double est = omega_h["estimate"].get<double>(), se = omega_h["se"].get<double>();
  const double centre = std::log(est / (1 - est)), scale = se / (est * (1 - est));
  for (std::size_t i = 0; i < omega_h["values"].size(); ++i) {
    if (omega_h["values"][i].is_null()) continue;
    const double v = omega_h["values"][i].get<double>(), e = omega_h["ses"][i].get<double>();
    t.push_back((std::log(v / (1 - v)) - centre) / (e / (v * (1 - v))));
  }
  std::sort(t.begin(), t.end());
  const double k = static_cast<double>(t.size() - 1) * 0.975;
  const auto ku = static_cast<std::size_t>(k);
  const double t_high = t[ku] + (k - static_cast<double>(ku)) * (t[ku + 1] - t[ku]);
  EXPECT_NEAR(omega_h["studentized95"][0].get<double>(),
              1 / (1 + std::exp(-(centre - t_high * scale))), 1e-14);
  for (const json& x : b["indices"]) {
    for (const char* kind : {"basic95", "studentized95"}) {
      if (x[kind].is_null()) continue;
      EXPECT_GE(x[kind][0].get<double>(), 0.0) << x["index"] << " " << kind;
      EXPECT_LE(x[kind][1].get<double>(), 1.0) << x["index"] << " " << kind;
    }
    if (x["percentile95"].is_null()) continue;
    EXPECT_GE(x["percentile95"][0].get<double>(), 0.0) << x["index"];
    EXPECT_LE(x["percentile95"][1].get<double>(), 1.0) << x["index"];
  }

  const Outcome other = study("bootstrap fit --replications 6 --seed 10 --tolerance 0.001 -q");
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_NE(slurp(*dir_ / "fit.bootstrap.json"), first);
}

TEST_F(BootstrapRuns, ReportShowsItBesideTheDeltaIntervalsWhileItIsTheFitsOwn) {
  ASSERT_EQ(study("bootstrap fit --replications 4 --seed 3 --tolerance 0.001 -q").status, 0);
  const Outcome report = tools::run_pelmoran(*dir_, "--quiet fit", PELMORAN_REPORT_EXE);
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string page = slurp(*dir_ / "fit.html");
  EXPECT_NE(page.find("id=\"bootstrap-intervals\""), std::string::npos);
  EXPECT_NE(page.find("bias-corrected"), std::string::npos);
  EXPECT_NE(page.find("<th>basic</th><th>studentized</th>"), std::string::npos);

  report_tool::Results r = report_tool::read_results(*dir_ / "fit.json");
  std::string text = slurp(*dir_ / "fit.bootstrap.json");
  report_tool::read_bootstrap("fit.bootstrap.json", text, r);
  ASSERT_TRUE(r.bootstrap);
  EXPECT_EQ(r.bootstrap->stale, "");
  ASSERT_TRUE(r.bootstrap->indices[2].t_lower && r.bootstrap->indices[2].basic_lower);
  // A file of an earlier version, without the studentized interval, is
  // still read and shown.
  json older = json::parse(text);
  for (json& x : older["indices"]) {
    x.erase("basic95");
    x.erase("studentized95");
  }
  report_tool::Results old_reader = report_tool::read_results(*dir_ / "fit.json");
  report_tool::read_bootstrap("fit.bootstrap.json", older.dump(), old_reader);
  EXPECT_EQ(old_reader.bootstrap->stale, "");
  EXPECT_FALSE(old_reader.bootstrap->indices[2].t_lower);
  EXPECT_NE(report_tool::bootstrap_section(old_reader).find("bootstrap-intervals"),
            std::string::npos);
  // The same file against a fit whose omega-H differs in its last digits.
  report_tool::Results moved = report_tool::read_results(*dir_ / "fit.json");
  *moved.dimensionality->omega_h.value += 1e-12;
  report_tool::read_bootstrap("fit.bootstrap.json", text, moved);
  EXPECT_NE(moved.bootstrap->stale, "");
  EXPECT_EQ(report_tool::bootstrap_section(moved).find("bootstrap-intervals"), std::string::npos);
}

TEST_F(BootstrapRuns, RefusesWhatCannotBeBootstrapped) {
  struct Case {
    const char* what;
    std::string setup, args, message;
  };
  spit(*dir_ / "broken.bootstrap.json", "{\"replications\": 3}");
  const Case cases[] = {
      {"no such fit", "", "bootstrap nofit --replications 3", "nofit.DEF"},
      {"a seed that is not a number", "", "bootstrap fit --seed -1", "--seed"},
      {"one replication", "", "bootstrap fit --replications 1", "--replications"},
  };
  for (const Case& c : cases) {
    const Outcome o = study(c.args);
    EXPECT_EQ(o.status, 2) << c.what;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
  }
  // A fit that has not converged is no model to draw from.
  const std::string def = slurp(*dir_ / "fit.DEF");
  std::string short_run = def;
  const std::size_t at = short_run.find(" 300 500 ");
  ASSERT_NE(at, std::string::npos);
  short_run.replace(at, 9, " 300 3 ");
  spit(*dir_ / "short.DEF", short_run);
  ASSERT_EQ(tools::run_pelmoran(*dir_, "--quiet short").status, 0);
  const Outcome unconverged = study("bootstrap short --replications 3");
  EXPECT_EQ(unconverged.status, 2);
  EXPECT_NE(unconverged.err.find("has not converged"), std::string::npos) << unconverged.err;
  // A unidimensional fit has no bi-factor indices to bootstrap.
  ScratchDir uni("study_bootstrap_uni");
  ASSERT_EQ(tools::run_pelmoran(uni,
                                "-o u --items 5 --unidimensional --records 300 --seed 2 "
                                "--cycles 500 --no-scores",
                                PELMORAN_SIMULATE_EXE)
                .status,
            0);
  ASSERT_EQ(tools::run_pelmoran(uni, "--quiet --tolerance 0.001 u").status, 0);
  const Outcome o = tools::run_pelmoran(uni, "bootstrap u --replications 3", kStudy);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no bi-factor indices"), std::string::npos) << o.err;
  // A bootstrap file that lacks its fields is refused by the report,
  // naming the field.
  report_tool::Results r = report_tool::read_results(*dir_ / "fit.json");
  EXPECT_THROW(report_tool::read_bootstrap("broken.bootstrap.json",
                                           slurp(*dir_ / "broken.bootstrap.json"), r),
               pelmoran::tools::ToolError);
}

}  // namespace
}  // namespace pelmoran::study_tool
