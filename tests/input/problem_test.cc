// The problem definition read in memory: control values over several
// lines, and the items that belong to no subset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input_phases.h"
#include "problem_text.h"

namespace pelmoran::test {
namespace {

// Nine items; 2, 4 and 9 are in no subset.
ProblemText nine_items(int imiss) {
  ProblemText p;
  p.control = "9 3 3 3 3 2 1 2 0 0 0 0 0 " + std::to_string(imiss);
  p.subsets = {"1 3 5", "6 7 8"};
  p.format = "(9I1)";
  p.ncat = "333333333";
  p.records = {"123123123", "321321321"};
  return p;
}

TEST(Problem, UnlistedItemsLoadOnThePrimaryDimensionOnly) {
  ScratchDir dir("problem_primary");
  InputPhases run(nine_items(0).text(), dir / "T.OUT");
  const RunState& S = run.S;
  ASSERT_EQ(S.NS(1), 3);
  EXPECT_EQ(S.ITEM(1, 1), 2);
  EXPECT_EQ(S.ITEM(1, 2), 4);
  EXPECT_EQ(S.ITEM(1, 3), 9);
  EXPECT_EQ(S.ND, 0);
  EXPECT_TRUE(S.DELETE.empty());
  EXPECT_NE(slurp(dir / "T.OUT").find("\r\nPrimary dimension only -   2  4  9\r\n"),
            std::string::npos);
}

TEST(Problem, UnlistedItemsAreExcludedWithImissOne) {
  ScratchDir dir("problem_excluded");
  InputPhases run(nine_items(1).text(), dir / "T.OUT");
  const RunState& S = run.S;
  EXPECT_EQ(S.NS(1), 0);
  EXPECT_EQ(S.ND, 3);
  EXPECT_EQ(S.DELETE, (std::vector<int>{2, 4, 9}));
  EXPECT_EQ(slurp(dir / "T.OUT").find("Primary dimension only"), std::string::npos);
}

// The control values run over two lines; the surplus after IMISS is
// skipped, so the prior is read from the next line.
TEST(Problem, ControlValuesOverSeveralLines) {
  ProblemText p = nine_items(0);
  p.control = "9 3 3\r\n3 3 2 1 2 0 0 0 1 0 0 99 98";
  p.prior = "0.5 0.4 0.5 0.5";
  ScratchDir dir("problem_lines");
  InputPhases run(p.text(), dir / "T.OUT");
  const RunState& S = run.S;
  EXPECT_EQ(S.N, 9);
  EXPECT_EQ(S.NS(2), 3);
  EXPECT_EQ(S.NS(3), 3);
  EXPECT_EQ(S.NOR, 2);
  EXPECT_EQ(S.IPRIOR, 1);
  EXPECT_EQ(S.RATING, 0);
  EXPECT_EQ(S.IMISS, 0);
  const double DEN = std::sqrt(1.0 - (0.5 * 0.5 + 0.4 * 0.4));
  EXPECT_EQ(S.SLOPEM(1), 0.5 / DEN);
  EXPECT_EQ(S.SLOPEM(2), 0.4 / DEN);
  EXPECT_EQ(S.SLOPES(2), 0.5 / DEN);
}

}  // namespace
}  // namespace pelmoran::test
