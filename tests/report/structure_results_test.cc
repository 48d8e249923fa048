// What a structure run shows: its heading, its cycle lines and its closing
// tables, from a fit made up of known numbers.
#include "report/structure_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace pelmoran {
namespace {

// A table row as the layout lays it out: the item number in 5 columns,
// its name in 12, then each value in 9 (blank for none), no blank at the end.
std::string row(const std::string& number, const std::string& name,
                const std::vector<const char*>& cells) {
  std::string s =
      number + std::string(5 - number.size(), ' ') + name + std::string(12 - name.size(), ' ');
  for (const char* c : cells) s += std::string(9 - std::string(c).size(), ' ') + c;
  return s.substr(0, s.find_last_not_of(' ') + 1) + "\n";
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Second-order: three items, specifics A (items 1, 2) and B (item 3).
StructureRun second_order_run() {
  StructureRun run;
  run.structure_file = "t.structure.json";
  StructureDesign& s = run.file.design;
  s.model = StructureModel::second_order;
  s.proportional = true;
  s.primary_names = {"second-order"};
  s.specific_names = {"A", "B"};
  s.loads_on = {{}, {1}, {1}, {1}};
  s.specific = {0, 1, 1, 2};
  run.file.item_names = {"x1", "x2", "x3"};
  run.file.own_primary = {0, 1, 1, 1};
  StructureFit& f = run.fit;
  for (int J = 1; J <= 3; ++J) {
    StructureItem it;
    it.J = J;
    it.ncat = 2;
    it.loadings = {0.5 + 0.1 * J, 0.25};
    it.thresholds = {-0.125 * J};
    f.items.push_back(it);
  }
  f.correlation = {1.0};
  f.ratio = {0.75, 2.0};
  f.loglik = -1234.5;
  f.free_parameters = 8;
  f.cycles = 12;
  f.converged = true;
  return run;
}

TEST(StructureResults, SecondOrderLoadingIsTheFirstOrderFactorsShare) {
  // A first-order factor F = g*l + e*u with specific ratio c: the item's
  // slope on g is a, on the specific c*a, so F's variance splits 1 : c^2
  // and its loading on g is 1/sqrt(1+c^2).
  for (double c : {0.0, 0.75, 1.0, 2.0, -1.5}) {
    const double share = 1.0 / (1.0 + c * c);
    EXPECT_DOUBLE_EQ(second_order_loading(c) * second_order_loading(c), share) << c;
  }
  EXPECT_DOUBLE_EQ(second_order_loading(0.75), 0.8);  // 1/sqrt(1.5625)
}

TEST(StructureResults, TheReportShowsLoadingsThresholdsSecondOrderLoadingsAndCriteria) {
  const StructureRun run = second_order_run();
  RunState S;
  S.NOR = 2;
  S.R = Vec<double>(2);
  S.R(1) = 40.0;
  S.R(2) = 60.0;
  const std::string text = joined(structure_report(S, run));
  // Item 1 loads 0.6 on the second-order dimension and 0.25 on A, nothing on B.
  EXPECT_NE(text.find(row("1", "x1", {"0.600", "0.250", ""})), std::string::npos) << text;
  EXPECT_NE(text.find(row("3", "x3", {"0.800", "", "0.250"})), std::string::npos) << text;
  EXPECT_NE(text.find(row("2", "x2", {"-0.250"})), std::string::npos) << text;
  EXPECT_NE(text.find("A                    0.800   ratio    0.750"), std::string::npos) << text;
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", 1.0 / std::sqrt(5.0));
  EXPECT_NE(text.find("B                    " + std::string(b)), std::string::npos) << text;
  EXPECT_EQ(text.find("factor correlations"), std::string::npos) << "one primary, none to show";
  EXPECT_NE(text.find("converged after 12 cycles"), std::string::npos);
  // AIC = 2469 + 16, BIC = 2469 + 8 ln 100 over the total weight 100.
  char criteria[96];
  std::snprintf(criteria, sizeof criteria, "AIC %.4f   BIC %.4f", 2485.0,
                2469.0 + 8.0 * std::log(100.0));
  EXPECT_NE(text.find(criteria), std::string::npos) << text;
}

TEST(StructureResults, HeadingAndCycleLinesSayWhatIsFittedAndHowEachCycleStarted) {
  const StructureRun run = second_order_run();
  const std::string heading = joined(structure_heading(run));
  EXPECT_EQ(heading,
            "structure: second-order, from t.structure.json\n"
            "  primary second-order: every item\n"
            "  specific A: 1 2\n"
            "  specific B: 3\n"
            "\n");
  EXPECT_EQ(structure_cycle_line({7, -1000.25, 0.0125, true}),
            "cycle     7   log-likelihood     -1000.250000   largest change     0.012500   "
            "extrapolated");
  EXPECT_EQ(structure_cycle_line({8, -999.5, 0.001, false}).find("extrapolated"),
            std::string::npos);
}

TEST(StructureResults, CorrelatedFactorsShowTheirCorrelationsAndCrossLoadings) {
  StructureRun run;
  run.structure_file = "c.structure.json";
  StructureDesign& s = run.file.design;
  s.primary_names = {"F1", "F2"};
  s.loads_on = {{}, {1}, {1, 2}, {2}};
  s.specific = {0, 0, 0, 0};
  run.file.item_names = {"a", "b", "c"};
  run.file.own_primary = {0, 1, 1, 2};
  for (int J = 1; J <= 3; ++J) {
    StructureItem it;
    it.J = J;
    it.loadings = J == 2 ? std::vector<double>{0.375, 0.5} : std::vector<double>{0.625};
    it.thresholds = {0.0};
    run.fit.items.push_back(it);
  }
  run.fit.correlation = {1.0, 0.3, 0.3, 1.0};
  RunState S;
  const std::string text = joined(structure_report(S, run));
  EXPECT_NE(text.find(row("2", "b", {"0.375", "0.500"})), std::string::npos) << text;
  EXPECT_NE(text.find(row("3", "c", {"", "0.625"})), std::string::npos) << text;
  EXPECT_NE(text.find("F2" + std::string(15, ' ') + "    0.300    1.000\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("not converged after 0 cycles (stop at convergence with --tolerance)"),
            std::string::npos);
  const std::string heading = joined(structure_heading(run));
  EXPECT_NE(heading.find("  primary F2: 2 3\n"), std::string::npos) << heading;
}

}  // namespace
}  // namespace pelmoran
