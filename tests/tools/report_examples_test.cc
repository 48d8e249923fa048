// The page of each shipped example, through the program and the report,
// read against the run's own files: every threshold with its standard
// error in the threshold table, the rating-scale model's shared category
// parameters with theirs, no "subset 1" on a one-dimensional page, and
// score means whose sign the page reconciles with BASE.OUT's summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace pelmoran::test {
namespace {

namespace fs = std::filesystem;

// A number as the page writes it: fixed decimals, a true minus sign.
std::string on_page(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  const std::string s = text;
  if (s.find_first_not_of("-0.") == std::string::npos) return s.substr(s[0] == '-' ? 1 : 0);
  if (s[0] != '-') return s;
  std::string minus = "&#8722;";
  return minus.append(s, 1, std::string::npos);
}

// A standard error as the page writes it, in brackets.
std::string bracketed(double se) { return std::string("(").append(on_page(se, 3)).append(")"); }

// The element of `page` that starts with `open`, up to `close`.
std::string part(const std::string& page, const std::string& open, const std::string& close) {
  const std::size_t from = page.find(open);
  if (from == std::string::npos) return "";
  return page.substr(from, page.find(close, from) - from);
}

// The row of a table whose first cell is `first`.
std::string row(const std::string& table, const std::string& first) {
  return part(table, "<tr><td>" + first + "</td>", "</tr>");
}

struct ExampleRun {
  nlohmann::json results;
  std::string page, out, scores;
};

class Examples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("report_examples");
    for (const std::string example : {"unidim", "bifactor", "rating"}) {
      fs::copy_file(fs::path(PELMORAN_SOURCE_DIR) / "examples" / example / (example + ".DEF"),
                    *dir_ / (example + ".DEF"));
      const Outcome fit = run_pelmoran(*dir_, example);
      const Outcome report = run_pelmoran(*dir_, example, PELMORAN_REPORT_EXE);
      if (fit.status != 0 || report.status != 0) continue;
      runs_[example] = {nlohmann::json::parse(slurp(*dir_ / (example + ".json"))),
                        slurp(*dir_ / (example + ".html")), slurp(*dir_ / (example + ".OUT")),
                        slurp(*dir_ / (example + ".SCR"))};
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static const ExampleRun& run(const std::string& example) {
    static const ExampleRun none;
    const auto at = runs_.find(example);
    EXPECT_NE(at, runs_.end()) << example << " did not run";
    return at == runs_.end() ? none : at->second;
  }
  static ScratchDir* dir_;
  static std::map<std::string, ExampleRun> runs_;
};
ScratchDir* Examples::dir_ = nullptr;
std::map<std::string, ExampleRun> Examples::runs_;

TEST_F(Examples, EveryThresholdStandsWithItsStandardError) {
  for (const char* example : {"unidim", "bifactor", "rating"}) {
    SCOPED_TRACE(example);
    const ExampleRun& r = run(example);
    const std::string table = part(r.page, "<table id=\"thresholds-table\"", "</table>");
    ASSERT_FALSE(table.empty());
    for (const auto& item : r.results["items"]) {
      const std::string cells = row(table, std::to_string(item["item"].get<int>()));
      ASSERT_FALSE(cells.empty()) << item["item"];
      std::size_t at = 0;
      for (std::size_t k = 0; k < item["thresholds"].size(); ++k) {
        const std::string value = on_page(item["thresholds"][k].get<double>(), 3);
        const std::string se = bracketed(item["thresholds_se"][k].get<double>());
        at = cells.find(value, at);
        ASSERT_NE(at, std::string::npos) << value << " in " << cells;
        EXPECT_EQ(cells.find(se, at), cells.find("(", at)) << se << " after " << value;
      }
    }
  }
}

TEST_F(Examples, TheRatingScalePageShowsTheSharedCategoryParameters) {
  const ExampleRun& r = run("rating");
  const std::string table = part(r.page, "<table id=\"category-parameters-table\"", "</table>");
  ASSERT_FALSE(table.empty());
  const auto& D = r.results["D"];
  ASSERT_EQ(D.size(), 2u);  // three categories
  for (std::size_t k = 0; k < D.size(); ++k) {
    const std::string cells = row(table, std::to_string(k + 1) + "&#8211;" + std::to_string(k + 2));
    EXPECT_NE(cells.find(on_page(D[k].get<double>(), 3)), std::string::npos) << cells;
    EXPECT_NE(cells.find(bracketed(r.results["D_se"][k].get<double>())), std::string::npos)
        << cells;
  }
  for (const char* example : {"unidim", "bifactor"})
    EXPECT_EQ(run(example).page.find("category-parameters-table"), std::string::npos) << example;
}

// The unidimensional model declares its items as one subset; the page
// says nothing of it. The bi-factor page names each item's subset.
TEST_F(Examples, AOneDimensionalPageCallsNoItemsSubset1) {
  const std::string& page = run("unidim").page;
  for (const char* said : {"subset 1", "Subset 1", "<th class=\"l\">subset</th>"})
    EXPECT_EQ(page.find(said), std::string::npos) << said;
  EXPECT_NE(run("bifactor").page.find("<th class=\"l\">subset</th>"), std::string::npos);
}

// BASE.OUT summarises the posterior means before the score file reverses
// their sign: its mean is minus that of the score file's scores, and the
// page gives both, saying why.
TEST_F(Examples, ScoreMeansOfThePageAndOfTheOutputFileAgreeButForTheSign) {
  const ExampleRun& r = run("bifactor");
  // Two lines per record: the scores, then their standard deviations.
  std::istringstream scr(r.scores);
  double sum = 0;
  long records = 0;
  std::string line, sds;
  while (std::getline(scr, line) && std::getline(scr, sds)) {
    std::istringstream fields(line);
    std::string number;
    double primary = 0;
    fields >> number >> primary;
    sum += primary;
    ++records;
  }
  ASSERT_EQ(records, 1000);
  const double scored_mean = sum / static_cast<double>(records);
  const std::size_t at = r.out.find(" MEAN:");
  ASSERT_NE(at, std::string::npos);
  const double summary_mean = std::stod(r.out.substr(at + 6));
  EXPECT_NEAR(summary_mean, -scored_mean, 0.0006) << "the sign is all that differs";
  ASSERT_GT(std::abs(summary_mean), 0.01) << "too near 0 to tell the signs apart";

  const std::string caption = part(r.page, "<figure id=\"scores-1\"", "</figure>");
  EXPECT_NE(caption.find("mean " + on_page(scored_mean, 3) + " (" + on_page(summary_mean, 4) +
                         " in bifactor.OUT, before the reversal)"),
            std::string::npos)
      << caption;
  EXPECT_NE(r.page.find("gives the means before that reversal, so its means have the opposite "
                        "sign"),
            std::string::npos);
}

}  // namespace
}  // namespace pelmoran::test

