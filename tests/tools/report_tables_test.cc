// The report's figures and tables from a small hand-made run: curves and
// information against independent computations, numbers that read back to
// the same double, and item names that cannot break the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "tools/report/curves.h"
#include "tools/report/page.h"
#include "tools/report/tables.h"

namespace pelmoran::report_tool {
namespace {

// P(category k or lower) = Phi(b_k + a x), x = -theta, by the standard library.
double cumulative(double b, double a, double theta) {
  return 0.5 * std::erfc(-(b - a * theta) / std::sqrt(2.0));
}

Item graded_item(int number, double a, std::vector<double> b, std::string name) {
  Item it;
  it.number = number;
  it.name = std::move(name);
  it.categories = static_cast<int>(b.size()) + 1;
  it.slopes = {{a, 0.05}, {0.3, std::nullopt}};
  for (double v : b) it.intercepts.push_back({v, 0.1});
  it.boundary_intercepts = b;
  it.loadings = {{0.1 + 0.2, 0.01}, {std::nullopt, std::nullopt}};
  it.observed = {0.2, 0.5, 0.3};
  it.expected = {0.25, 0.45, 0.3};
  return it;
}

Results small_run() {
  Results r;
  r.titles = {"A <small> & \"quoted\" run", "second"};
  r.items = 2;
  r.max_categories = 3;
  r.dimensions = 2;
  r.records = 3;
  r.scored = true;
  r.item.push_back(graded_item(1, 1.2, {-0.8, 0.7}, "<script>alert('x')</script>"));
  r.item.push_back(graded_item(2, 0.6, {-0.2, 1.1}, "Tom & \"Jerry\""));
  r.cycles = {{1, -120.5, 0.3, 0.0}, {2, -118.25, 0.00005, 0.0}};
  r.fit.converged = true;
  r.fit.largest_change = 0.00005;
  return r;
}

TEST(Curves, CategoryProbabilitiesAndInformationAgreeWithIndependentForms) {
  const Results r = small_run();
  const Item& it = r.item[0];
  for (double theta : {-2.5, -0.3, 0.0, 1.7}) {
    const auto p = category_probabilities(it, theta);
    ASSERT_EQ(p.size(), 3u);
    const double c1 = cumulative(-0.8, 1.2, theta), c2 = cumulative(0.7, 1.2, theta);
    EXPECT_NEAR(p[0], c1, 1e-6);
    EXPECT_NEAR(p[1], c2 - c1, 1e-6);
    EXPECT_NEAR(p[2], 1 - c2, 1e-6);
    // Information = sum of (dP_k/dtheta)^2 / P_k, the derivative by central differences.
    const double h = 1e-4;
    const auto up = category_probabilities(it, theta + h),
               down = category_probabilities(it, theta - h);
    double info = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double d = (up[k] - down[k]) / (2 * h);
      info += d * d / p[k];
    }
    EXPECT_NEAR(item_information(it, theta), info, 1e-5 * info);
  }
  const auto test = test_information(r);
  ASSERT_EQ(test.size(), 81u);
  EXPECT_EQ(test.front().theta, -4.0);
  EXPECT_EQ(test.back().theta, 4.0);
  const auto& mid = test[40];
  EXPECT_NEAR(mid.information, item_information(r.item[0], 0) + item_information(r.item[1], 0),
              1e-12);
  EXPECT_NEAR(mid.standard_error, 1 / std::sqrt(mid.information), 1e-12);
}

TEST(Tables, NumbersReadBackExactlyAndMissingValuesAreEmpty) {
  const Results r = small_run();
  const std::string params = parameters_table(r);
  // 0.1 + 0.2 is not 0.3: the table keeps every bit.
  EXPECT_NE(params.find(",loading,1,0.30000000000000004,0.01,0\n"), std::string::npos) << params;
  EXPECT_NE(params.find(",loading,2,,,0\n"), std::string::npos);
  EXPECT_NE(params.find("2,\"Tom & \"\"Jerry\"\"\",,slope,2,0.3,,0\n"), std::string::npos)
      << params;

  std::vector<ScoreRow> scores = {{1, "P-1", {0.25, -1.5}, {0.5, 0.75}},
                                  {10000, "", {std::nullopt, 2.0}, {0.1, 0.2}}};
  const std::string table = scores_table(r, scores);
  EXPECT_EQ(table,
            "record,id,primary,primary_sd,specific_1,specific_1_sd\n"
            "1,\"P-1\",0.25,0.5,-1.5,0.75\n"
            "10000,,,0.1,2,0.2\n");
}

TEST(Page, TextFromTheDataIsEscapedAndEveryFigureHasItsCurves) {
  const Results r = small_run();
  const std::string page = report_page("run<1>", r, {});
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("Tom &amp; &quot;Jerry&quot;"), std::string::npos);
  EXPECT_EQ(page.find("run<1>"), std::string::npos);
  EXPECT_NE(page.find("Converged"), std::string::npos);

