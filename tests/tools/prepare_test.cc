// From a data file to a problem file: reading the CSV, choosing and
// recoding the items, the files written, and one clear line for every kind
// of bad input, with nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/tool.h"
#include "tools/prepare/csv_table.h"
#include "tools/prepare/prepare.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

Prepared prepared(const std::string& csv, const PrepareOptions& o = {}) {
  return prepare(CsvTable::parse("d.csv", csv, ','), o);
}

TEST(CsvTable, QuotingByteOrderMarkAndLineEndsAreRead) {
  const std::string text =
      "\xEF\xBB\xBF"
      "id,\"name, with comma\",\"say \"\"hi\"\"\"\r\n"
      "1,\"two\r\nlines\",x\r\n"
      "\r\n"
      "2,,\"\"\n";
  const CsvTable t = CsvTable::parse("d.csv", text, ',');
  ASSERT_EQ(t.columns(), 3u);
  EXPECT_EQ(t.names()[0], "id");  // the byte-order mark is not part of the name
  EXPECT_EQ(t.names()[1], "name, with comma");
  EXPECT_EQ(t.names()[2], "say \"hi\"");
  ASSERT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.cell(0, 1), "two\r\nlines");
  EXPECT_EQ(t.line(0), 2);
  EXPECT_EQ(t.line(1), 5) << "a quoted line break and a blank line are counted";
  EXPECT_EQ(t.cell(1, 1), "");
  EXPECT_EQ(t.cell(1, 2), "");

  const CsvTable semicolons = CsvTable::parse("d.csv", "a;b,c\r1,5;2\r", ';');
  EXPECT_EQ(semicolons.names()[1], "b,c");
  EXPECT_EQ(semicolons.cell(0, 0), "1,5");
  EXPECT_EQ(semicolons.line(0), 2) << "a lone CR ends a line too";
}

// The whole problem file of a small case, derived by hand: answers
// recoded in numeric order per item, empty cells and NA missing (0),
// two subsets from names and ranges, one item primary-only and one column
// left out because no option names it.
TEST(Prepare, RecodesEachItemInNumericOrderAndLaysOutTheProblem) {
  const std::string csv =
      "id,a1,a2,a3,b1,b2,c,age\n"
      "p1,0,10,-1,1,5,2,31\n"
      "p2,2,20,NA,2,5,3,45\n"
      "p3,,10,1,2,7,2,27\n"
      "p4,0,20,-1,1,7,3,60\n";
  PrepareOptions o;
  o.id = "id";
  o.subsets = {"A=a1-a3", "B=b1,b2"};
  o.primary_only = {"c"};
  o.missing = {"NA"};
  o.cycles = 7;
  const Prepared p = prepared(csv, o);
  EXPECT_EQ(problem_text(p.problem),
            "Items of d.csv\r\n"
            "4 records, 6 items from d.csv\r\n"
            "6 2 3 3 2 4 7 2 0 0 0 0 0 0\r\n"
            "1 2 3\r\n"
            "4 5\r\n"
            "(5X,6I1)\r\n"
            "     222222\r\n"
            "   1 111111\r\n"
            "   2 220212\r\n"
            "   3 012221\r\n"
            "   4 121122\r\n");
  EXPECT_EQ(items_csv(p),
            "item,name,subset,subset_name,categories,value_1,value_2,reversed\n"
            "1,a1,1,A,2,0,2,0\n"
            "2,a2,1,A,2,10,20,0\n"
            "3,a3,1,A,2,-1,1,0\n"
            "4,b1,2,B,2,1,2,0\n"
            "5,b2,2,B,2,5,7,0\n"
            "6,c,0,,2,2,3,0\n");
  EXPECT_EQ(ids_csv(p), "record,id\n1,p1\n2,p2\n3,p3\n4,p4\n");
}

TEST(Prepare, WeightsPriorAndRatingScaleReachTheControlRecord) {
  const std::string csv =
      "n,q1,q2,q3\n"
      "2.5,1,2,3\n"
      "10,3,3,1\n"
      "1,2,1,2\n";
  PrepareOptions o;
  o.weight = "n";
  o.rating = true;
  o.scores = true;
  o.prior = {0.5, 0.4};
  const Prepared p = prepared(csv, o);
  EXPECT_EQ(problem_text(p.problem),
            "Items of d.csv\r\n"
            "3 records, 3 items from d.csv\r\n"
            "3 3 2 3 3 500 1 1 1 0 1 1 0\r\n"
            "0.5 0.4\r\n"
            "1 2 3\r\n"
            "(5X,3I1,F4.0)\r\n"
            "     333\r\n"
            "   1 123 2.5\r\n"
            "   2 331  10\r\n"
            "   3 212   1\r\n");
  EXPECT_TRUE(p.unidimensional_by_default);
}

