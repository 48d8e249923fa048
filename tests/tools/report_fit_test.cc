// The fit statistics through pelmoran-report, from results files made in
// the test: one with every figure, one with figures missing for a reason,
// and older ones without them. The tables carry each figure with its
// interval and reading, or the reason; the page says the same and never
// puts a number where the file has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "results_fixture.h"
#include "tool_runs.h"
#include "tools/report/inputs.h"

namespace pelmoran::tools {
namespace {

using report_tool::CsvTable;
using report_tool::read_csv;
using test::FitFields;

// The five items set the expected counts below: the "of 5 items tested" reading, the row count of
// the item fit table, and the chance figures 5 × .01 and 1 − .99^5 on the page.
constexpr int kItems = 5;

// Rows of a table keyed by their first cell.
std::map<std::string, std::vector<std::string>> by_first_cell(const CsvTable& t) {
  // When two rows share a first cell, the later one overwrites the earlier. `at(0)` throws on a
  // row with no cells rather than keying it by an empty name.
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& row : t.rows) rows[row.at(0)] = row;
  return rows;
}

// The outcome of one run of the report tool, together with the page it wrote. The page is read
// whatever the exit status.
struct Report {
  Outcome outcome;
  std::string page;
};

// Writes `doc` as `base.json`, indented by one space, then runs the report tool on that base.
// Every case in a test shares one scratch directory, so each case needs its own base to keep its
// `.json`, `.html` and `.csv` files apart.
Report report(const ScratchDir& dir, const std::string& base, const nlohmann::json& doc) {
  spit(dir / (base + ".json"), doc.dump(1));
  Report r{run_pelmoran(dir, base + " --quiet", PELMORAN_REPORT_EXE), ""};
  r.page = slurp(dir / (base + ".html"));
  return r;
}

// Fixed decimals with printf rounding, and no other page formatting. For example, `decimals(0.05,
// 2)` gives "0.05" and `decimals(4.90099, 1)` gives "4.9".
std::string decimals(double v, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", n, v);
  return buf;
}

// Each case pairs a results file variant with the rows it must produce. An empty expected phrase
// checks nothing, because `find("")` matches at 0, so only the value and interval cells constrain
// those rows.
TEST(ReportFit, FitTableHoldsEveryFigureWithItsIntervalAndReadingOrItsReason) {
  ScratchDir dir("report_fit_table");
  const struct {
    const char* base;
    FitFields fit;
    // statistic -> value, lower, upper, and a phrase the reading holds
    std::map<std::string, std::vector<std::string>> want;
  } cases[] = {
      {"full",
       FitFields::Full,
       {{"m2_star", {"123.456", "", "", ""}},
        {"m2_star_df", {"60", "", "", ""}},
        {"m2_star_p", {"0.0042", "", "", "exact fit rejected at .05"}},
        {"rmsea", {"0.0324", "0.0241", "0.0415", "adequate fit (at most .089"}},
        {"srmsr", {"0.061", "", "", "acceptable fit"}},
        {"cfi", {"0.981", "", "", "good fit"}},
        {"tli", {"0.9412", "", "", "short of good fit"}},
        {"independence_m2_star", {"4567.8", "", "", ""}},
        {"independence_m2_star_df", {"105", "", "", ""}},
        {"m2_star_moments", {"165", "", "", ""}},
        {"m2_star_records_used", {"480", "", "", ""}},
        {"m2_star_records_left_out", {"20", "", "", ""}},
        {"s_x2_collapse_rule", {"", "", "", "neighbouring scores pooled"}},
        {"s_x2_items_flagged", {"2", "", "", "of 5 items tested"}}}},
      {"missing",
       FitFields::Missing,
       {{"m2", {"", "", "", "fewer than 100 complete records"}},
        {"m2_p", {"", "", "", "fewer than 100 complete records"}},
        {"rmsea", {"", "", "", "fewer than 100 complete records"}},
        {"srmsr", {"0.047", "", "", "good fit"}},
        {"cfi", {"", "", "", "fewer than 100 complete records"}},
        {"m2_records_left_out", {"440", "", "", ""}},
        {"s_x2_items_flagged", {"0", "", "", "of 4 items tested"}}}},
      {"old", FitFields::None, {}},
  };
  // The three cases run in turn, each from its own base name in the same directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const Report run = report(dir, c.base, test::results_file(kItems, c.fit));
    ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
    // The fit table is written next to the page as `<base>.fit.csv`.
    const CsvTable t = read_csv(dir / (std::string(c.base) + ".fit.csv"));
    EXPECT_EQ(t.header,
              (std::vector<std::string>{"statistic", "value", "lower", "upper", "reading"}));
    // A missing figure must be an empty cell, not a shorter row, so every row keeps all five
    // columns.
    for (const auto& row : t.rows) EXPECT_EQ(row.size(), 5u) << row.at(0);
    auto rows = by_first_cell(t);
    // `at` throws if "aic" is absent. The pre-existing figures must therefore be present in every
    // variant, the oldest included.
    EXPECT_EQ(rows.at("aic").size(), 5u) << "the older figures stay";
    for (const auto& [name, want] : c.want) {
      ASSERT_TRUE(rows.count(name)) << name;
      const auto& row = rows[name];
      EXPECT_EQ(row[1], want[0]) << name;
      EXPECT_EQ(row[2], want[1]) << name;
      EXPECT_EQ(row[3], want[2]) << name;
      // Only containment is checked. The reading may say more than the expected phrase, as in
      // "adequate fit (at most .089" followed by the rest of the bound.
      EXPECT_NE(row[4].find(want[3]), std::string::npos) << name << ": " << row[4];
    }
    // A file without the newer fit block must not gain empty rows for its statistics. Those names
    // must be absent outright.
    if (c.fit == FitFields::None) {
      for (const char* absent : {"m2", "m2_star", "rmsea", "srmsr", "s_x2_items_flagged"})
        EXPECT_FALSE(rows.count(absent)) << absent;
    }
  }
}