  // Count the curves of one figure: an item's curves are its categories.
  auto curves_in = [&page](const std::string& id) {
    const auto start = page.find("<figure id=\"" + id + "\"");
    const auto end = page.find("</figure>", start);
    int n = 0;
    for (auto at = page.find("<polyline", start); at < end; at = page.find("<polyline", at + 1))
      ++n;
    return start == std::string::npos ? -1 : n;
  };
  EXPECT_EQ(curves_in("curves-item-1"), 3);
  EXPECT_EQ(curves_in("fig-information"), 2);
  EXPECT_EQ(curves_in("fig-iterations"), 2);
  EXPECT_EQ(curves_in("proportions-item-2"), 2);
}

// Reverse keying on the page and in the tables: items the preparer
// reversed are marked; without that, an item loading negatively on the
// primary dimension among mostly positive ones is flagged with the fix.
TEST(Page, ReverseKeyingIsMarkedAndSuspectedOnlyAgainstTheMajority) {
  const struct {
    const char* what;
    std::vector<double> primary;
    std::vector<bool> reversed;
    const char* flagged;  // the note's item list, or empty for no note
  } cases[] = {
      {"one negative among positives",
       {0.7, -0.6, 0.5, 0.8},
       {false, false, false, false},
       "2. q2 loads"},
      {"two negatives among positives",
       {0.7, -0.6, 0.5, -0.2, 0.6},
       {false, false, false, false, false},
       "2. q2, 4. q4 load"},
      {"a negative already reversed", {0.7, -0.6, 0.5, 0.8}, {false, true, false, false}, ""},
      {"negatives as many as positives", {0.7, -0.6, -0.5, 0.8}, {false, false, false, false}, ""},
      {"all positive", {0.7, 0.6, 0.5}, {false, false, false}, ""},
  };
  for (const auto& c : cases) {
    Results r = small_run();
    r.item.clear();
    for (std::size_t j = 0; j < c.primary.size(); ++j) {
      Item it = graded_item(static_cast<int>(j) + 1, 1.0, {-0.5, 0.5},
                            std::string("q").append(std::to_string(j + 1)));
      it.loadings[0].value = c.primary[j];
      it.reversed = c.reversed[j];
      r.item.push_back(it);
    }
    r.items = static_cast<int>(r.item.size());
    const std::string page = report_page("run", r, {});
    const auto note = page.find("<p class=\"verdict warn\" id=\"reverse-keyed\">");
    if (std::string(c.flagged).empty()) {
      EXPECT_EQ(note, std::string::npos) << c.what;
      EXPECT_EQ(page.find("possibly reverse-keyed"), std::string::npos) << c.what;
    } else {
      ASSERT_NE(note, std::string::npos) << c.what;
      EXPECT_EQ(page.substr(note).find(std::string("Possibly reverse-keyed: ") + c.flagged),
                page.substr(note).find("Possibly"))
          << c.what;
      EXPECT_NE(page.substr(note).find("--reverse q2"), std::string::npos) << c.what;
    }
    const bool any_reversed = c.reversed[1];
    EXPECT_EQ(page.find("<td class=\"l\">reversed</td>") != std::string::npos, any_reversed)
        << c.what;
    const std::string params = parameters_table(r);
    EXPECT_EQ(params.find("2,\"q2\",,slope,1,1,0.05,1\n") != std::string::npos, any_reversed)
        << c.what << "\n"
        << params;
  }
}

