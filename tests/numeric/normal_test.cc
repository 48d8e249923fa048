#include "numeric/normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace pelmoran {
namespace {

TEST(Phi, CheckValuesToTenDigits) {
  struct Case {
    double z, expected;
  };
  for (const Case& c :
       {Case{0.0, 0.4999999994}, Case{-1.0, 0.1586552955}, Case{1.0, 0.8413447045}}) {
    EXPECT_NEAR(PHI(c.z), c.expected, 5e-11) << "z = " << c.z;
  }
  EXPECT_LT(PHI(0.0), 0.5);  // the coefficients sum just below one half
}

TEST(Phi, FormulaAtTheCutOffsFixedTailsBeyond) {
  EXPECT_NEAR(PHI(-8.0), 6.2847e-16, 1e-19);
  EXPECT_NEAR(PHI(8.0), 0.9999999999999993, 2e-16);
  EXPECT_EQ(PHI(-8.0000001), 1e-15);
  EXPECT_EQ(PHI(8.0000001), 0.999999999999999);
  EXPECT_EQ(PHI(-1e300), 1e-15);
  EXPECT_EQ(PHI(1e300), 0.999999999999999);
  EXPECT_GT(PHI(-8.0000001), PHI(-8.0));  // not monotone across the cut-off
}

TEST(Phi, SymmetricAndStrictlyInsideTheUnitInterval) {
  for (double z = -9.0; z <= 9.0; z += 0.37) {
    const double p = PHI(z);
    EXPECT_GT(p, 0.0);
    EXPECT_LT(p, 1.0);
    EXPECT_TRUE(std::isfinite(std::log(p)) && std::isfinite(std::log(1.0 - p)));
    if (std::fabs(z) <= 8.0) {
      EXPECT_NEAR(PHI(z) + PHI(-z), 1.0, 1e-15) << z;
    }
  }
}

TEST(Phiy, DensityAndItsCutOff) {
  EXPECT_EQ(PHIY(0.0), 1.0 / 2.506628275);
  EXPECT_NEAR(PHIY(0.0), 0.3989422803, 5e-11);
  const double edge = std::sqrt(360.0);
  ASSERT_LE(edge * edge, 360.0);
  EXPECT_NEAR(PHIY(edge) / 2.68e-79, 1.0, 0.01);
  EXPECT_EQ(PHIY(std::nextafter(edge, 100.0) + 1e-12), 0.0);
  EXPECT_EQ(PHIY(-19.0), 0.0);
  EXPECT_EQ(PHIY(1.5), PHIY(-1.5));
}

TEST(PhiPhiy, SameBitsAsTheSeparateFunctions) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> wide(-20.0, 20.0);
  std::vector<double> zs = {0.0, -0.0, 8.0, -8.0, 8.0000001, -8.0000001, 18.97, -19.0};
  for (int i = 0; i < 100000; ++i) zs.push_back(wide(rng));
  for (double z : zs) {
    double p, d;
    PHI_PHIY(z, p, d);
    const double p0 = PHI(z), d0 = PHIY(z);
    ASSERT_EQ(0, std::memcmp(&p, &p0, sizeof p)) << z;
    ASSERT_EQ(0, std::memcmp(&d, &d0, sizeof d)) << z;
  }
}

}  // namespace
// The slope is that of PHI as computed, polynomial and all: central
// differences of PHI agree with it far more closely than the exact density
// does, and it is flat where PHI is held fixed.
TEST(PhiSlope, IsTheSlopeOfPhiAsComputed) {
  for (double z : {-7.5, -3.0, -1.0, -0.2, 0.3, 1.7, 4.0, 7.9}) {
    const double h = 1e-5;
    const double slope = (PHI(z + h) - PHI(z - h)) / (2 * h);
    EXPECT_NEAR(PHI_SLOPE(z), slope, 1e-9 + 1e-9 * slope) << z;
    EXPECT_NEAR(PHI_SLOPE(z), PHIY(z), 2e-6) << z;
  }
  EXPECT_EQ(PHI_SLOPE(-8.5), 0.0);
  EXPECT_EQ(PHI_SLOPE(9.0), 0.0);
}

}  // namespace pelmoran
