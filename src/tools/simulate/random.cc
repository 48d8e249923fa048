/*
 * Makes random numbers that come out as the same bits on every machine. A Mersenne Twister is
 * seeded through seed_seq from a seed and a stream number. Uniforms come from its top 53 bits,
 * unbiased whole numbers come by rejection, and normal deviates come by inverting the normal
 * distribution function. The tails of that inversion need a logarithm, which portable_log supplies
 * from basic operations. Each normal deviate uses exactly one generator output.
 */
#include "tools/simulate/random.h"

#include <array>
#include <cmath>

namespace pelmoran::tools {

// Both 64-bit values are split into 32-bit halves, low half first, so every bit of seed and stream
// enters the seeding.
Random::Random(std::uint64_t seed, std::uint64_t stream) {
  // seed_seq's mixing is specified by the standard, so it is portable too.
  std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                    static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(stream >> 32)};
  g_.seed(seq);
}

double Random::uniform() {
  // The midpoints of 2^53 equal cells: never exactly 0 or 1.
  const std::uint64_t bits = g_() >> 11;
  return (static_cast<double>(bits) + 0.5) * 0x1p-53;
}

double Random::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

std::uint64_t Random::below(std::uint64_t n) {
  // Reject the top partial block so that every value is equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  for (;;) {
    const std::uint64_t x = g_();
    if (x < limit) return x % n;
  }
}

// Inversion takes one uniform per deviate, so a stream advances by a fixed count whatever values
// are drawn.
double Random::normal() { return normal_quantile(uniform()); }

double portable_log(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // exact: x = m * 2^e, 0.5 <= m < 1
  // Doubling m below this bound and lowering e keeps m in a band around 1, so s stays small. For x
  // = 1, frexp gives m = 0.5 and e = 1; that becomes m = 1, e = 0, so s = 0 and the result is 0.
  if (m < 0.70710678118654752440) {
    m = m * 2.0;
    e = e - 1;
  }
  // ln m = 2 atanh(s), |s| <= 0.1716; twelve terms reach below an ulp.
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double series = 1.0 / 25.0;
  // Horner's rule over the atanh series: series is the sum of s2^k/(2k+1) for k = 0..12, starting
  // from the k = 12 term 1/25.
  for (int k = 11; k >= 0; --k) series = series * s2 + 1.0 / (2.0 * k + 1.0);
  // ln 2 in two parts; the first has trailing zeros, so e times it is exact.
  constexpr double kLn2High = 6.93147180369123816490e-01;
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  const double de = static_cast<double>(e);
  // The small terms are summed first and the exact large product is added last, so the low part is
  // rounded as one quantity.
  return de * kLn2High + (2.0 * s * series + de * kLn2Low);
}

namespace {

// a[0] + a[1] r + ... + a[7] r^7 by Horner's rule, highest power first.
double poly(const std::array<double, 8>& a, double r) {
  double v = a[7];
  for (int k = 6; k >= 0; --k) v = v * r + a[static_cast<std::size_t>(k)];
  return v;
}

// Coefficients of the three rational approximations, each a ratio of two degree-7 polynomials:
// central for p near 1/2, and near and far for the tails.
constexpr std::array<double, 8> kCentralNum = {
    3.387132872796366608,  133.14166789178437745, 1971.5909503065514427, 13731.693765509461125,
    45921.953931549871457, 67265.770927008700853, 33430.575583588128105, 2509.0809287301226727};
constexpr std::array<double, 8> kCentralDen = {1.0,
                                               42.313330701600911252,
                                               687.1870074920579083,
                                               5394.1960214247511077,
                                               21213.794301586595867,
                                               39307.89580009271061,
                                               28729.085735721942674,
                                               5226.495278852545925};
constexpr std::array<double, 8> kNearNum = {1.42343711074968357734,   4.6303378461565452959,
                                            5.7694972214606914055,    3.64784832476320460504,
                                            1.27045825245236838258,   0.24178072517745061177,
                                            0.0227238449892691845833, 7.7454501427834140764e-4};
constexpr std::array<double, 8> kNearDen = {1.0,
                                            2.05319162663775882187,
                                            1.6763848301838038494,
                                            0.68976733498510000455,
                                            0.14810397642748007459,
                                            0.0151986665636164571966,
                                            5.475938084995344946e-4,
                                            1.05075007164441684324e-9};
constexpr std::array<double, 8> kFarNum = {6.6579046435011037772,     5.4637849111641143699,
                                           1.7848265399172913358,     0.29656057182850489123,
                                           0.026532189526576123093,   0.0012426609473880784386,
                                           2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr std::array<double, 8> kFarDen = {1.0,
                                           0.59983220655588793769,
                                           0.13692988092273580531,
                                           0.0148753612908506148525,
                                           7.868691311456132591e-4,
                                           1.8463183175100546818e-5,
                                           1.4215117583164458887e-7,
                                           2.04426310338993978564e-15};

}  // namespace

double normal_quantile(double p) {
  const double q = p - 0.5;
  // In the central region r falls to 0 at |q| = 0.425, since 0.425^2 = 0.180625. p = 0.5 gives q =
  // 0 and returns exactly 0.
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q * poly(kCentralNum, r) / poly(kCentralDen, r);
  }
  // sqrt is correctly rounded by IEEE 754, so it is as portable as + and *.
  double r = std::sqrt(-portable_log(q < 0.0 ? p : 1.0 - p));
  double v = 0.0;
  if (r <= 5.0) {
    r = r - 1.6;
    v = poly(kNearNum, r) / poly(kNearDen, r);
  } else {
    r = r - 5.0;
    v = poly(kFarNum, r) / poly(kFarDen, r);
  }
  return q < 0.0 ? -v : v;
}

}  // namespace pelmoran::tools
