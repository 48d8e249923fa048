#include "numeric/normal.h"

#include <cmath>

namespace pelmoran {

namespace {
constexpr double kRootTwoPi = 2.506628275;
}

namespace {

// The tail area from the ordinate, for -8 <= Z <= 8.
double tail(double Z, double ORD) {
  const double E = 1.0 / (1.0 + 0.2316418 * std::fabs(Z));
  double G = E * (0.31938153 +
                  E * (-0.356563782 + E * (1.781477937 + E * (-1.821255978 + E * 1.330274429))));
  G = G * ORD;
  return Z <= 0.0 ? G : 1.0 - G;
}

// d tail / d|Z|: the polynomial's slope through E = 1 / (1 + p|Z|), plus
// the ordinate's, -|Z| ORD.
double tail_slope(double Z, double ORD) {
  const double E = 1.0 / (1.0 + 0.2316418 * std::fabs(Z));
  const double poly =
      E *
      (0.31938153 + E * (-0.356563782 + E * (1.781477937 + E * (-1.821255978 + E * 1.330274429))));
  const double dpoly =
      0.31938153 +
      E * (2 * -0.356563782 + E * (3 * 1.781477937 + E * (4 * -1.821255978 + E * 5 * 1.330274429)));
  return dpoly * (-0.2316418 * E * E) * ORD - std::fabs(Z) * poly * ORD;
}

}  // namespace

double PHI_SLOPE(double Z) {
  if (Z < -8.0 || Z > 8.0) return 0.0;
  // PHI is G(|Z|) below 0 and 1 - G(|Z|) above: either way its slope in Z
  // is -dG/d|Z|.
  return -tail_slope(Z, std::exp(-(Z * Z) / 2.0) / kRootTwoPi);
}

double PHI(double Z) {
  if (Z < -8.0) return 1e-15;
  if (Z > 8.0) return 0.999999999999999;
  const double ORD = std::exp(-(Z * Z) / 2.0) / kRootTwoPi;
  return tail(Z, ORD);
}

double PHIY(double Z) {
  const double ZZ = Z * Z;
  if (ZZ > 360.0) return 0.0;
  return std::exp(-ZZ / 2.0) / kRootTwoPi;
}

// Within the cut-offs of PHI, Z*Z is at most 64, so the density is the
// ordinate PHI already formed.
void PHI_PHIY(double Z, double& P, double& D) {
  if (Z < -8.0 || Z > 8.0) {
    P = PHI(Z);
    D = PHIY(Z);
    return;
  }
  D = std::exp(-(Z * Z) / 2.0) / kRootTwoPi;
  P = tail(Z, D);
}

}  // namespace pelmoran
