// The head of the output file, byte for byte: banner, prior, file names,
// titles, model heading, subsets, primary-only items, model type and the
// first five patterns. Every expected record is composed from the FORMAT
// that writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem_text.h"

namespace pelmoran::test {
namespace {

// Name lines, an empty record and the two (A60) titles.
std::vector<std::string> names_and_titles(const std::string& base, bool scores,
                                          const ProblemText& p) {
  std::vector<std::string> r;
  if (scores) r.push_back("score file:      " + padded(base + ".SCR", 48));
  r.push_back("graph file:      " + padded(base + ".ICC", 48));
  r.push_back("parameter file:      " + padded(base + ".PRM", 48));
  r.push_back("");
  r.push_back(padded(p.title1, 60));
  r.push_back(padded(p.title2, 60));
  return r;
}

// ('items in subset ',I2,' - ',500I4)
std::string subset_line(int number, const std::vector<int>& items) {
  std::string s = "items in subset " + I(number, 2) + " - ";
  for (int j : items) s += I(j, 4);
  return s;
}

// ('Primary dimension only - ',10I3): ten numbers a line, label on each.
std::vector<std::string> primary_lines(const std::vector<int>& items) {
  std::vector<std::string> r;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % 10 == 0) r.push_back("Primary dimension only - ");
    r.back() += I(items[i], 3);
  }
  return r;
}

// Heading and five (1X,1100I1) lines, then the closing empty record.
std::vector<std::string> pattern_block(const std::vector<std::string>& digits) {
  std::vector<std::string> r = {"", "the first 5 response patterns are", ""};
  for (const std::string& d : digits) r.push_back(" " + d);
  r.push_back("");
  return r;
}

void expect_head(const std::string& out_file, const std::vector<std::string>& records) {
  const std::string head = crlf(records);
  ASSERT_GE(out_file.size(), head.size()) << out_file;
  EXPECT_EQ(out_file.substr(0, head.size()), head);
}

TEST(OutputHead, BiFactorWithPriorAndTwelvePrimaryOnlyItems) {
  ProblemText p;
  p.control = "15 3 3 2 1 3 1 2 1 0 0 1 0 0";
  p.prior = "0.48 0.6 0.32 0.16";  // DEN = sqrt(1 - 0.2304 - 0.36) = 0.64
  p.subsets = {"1 2", "3"};
  p.format = "(5X,15I1)";
  p.ncat = "     333333333333333";
  p.records = {"   1 123123123123123", "   2 321032103210321", "   3 333222111000123"};
  ScratchDir dir("head_bifactor");
  const auto o = run_problem(dir, p);
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  std::vector<std::string> r = banner_records("T");
  append(r, {" PRIOR", "   MEAN    0.750000000000000        0.937500000000000     ",
             "  SD       0.500000000000000        0.250000000000000     ", ""});
  append(r, names_and_titles("T", true, p));
  append(r, {"", "Bi-Factor Model", ""});
  r.push_back(subset_line(1, {1, 2}));
  r.push_back(subset_line(2, {3}));
  // Twelve numbers overrun (10I3): the format starts again on a new line.
  r.push_back("Primary dimension only -   4  5  6  7  8  9 10 11 12 13");
  r.push_back("Primary dimension only -  14 15");
  append(r, {"", "Full Graded Model", ""});
  append(r, pattern_block({"123123123123123", "321032103210321", "333222111000123",
                           "000000000000000", "000000000000000"}));
  expect_head(slurp(dir / "T.OUT"), r);
  EXPECT_TRUE(dir.has("T.SCR"));
  EXPECT_TRUE(dir.has("T.ICC"));
  EXPECT_TRUE(dir.has("T.PRM"));
}

// The screen shows the same records behind their control character: the
// output file's records with "\n", one more empty record after the banner,
// the prior block after the banner's empty record, the patterns without
// their leading blank.
TEST(OutputHead, ScreenShowsTheSameRecords) {
  ProblemText p = three_small_items("3 2 2 2 2 1 2 1 0 0 1 0 0");
  p.prior = "0.48 0.6 0.32 0.16";
  ScratchDir dir("head_screen");
  const auto o = run_problem(dir, p);
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  std::vector<std::string> r = banner_records("T");
  r.push_back("");
  append(r, {" PRIOR", "   MEAN    0.750000000000000        0.937500000000000     ",
             "  SD       0.500000000000000        0.250000000000000     ", ""});
  append(r, names_and_titles("T", true, p));
  append(r, {"", "Bi-Factor Model", "", subset_line(1, {1, 2})});
  append(r, primary_lines({3}));
  append(r, {"", "Full Graded Model", "", "", "the first 5 response patterns are", ""});
  append(r, {"121", "212", "000", "000", "000", ""});
  std::string screen;
  for (const std::string& s : r) screen += s + "\n";
  ASSERT_GE(o.out.size(), screen.size());
  EXPECT_EQ(o.out.substr(0, screen.size()), screen);
}

