/*
 * Derives the likelihood scale from N and H: one exponent per non-empty subset, turned into a
 * power of two with ldexp or multiplied by ln 2 for logarithms.
 */
#include "model/likelihood_scale.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmoran {

// Integer division: N = 25, H = 4 gives 25/3 = 8, a factor of 2^8.
int scale_exponent(int N, int H) { return std::min(N / (H - 1), kMaxScaleExponent); }

double scale_factor(int N, int H) { return std::ldexp(1.0, scale_exponent(N, H)); }

int nonempty_subsets(const RunState& S) {
  int G = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) G += S.NS(Sub) > 0 ? 1 : 0;
  return G;
}

double scale_exponents(const RunState& S) {
  return static_cast<double>(nonempty_subsets(S)) * scale_exponent(S.N, S.H);
}

double log_scale(const RunState& S) { return scale_exponents(S) * std::numbers::ln2; }

}  // namespace pelmoran
