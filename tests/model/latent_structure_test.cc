// Which dimensions a run has and which items load on them.
#include "model/latent_structure.h"

#include <gtest/gtest.h>

#include <vector>

#include "estimation/estep_fixture.h"

namespace pelmoran {
namespace {

struct Row {
  const char* name;
  int UNI;
  std::vector<std::vector<int>> subsets;  // specific subsets 2..H; the rest go to subset 1
  StructureKind kind;
  std::vector<int> specifics;
  std::vector<int> specific_of;  // items 1..6
};

TEST(LatentStructure, DimensionsAndWhereEachItemLoads) {
  const Row rows[] = {
      {"bi-factor", 2, {{1, 4}, {2, 5}}, StructureKind::bifactor, {2, 3}, {2, 3, 0, 2, 3, 0}},
      {"unidimensional",
       1,
       {{1, 4}, {2, 5}},
       StructureKind::unidimensional,
       {},
       {0, 0, 0, 0, 0, 0}},
      // An empty specific subset has no dimension; item 6 listed in two
      // subsets loads on the first's, which leaves the second none.
      {"empty subset and a double listing",
       2,
       {{}, {6, 2}, {6}},
       StructureKind::bifactor,
       {3},
       {0, 3, 0, 0, 0, 3}},
  };
  for (const Row& r : rows) {
    test::ProblemShape shape;
    shape.UNI = r.UNI;
    shape.subsets = r.subsets;
    const RunState S = test::make_problem(shape);
    const LatentStructure L(S, ItemPlaces(S));
    EXPECT_EQ(L.kind(), r.kind) << r.name;
    EXPECT_EQ(L.primaries(), 1) << r.name;
    EXPECT_EQ(L.correlation(1, 1), 1.0) << r.name;
    EXPECT_EQ(L.groups(), 1) << r.name;
    EXPECT_EQ(L.specifics(), r.specifics) << r.name;
    for (int J = 1; J <= 6; ++J) {
      EXPECT_EQ(L.primary_of(J), 1) << r.name << ", item " << J;
      EXPECT_EQ(L.specific_of(J), r.specific_of[static_cast<std::size_t>(J - 1)])
          << r.name << ", item " << J;
    }
    for (int Sub : r.specifics) {
      for (int J : L.items_of_specific(Sub)) EXPECT_EQ(L.specific_of(J), Sub) << r.name;
    }
  }
}

}  // namespace
}  // namespace pelmoran