// After the item and name cells, each expected row gives s_x2, df, p, flagged and reason. Items 2
// and 5 are flagged (p .0018 and .0045 are below .01), and item 1 is not (.26). An item with no
// statistic leaves its figure cells empty and gives only the reason.
TEST(ReportFit, ItemFitTableFlagsBelowOnePercentAndSaysWhyAValueIsMissing) {
  ScratchDir dir("report_item_fit_table");
  const struct {
    const char* base;
    FitFields fit;
    // item -> s_x2, df, p, flagged, reason
    std::map<std::string, std::vector<std::string>> want;
  } cases[] = {
      {"full",
       FitFields::Full,
       {{"1", {"21", "11", "0.26", "false", ""}},
        {"2", {"22", "12", "0.0018", "true", ""}},
        {"5", {"25", "15", "0.0045", "true", ""}}}},
      {"missing",
       FitFields::Missing,
       {{"1", {"", "", "", "", "no degrees of freedom left after pooling"}},
        {"3", {"15.5", "9", "0.08", "false", ""}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    ASSERT_EQ(report(dir, c.base, test::results_file(kItems, c.fit)).outcome.status, 0);
    const CsvTable t = read_csv(dir / (std::string(c.base) + ".item_fit.csv"));
    EXPECT_EQ(t.header,
              (std::vector<std::string>{"item", "name", "s_x2", "df", "p", "flagged", "reason"}));
    // There is one row per item, even where the statistic could not be formed.
    ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(kItems));
    auto rows = by_first_cell(t);
    for (const auto& [item, want] : c.want) {
      // Skips the item and name columns, so the comparison starts at s_x2.
      const std::vector<std::string> got(rows[item].begin() + 2, rows[item].end());
      EXPECT_EQ(got, want) << "item " << item;
    }
  }
  // The oldest variant still carries local dependence figures. Its local dependence file is
  // written even though the item fit file is not.
  ASSERT_EQ(report(dir, "old", test::results_file(kItems, FitFields::None)).outcome.status, 0);
  EXPECT_FALSE(dir.has("old.item_fit.csv"));
  EXPECT_TRUE(dir.has("old.local_dependence.csv"));
}

// A statistic formed without its baseline, on records that miss some
// answers: CFI, TLI and the baseline show their own reasons in the table
// and on the page, the records row says how the moments were taken, and
// the item fit names the records it uses.
TEST(ReportFit, MissingBaselineAndMissingAnswersAreSaid) {
  ScratchDir dir("report_fit_baseline");
  nlohmann::json doc = test::results_file(kItems, FitFields::Full);
  // This is a reference into `doc`, so the edits below change the file that is reported.
  auto& li = doc["fit"]["limited_information"];
  const std::string none = "no record answers item 2 in category 3";
  // The chained assignment nulls CFI and TLI and gives both the same reason. The test expects that
  // reason to reach both rows unchanged.
  li["cfi"] = li["tli"] = nullptr;
  li["cfi_reason"] = li["tli_reason"] = "no independence model: " + none;
  // The independence model keeps its key but has null figures and a reason. It must show as a
  // reason row, not vanish.
  li["independence"] = {{"value", nullptr}, {"df", nullptr}, {"reason", none}};
  // These are written as doubles, but the table is expected to show "300" and "350", with no
  // decimals.
  li["records_complete"] = 300.0;
  li["pair_records_fewest"] = 350.0;
  li["pair_records_mean"] = 400.0;
  doc["fit"]["item_fit"]["records_rule"] = "complete records only";
  const Report run = report(dir, "base", doc);
  ASSERT_EQ(run.outcome.status, 0) << run.outcome.err;
  auto rows = by_first_cell(read_csv(dir / "base.fit.csv"));
  // Each statistic maps to its expected value cell and a phrase that its reading must contain. An
  // empty phrase matches any reading.
  const std::map<std::string, std::pair<std::string, std::string>> want = {
      {"m2_star", {"123.456", ""}},
      {"cfi", {"", "no independence model: " + none}},
      {"tli", {"", "no independence model: " + none}},
      {"independence_m2_star", {"", none}},
      {"m2_star_records_complete", {"300", "records that answer its items"}},
      {"m2_star_pair_records_fewest", {"350", ""}},
      {"s_x2_records_rule", {"", "complete records only"}}};
  for (const auto& [name, figure] : want) {
    ASSERT_TRUE(rows.count(name)) << name;
    EXPECT_EQ(rows[name][1], figure.first) << name;
    EXPECT_NE(rows[name][4].find(figure.second), std::string::npos)
        << name << ": " << rows[name][4];
  }
  // On the page, a missing figure is an em dash followed by "not computed:" and the reason. The
  // records line folds the used and left-out counts of the full file together with the two counts
  // set above.
  for (const std::string& shown :
       {"<td class=\"l\">CFI</td><td>&#8212;</td><td class=\"l\">not computed: no independence "
        "model: " +
            none + "</td>",
        "<td class=\"l\">independence model</td><td>&#8212;</td><td class=\"l\">not computed: " +
            none + "</td>",
        std::string("480 used (300 answer every item; 350 the fewest a pair), 20 left out"),
        std::string("Records: complete records only.")})
    EXPECT_NE(run.page.find(shown), std::string::npos) << shown;
}

// What the page shows of each file: the figures with their readings, the
// reason where a figure is missing, and nothing of the parts an older file
// lacks.
TEST(ReportFit, PageShowsTheFiguresTheirReadingsOrTheReason) {
  // The full variant is rendered first. Its figures appear on the page rounded: 123.456 becomes
  // 123.46, p 0.0042 becomes 0.004, RMSEA 0.0324 becomes 0.032 with interval 0.024 to 0.042, and
  // TLI 0.9412 becomes 0.941.
  ScratchDir dir("report_fit_page");
  const Report full = report(dir, "full", test::results_file(kItems, FitFields::Full));
  ASSERT_EQ(full.outcome.status, 0) << full.outcome.err;
  for (const char* shown :
       {"<table id=\"overall-fit\">", "123.46 on 60 df, p = 0.004",
        "0.032 (90% interval 0.024 to 0.042)", "<td class=\"l\">TLI</td><td>0.941</td>",
        "480 used, 20 left out", "Hu and Bentler 1999", "at most .089 adequate", "K = 3 here",
        "Maydeu-Olivares and Joe 2014", "2 of 5 items flagged", "Items with p &lt; .01 are flagged",
        "From 480 records (20 left out)", "Sparse cells: neighbouring scores pooled"}) {
    EXPECT_NE(full.page.find(shown), std::string::npos) << shown;
  }
  // Five items at .01: 0.05 flagged by chance, and at least one with 1 - .99^5.
  EXPECT_NE(full.page.find("about " + decimals(kItems * 0.01, 2) + " of them"), std::string::npos);
  // 1 − .99^5 = 0.049010, so the page must say "a chance of 4.9%".
  EXPECT_NE(full.page.find("a chance of " + decimals(100 * (1 - std::pow(0.99, kItems)), 1) + "%"),
            std::string::npos);
  // Each search restarts one past the last match, so overlapping finds cannot count a row twice.
  // Two flagged rows match items 2 and 5 of the full file.
  int flagged_rows = 0;
  for (auto at = full.page.find("<tr class=\"flag\">"); at != std::string::npos;
       at = full.page.find("<tr class=\"flag\">", at + 1))
    ++flagged_rows;
  EXPECT_EQ(flagged_rows, 2);
  // The overall fit comes before the parameters.
  EXPECT_LT(full.page.find("id=\"overall-fit\""), full.page.find("id=\"loadings\""));

  // In the missing variant, M2 and RMSEA show dashes with reasons, while SRMSR keeps its figure.
  const Report missing = report(dir, "missing", test::results_file(kItems, FitFields::Missing));
  ASSERT_EQ(missing.outcome.status, 0) << missing.outcome.err;
  for (const char* shown :
       {"<td class=\"l\">M2</td><td>&#8212;</td><td class=\"l\">not computed: fewer than 100 "
        "complete records</td>",
        "<td class=\"l\">RMSEA</td><td>&#8212;</td>", "<td class=\"l\">SRMSR</td><td>0.047</td>",
        "not computed: no degrees of freedom left after pooling", "0 of 4 items flagged"}) {
    EXPECT_NE(missing.page.find(shown), std::string::npos) << shown;
  }

  // `report` writes the JSON at call time. The "old" page is therefore made before
  // `local_dependence` is erased, and only "oldest" lacks it.
  nlohmann::json oldest = test::results_file(kItems, FitFields::None);
  const Report old = report(dir, "old", oldest);
  oldest.erase("local_dependence");
  const Report older = report(dir, "oldest", oldest);
  // Both older files still get a fit section, but neither gets the overall fit table nor the item
  // fit section.
  for (const Report* r : {&old, &older}) {
    ASSERT_EQ(r->outcome.status, 0) << r->outcome.err;
    EXPECT_EQ(r->page.find("Overall fit"), std::string::npos);
    EXPECT_EQ(r->page.find("id=\"item-fit\""), std::string::npos);
    EXPECT_NE(r->page.find("id=\"fit\""), std::string::npos);
  }
  // Only the presence of `local_dependence` decides whether its figure appears.
  EXPECT_NE(old.page.find("id=\"fig-local-dependence\""), std::string::npos);
  EXPECT_EQ(older.page.find("id=\"fig-local-dependence\""), std::string::npos);
}

// The page lists the pairs of largest residual correlation, either sign,
// ties by Cramer's V; the table file has every pair with both sizes, and a
// pair without figures gives its reason in both.
TEST(ReportFit, LocalDependenceIsRankedBySizeWithEveryPairInTheTable) {
  ScratchDir dir("report_local_dependence");
  // Eight items give 8·7/2 = 28 pairs. The page lists 15 of them.
  constexpr int kManyItems = 8;  // 28 pairs, more than the page lists
  nlohmann::json doc = test::results_file(kManyItems, FitFields::None);
  std::map<std::pair<int, int>, double> residual;
  for (nlohmann::json& d : doc["local_dependence"]) {
    const int I = d["items"][0], J = d["items"][1];
    // Sizes in another order than the statistic's, both signs, two ties.
    const double r = ((I * 5 + J * 11) % 23 - 11) / 100.0;
    residual[{I, J}] = r;
    d["residual_correlation"] = r;
    // V rises with the first item alone, so equal sizes are ordered by the larger first item.
    d["cramers_v"] = 0.01 * I;
  }
  // The first entry is pair 1 & 2. Nulling its figures with zero records makes it a pair without
  // figures.
  nlohmann::json& none = doc["local_dependence"][0];  // pair 1 & 2
  for (const char* key : {"x2", "standardized", "residual_correlation", "cramers_v"})
    none[key] = nullptr;
  none["records"] = 0.0;
  none["reason"] = "no record answers both items";
  // The pair without figures has no size, so it is left out of the expected ranking.
  residual.erase({1, 2});

  std::vector<std::pair<int, int>> want;
  for (const auto& [pair, r] : residual) want.push_back(pair);
  // The expected order is descending absolute residual, then the larger V (the larger first item),
  // then the smaller pair.
  std::sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
    const double ra = std::abs(residual.at(a)), rb = std::abs(residual.at(b));
    if (ra != rb) return ra > rb;
    if (a.first != b.first) return a.first > b.first;  // the larger V
    return a < b;
  });
  // Of the 27 ranked pairs, only the top 15 are expected on the page.
  want.resize(15);

  const Report rep = report(dir, "ld", doc);
  ASSERT_EQ(rep.outcome.status, 0) << rep.outcome.err;
  const std::size_t from = rep.page.find("id=\"local-dependence\"");
  // The section runs from its anchor to the next heading, so rows of later tables are not counted.
  const std::string section = rep.page.substr(from, rep.page.find("<h2", from + 1) - from);
  std::vector<std::pair<int, int>> listed;
  const std::string row = "<tr><td class=\"l\">Item ";
  for (auto at = section.find(row); at != std::string::npos; at = section.find(row, at + 1)) {
    int I = 0, J = 0;
    // Each row names the pair as "Item I &amp; Item J", with the ampersand escaped. Both numbers
    // must parse.
    ASSERT_EQ(std::sscanf(section.c_str() + at + row.size(), "%d &amp; Item %d", &I, &J), 2);
    listed.emplace_back(I, J);
    // The direction beside a residual correlation is its sign, whatever
    // the file's agrees_more (alternating here).
    const std::string cells = section.substr(at, section.find("</tr>", at) - at);
    // A pair missing from the map counts as not positive, so it would be expected to read "less
    // than the model".
    const bool more = residual.count({I, J}) && residual.at({I, J}) > 0;
    EXPECT_NE(cells.find(more ? "more than the model" : "less than the model"), std::string::npos)
        << cells;
  }
  // Order is compared as well as membership: the page must list exactly the expected 15 in
  // sequence.
  EXPECT_EQ(listed, want);
  EXPECT_NE(section.find(".local_dependence.csv"), std::string::npos);

  const CsvTable t = read_csv(dir / "ld.local_dependence.csv");
  // The table file keeps every pair, including the one without figures.
  ASSERT_EQ(t.rows.size(), 28u);
  const std::vector<std::string> tail = {"residual_correlation", "cramers_v", "reason"};
  // The last three header cells must be these, in this order.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), t.header.end() - 3));
  for (const auto& cells : t.rows) {
    const std::pair<int, int> pair{std::stoi(cells[0]), std::stoi(cells[1])};
    if (pair == std::make_pair(1, 2)) {
      // For pair 1 & 2, the residual cell (third from the end) is empty and the reason fills the
      // last cell.
      EXPECT_EQ(cells.end()[-3], "");
      EXPECT_EQ(cells.end()[-1], "no record answers both items");
      continue;
    }
    // The other pairs carry their residual and V unrounded, to 1e-12.
    EXPECT_NEAR(std::stod(cells.end()[-3]), residual.at(pair), 1e-12);
    EXPECT_NEAR(std::stod(cells.end()[-2]), 0.01 * pair.first, 1e-12);
  }
}

}  // namespace
}  // namespace pelmoran::tools

