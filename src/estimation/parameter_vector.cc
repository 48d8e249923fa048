/*
 * Flattens the run's item parameters into one vector and back, in a fixed order: per item its H
 * slopes, then its intercepts, and after all items the T-1 shared category parameters D in a
 * rating-scale run. Pack and unpack walk the same order, so one reads back what the other wrote.
 * parameters_in_order checks a vector in that order, and log_slope_prior scores the slopes.
 */
#include "estimation/parameter_vector.h"

#include <cmath>

namespace pelmoran {

namespace {

bool rating(const RunState& S) { return S.RATING != 0; }

// Rating-scale items carry only B(J,1); a graded item with NCAT(J) = 4 carries three intercepts.
int intercepts_of(const RunState& S, int J) { return rating(S) ? 1 : S.NCAT(J) - 1; }

}  // namespace

std::vector<double> pack_parameters(const RunState& S) {
  std::vector<double> theta;
  for (int J = 1; J <= S.N; ++J) {
    for (int Sub = 1; Sub <= S.H; ++Sub) theta.push_back(S.A(J, Sub));
    for (int k = 1; k <= intercepts_of(S, J); ++k) theta.push_back(S.B(J, k));
  }
  if (rating(S)) {
    for (int k = 1; k <= S.T - 1; ++k) theta.push_back(S.D(k));
  }
  return theta;
}

// theta must hold at least as many values as pack_parameters gives for S.
void unpack_parameters(RunState& S, const std::vector<double>& theta) {
  std::size_t i = 0;
  for (int J = 1; J <= S.N; ++J) {
    for (int Sub = 1; Sub <= S.H; ++Sub) S.A(J, Sub) = theta[i++];
    for (int k = 1; k <= intercepts_of(S, J); ++k) S.B(J, k) = theta[i++];
  }
  if (rating(S)) {
    for (int k = 1; k <= S.T - 1; ++k) S.D(k) = theta[i++];
  }
}

bool parameters_in_order(const RunState& S, const std::vector<double>& theta) {
  for (double x : theta)
    if (!std::isfinite(x)) return false;
  std::size_t i = 0;
  for (int J = 1; J <= S.N; ++J) {
    // Slopes are skipped, since only intercepts and D must increase.
    i += static_cast<std::size_t>(S.H);
    const int n = intercepts_of(S, J);
    for (int k = 1; k < n; ++k)
      if (!(theta[i + k] > theta[i + k - 1])) return false;
    i += static_cast<std::size_t>(n);
  }
  if (rating(S)) {
    for (int k = 1; k < S.T - 1; ++k)
      if (!(theta[i + k] > theta[i + k - 1])) return false;
  }
  return true;
}

double log_slope_prior(const RunState& S) {
  // The constant of the normal log-density is left out.
  if (S.IPRIOR <= 0 || rating(S)) return 0.0;
  double sum = 0.0;
  for (int J = 1; J <= S.N; ++J) {
    const double z1 = (S.A(J, 1) - S.SLOPEM(1)) / S.SLOPES(1);
    sum = sum - 0.5 * (z1 * z1);
    if (S.UNI > 1) {
      for (int Sub = 2; Sub <= S.H; ++Sub) {
        // A specific slope of exactly 0.0 adds no term.
        if (S.A(J, Sub) == 0.0) continue;
        const double z2 = (S.A(J, Sub) - S.SLOPEM(2)) / S.SLOPES(2);
        sum = sum - 0.5 * (z2 * z2);
      }
    }
  }
  return sum;
}

}  // namespace pelmoran