TEST(Prepare, WarnsOfRareCategoriesSmallSubsetsAndEmptyRecords) {
  std::string csv = "a,b,c,d\n";
  for (int r = 0; r < 20; ++r) csv += r == 0 ? "1,1,1,1\n" : r == 7 ? ",,,\n" : "2,2,3,2\n";
  for (int r = 0; r < 20; ++r) csv += "3,3,2,3\n";
  PrepareOptions o;
  o.subsets = {"S=a-b", "T=c-d"};
  const Prepared p = prepared(csv, o);
  ASSERT_EQ(p.warnings.size(), 7u);
  EXPECT_EQ(p.warnings[0],
            "a: category 1 (value 1, 1) is chosen by fewer than 5 respondents; think of merging "
            "with a neighbour");
  EXPECT_EQ(p.warnings[4], "subset S has 2 items; a specific factor needs three or more");
  EXPECT_EQ(p.warnings[6], "1 record answers no item (the first on line 9)");
}

TEST(Prepare, ChoiceOfItemsFollowsTheOptions) {
  const std::string csv = "id,x1,x2,x3,x-4,w\nk,1,1,1,1,1\nm,2,2,2,2,1\n";
  PrepareOptions o;
  o.id = "id";
  o.weight = "w";
  EXPECT_EQ(prepared(csv, o).items.size(), 4u) << "every column but the id and the weight";
  o.items = {"x-4"};
  o.primary_only = {"x2"};
  const Prepared p = prepared(csv, o);
  ASSERT_EQ(p.items.size(), 2u) << "a name holding a dash is a name first";
  EXPECT_EQ(p.items[0].name, "x2");
  EXPECT_EQ(p.items[1].name, "x-4");
}

struct BadInput {
  const char* what;
  const char* csv;
  const char* options;
  const char* message;  // the expected line on standard error, after "pelmoran-prepare: "
};

TEST(Prepare, BadInputGivesOneLineNamingTheLineAndColumnAndWritesNothing) {
  const BadInput cases[] = {
      {"a row with a cell too many", "a,b\n1,2\n1,2,3\n", "",
       "d.csv: line 3: column 3 has no name: the header names 2 columns"},
      {"a row with a cell too few", "a,b,c\n1,2,1\r\n2,1\r\n", "",
       "d.csv: line 3: the row ends after column 2; column 3 (c) is missing (a row needs 3 cells)"},
      {"an unknown column", "a1,a2\n1,2\n2,1\n", "--subset 'S=a1-a9'",
       "d.csv: line 1: no column named 'a1-a9' in the header (--subset S=a1-a9)"},
      {"a non-numeric answer", "a,b\n1,2\n2,x\n", "",
       "d.csv: line 3, column 2 (b): 'x' is not a number (if it marks a missing answer, give "
       "--missing x)"},
      {"an item with one category", "a,b\n1,2\n2,2\n,2\n", "",
       "d.csv: column 2 (b): every answer is 2, on lines 2-4; an item needs two categories or "
       "more"},
      {"a missing header", "1,2\n2,1\n", "",
       "d.csv: line 1: column 1 holds '1' and the whole row numbers: the first line must be a "
       "header row "
       "naming the columns"},
      {"an empty file", "", "",
       "d.csv: line 1: the file is empty: the first line must name the columns"},
      {"a stray quote", "a,b\n1,2\n1,2\"\n", "",
       "d.csv: line 3, character 4: a quotation mark out of place (a quoted cell must be quoted "
       "whole, and a "
       "quote inside it doubled)"},
      {"a nameless column", "a,,c\n1,2,1\n", "",
       "d.csv: line 1: column 2 has no name in the header"},
      {"a negative weight", "a,b,w\n1,2,1\n2,1,-1\n", "--weight w",
       "d.csv: line 3, column 3 (w): the weight '-1' is negative"},
      {"a missing data file", nullptr, "", "d.csv: cannot open the data file"},
  };
  for (const BadInput& c : cases) {
    ScratchDir dir("prepare_bad");
    if (c.csv != nullptr) spit(dir / "d.csv", c.csv);
    spit(dir / "t.DEF", "an earlier problem\n");
    const Outcome o =
        run_pelmoran(dir, std::string("d.csv -o t ") + c.options, PELMORAN_PREPARE_EXE);
    EXPECT_EQ(o.status, 2) << c.what;
    EXPECT_EQ(o.err, std::string("pelmoran-prepare: ") + c.message + "\n") << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(entries(dir), c.csv != nullptr ? 2u : 1u)
        << c.what << ": nothing but the data and the earlier problem";
    EXPECT_EQ(slurp(dir / "t.DEF"), "an earlier problem\n") << c.what;
  }
}

