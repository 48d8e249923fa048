// pelmoran-report on a structure run: a results file written here from
// known numbers, read back into the page and the tables of the structure,
// with the correlations' intervals checked against another form of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/report/structure_page.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

using nlohmann::json;

// Four items of three categories; F1 over items 1-2, F2 over items 3-4,
// item 2 cross-loading on F2.
json structure_results() {
  json items = json::array(), rows = json::array();
  for (int J = 1; J <= 4; ++J) {
    items.push_back({{"item", J},
                     {"categories", 3},
                     {"excluded", false},
                     {"dimension", nullptr},
                     {"B", {-0.5, 0.5}},
                     {"A", {1.0}},
                     {"thresholds", {-0.25, 0.25}},
                     {"loadings", {0.5}}});
    const json loadings =
        J <= 2 ? json{0.25 * J, J == 2 ? json(0.125) : json(nullptr)} : json{nullptr, 0.25 * J};
    const std::string name = std::string("q").append(std::to_string(J));
    rows.push_back(
        {{"item", J}, {"name", name}, {"loadings", loadings}, {"thresholds", {-0.25, 0.25}}});
  }
  json iterations = json::array();
  for (int c = 1; c <= 3; ++c)
    iterations.push_back({{"cycle", c},
                          {"log_likelihood", -900.0 + c},
                          {"largest_change", 0.1 / c},
                          {"ridge", nullptr}});
  return {
      {"schema", "pelmoran-results"},
      {"schema_version", 1},
      {"program", {{"name", "pelmoran"}, {"version", "test"}}},
      {"problem",
       {{"base", "t"},
        {"titles", {"Structure fixture", ""}},
        {"items", 4},
        {"max_categories", 3},
        {"dimensions", 3},
        {"records", 200},
        {"cycles", 50},
        {"cycles_run", 3},
        {"total_frequency", 200.0},
        {"data_digest", "0123456789abcdef"},
        {"model", "graded"},
        {"bifactor", true},
        {"options", {{"ISCR", 0}, {"IFREQ", 0}}},
        {"prior", nullptr},
        {"subsets", json::array()},
        {"excluded_items", json::array()}}},
      {"iterations", iterations},
      {"items", items},
      {"D", nullptr},
      {"fit",
       {{"log_likelihood", -897.0},
        {"free_parameters", 14},
        {"aic", 1822.0},
        {"bic", 1868.2},
        {"converged", true}}},
      {"structure",
       {{"model", "correlated"},
        {"file", "t.structure.json"},
        {"primaries", {{{"name", "F1"}, {"items", {1, 2}}}, {{"name", "F2"}, {"items", {3, 4}}}}},
        {"specifics", json::array()},
        {"cross_loadings", {{{"item", 2}, {"primary", "F2"}}}},
        {"proportional", false},
        {"dimensions", {"F1", "F2"}},
        {"items", rows},
        {"correlations", {{1.0, 0.5}, {0.5, 1.0}}},
        {"correlation_se", {{nullptr, 0.1}, {0.1, nullptr}}},
        {"ratios", nullptr},
        {"second_order_loadings", nullptr}}}};
}

// tanh(z +- d) taken apart: (r +- tanh d) / (1 +- r tanh d).
std::pair<double, double> interval_by_addition(double r, double se) {
  const double t = std::tanh(1.959963984540054 * se / (1.0 - r * r));
  return {(r - t) / (1.0 - r * t), (r + t) / (1.0 + r * t)};
}

TEST(ReportStructure, CorrelationIntervalsGoThroughFishersZ) {
  for (const double r : {0.0, 0.5, -0.8, 0.95}) {
    const auto ci = report_tool::correlation_interval(r, 0.1);
    ASSERT_TRUE(ci);
    const auto want = interval_by_addition(r, 0.1);
    EXPECT_NEAR(ci->first, want.first, 1e-14) << r;
    EXPECT_NEAR(ci->second, want.second, 1e-14) << r;
    EXPECT_GT(ci->first, -1.0);
    EXPECT_LT(ci->second, 1.0);
  }
  EXPECT_FALSE(report_tool::correlation_interval(0.5, std::nullopt));
  EXPECT_FALSE(report_tool::correlation_interval(1.0, 0.1)) << "no z at the boundary";
}