// UNI = 1 with H = 2; ISCR not 1 leaves out the score file and its line.
TEST(OutputHead, UnidimensionalWithoutScores) {
  ProblemText p;
  p.title1 = std::string(70, 'L');  // cut to 60 columns
  p.control = "4 4 2 4\r\n6 1 1 2 0 0 0 0 0";
  p.subsets = {"1 2 3 4"};
  p.format = "(1X,4I1)";
  p.ncat = " 4444";
  p.records = {" 1234", " 4321", " 1111", " 2222", " 3333", " 4444"};
  ScratchDir dir("head_unidim");
  const auto o = run_problem(dir, p);
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  std::vector<std::string> r = banner_records("T");
  p.title1 = std::string(60, 'L');
  append(r, names_and_titles("T", false, p));
  append(r, {"", "Unidimensional Model", ""});
  r.push_back(subset_line(1, {1, 2, 3, 4}));
  append(r, {"", "Full Graded Model", ""});
  append(r, pattern_block({"1234", "4321", "1111", "2222", "3333"}));
  expect_head(slurp(dir / "T.OUT"), r);
  EXPECT_FALSE(dir.has("T.SCR"));
  EXPECT_TRUE(dir.has("T.ICC"));
  EXPECT_TRUE(dir.has("T.PRM"));
  EXPECT_TRUE(dir.has("quad"));
}

// Rating scale with weights and data coded from 0; an empty subset still
// takes its line and prints its label; IMISS = 1 drops the unlisted items
// without a line.
TEST(OutputHead, RatingScaleWithEmptySubsetAndExcludedItems) {
  ProblemText p;
  p.control = "6 3 3 3 0 2 1 2 0 1 1 0 1 1";
  p.subsets = {"1 2 3", ""};
  p.format = "(6I2,F5.1)";
  p.ncat = " 3 3 3 3 3 3";
  p.records = {" 0 1 2-1 0 1  2.0", " 2 2 1 0 0  1.5"};
  ScratchDir dir("head_rating");
  const auto o = run_problem(dir, p);
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  std::vector<std::string> r = banner_records("T");
  append(r, names_and_titles("T", false, p));
  append(r, {"", "Bi-Factor Model", ""});
  r.push_back(subset_line(1, {1, 2, 3}));
  r.push_back(subset_line(2, {}));
  EXPECT_EQ(r.back(), "items in subset  2 - ");
  append(r, {"", "Rating Scale Model", ""});
  // Recoded: 0, 1, 2 -> 1, 2, 3; -1 -> 0; a blank field -> 1.
  append(r, pattern_block({"123012", "332111", "000000", "000000", "000000"}));
  expect_head(slurp(dir / "T.OUT"), r);
}

// Unequal category counts force the graded model; codes of 10 or more do
// not fit the I1 echo field.
TEST(OutputHead, UnequalCategoryCountsGiveTheGradedModel) {
  ProblemText p;
  p.control = "3 12 2 2 2 1 2 0 0 0 0 1 0";
  p.subsets = {"1 2"};
  p.format = "(3I2)";
  p.ncat = " 3 312";
  p.records = {" 1 210", " 3 111"};
  ScratchDir dir("head_graded");
  const auto o = run_problem(dir, p);
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  std::vector<std::string> r = banner_records("T");
  append(r, names_and_titles("T", false, p));
  append(r, {"", "Bi-Factor Model", ""});
  r.push_back(subset_line(1, {1, 2}));
  append(r, primary_lines({3}));
  append(r, {"", "Full Graded Model", ""});
  append(r, pattern_block({"12*", "31*", "000", "000", "000"}));
  expect_head(slurp(dir / "T.OUT"), r);
}

// The shipped bi-factor example, its head worked out from its problem file:
// prior 0.5 0.4 / 0.5 0.5, each divided by sqrt(1 - 0.25 - 0.16).
TEST(OutputHead, BifactorExample) {
  std::string def = slurp(std::string(PELMORAN_SOURCE_DIR) + "/examples/bifactor/bifactor.DEF");
  const std::string control = "15 5 4 4 4 4 1000 20 2 1 0 0 1 0 0\r\n";
  const std::size_t at = def.find(control);
  ASSERT_NE(at, std::string::npos);
  def.replace(at, control.size(), "15 5 4 4 4 4 1000 1 2 1 0 0 1 0 0\r\n");  // one cycle is enough
  ScratchDir dir("head_example");
  test::spit(dir / "bifactor.DEF", def);
  const auto o = test::run_pelmoran(dir, "bifactor");
  ASSERT_EQ(o.status, 0) << o.err;

  ProblemText p;
  p.title1 = "Simulated bi-factor graded responses, 15 items";
  p.title2 = "1000 respondents, 3 subsets, seed 2";
  std::vector<std::string> r = banner_records("bifactor");
  append(r, {" PRIOR", "   MEAN    0.650944554904119        0.520755643923295     ",
             "  SD       0.650944554904119        0.650944554904119     ", ""});
  append(r, names_and_titles("bifactor", true, p));
  append(r, {"", "Bi-Factor Model", ""});
  r.push_back(subset_line(1, {1, 2, 3, 4}));
  r.push_back(subset_line(2, {5, 6, 7, 8}));
  r.push_back(subset_line(3, {9, 10, 11, 12}));
  append(r, primary_lines({13, 14, 15}));
  append(r, {"", "Full Graded Model", ""});
  append(r, pattern_block({"334222444334225", "112123431111014", "352403554534545",
                           "354345444455454", "454245433443535"}));
  expect_head(slurp(dir / "bifactor.OUT"), r);
}

}  // namespace
}  // namespace pelmoran::test
