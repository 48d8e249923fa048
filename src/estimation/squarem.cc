/*
 * Supplies the two arithmetic pieces of a SQUAREM extrapolation: the step length taken from three
 * successive EM iterates, and the point reached at that length.
 */
#include "estimation/squarem.h"

#include <cmath>

namespace pelmoran {

double squarem_step_length(const std::vector<double>& t0, const std::vector<double>& t1,
                           const std::vector<double>& t2, double step_max) {
  double rr = 0.0, vv = 0.0;
  for (std::size_t i = 0; i < t0.size(); ++i) {
    const double r = t1[i] - t0[i];
    const double v = (t2[i] - t1[i]) - r;
    rr = rr + r * r;
    vv = vv + v * v;
  }
  // A zero or NaN sum falls back to a = 1, for which the point is t0 + 2r + v = t2 exactly.
  if (!(rr > 0.0) || !(vv > 0.0)) return 1.0;
  const double a = std::sqrt(rr / vv);
  if (!std::isfinite(a) || a < 1.0) return 1.0;
  return a > step_max ? step_max : a;
}

std::vector<double> squarem_point(const std::vector<double>& t0, const std::vector<double>& t1,
                                  const std::vector<double>& t2, double a) {
  std::vector<double> p(t0.size());
  for (std::size_t i = 0; i < t0.size(); ++i) {
    const double r = t1[i] - t0[i];
    const double v = (t2[i] - t1[i]) - r;
    p[i] = (t0[i] + (2.0 * a) * r) + (a * a) * v;
  }
  return p;
}

}  // namespace pelmoran
