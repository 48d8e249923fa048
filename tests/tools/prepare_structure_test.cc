// Asking for a structure beyond the bi-factor model: what --model,
// --primaries and --cross-loading make of the subsets, the structure file
// written beside the problem file (and taken away without --model), and
// one line for every combination the structures do not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/structure_file.h"
#include "tools/prepare/csv_table.h"
#include "tools/prepare/prepare.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

// Nine items a1..c3 answered 1..3, varied enough that no category is empty.
std::string nine_items() {
  std::string csv = "a1,a2,a3,b1,b2,b3,c1,c2,c3\n";
  for (int r = 0; r < 12; ++r) {
    for (int j = 0; j < 9; ++j)
      csv += std::to_string((r + j * (j % 2 + 1)) % 3 + 1) + (j < 8 ? "," : "\n");
  }
  return csv;
}

Prepared prepared(const PrepareOptions& o) {
  return prepare(CsvTable::parse("d.csv", nine_items(), ','), o);
}

PrepareOptions three_subsets(const std::string& model) {
  PrepareOptions o;
  o.model = model;
  o.subsets = {"A=a1-a3", "B=b1-b3", "C=c1-c3"};
  return o;
}

using Loads = std::vector<std::vector<int>>;

TEST(PrepareStructure, CorrelatedFactorsAreTheSubsetsWithTheirCrossLoadings) {
  PrepareOptions o = three_subsets("correlated");
  o.cross_loadings = {"b2=C", "a1=B"};
  const Prepared p = prepared(o);
  ASSERT_TRUE(p.structure);
  const StructureDesign& s = p.structure->design;
  EXPECT_EQ(s.model, StructureModel::correlated);
  EXPECT_EQ(s.primary_names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(s.specific_names.empty());
  EXPECT_EQ(s.loads_on, (Loads{{}, {1, 2}, {1}, {1}, {2}, {2, 3}, {2}, {3}, {3}, {3}}));
  EXPECT_EQ(s.specific, std::vector<int>(10, 0));
  EXPECT_FALSE(s.proportional);
  // The problem file is that of the bi-factor model over the same subsets.
  EXPECT_EQ(p.problem.subsets, (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  EXPECT_NE(summary(p).find("correlated factors, 3 factors"), std::string::npos) << summary(p);
  EXPECT_NE(summary(p).find("  cross-loading: a1 on B\n  cross-loading: b2 on C\n"),
            std::string::npos)
      << summary(p);
}

TEST(PrepareStructure, SecondOrderIsOneFactorAboveProportionalSubsets) {
  const Prepared p = prepared(three_subsets("second-order"));
  ASSERT_TRUE(p.structure);
  const StructureDesign& s = p.structure->design;
  EXPECT_EQ(s.model, StructureModel::second_order);
  EXPECT_EQ(s.primaries(), 1);
  EXPECT_EQ(s.specific_names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(s.loads_on, (Loads{{}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}}));
  EXPECT_EQ(s.specific, (std::vector<int>{0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_TRUE(s.proportional);
}

// Primaries P (a, b items) and Q (c items); specifics S1 over a1,b1,c1 and
// S2 over a2,b2: the items stand in one of each, and the problem file is
// the bi-factor model over the specifics alone, the rest primary-only.
TEST(PrepareStructure, TwoTierItemsStandInOnePrimaryAndOneSpecific) {
  PrepareOptions o;
  o.model = "two-tier";
  o.subsets = {"S1=a1,b1,c1", "P=a1-b3", "S2=a2,b2", "Q=c1-c3"};
  o.primaries = "P,Q";
  o.cross_loadings = {"c3=P"};
  const Prepared p = prepared(o);
  ASSERT_TRUE(p.structure);
  const StructureDesign& s = p.structure->design;
  EXPECT_EQ(s.primary_names, (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(s.specific_names, (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(s.loads_on, (Loads{{}, {1}, {1}, {1}, {1}, {1}, {1}, {2}, {2}, {1, 2}}));
  EXPECT_EQ(s.specific, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 0, 0}));
  EXPECT_EQ(p.problem.subsets, (std::vector<std::vector<int>>{{1, 4, 7}, {2, 5}}));
  EXPECT_EQ(p.subset_names, (std::vector<std::string>{"S1", "S2"}));
  // The file says the same, and reads back to it.
  const StructureFile back =
      read_structure_file("t.structure.json", structure_file_json(*p.structure).dump(), 9);
  EXPECT_EQ(back.design.loads_on, s.loads_on);
  EXPECT_EQ(back.design.specific, s.specific);
  EXPECT_EQ(back.own_primary, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(back.item_names[8], "c3");
}

TEST(PrepareStructure, WithoutModelNothingChanges) {
  PrepareOptions with = three_subsets("");
  const Prepared p = prepared(with);
  EXPECT_FALSE(p.structure);
  EXPECT_EQ(summary(p).find("correlated"), std::string::npos);
}

struct BadLine {
  const char* what;
  const char* options;
  const char* message;  // after "pelmoran-prepare: "
};

// "@" stands for the three subsets A, B and C of three items each.
TEST(PrepareStructure, BadCombinationsGiveOneLineAndWriteNothing) {
  const BadLine cases[] = {
      {"an unknown model", "@ --model oblique",
       "--model takes correlated, second-order or two-tier, not 'oblique'"},
      {"primaries without two-tier", "@ --primaries A", "--primaries is for --model two-tier only"},
      {"primaries with another model", "@ --model correlated --primaries A",
       "--primaries is for --model two-tier only, not --model correlated"},
      {"a cross-loading without a model", "@ --cross-loading a1=A",
       "--cross-loading is for --model correlated or two-tier only"},
      {"a cross-loading in the second-order model", "@ --model second-order --cross-loading a1=B",
       "--cross-loading is for --model correlated or two-tier only, not --model second-order"},
      {"one dimension", "--model correlated --unidimensional",
       "--model correlated takes no --unidimensional"},
      {"the rating-scale model", "@ --model two-tier --primaries A --rating-scale",
       "--model two-tier is fitted in the graded model: leave out --rating-scale"},
      {"a slope prior", "@ --model correlated --prior 0.5 0.3 0.5 0.5",
       "--model correlated is fitted without a slope prior: leave out --prior"},
      {"no subsets", "--model correlated",
       "--model correlated needs its subsets: give --subset NAME=LIST"},
      {"two-tier without primaries", "@ --model two-tier",
       "--model two-tier needs --primaries NAME,... (the subsets that are primary dimensions)"},
      {"an unknown primary", "@ --model two-tier --primaries A,D",
       "--primaries names 'D', which no --subset gives"},
      {"two-tier without a specific", "@ --model two-tier --primaries A,B,C",
       "--model two-tier needs a specific subset (one not in --primaries); without one it is "
       "--model correlated"},
      {"two-tier with items in no primary", "@ --model two-tier --primaries A,B",
       "--model two-tier: every item must stand in one primary subset (--primaries); in none: "
       "c1, c2, c3"},
      {"an item in two primaries", "@ --subset D=a3-b1 --model two-tier --primaries A,B,D",
       "d.csv: column 3 (a3) is in primary subset A already (--subset D=a3-b1)"},
      {"an item in two specifics", "@ --subset D=a3-b1 --model two-tier --primaries C",
       "d.csv: column 3 (a3) is in subset A already (--subset D=a3-b1)"},
      {"a correlated item in no subset",
       "--subset A=a1-a2 --subset B=a3 --model correlated --primary-only b1-c3",
       "--model correlated: every item must stand in one subset (its factor); in none: "
       "b1, b2, b3, c1, c2 and 1 more"},
      {"one correlated factor", "--model correlated --subset A=a1-c3",
       "--model correlated needs 2 subsets or more (with one it is the unidimensional model)"},
      {"a cross-loading on an unknown subset", "@ --model correlated --cross-loading a1=D",
       "--cross-loading a1=D: 'D' is no primary subset (the primaries are A, B, C)"},
      {"a cross-loading on the item's own factor", "@ --model correlated --cross-loading a1=A",
       "--cross-loading a1=A: a1 stands in A already"},
      {"two cross-loadings of one item",
       "@ --model correlated --cross-loading a1=B --cross-loading a1=C",
       "--cross-loading a1=C: a1 has a cross-loading already (two primaries at most)"},
      {"a cross-loading of an unknown column", "@ --model correlated --cross-loading z=B",
       "d.csv: line 1: no column named 'z' in the header (--cross-loading z=B)"},
      {"a cross-loading on a specific subset",
       "--subset A=a1-a3 --subset B=b1-c3 --subset C=a1,b1 --model two-tier --primaries A,B "
       "--cross-loading a1=C",
       "--cross-loading a1=C: 'C' is no primary subset (the primaries are A, B)"},
      {"two subsets in the second-order model",
       "--model second-order --subset A=a1-a3 --subset B=b1-c3",
       "--model second-order needs 3 subsets or more, not 2: with 2 the second-order loadings "
       "are not identified"},
      {"a second-order subset of one item",
       "--model second-order --subset A=a1-a3 --subset B=b1-c2 --subset C=c3",
       "--model second-order needs 2 items or more in each subset: C has 1"},
  };
  for (const BadLine& c : cases) {
    std::string options = c.options;
    if (const std::size_t at = options.find('@'); at != std::string::npos)
      options.replace(at, 1, "--subset A=a1-a3 --subset B=b1-b3 --subset C=c1-c3");
    test::ScratchDir dir("prepare_structure_bad");
    test::spit(dir / "d.csv", nine_items());
    const Outcome o = run_pelmoran(dir, "d.csv -o t " + options, PELMORAN_PREPARE_EXE);
    EXPECT_EQ(o.status, 2) << c.what;
    EXPECT_EQ(o.err, std::string("pelmoran-prepare: ") + c.message + "\n") << c.what;
    EXPECT_EQ(entries(dir), 1u) << c.what << ": nothing but the data";
  }
}

// The structure file's presence follows the last prepare of the base.
TEST(PrepareStructure, TheStructureFileComesWithModelAndGoesWithout) {
  test::ScratchDir dir("prepare_structure_file");
  test::spit(dir / "d.csv", nine_items());
  const std::string subsets = " --subset A=a1-a3 --subset B=b1-b3 --subset C=c1-c3";
  const Outcome with =
      run_pelmoran(dir, "d.csv -o t --model correlated" + subsets, PELMORAN_PREPARE_EXE);
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_TRUE(dir.has("t.structure.json"));
  EXPECT_NE(with.out.find("wrote t.DEF, t.items.csv, t.structure.json"), std::string::npos)
      << with.out;
  const StructureFile f =
      read_structure_file("t.structure.json", test::slurp(dir / "t.structure.json"), 9);
  EXPECT_EQ(f.design.model, StructureModel::correlated);
  EXPECT_EQ(f.item_names.front(), "a1");
  const std::string def = test::slurp(dir / "t.DEF");

  const Outcome without = run_pelmoran(dir, "d.csv -o t" + subsets, PELMORAN_PREPARE_EXE);
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_FALSE(dir.has("t.structure.json")) << "a stale structure file would change the run";
  EXPECT_EQ(test::slurp(dir / "t.DEF"), def) << "the problem file is the bi-factor model's";
}

}  // namespace
}  // namespace pelmoran::tools