namespace pelmoran::tools {
namespace {

// A run short of convergence: the page's convergence section gives each
// finding of the results file with its remedy, escaped; a file without
// findings, or one older than them, shows none; a malformed list is an
// error naming the field.
TEST(ReportFit, ConvergenceSectionSaysWhyARunMayNotConverge) {
  // The run is marked not converged and given two findings, whose texts hold an apostrophe and
  // angle brackets.
  ScratchDir dir("report_fit_diagnosis");
  nlohmann::json doc = test::results_file(kItems, FitFields::None);
  doc["fit"]["converged"] = false;
  doc["fit"]["largest_change"] = 0.002;
  doc["fit"]["convergence_diagnosis"] = {
      {{"reason", "single_item_subset"},
       {"item", 4},
       {"dimension", 2},
       {"value", 0.77},
       {"text", "the specific dimension of subset 2 rests on item 4 alone"},
       {"remedy", "merge subset 2 with another or drop it"}},
      {{"reason", "communality_near_one"},
       {"item", 5},
       {"dimension", 1},
       {"value", 0.97},
       {"text", "item 5's communality is 0.9700 <near 1>"},
       {"remedy", "put a prior on the slopes"}}};
  const Report r = report(dir, "diagnosed", doc);
  ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
  // On the page, each text is capitalised and given a closing period, followed by an emphasised
  // "Remedy:" and the remedy with its own period. The apostrophe and brackets appear as `&#39;`,
  // `&lt;` and `&gt;`.
  const auto section = r.page.find("<h2 id=\"iterations\">");
  const auto first = r.page.find(
      "The specific dimension of subset 2 rests on item 4 alone. "
      "<em>Remedy:</em> merge subset 2 with another or drop it.");
  const auto second = r.page.find(
      "Item 5&#39;s communality is 0.9700 &lt;near 1&gt;. "
      "<em>Remedy:</em> put a prior on the slopes.");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(first, std::string::npos) << r.page.substr(section, 800);
  EXPECT_NE(second, std::string::npos);
  // The findings must sit after the convergence heading, in file order, and before the iterations
  // figure.
  EXPECT_LT(section, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, r.page.find("id=\"fig-iterations\""));
  // The fit's verdict points there: more cycles may not help.
  EXPECT_NE(r.page.find("<a href=\"#iterations\">Convergence</a> says why"), std::string::npos);

  // An empty list and an absent key must both give the plain "Not converged" verdict, with no
  // diagnosis and no link to it.
  nlohmann::json none = doc;
  none["fit"]["convergence_diagnosis"] = nlohmann::json::array();
  nlohmann::json older = doc;
  older["fit"].erase("convergence_diagnosis");
  for (const auto& [base, d] : {std::pair{"none", none}, std::pair{"older", older}}) {
    const Report plain = report(dir, base, d);
    ASSERT_EQ(plain.outcome.status, 0) << plain.outcome.err;
    EXPECT_NE(plain.page.find("Not converged"), std::string::npos) << base;
    EXPECT_EQ(plain.page.find("Why the run may not converge"), std::string::npos) << base;
    EXPECT_EQ(plain.page.find("says why"), std::string::npos) << base;
  }

  // A finding without its remedy must end the run with status 2, and the error must name the field
  // with its index.
  nlohmann::json bad = doc;
  bad["fit"]["convergence_diagnosis"][1].erase("remedy");
  const Report broken = report(dir, "broken", bad);
  EXPECT_EQ(broken.outcome.status, 2);
  EXPECT_NE(broken.outcome.err.find("fit.convergence_diagnosis[1]"), std::string::npos)
      << broken.outcome.err;
}

}  // namespace
}  // namespace pelmoran::tools
