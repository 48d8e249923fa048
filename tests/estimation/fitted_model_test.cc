// The fitted model that the statistics after the last cycle share: its
// grid follows the parameter layout, and its summed-score distribution and
// record scores are those of every response pattern enumerated.
#include "estimation/fitted_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "estimation/every_pattern.h"
#include "estimation/item_fit.h"
#include "model/model_cases.h"

namespace pelmoran {
namespace {

using test::kModelCases;

// A problem small enough for every_pattern to enumerate every response pattern, with items 1 and 2
// sharing one specific subset.
RunState small_problem(const test::ModelCase& c) {
  return test::case_problem(c, 4, 3, {{1, 2}}, 30);
}

TEST(FittedModel, GridColumnsFollowTheLayout) {
  for (const test::ModelCase& c : kModelCases) {
    const RunState S = small_problem(c);
    const FittedModel m(S, ItemPlaces(S));
    // One grid column per free parameter of the layout.
    EXPECT_EQ(m.grid().columns, m.layout().free) << c.name;
    for (const GridItem& it : m.grid().items) {
      const ParameterLayout::Item& p = m.layout().item[static_cast<std::size_t>(it.J)];
      std::vector<int> expected;
      // The item's own columns come first, as its intercepts, then the primary slope, then the
      // specific slope when there are two slopes; any columns after these are not checked here.
      for (int b = 0; b < p.nb; ++b) expected.push_back(p.b + b);
      expected.push_back(p.a1);
      if (p.two_slope) expected.push_back(p.a2);
      const std::vector<int> own(it.columns.begin(),
                                 it.columns.begin() + static_cast<std::ptrdiff_t>(expected.size()));
      EXPECT_EQ(own, expected) << c.name << ", item " << it.J;
      EXPECT_EQ(it.group, m.structure().specific_of(it.J)) << c.name << ", item " << it.J;
    }
  }
}

TEST(FittedModel, SummedScoreDistributionIsThatOfEveryPattern) {
  for (const test::ModelCase& c : kModelCases) {
    const RunState S = small_problem(c);
    const FittedModel m(S, ItemPlaces(S));
    std::vector<double> by_score(m.score_distribution().size(), 0.0);
    for (const auto& [y, p] : test::every_pattern(S)) {
      int s = 0;
      // The score counts categories from 0. every_pattern holds unlisted items at category 1, so
      // they add nothing.
      for (int J = 1; J <= S.N; ++J) s += y[static_cast<std::size_t>(J - 1)] - 1;
      by_score[static_cast<std::size_t>(s)] += p;
    }
    for (std::size_t s = 0; s < by_score.size(); ++s)
      EXPECT_NEAR(m.score_distribution()[s], by_score[s], 1e-13) << c.name << ", score " << s;
    for (int C = 1; C <= S.NOR; ++C) {
      int s = 0;
      // A missing answer (ORTH below 1) sets the score to -1 and ends the loop, so such records
      // must have score -1 in record_scores.
      for (int J = 1; J <= S.N && s >= 0; ++J) s = S.ORTH(C, J) < 1 ? -1 : s + S.ORTH(C, J) - 1;
      EXPECT_EQ(m.record_scores()[static_cast<std::size_t>(C - 1)], s) << c.name << ", " << C;
    }
  }
}

}  // namespace
}  // namespace pelmoran
