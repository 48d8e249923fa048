// Where each item is estimated: the first subset listing it, with a
// specific slope only there and only in a bi-factor run.
#include "model/item_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "estimation/estep_fixture.h"

namespace pelmoran::test {
namespace {

TEST(ItemPlaces, FirstListingDecidesTheSubsetAndTheSlopes) {
  struct Case {
    const char* what;
    int UNI;
    int J, Sub, JS;
    bool two_slope;
    std::vector<int> listed_in;
  };
  // Specific subsets {3, 1, 4} and {4, 5}; items 2 and 6 are primary only.
  const Case cases[] = {
      {"second in its subset", 2, 1, 2, 2, true, {2}},
      {"listed twice: the first subset", 2, 4, 2, 3, true, {2, 3}},
      {"only in the later subset", 2, 5, 3, 2, true, {3}},
      {"primary only", 2, 6, 1, 2, false, {1}},
      {"unidimensional: one slope", 1, 4, 2, 3, false, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProblemShape shape;
    shape.subsets = {{3, 1, 4}, {4, 5}};
    shape.UNI = c.UNI;
    const RunState S = make_problem(shape);
    const ItemPlaces places(S);
    const ItemPlace& p = places[c.J];
    EXPECT_EQ(p.J, c.J);
    EXPECT_EQ(p.Sub, c.Sub);
    EXPECT_EQ(p.JS, c.JS);
    EXPECT_EQ(S.ITEM(p.Sub, p.JS), c.J);
    EXPECT_EQ(p.two_slope, c.two_slope);
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      const bool want = std::find(c.listed_in.begin(), c.listed_in.end(), Sub) != c.listed_in.end();
      EXPECT_EQ(places.listed_in(c.J, Sub), want) << "subset " << Sub;
    }
  }
}

// An item no subset lists (excluded) has no place and is not estimated;
// the others are, in item order.
TEST(ItemPlaces, EstimatedItemsInItemOrderWithoutTheExcluded) {
  ProblemShape shape;
  shape.subsets = {{3, 1}, {4, 5}};
  RunState S = make_problem(shape);
  ASSERT_EQ(S.NS(1), 2);  // items 2 and 6
  S.NS(1) = 1;            // item 6 excluded
  const ItemPlaces places(S);
  EXPECT_EQ(places[6].Sub, 0);
  EXPECT_FALSE(places[6].two_slope);
  std::vector<int> estimated;
  for (const ItemPlace& p : places.estimated()) estimated.push_back(p.J);
  EXPECT_EQ(estimated, (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace pelmoran::test
