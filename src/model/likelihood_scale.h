// The power of two that every likelihood starts from, so that the product
// over a long test does not underflow, and what it adds to a logarithm.
#pragma once

#include "run/run_state.h"

namespace pelmoran {

// The largest power of two that a likelihood starts from: 2^1000 keeps the
// factor finite.
inline constexpr int kMaxScaleExponent = 1000;

// 2^(N/(H-1)), the exponent capped at kMaxScaleExponent.
int scale_exponent(int N, int H);
double scale_factor(int N, int H);
// Number of non-empty subsets: each multiplies a pattern's likelihood by
// the factor once.
int nonempty_subsets(const RunState& S);

// G x E: the powers of two in one pattern's scaled probability.
double scale_exponents(const RunState& S);
// The same in natural logarithms, (G x E) x ln 2: what ln PROB(C) exceeds
// the log of the true probability by.
double log_scale(const RunState& S);

}  // namespace pelmoran
