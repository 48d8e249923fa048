#include "numeric/normal.h"

#include <cmath>

namespace pelmoran {

namespace {
constexpr double kRootTwoPi = 2.506628275;
}

double PHI(double Z) {
  if (Z < -8.0) return 1e-15;
  if (Z > 8.0) return 0.999999999999999;
  const double ORD = std::exp(-(Z * Z) / 2.0) / kRootTwoPi;
  const double E = 1.0 / (1.0 + 0.2316418 * std::fabs(Z));
  double G = E * (0.31938153 +
                  E * (-0.356563782 + E * (1.781477937 + E * (-1.821255978 + E * 1.330274429))));
  G = G * ORD;
  return Z <= 0.0 ? G : 1.0 - G;
}

double PHIY(double Z) {
  const double ZZ = Z * Z;
  if (ZZ > 360.0) return 0.0;
  return std::exp(-ZZ / 2.0) / kRootTwoPi;
}

}  // namespace pelmoran