TEST(ReportStructure, PageAndTablesShowTheStructure) {
  test::ScratchDir dir("report_structure");
  test::spit(dir / "t.json", structure_results().dump(1));
  const Outcome o = run_pelmoran(dir, "t", PELMORAN_REPORT_EXE);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(test::slurp(dir / "t.loadings.csv"),
            "item,name,\"F1\",\"F2\"\n1,\"q1\",0.25,\n2,\"q2\",0.5,0.125\n3,\"q3\",,0.75\n"
            "4,\"q4\",,1\n");
  const auto ci = interval_by_addition(0.5, 0.1);
  const std::string correlations = test::slurp(dir / "t.correlations.csv");
  ASSERT_EQ(correlations.rfind("factor_1,factor_2,correlation,se,lower_95,upper_95\n", 0), 0u)
      << correlations;
  // Shortest round-trip text against %.17g: compare the numbers.
  double lower = 0, upper = 0;
  ASSERT_EQ(std::sscanf(correlations.c_str() + correlations.find("\"F1\",\"F2\",0.5,0.1,") + 18,
                        "%lf,%lf", &lower, &upper),
            2);
  EXPECT_NEAR(lower, ci.first, 1e-15);
  EXPECT_NEAR(upper, ci.second, 1e-15);
  EXPECT_TRUE(dir.has("t.iterations.csv"));
  EXPECT_FALSE(dir.has("t.parameters.csv")) << "the bi-factor model's tables are not written";
  const std::string page = test::slurp(dir / "t.html");
  for (const char* part : {"Loadings by dimension", "Factor correlations", "id=\"fig-iterations\"",
                           "Cross-loading", "are left out"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  EXPECT_EQ(page.find("Second-order loadings"), std::string::npos);
}

// A scored run's summary shows on the page as the results file gives it;
// a summary missing a figure is named on one line.
TEST(ReportStructure, TheScoresSummaryShowsWhenTheRunScored) {
  test::ScratchDir dir("report_structure_scores");
  json r = structure_results();
  r["structure"]["scores"] = {{"file", "t.structure-scores.csv"},
                              {"direction", "a higher score answers higher categories"},
                              {"records", 200},
                              {"dimensions",
                               {{{"name", "F1"},
                                 {"mean", -0.01234},
                                 {"sd", 0.9},
                                 {"posterior_variance", 0.19},
                                 {"reliability", 0.81 / (0.81 + 0.19)}},
                                {{"name", "F2"},
                                 {"mean", 0.5},
                                 {"sd", 0.7},
                                 {"posterior_variance", 0.51},
                                 {"reliability", 0.49 / (0.49 + 0.51)}}}}};
  test::spit(dir / "t.json", r.dump(1));
  Outcome o = run_pelmoran(dir, "t", PELMORAN_REPORT_EXE);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string page = test::slurp(dir / "t.html");
  const std::size_t at = page.find("<h2 id=\"scores\">Person scores</h2>");
  ASSERT_NE(at, std::string::npos);
  const std::string section = page.substr(at, page.find("</p>", at) - at);
  for (const char* part :
       {"<td>F1</td><td class=\"num\">&#8722;0.0123</td><td class=\"num\">0.9000"
        "</td><td class=\"num\">0.1900</td><td class=\"num\">0.8100</td>",
        "<td>F2</td>", "0.4900</td>", "200 records are in t.structure-scores.csv",
        "a higher score answers higher categories"})
    EXPECT_NE(section.find(part), std::string::npos) << part << "\n" << section;

  r["structure"]["scores"]["dimensions"][1].erase("reliability");
  test::spit(dir / "t.json", r.dump(1));
  o = run_pelmoran(dir, "t", PELMORAN_REPORT_EXE);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("structure.scores.dimensions[1].reliability"), std::string::npos) << o.err;

  r["structure"]["scores"] = nullptr;
  test::spit(dir / "t.json", r.dump(1));
  ASSERT_EQ(run_pelmoran(dir, "t", PELMORAN_REPORT_EXE).status, 0);
  EXPECT_EQ(test::slurp(dir / "t.html").find("Person scores"), std::string::npos);
}

}  // namespace
}  // namespace pelmoran::tools
