// Starting values. Each item gets loadings of 0.6 on its primary (0.45 on
// each of two), 0.4 on its specific dimension, signed by the correlation
// of the item with the sum of the other items on its first primary (so
// reversed items start reversed); thresholds are the normal quantiles of
// the observed cumulative proportions; correlations start at 0.3 and
// second-order ratios at 0.6. Loadings and thresholds become slopes and
// intercepts by the latent response's unique standard deviation, as the
// factor-analytic metric has it. The items that rise with their rest
// score start positive: the model's reflection is fixed by the majority.

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>

#include "base/index.h"
#include "estimation/structure_engine.h"

namespace pelmoran {

namespace {

constexpr double kLoading = 0.6, kCrossLoading = 0.45, kSpecificLoading = 0.4;
constexpr double kCorrelation = 0.3, kRatio = 0.6;

}  // namespace

std::vector<double> StructureEngine::start() const {
  std::vector<double> theta(size_, 0.0);
  for (std::size_t i = corr_first_; i < ratio_first_; ++i) theta[i] = kCorrelation;
  for (std::size_t i = ratio_first_; i < size_; ++i) theta[i] = kRatio;

  // Rest scores: each record's sum over the answered items on each primary.
  std::vector<double> rest(idx(S_.NOR) * idx(P_), 0.0);
  for (int C = 1; C <= S_.NOR; ++C) {
    for (const auto& item : items_) {
      const int o = S_.ORTH(C, item.J);
      if (o >= 1 && o <= item.ncat) rest[idx(C - 1) * idx(P_) + idx(item.dims[0])] += o;
    }
  }
  const boost::math::normal normal;
  for (const auto& item : items_) {
    std::vector<double> freq(idx(item.ncat), 0.0);
    double n = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0;
    for (int C = 1; C <= S_.NOR; ++C) {
      const int o = S_.ORTH(C, item.J);
      if (o < 1 || o > item.ncat) continue;
      const double w = S_.R(C), x = o, y = rest[idx(C - 1) * idx(P_) + idx(item.dims[0])] - o;
      freq[idx(o - 1)] += w;
      n += w;
      sx += w * x;
      sy += w * y;
      sxy += w * x * y;
    }
    const double cov = n > 0.0 ? sxy - sx * sy / n : 0.0;
    const double sign = cov < 0.0 ? -1.0 : 1.0;

    std::vector<double> loadings(item.dims.size(),
                                 sign * (item.dims.size() > 1 ? kCrossLoading : kLoading));
    double common = 0.0;
    for (double l : loadings) common += l * l;
    if (loadings.size() == 2) common += 2.0 * kCorrelation * loadings[0] * loadings[1];
    double specific = 0.0;
    if (item.specific > 0) {
      specific = sign * kSpecificLoading;
      if (proportional_) specific = kRatio * loadings[0];
      common += specific * specific;
    }
    const double unique = std::sqrt(1.0 - common);
    std::size_t at = item.first;
    for (double l : loadings) theta[at++] = l / unique;
    if (item.specific > 0 && !proportional_) theta[at++] = specific / unique;
    double cumulative = 0.0, last = -1e300;
    for (int k = 1; k < item.ncat; ++k) {
      cumulative += freq[idx(k - 1)];
      // Held inside (0.005, 0.995) so that an empty category still gets a
      // finite, rising threshold.
      const double p = std::clamp(n > 0.0 ? cumulative / n : k / double(item.ncat), 0.005, 0.995);
      double tau = boost::math::quantile(normal, p);
      tau = std::max(tau, last + 0.05);
      last = tau;
      theta[at++] = tau / unique;
    }
  }
  return theta;
}

}  // namespace pelmoran
