// The item models and structures that the model layer's tests run through,
// each a small problem of the E-step fixture.
#pragma once

#include <vector>

#include "estimation/estep_fixture.h"

namespace pelmoran::test {

struct ModelCase {
  const char* name;
  int UNI;
  int RATING;
};
inline constexpr ModelCase kModelCases[] = {
    {"graded bi-factor", 2, 0},
    {"graded unidimensional", 1, 0},
    {"rating-scale bi-factor", 2, 1},
    {"rating-scale unidimensional", 1, 1},
};

inline RunState case_problem(const ModelCase& c, int N, int T,
                             const std::vector<std::vector<int>>& subsets, int NOR) {
  ProblemShape shape;
  shape.N = N;
  shape.T = T;
  shape.subsets = subsets;
  shape.UNI = c.UNI;
  shape.RATING = c.RATING;
  shape.NOR = NOR;
  return make_problem(shape);
}

}  // namespace pelmoran::test