TEST(Prepare, OptionsThatContradictEachOtherAreRefused) {
  const std::string csv = "a,b,c,w\n1,2,1,1\n2,1,2,1\n3,1,2,1\n";
  auto refused = [&](PrepareOptions o, const std::string& message) {
    try {
      prepared(csv, o);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const ToolError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  PrepareOptions o;
  o.subsets = {"S=a,b", "T=b,c"};
  refused(o, "d.csv: column 2 (b) is in subset S already (--subset T=b,c)");
  o.subsets = {"S=a,b"};
  o.primary_only = {"b"};
  refused(o, "d.csv: column 2 (b) is in subset S and cannot be primary-only");
  o.primary_only = {};
  o.unidimensional = true;
  refused(o, "--unidimensional takes no --subset");
  o = {};
  o.items = {"a-c"};
  o.rating = true;
  refused(o, "--rating-scale needs the same number of categories for every item: a has 3, b has 2");
  o = {};
  o.weight = "w";
  o.items = {"a-w"};
  refused(o,
          "d.csv: column 4 (w) holds the identifiers or the weights and cannot be an item (--items "
          "a-w)");
  o = {};
  o.items = {"a-c"};
  o.prior = {0.5, 0.5, 0.5, 0.5};
  refused(o, "--prior takes 2 values for one dimension: MEAN SD");
}

// A questionnaire as a spreadsheet exports it: byte-order mark, CR LF,
// quoted names, empty cells and NA; the problem runs in the program and
// its observed proportions are those of the file.
TEST(Prepare, ASpreadsheetExportRunsInTheProgram) {
  std::string csv = "\xEF\xBB\xBF\"person id\",\"item, first\",\"item \"\"2\"\"\",i3,i4,i5,i6\r\n";
  const char* rows[] = {"1,3,2,1,2,3,2", "2,2,NA,1,1,1,1", "3,,2,2,3,3,3",  "4,1,1,1,1,2,1",
                        "5,3,3,2,3,3,2", "6,2,2,NA,2,2,2", "7,1,1,1,1,1,1", "8,3,3,3,2,3,3"};
  for (int k = 0; k < 6; ++k) {
    for (const char* r : rows) csv += (k > 0 ? std::to_string(k) : "") + r + "\r\n";
  }
  ScratchDir dir("prepare_walk");
  spit(dir / "data.csv", csv);
  const Outcome made = run_pelmoran(dir,
                                    "data.csv -o walk --id 'person id' --missing NA --subset "
                                    "'S=item, first-i3' --subset 'T=i4-i6' --scores",
                                    PELMORAN_PREPARE_EXE);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("48 records, 6 items; bi-factor, 2 specific subsets"), std::string::npos)
      << made.out;
  EXPECT_NE(made.out.find("Run it with: pelmoran --tolerance 0.0001 walk\n"), std::string::npos)
      << made.out;
  const Outcome run = run_pelmoran(dir, "walk");
  EXPECT_EQ(run.status, 0) << run.err;
  // Item 1 has 6 empty answers and, of the 42 others, 12 in category 1.
  EXPECT_NE(slurp(dir / "walk.OUT").find("   1    42   0.286  0.286  0.429"), std::string::npos)
      << slurp(dir / "walk.OUT");
  std::string ids = "record,id\n";
  for (int r = 0; r < 48; ++r)
    ids += std::to_string(r + 1) + "," + (r >= 8 ? std::to_string(r / 8) : "") +
           std::to_string(r % 8 + 1) + "\n";
  EXPECT_EQ(slurp(dir / "walk.ids.csv"), ids);
  EXPECT_EQ(slurp(dir / "walk.items.csv"),
            "item,name,subset,subset_name,categories,value_1,value_2,value_3,reversed\n"
            "1,\"item, first\",1,S,3,1,2,3,0\n"
            "2,\"item \"\"2\"\"\",1,S,3,1,2,3,0\n"
            "3,i3,1,S,3,1,2,3,0\n"
            "4,i4,2,T,3,1,2,3,0\n"
            "5,i5,2,T,3,1,2,3,0\n"
            "6,i6,2,T,3,1,2,3,0\n");
}

}  // namespace
}  // namespace pelmoran::tools
