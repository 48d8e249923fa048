#include "numeric/inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace pelmoran {
namespace {

// Dense n x n column-major from packed symmetric storage.
std::vector<double> unpack(const std::vector<double>& p, int n) {
  std::vector<double> d(n * n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      d[(j - 1) * n + i - 1] = i <= j ? p[j * (j - 1) / 2 + i - 1] : p[i * (i - 1) / 2 + j - 1];
  return d;
}

// Largest |(A * Ainv - I)(i,j)| for dense column-major matrices.
double identity_error(const std::vector<double>& a, const std::vector<double>& ainv, int n) {
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int m = 0; m < n; ++m) s += a[m * n + i] * ainv[j * n + m];
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

// Determinant by Gaussian elimination with partial pivoting on a copy.
double reference_determinant(std::vector<double> a, int n) {
  double det = 1.0;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[k * n + i]) > std::fabs(a[k * n + p])) p = i;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(a[j * n + k], a[j * n + p]);
      det = -det;
    }
    det *= a[k * n + k];
    for (int i = k + 1; i < n; ++i) {
      const double f = a[k * n + i] / a[k * n + k];
      for (int j = k; j < n; ++j) a[j * n + i] -= f * a[j * n + k];
    }
  }
  return det;
}

TEST(Invs, TwoByTwo) {
  std::vector<double> a = {4, 2, 3};
  const Inversion r = INVS(a.data(), 2);
  const double c = r.determinant;
  EXPECT_EQ(c, 8.0);
  EXPECT_EQ(a, (std::vector<double>{0.375, -0.25, 0.5}));
  EXPECT_FALSE(r.singular);
}

TEST(Invs, OneByOne) {
  std::vector<double> a = {-2.5};
  const Inversion r = INVS(a.data(), 1);
  const double c = r.determinant;
  EXPECT_EQ(a[0], 1.0 / -2.5);
  EXPECT_EQ(c, -2.5);
}

// A zero pivot stops the bordering: the call reports it and returns, and A holds the inverse of the
// block before the pivot with the pivot's column and everything after it as passed in.
TEST(Invs, ZeroPivotIsReportedAndLeavesTheRestAsPassed) {
  struct Case {
    std::vector<double> in;
    int n;
    std::vector<double> out;
  };
  const Case cases[] = {
      {{0, 1, 0}, 2, {0, 1, 0}},  // determinant -1, but the first pivot is 0
      // leading 2 x 2 block (2 1; 1 1) has inverse (1 -1; -1 2); the third
      // pivot 1 - (1,0) B (1,0)' is 0
      {{2, 1, 1, 1, 0, 1, 7, 8, 9, 10}, 4, {1, -1, 2, 1, 0, 1, 7, 8, 9, 10}},
  };
  for (const Case& k : cases) {
    std::vector<double> a = k.in;
    const Inversion r = INVS(a.data(), k.n);
    const double c = r.determinant;
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(a, k.out);
    EXPECT_TRUE(r.singular);
  }
}

TEST(Invs, UnderflowingDeterminantIsReportedAfterACompleteInverse) {
  std::vector<double> a = {1e-200, 0, 1e-200};
  const Inversion r = INVS(a.data(), 2);
  const double c = r.determinant;
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(a[0], 1.0 / 1e-200);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[2], 1.0 / 1e-200);
  EXPECT_TRUE(r.singular);
}

TEST(Invs, RandomSymmetricMatricesTimesTheirInverse) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 7;
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<double> p(n * (n + 1) / 2);
    for (double& x : p) x = u(rng);
    // Alternate a dominant positive diagonal with an indefinite one: pivots
    // of either sign are taken.
    for (int k = 1; k <= n; ++k)
      p[k * (k + 1) / 2 - 1] = (trial % 2 == 0 || k % 2 == 0 ? 1 : -1) * (n + u(rng));
    const std::vector<double> a = unpack(p, n);
    const Inversion r = INVS(p.data(), n);
    const double c = r.determinant;
    EXPECT_LT(identity_error(a, unpack(p, n), n), 1e-12);
    EXPECT_NEAR(c / reference_determinant(a, n), 1.0, 1e-12);
    EXPECT_FALSE(r.singular);
  }
}

TEST(Inv, AntiDiagonalIsItsOwnInverseWithDeterminantMinusOne) {
  for (int n : {2, 3}) {
    std::vector<double> a(n * n, 0.0);
    for (int i = 0; i < n; ++i) a[(n - 1 - i) * n + i] = 1.0;
    const std::vector<double> original = a;
    const Inversion r = INV(a.data(), n);
    const double c = r.determinant;
    EXPECT_EQ(a, original) << n;
    EXPECT_EQ(c, -1.0) << n;
    EXPECT_FALSE(r.singular);
  }
}

TEST(Inv, DeterminantSignCountsRowAndColumnInterchanges) {
  // Rows (1 2 0; 3 4 0; 0 0 5), determinant 5 * (4 - 6) = -10: complete
  // pivoting takes 5 first (a row and a column interchange), then 4.
  std::vector<double> a = {1, 3, 0, 2, 4, 0, 0, 0, 5};
  const Inversion r = INV(a.data(), 3);
  const double c = r.determinant;
  EXPECT_NEAR(c, -10.0, 1e-14);
  const std::vector<double> expected = {-2, 1.5, 0, 1, -0.5, 0, 0, 0, 0.2};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], expected[k], 1e-15) << k;
}

TEST(Inv, RandomGeneralMatricesTimesTheirInverse) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 2, 5, 8}) {
    for (int trial = 0; trial < 10; ++trial) {
      std::vector<double> a(n * n);
      for (double& x : a) x = u(rng);
      for (int k = 0; k < n; ++k) a[k * n + k] += (trial % 2 == 0 ? 2.0 : 0.0);
      std::vector<double> inv = a;
      const Inversion r = INV(inv.data(), n);
      const double c = r.determinant;
      EXPECT_LT(identity_error(a, inv, n), 1e-12) << n;
      EXPECT_NEAR(c / reference_determinant(a, n), 1.0, 1e-12) << n;
    }
  }
}

TEST(Inv, SingularMatricesAreReported) {
  struct Case {
    std::vector<double> a;
    int n;
  };
  const Case cases[] = {
      {{1, 0, 4, 2, 0, 5, 3, 0, 6}, 3},  // row 2 is zero
      {{1e-200, 0, 0, 1e-200}, 2},       // the pivots' product underflows
  };
  for (const Case& k : cases) {
    std::vector<double> a = k.a;
    const Inversion r = INV(a.data(), k.n);
    EXPECT_TRUE(r.singular);
    const double c = r.determinant;
    EXPECT_EQ(c, 0.0);
    EXPECT_TRUE(r.singular);
  }
}

TEST(Inv, UnderflowIsReportedAfterTheInverseIsFormed) {
  std::vector<double> a = {1e-200, 0, 0, 1e-200};
  const Inversion r = INV(a.data(), 2);
  EXPECT_TRUE(r.singular);
  EXPECT_EQ(a, (std::vector<double>{1.0 / 1e-200, 0, 0, 1.0 / 1e-200}));
}

}  // namespace
}  // namespace pelmoran
