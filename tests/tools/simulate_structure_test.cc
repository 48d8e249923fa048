// The simulator's structures: the options it refuses, the structure file
// it writes, and large data sets whose fit by the program lands on the
// truth within a few of its own standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/structure_file.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

const char* const kSimulate = PELMORAN_SIMULATE_EXE;

Outcome simulate(const ScratchDir& dir, const std::string& args) {
  return run_pelmoran(dir, "-o s " + args, kSimulate);
}

TEST(SimulateStructure, OptionsNoStructureCanTakeAreRefusedInOneLine) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--model correlated --subsets 1", "--subsets 2 or more"},
      {"--model two-tier", "--primaries in 1..--subsets (3)"},
      {"--model two-tier --primaries 4", "--primaries in 1..--subsets (3)"},
      {"--model two-tier --primaries 0", "--primaries in 1..--subsets"},
      {"--model correlated --primaries 2", "--primaries needs --model two-tier"},
      {"--primaries 2", "--primaries needs --model two-tier"},
      {"--correlation 0.5", "--correlation needs --model"},
      {"--model correlated --correlation 0.5 0.2", "one value or 3"},
      {"--model two-tier --primaries 3 --correlation 0.1 0.2 0.3 0.4", "one value or 3"},
      {"--model correlated --correlation 1", "strictly between -1 and 1"},
      {"--model correlated --correlation -1.5", "strictly between -1 and 1"},
      {"--model correlated --correlation 0.9 0.9 -0.9", "no positive-definite"},
      {"--model correlated --correlation -0.6", "no positive-definite"},
      {"--model correlated --rating-scale", "graded without a slope prior"},
      {"--model two-tier --primaries 2 --unidimensional", "graded without a slope prior"},
      {"--model correlated --prior 0.5 0.4", "graded without a slope prior"},
      {"--model correlated --primary-only 2", "drop --primary-only"},
      {"--model two-tier --primaries 1 --exclude-unlisted", "drop --exclude-unlisted"},
      {"--model second-order", "--model"},
  };
  for (const auto& c : cases) {
    ScratchDir dir("simulate_structure_bad");
    const Outcome o = simulate(dir, c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.err.rfind("pelmoran-simulate: ", 0), 0u) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args << ": " << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.args << ": " << o.err;
    for (const char* f : {"s.DEF", "s.true.tsv", "s.structure.json"})
      EXPECT_FALSE(dir.has(f)) << c.args << ": " << f;
  }
}

StructureFile structure_in(const ScratchDir& dir, int items) {
  return read_structure_file("s.structure.json", slurp(dir / "s.structure.json"), items);
}

std::vector<std::vector<int>> items_of(const std::vector<int>& dimension_of_item, int count) {
  std::vector<std::vector<int>> items(static_cast<std::size_t>(count));
  for (std::size_t J = 1; J < dimension_of_item.size(); ++J) {
    const int d = dimension_of_item[J];
    if (d > 0) items[static_cast<std::size_t>(d - 1)].push_back(static_cast<int>(J));
  }
  return items;
}

// The file read back by the program's own reader: each primary (and in the
// two-tier model each specific) a block of consecutive items, the blocks
// as equal as can be and the larger first.
TEST(SimulateStructure, TheStructureFileHoldsThePrimariesAsked) {
  ScratchDir dir("simulate_structure_file");
  ASSERT_EQ(simulate(dir, "--model correlated --items 11 --records 20").status, 0);
  StructureFile f = structure_in(dir, 11);
  EXPECT_EQ(f.design.model, StructureModel::correlated);
  EXPECT_EQ(f.design.primary_names, (std::vector<std::string>{"F1", "F2", "F3"}));
  EXPECT_TRUE(f.design.specific_names.empty());
  EXPECT_EQ(items_of(f.own_primary, 3),
            (std::vector<std::vector<int>>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11}}));

  ASSERT_EQ(
      simulate(dir, "--model two-tier --primaries 2 --subsets 5 --items 10 --records 20").status,
      0);
  f = structure_in(dir, 10);
  EXPECT_EQ(f.design.model, StructureModel::two_tier);
  EXPECT_EQ(f.design.primary_names, (std::vector<std::string>{"F1", "F2"}));
  EXPECT_EQ(f.design.specifics(), 5);
  EXPECT_EQ(items_of(f.own_primary, 2),
            (std::vector<std::vector<int>>{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}}));
  EXPECT_EQ(items_of(f.design.specific, 5),
            (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}));
  EXPECT_FALSE(f.design.proportional);

  // Without --model the run must fit what BASE.DEF says: the earlier file goes.
  ASSERT_EQ(simulate(dir, "--records 20").status, 0);
  EXPECT_FALSE(dir.has("s.structure.json"));
}

