/*
 * Sets starting loadings and standardized thresholds from the problem's shape alone, then converts
 * them to slopes and intercepts. convert_start_values reads the ALPHA and GAMMA that
 * set_start_loadings leaves, so it must run after it. Items in DELETE end with every loading and
 * threshold at zero.
 */
#include "estimation/start.h"

#include <cmath>

#include "model/factor_metric.h"

namespace pelmoran {

namespace {

void set_loadings(RunState& S, const ItemPlaces& places) {
  for (int J = 1; J <= S.N; ++J) {
    S.ALPHA(J, 1) = 0.5;
    // Specific dimension Sub is the dimension of subset Sub.
    for (int Sub = 2; Sub <= S.H; ++Sub) {
      S.ALPHA(J, Sub) = 0.0;
      // The specific loading becomes 0.5 only in a multidimensional run and only for items listed
      // in subset Sub; all others stay 0.
      if (!is_unidimensional(S) && places.listed_in(J, Sub)) S.ALPHA(J, Sub) = 0.5;
    }
  }
}

// The ladder runs from -1 in steps of 2/(T-2), set by the largest number
// of categories; an item with fewer categories takes its first rungs.
void set_graded_thresholds(RunState& S) {
  const double RT = S.T;
  // For example, T = 5 gives FRAC = 2/3 and thresholds -1, -1/3, 1/3, 1 for a five-category item,
  // while a three-category item takes -1 and -1/3.
  const double FRAC = S.T > 2 ? 2.0 / (RT - 2.0) : 0.0;
  for (int J = 1; J <= S.N; ++J) {
    if (S.T > 2) {
      S.GAMMA(J, 1) = -1.0;
      for (int k = 2; k <= S.NCAT(J) - 1; ++k) S.GAMMA(J, k) = S.GAMMA(J, k - 1) + FRAC;
    } else {
      S.GAMMA(J, 1) = 0.0;
    }
  }
}

void set_rating_parameters(RunState& S) {
  for (int J = 1; J <= S.N; ++J) S.GAMMA(J, 1) = 0.0;
  if (S.T > 2) {
    const double RT = S.T;
    const double FRAC = 2.0 / (RT - 2.0);
    S.D(1) = -1.0;
    for (int k = 2; k <= S.T - 1; ++k) S.D(k) = S.D(k - 1) + FRAC;
  } else {
    S.D(1) = 0.0;
  }
}

void clear_deleted_items(RunState& S) {
  for (int J : S.DELETE) {
    for (int K = 1; K <= S.H; ++K) S.ALPHA(J, K) = 0.0;
    const int last = is_rating_scale(S) ? 1 : S.NCAT(J) - 1;
    for (int k = 1; k <= last; ++k) S.GAMMA(J, k) = 0.0;
  }
}

}  // namespace

void set_start_loadings(RunState& S, const ItemPlaces& places) {
  set_loadings(S, places);
  if (!is_rating_scale(S)) {
    set_graded_thresholds(S);
  } else {
    set_rating_parameters(S);
  }
  clear_deleted_items(S);
}

void convert_start_values(RunState& S) {
  for (int J = 1; J <= S.N; ++J) {
    // Each item's divisor comes from its own loadings alone, so its slopes and intercepts share
    // one scale.
    const double root = unique_root<double>(S.H, [&](int K) { return S.ALPHA(J, K); });
    for (int K = 1; K <= S.H; ++K) S.A(J, K) = S.ALPHA(J, K) / root;
    const int last = is_rating_scale(S) ? 1 : S.NCAT(J) - 1;
    for (int k = 1; k <= last; ++k) S.B(J, k) = S.GAMMA(J, k) / root;
  }
}

}  // namespace pelmoran
