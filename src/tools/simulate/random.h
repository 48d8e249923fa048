// Random numbers that are the same on every machine: the 64-bit Mersenne
// Twister (its output sequence is fixed by the C++ standard) and normal
// deviates by inversion, computed with nothing but IEEE basic operations,
// so that no library's log or distribution enters the bits.
#pragma once

#include <cstdint>
#include <random>

namespace pelmoran::tools {

class Random {
 public:
  // Independent streams of one seed: the same (seed, stream) always gives
  // the same sequence.
  Random(std::uint64_t seed, std::uint64_t stream);

  // Uniform on the open interval (0, 1), 53 random bits.
  double uniform();
  // Uniform on [lo, hi).
  double uniform(double lo, double hi);
  // A whole number in 0..n-1, n >= 1, without bias.
  std::uint64_t below(std::uint64_t n);
  // Standard normal.
  double normal();

 private:
  std::mt19937_64 g_;
};

// Natural logarithm of a positive finite x from exact scaling and a fixed
// series: the same bits everywhere, within an ulp or two of the true value.
double portable_log(double x);

// The standard normal quantile for 0 < p < 1 (Wichura's algorithm AS 241,
// about 16 digits).
double normal_quantile(double p);

}  // namespace pelmoran::tools
