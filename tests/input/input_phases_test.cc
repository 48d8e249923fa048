// The two input steps: the head ends with the prior, so that what the
// driver writes between them (the result files' names) comes before the
// model heading and the subsets.
#include <gtest/gtest.h>

#include <string>

#include "input_phases.h"
#include "problem_text.h"

namespace pelmoran::test {
namespace {

TEST(InputSteps, TheHeadEndsWithThePriorAndTheSubsetsComeAfter) {
  ProblemText p = three_small_items("3 2 2 2 2 1 2 0 0 0 1 0 0");
  p.prior = "0.5 0.5 0.2 0.2";
  ScratchDir dir("phases_open");
  int calls = 0;
  int items_seen = 0, first_member_seen = -1;
  InputPhases run(p.text(), dir / "T.OUT", [&](RunState& S, RunFiles& F) {
    ++calls;
    items_seen = S.N;
    first_member_seen = static_cast<int>(S.ITEM.size());
    fmt::write_list(F.OUT, {std::string_view("between the steps")});
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(items_seen, 3) << "the head holds the control values";
  EXPECT_EQ(first_member_seen, 0) << "the subsets are read, and stored, in the second step";
  EXPECT_EQ(run.S.ITEM(2, 1), 1);
  const std::string out = slurp(dir / "T.OUT");
  const std::size_t prior = out.find(" PRIOR"), opened = out.find("between the steps"),
                    model = out.find("Bi-Factor Model");
  ASSERT_NE(opened, std::string::npos);
  EXPECT_LT(prior, opened);
  EXPECT_LT(opened, model);
  EXPECT_NE(model, std::string::npos);
}

}  // namespace
}  // namespace pelmoran::test
