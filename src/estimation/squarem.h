// The squared extrapolation of the EM map (SQUAREM; Varadhan, R. and
// Roland, C. (2008), "Simple and globally convergent methods for
// accelerating the convergence of any EM algorithm", Scandinavian Journal
// of Statistics 35, 335-353), which the structure fits use: from three
// iterates t0, t1 = F(t0), t2 = F(t1) of the EM map F, with r = t1 - t0
// and v = (t2 - t1) - r, the point t0 + 2a r + a^2 v with the step length a = |r| / |v| (their
// scheme 3), held to [1, step_max]; a = 1 gives t2 itself.
#pragma once

#include <vector>

namespace pelmoran {

// The step length a of scheme 3, held to [1, step_max]; 1 where r or v is
// zero or where the ratio is not a number.
double squarem_step_length(const std::vector<double>& t0, const std::vector<double>& t1,
                           const std::vector<double>& t2, double step_max);

// t0 + 2a r + a^2 v, each coordinate formed as (t0 + (2a)*r) + (a*a)*v.
std::vector<double> squarem_point(const std::vector<double>& t0, const std::vector<double>& t1,
                                  const std::vector<double>& t2, double a);

// How the extrapolation steps adapt: the cap on a grows fourfold after a
// step that used all of it and was kept, and falls back fourfold (never
// below its start) after a step that was refused.
struct StepCap {
  static constexpr double kStart = 1.0;
  static constexpr double kFactor = 4.0;
  double value = kStart;
  void kept(double a) {
    if (a == value) value = value * kFactor;
  }
  void refused(double a) {
    if (a == value) value = value / kFactor < kStart ? kStart : value / kFactor;
  }
};

}  // namespace pelmoran