TEST(SimulateStructure, TheSameSeedGivesTheSameBytes) {
  ScratchDir a("simulate_structure_a"), b("simulate_structure_b");
  const std::string args =
      "--model two-tier --primaries 2 --subsets 4 --items 12 --records 300 --seed 5 "
      "--missing 0.05 --correlation ";
  ASSERT_EQ(simulate(a, args + "0.3").status, 0);
  ASSERT_EQ(simulate(b, args + "0.3").status, 0);
  for (const char* f : {"s.DEF", "s.true.tsv", "s.structure.json"}) {
    EXPECT_FALSE(slurp(a / f).empty()) << f;
    EXPECT_EQ(slurp(a / f), slurp(b / f)) << f;
  }
  ASSERT_EQ(simulate(b, args + "0.6").status, 0);
  EXPECT_NE(slurp(a / "s.DEF"), slurp(b / "s.DEF")) << "the correlation moves the answers";
}

// The true model in the names of the fit's free parameters: slope =
// loading / sqrt(1 - the item's squared loadings), intercept = threshold /
// the same root, corr(F1,F2) from the table after the empty line.
std::map<std::string, double> true_parameters(const std::string& tsv) {
  const std::size_t gap = tsv.find("\n\n");
  std::istringstream items(tsv.substr(0, gap)), pairs(tsv.substr(gap + 2));
  std::string line, cell;
  std::getline(items, line);
  std::vector<std::string> header;
  for (std::istringstream h(line); std::getline(h, cell, '\t');) header.push_back(cell);
  std::map<std::string, double> truth;
  while (std::getline(items, line)) {
    std::vector<std::string> row;
    for (std::istringstream r(line); std::getline(r, cell, '\t');) row.push_back(cell);
    double squares = 0.0;
    for (std::size_t c = 0; c < row.size(); ++c)
      if (header[c].rfind("loading_", 0) == 0) squares += std::stod(row[c]) * std::stod(row[c]);
    const double root = std::sqrt(1.0 - squares);
    const std::string item = "item" + row[0];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (header[c].rfind("loading_", 0) == 0 && std::stod(row[c]) != 0.0)
        truth[item + " slope on " + header[c].substr(8)] = std::stod(row[c]) / root;
      if (header[c].rfind("threshold_", 0) == 0 && !row[c].empty())
        truth[item + " intercept " + header[c].substr(10)] = std::stod(row[c]) / root;
    }
  }
  std::getline(pairs, line);
  while (std::getline(pairs, line)) {
    std::istringstream r(line);
    std::string a, b;
    double value = 0.0;
    r >> a >> b >> value;
    truth["corr(" + a + "," + b + ")"] = value;
  }
  return truth;
}

// Every free parameter within 4 standard errors of its truth, and their
// squared z-scores averaging near 1: a fault in the drawn correlations, the
// blocks or the metric moves an estimate by many of its standard errors at
// this size, while sampling alone gives a mean near 1 (below 2 with room
// for the dependence among the estimates).
void expect_recovered(const std::string& args, int correlations) {
  ScratchDir dir("simulate_structure_recovery");
  ASSERT_EQ(simulate(dir, args + " --records 20000 --cycles 500 --no-scores").status, 0);
  const Outcome run = run_pelmoran(dir, "--accelerate --tolerance 0.00001 s");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, double> truth = true_parameters(slurp(dir / "s.true.tsv"));
  const nlohmann::json results = nlohmann::json::parse(slurp(dir / "s.json"));
  const nlohmann::json& parameters = results.at("structure").at("parameters");
  ASSERT_EQ(parameters.size(), truth.size()) << args;
  double squares = 0.0;
  int seen = 0;
  for (const nlohmann::json& p : parameters) {
    const std::string name = p.at("name").get<std::string>();
    ASSERT_EQ(truth.count(name), 1u) << name;
    ASSERT_TRUE(p.at("se").is_number()) << name;
    const double z = (p.at("estimate").get<double>() - truth.at(name)) / p.at("se").get<double>();
    EXPECT_LT(std::fabs(z), 4.0) << args << ": " << name;
    squares += z * z;
    seen += name.rfind("corr(", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(seen, correlations) << args;
  EXPECT_LT(squares / static_cast<double>(parameters.size()), 2.0) << args;
}

TEST(SimulateStructure, TheProgramRecoversASimulatedCorrelatedFactorsModel) {
  expect_recovered(
      "--model correlated --items 9 --subsets 3 --categories 3 "
      "--correlation 0.2 0.5 0.7 --seed 3",
      3);
}

TEST(SimulateStructure, TheProgramRecoversASimulatedTwoTierModel) {
  expect_recovered(
      "--model two-tier --primaries 2 --subsets 4 --items 12 --categories 3 "
      "--correlation -0.4 --seed 4",
      1);
}

}  // namespace
}  // namespace pelmoran::tools