// What makes the figures untrustworthy is said before any figure: records
// left out put a banner above everything, an unconverged run names the
// option that stops at convergence, and a pattern statistic over unique
// patterns is said to be no test.
TEST(Page, SaysPlainlyWhenTheFiguresCannotBeTrusted) {
  struct Case {
    long left_out;
    bool converged;
    double change;
    bool usable, advice;
  };
  for (const Case c : {Case{0, true, 0.00005, true, false}, Case{3, false, 0.00005, false, false},
                       Case{0, false, 0.002, true, true}}) {
    Results r = small_run();
    r.fit.records_left_out = c.left_out;
    r.fit.weight_left_out = static_cast<double>(c.left_out);
    r.fit.converged = c.converged;
    r.fit.largest_change = c.change;
    r.fit.patterns = Fit::Patterns{812.5, 0.9, 17, 3, c.usable};
    const std::string page = report_page("run", r, {});
    const auto banner = page.find("<div class=\"alarm\" role=\"alert\">");
    EXPECT_EQ(banner != std::string::npos, c.left_out > 0);
    if (c.left_out > 0) {
      EXPECT_LT(banner, page.find("<h2"));
      EXPECT_NE(page.find("3 records (total weight 3.00) have probability 0", banner),
                std::string::npos);
    }
    EXPECT_EQ(page.find("pelmoran --tolerance 0.0001") != std::string::npos, c.advice);
    EXPECT_EQ(page.find("but records are left out") != std::string::npos, c.left_out > 0);
    EXPECT_EQ(page.find("not usable as tests of fit") != std::string::npos, !c.usable);
    EXPECT_NE(page.find("812.50 on 17 df, 3 patterns, 90% seen once"), std::string::npos);
    EXPECT_NE(page.find("specific dimensions at 0"), std::string::npos);
  }
}

// The pairs above the flag are listed largest first, with their direction;
// the CSV table holds every pair.
TEST(Page, ListsTheFlaggedPairsLargestFirst) {
  Results r = small_run();
  r.item.push_back(graded_item(3, 0.9, {-0.5, 0.9}, "third"));
  r.local_dependence = {{1, 2, 15.0, 8.9, 200.0, 4, true, false},
                        {1, 3, 60.0, 34.0, 200.0, 4, false, true},
                        {2, 3, 40.0, 12.0, 200.0, 4, true, true}};
  r.local_dependence[1].flagged = true;
  r.local_dependence[2].flagged = true;
  const std::string page = report_page("run", r, {});
  const auto second = page.find("third</td><td>60.0</td><td>4</td><td>34.0</td>");
  const auto third = page.find("third</td><td>40.0</td><td>4</td><td>12.0</td>");
  ASSERT_NE(second, std::string::npos) << page;
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(second, third);
  EXPECT_EQ(page.find("<td>15.0</td>"), std::string::npos) << "an unflagged pair is not listed";
  EXPECT_NE(page.find("2 of 3 pairs are above 10"), std::string::npos);
  EXPECT_NE(page.find("less than the model says", second), std::string::npos);
  const std::string csv = local_dependence_table(r);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  EXPECT_NE(csv.find("1,3,60,4,34,false,200,true\n"), std::string::npos) << csv;
}

}  // namespace
}  // namespace pelmoran::report_tool
