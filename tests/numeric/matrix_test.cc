#include "numeric/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace pelmoran {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Number of stored elements of a rows x cols matrix in mode `mode`.
int stored(int mode, int rows, int cols) {
  switch (mode) {
    case 0: return rows * cols;
    case 2: return rows;
    default: return rows * (rows + 1) / 2;
  }
}

// Expands a stored matrix into a dense column-major one, element by element
// from the position table of each mode.
std::vector<double> dense(int mode, const std::vector<double>& s, int rows, int cols) {
  std::vector<double> d(static_cast<size_t>(rows) * cols, 0.0);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j) {
      double v = 0.0;
      switch (mode) {
        case 0: v = s[(j - 1) * rows + i - 1]; break;
        case 1: v = i <= j ? s[j * (j - 1) / 2 + i - 1] : s[i * (i - 1) / 2 + j - 1]; break;
        case 2: v = i == j ? s[i - 1] : 0.0; break;
        case 3: v = j <= i ? s[i * (i - 1) / 2 + j - 1] : 0.0; break;
        case 4: v = i <= j ? s[j * (j - 1) / 2 + i - 1] : 0.0; break;
      }
      d[(j - 1) * rows + i - 1] = v;
    }
  }
  return d;
}

// Plain triple loop over the full inner dimension, ascending, X = b*a + X.
std::vector<double> dense_product(const std::vector<double>& a, const std::vector<double>& b,
                                  int ma, int na, int nb) {
  std::vector<double> c(static_cast<size_t>(ma) * nb);
  for (int j = 1; j <= nb; ++j) {
    for (int i = 1; i <= ma; ++i) {
      double x = 0.0;
      for (int m = 1; m <= na; ++m) x = b[(j - 1) * na + m - 1] * a[(m - 1) * ma + i - 1] + x;
      c[(j - 1) * ma + i - 1] = x;
    }
  }
  return c;
}

std::vector<double> random_values(std::mt19937& rng, int count) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> v(count);
  for (double& x : v) x = u(rng);
  return v;
}

// Every mode pair against the dense product. The stored arrays are followed
// by NaN so that a read past the stored part shows in the result; the
// zeros a restricted range skips cannot change a sum of finite terms.
TEST(Mpym, EveryModePairMatchesTheDenseProduct) {
  std::mt19937 rng(12345);
  for (int msa = 0; msa <= 4; ++msa) {
    for (int msb = 0; msb <= 4; ++msb) {
      for (int n = 1; n <= 5; ++n) {
        const int ma = msa == 0 ? n + 2 : n;  // a general factor need not be square
        const int nb = msb == 0 ? 3 : n;
        std::vector<double> a = random_values(rng, stored(msa, ma, n));
        std::vector<double> b = random_values(rng, stored(msb, n, nb));
        const std::vector<double> expected =
            dense_product(dense(msa, a, ma, n), dense(msb, b, n, nb), ma, n, nb);
        a.resize(a.size() + 8, kNaN);
        b.resize(b.size() + 8, kNaN);
        std::vector<double> c(static_cast<size_t>(ma) * nb + 4, kNaN);
        MPYM(a.data(), b.data(), c.data(), ma, n, msa, msb, nb);
        for (size_t k = 0; k < expected.size(); ++k) {
          ASSERT_EQ(c[k], expected[k]) << "modes " << msa << "," << msb << " n " << n << " k " << k;
        }
        for (size_t k = expected.size(); k < c.size(); ++k) EXPECT_TRUE(std::isnan(c[k]));
      }
    }
  }
}

TEST(Mpym, PackedSymmetricTimesFirstUnitVector) {
  const double a[] = {11, 12, 22, 13, 23, 33};
  const double e1[] = {1, 0, 0};
  double c[3];
  MPYM(a, e1, c, 3, 3, 1, 0, 1);
  EXPECT_EQ(c[0], 11);
  EXPECT_EQ(c[1], 12);
  EXPECT_EQ(c[2], 13);
}

