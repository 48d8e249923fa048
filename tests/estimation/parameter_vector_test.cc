// The parameter vector the accelerated cycles extrapolate: every free
// parameter packed in its place, and the order checks.
#include "estimation/parameter_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelmoran {
namespace {

RunState two_items(int rating) {
  RunState S;
  S.N = 2;
  S.T = 4;
  S.H = 2;
  S.RATING = rating;
  S.NCAT.resize(2);
  S.NCAT(1) = 4;
  S.NCAT(2) = 3;
  S.A.resize(2, 2);
  S.B.resize(2, 4);
  S.D.resize(4);
  return S;
}

TEST(ParameterVector, PacksEveryFreeParameterAndChecksTheirOrder) {
  RunState S = two_items(0);
  // Item 1: slopes 0.1 0.2, intercepts 1 2 3; item 2: 0.3 0.4, 4 5.
  const std::vector<double> theta = {0.1, 0.2, 1.0, 2.0, 3.0, 0.3, 0.4, 4.0, 5.0};
  unpack_parameters(S, theta);
  EXPECT_EQ(S.B(1, 3), 3.0);
  EXPECT_EQ(S.A(2, 2), 0.4);
  EXPECT_EQ(pack_parameters(S), theta);
  EXPECT_TRUE(parameters_in_order(S, theta));
  std::vector<double> crossed = theta;
  crossed[7] = 5.0;  // item 2's intercepts equal
  EXPECT_FALSE(parameters_in_order(S, crossed));
  std::vector<double> lost = theta;
  lost[0] = std::nan("");
  EXPECT_FALSE(parameters_in_order(S, lost));

  RunState R = two_items(1);
  // Rating scale: one intercept per item, then the shared D(1..3).
  const std::vector<double> rating = {0.1, 0.2, 1.0, 0.3, 0.4, 2.0, -1.0, 0.0, 1.0};
  unpack_parameters(R, rating);
  EXPECT_EQ(pack_parameters(R), rating);
  EXPECT_TRUE(parameters_in_order(R, rating));
  std::vector<double> shared = rating;
  shared[8] = -0.5;
  EXPECT_FALSE(parameters_in_order(R, shared));
}

}  // namespace
}  // namespace pelmoran
