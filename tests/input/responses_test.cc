// The response records: recoding, weights, the observed proportions, and
// line ends. The input phases run in memory on a problem held in a string.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input_phases.h"
#include "problem_text.h"

namespace pelmoran::test {
namespace {

void expect_orth(const RunState& S, const std::vector<std::vector<int>>& rows) {
  for (int L = 1; L <= static_cast<int>(rows.size()); ++L) {
    for (int J = 1; J <= S.N; ++J) {
      EXPECT_EQ(S.ORTH(L, J), rows[L - 1][J - 1]) << "record " << L << ", item " << J;
    }
  }
}

ProblemText three_items(const std::string& control, const std::string& format) {
  ProblemText p;
  p.control = control;
  p.subsets = {"1 2 3"};
  p.format = format;
  return p;
}

// Data coded from 0: 0, 1, 2 are categories 1, 2, 3; a blank field is
// category 1; only -1 is a missing response.
TEST(Responses, CodedFromZero) {
  ProblemText p = three_items("3 3 2 3 3 1 2 0 0 1 0 0 0", "(3I2)");
  p.ncat = " 3 3 3";
  p.records = {" 0 1 2", "  -1 0", " 2 2-1"};
  ScratchDir dir("responses_izero");
  InputPhases run(p.text(), dir / "T.OUT");
  const RunState& S = run.S;
  expect_orth(S, {{1, 2, 3}, {1, 0, 1}, {3, 3, 0}});
  EXPECT_EQ(S.RNOB(1), 3.0);
  EXPECT_EQ(S.RNOB(2), 2.0);
  EXPECT_EQ(S.RNOB(3), 2.0);
  EXPECT_EQ(S.POBS(1, 1), 2.0 / 3.0);
  EXPECT_EQ(S.POBS(1, 2), 0.0);
  EXPECT_EQ(S.POBS(1, 3), 1.0 / 3.0);
  EXPECT_EQ(S.POBS(2, 2), 0.5);
  EXPECT_EQ(S.POBS(3, 1), 0.5);
  for (int L = 1; L <= 3; ++L) EXPECT_EQ(S.R(L), 1.0);
}

// T is only the most categories allowed: the expected counts are sized for
// the most an item has. 127 declared for items of two categories once
// took 4 GB for a problem file of 15 KB.
TEST(Responses, ExpectedCountsFollowTheCategoriesTheItemsHave) {
  for (const int RATING : {0, 1}) {
    ProblemText p =
        three_items("3 127 2 3 2 1 2 0 0 0 0 " + std::to_string(RATING) + " 0", "(3I1)");
    p.ncat = "222";
    p.records = {"121", "212"};
    ScratchDir dir("responses_room");
    InputPhases run(p.text(), dir / "T.OUT");
    EXPECT_EQ(run.S.T, 127);
    EXPECT_EQ(run.S.RBAR.extent(2), 2) << RATING;
    EXPECT_EQ(run.S.RBAR.size(), 3u * 2u * 20u * 20u) << RATING;
  }
}

TEST(Responses, CodedFromOneZeroOrBlankIsMissing) {
  ProblemText p = three_items("3 3 2 3 2 1 2 0 0 0 0 0 0", "(3I2)");
  p.ncat = " 3 3 3";
  p.records = {" 1 2 3", "   0 2"};
  ScratchDir dir("responses_ione");
  InputPhases run(p.text(), dir / "T.OUT");
  expect_orth(run.S, {{1, 2, 3}, {0, 0, 2}});
  EXPECT_EQ(run.S.RNOB(1), 1.0);
  EXPECT_EQ(run.S.RNOB(3), 2.0);
}

// A record of weight w counts w times in every answered item.
ProblemText weighted() {
  ProblemText p = three_items("3 3 2 3 3 1 2 0 1 0 0 0 0", "(3I1,F4.1)");
  p.ncat = "333";
  p.records = {"123 2.5", "2 1 1.0", "331 0.5"};
  return p;
}

TEST(Responses, WeightsCountInTheProportions) {
  ScratchDir dir("responses_weights");
  InputPhases run(weighted().text(), dir / "T.OUT");
  const RunState& S = run.S;
  EXPECT_EQ(S.R(1), 2.5);
  EXPECT_EQ(S.R(2), 1.0);
  EXPECT_EQ(S.R(3), 0.5);
  EXPECT_EQ(S.RNOB(1), 4.0);
  EXPECT_EQ(S.RNOB(2), 3.0);  // record 2 left item 2 blank
  EXPECT_EQ(S.RNOB(3), 4.0);
  EXPECT_EQ(S.POBS(1, 1), 2.5 / 4.0);
  EXPECT_EQ(S.POBS(1, 2), 1.0 / 4.0);
  EXPECT_EQ(S.POBS(1, 3), 0.5 / 4.0);
  EXPECT_EQ(S.POBS(2, 1), 0.0);
  EXPECT_EQ(S.POBS(2, 2), 2.5 / 3.0);
  EXPECT_EQ(S.POBS(2, 3), 0.5 / 3.0);
  EXPECT_EQ(S.POBS(3, 1), 1.5 / 4.0);
  EXPECT_EQ(S.POBS(3, 3), 2.5 / 4.0);
}

// Lines ending in LF alone read exactly as lines ending in CR LF.
TEST(Responses, LineFeedAloneEndsARecordToo) {
  ScratchDir dir("responses_lf");
  InputPhases crlf(weighted().text("\r\n"), dir / "crlf.OUT");
  InputPhases lf(weighted().text("\n"), dir / "lf.OUT");
  EXPECT_EQ(lf.S.TITLE1, crlf.S.TITLE1);
  EXPECT_EQ(lf.S.FMT, crlf.S.FMT);
  for (int L = 1; L <= 3; ++L) {
    EXPECT_EQ(lf.S.R(L), crlf.S.R(L));
    for (int J = 1; J <= 3; ++J) EXPECT_EQ(lf.S.ORTH(L, J), crlf.S.ORTH(L, J));
  }
  for (int J = 1; J <= 3; ++J) {
    EXPECT_EQ(lf.S.NCAT(J), 3);
    EXPECT_EQ(lf.S.RNOB(J), crlf.S.RNOB(J));
    for (int K = 1; K <= 3; ++K) EXPECT_EQ(lf.S.POBS(J, K), crlf.S.POBS(J, K));
  }
  EXPECT_EQ(slurp(dir / "lf.OUT"), slurp(dir / "crlf.OUT"));
}

// Nobody answered item 2: its proportions are 0/0 and print as asterisks,
// and its row is still there, with a count of 0.
TEST(Responses, ItemNobodyAnsweredPrintsAsterisks) {
  ProblemText p = three_small_items("3 2 2 2 3 1 2 0 0 0 0 0 0");
  p.records = {"101", "202", "201"};
  ScratchDir dir("responses_nobody");
  {
    InputPhases run(p.text(), dir / "mem.OUT");
    EXPECT_EQ(run.S.RNOB(2), 0.0);
    EXPECT_TRUE(std::isnan(run.S.POBS(2, 1)));
    EXPECT_TRUE(std::isnan(run.S.POBS(2, 2)));
  }
  const auto o = test::run_problem(dir, p);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string out = slurp(dir / "T.OUT");
  // (I4,I6,1X,40F7.3)
  EXPECT_NE(out.find("\r\n   1     3   0.333  0.667\r\n   2     0 **************\r\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace pelmoran::test