TEST(Mpym, DiagonalTimesDiagonalHasExactZerosOffTheDiagonal) {
  const double a[] = {2, -3, 5}, b[] = {7, 11, -13};
  double c[9];
  std::fill(c, c + 9, kNaN);
  MPYM(a, b, c, 3, 3, 2, 2, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double v = c[j * 3 + i];
      if (i == j) {
        EXPECT_EQ(v, a[i] * b[i]);
      } else {
        EXPECT_EQ(v, 0.0);
        EXPECT_FALSE(std::signbit(v));
      }
    }
  }
}

// All-ones triangular factors count the terms each element sums.
TEST(Mpym, TriangularProductsSumOverTheOverlapOnly) {
  const int n = 5;
  const std::vector<double> ones(n * (n + 1) / 2, 1.0);
  std::vector<double> c(n * n);
  MPYM(ones.data(), ones.data(), c.data(), n, n, 3, 4, n);  // lower x upper
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) EXPECT_EQ(c[(j - 1) * n + i - 1], std::min(i, j)) << i << j;
  MPYM(ones.data(), ones.data(), c.data(), n, n, 4, 3, n);  // upper x lower
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      EXPECT_EQ(c[(j - 1) * n + i - 1], n - std::max(i, j) + 1) << i << j;
}

// C may overwrite a general factor of its own shape when the other factor
// is diagonal or triangular.
TEST(Mpym, ProductOverTheGeneralFactor) {
  std::mt19937 rng(777);
  const int n = 4;
  for (int other = 2; other <= 4; ++other) {
    const std::vector<double> t = random_values(rng, stored(other, n, n));
    {  // C over A: A general ma x n, B = t
      const int ma = 3;
      std::vector<double> a = random_values(rng, ma * n);
      std::vector<double> expected(ma * n);
      MPYM(a.data(), t.data(), expected.data(), ma, n, 0, other, n);
      MPYM(a.data(), t.data(), a.data(), ma, n, 0, other, n);
      EXPECT_EQ(a, expected) << "C over A, B in mode " << other;
    }
    {  // C over B: A = t, B general n x nb
      const int nb = 3;
      std::vector<double> b = random_values(rng, n * nb);
      std::vector<double> expected(n * nb);
      MPYM(t.data(), b.data(), expected.data(), n, n, other, 0, nb);
      MPYM(t.data(), b.data(), b.data(), n, n, other, 0, nb);
      EXPECT_EQ(b, expected) << "C over B, A in mode " << other;
    }
  }
}

TEST(Addm, AddsExactlyTheStoredElements) {
  struct Case {
    int ms, m, n, count;
  };
  for (const Case& k : {Case{0, 3, 2, 6}, Case{1, 3, 9, 6}, Case{2, 3, 9, 3}, Case{3, 4, 9, 10},
                        Case{4, 1, 9, 1}, Case{0, 5, 1, 5}}) {
    std::vector<double> a(16), b(16), c(16, -99.0);
    for (int i = 0; i < 16; ++i) {
      a[i] = i + 0.25;
      b[i] = 100.0 * i;
    }
    ADDM(a.data(), b.data(), c.data(), k.m, k.n, k.ms);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(c[i], i < k.count ? b[i] + a[i] : -99.0)
          << "mode " << k.ms << " position " << i + 1;
    }
  }
}

TEST(Addm, InPlaceOnEitherSummand) {
  std::vector<double> parm = {1.0, -2.0, 0.5}, corec = {0.25, 0.125, -1.0};
  ADDM(parm.data(), corec.data(), parm.data(), 3, 1, 0);
  EXPECT_EQ(parm, (std::vector<double>{1.25, -1.875, -0.5}));
  ADDM(parm.data(), corec.data(), corec.data(), 3, 1, 0);
  EXPECT_EQ(corec, (std::vector<double>{1.5, -1.75, -1.5}));
}

}  // namespace
}  // namespace pelmoran