namespace pelmoran::test {
namespace {

// An accelerated run's page marks the cycles that started from an
// extrapolated point, as many as its results file names; a plain run's
// page says nothing of it.
TEST(ReportAccelerated, TheConvergencePlotMarksTheExtrapolatedCycles) {
  const ScratchDir dir("report_accelerated");
  fs::copy_file(fs::path(PELMORAN_SOURCE_DIR) / "examples/bifactor/bifactor.DEF",
                dir / "bifactor.DEF");
  for (const bool accelerate : {false, true}) {
    SCOPED_TRACE(accelerate ? "accelerated" : "plain");
    ASSERT_EQ(run_pelmoran(dir, accelerate ? "--accelerate bifactor" : "bifactor").status, 0);
    ASSERT_EQ(run_pelmoran(dir, "bifactor", PELMORAN_REPORT_EXE).status, 0);
    const nlohmann::json results = nlohmann::json::parse(slurp(dir / "bifactor.json"));
    std::size_t extrapolated = 0, refused = 0;
    for (const auto& c : results["iterations"]) {
      extrapolated += c.value("start", "") == "extrapolated";
      refused += c.value("start", "") == "refused";
    }
    const std::string figure =
        part(slurp(dir / "bifactor.html"), "id=\"fig-iterations\"", "</figure>");
    ASSERT_FALSE(figure.empty());
    std::size_t circles = 0;
    for (std::size_t at = figure.find("class=\"c5 mk\""); at != std::string::npos;
         at = figure.find("class=\"c5 mk\"", at + 1))
      ++circles;
    if (!accelerate) {
      EXPECT_EQ(extrapolated, 0u);
      EXPECT_EQ(figure.find("accelerated"), std::string::npos);
      continue;
    }
    ASSERT_GT(extrapolated, 0u);
    EXPECT_EQ(circles, extrapolated + 1) << "one circle a cycle, and one in the legend";
    std::string said = std::to_string(extrapolated);
    said.append(" of ").append(std::to_string(results["iterations"].size())).append(" cycles");
    if (refused > 0) {
      said.append("; ")
          .append(std::to_string(refused))
          .append(" extrapolated points were refused because the log-likelihood fell");
    }
    said.append(")");
    EXPECT_NE(figure.find(said), std::string::npos);
  }
}

}  // namespace
}  // namespace pelmoran::test
