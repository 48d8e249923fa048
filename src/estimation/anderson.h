// Anderson acceleration of a fixed-point map F (Anderson, D. G. (1965),
// "Iterative procedures for nonlinear integral equations", Journal of the
// ACM 12, 547-560; in the form of Walker, H. F. and Ni, P. (2011),
// "Anderson acceleration for fixed-point iterations", SIAM Journal on
// Numerical Analysis 49, 1715-1735, with depth m). From the last m + 1
// steps x_j -> g_j = F(x_j), with residuals f_j = g_j - x_j, the next point
// is g_k - dG gamma, where the columns of dF and dG are the differences of
// consecutive f_j and g_j and gamma minimises |f_k - dF gamma|. On EM it is
// used with restarts and a monotone check as in Henderson, N. C. and
// Varadhan, R. (2019), "Damped Anderson acceleration with restarts and
// monotonicity control for accelerating EM and EM-like algorithms", Journal
// of Computational and Graphical Statistics 28, 834-846: one EM step per
// point, against two for squared extrapolation or a quasi-Newton secant.
#pragma once

#include <cstddef>
#include <vector>

namespace pelmoran {

class AndersonMixing {
 public:
  explicit AndersonMixing(std::size_t depth) : depth_(depth) {}

  // Records the step x -> g = F(x) and returns the direction d with the
  // next point g - d (d = dG gamma); empty while fewer than two steps are
  // held, or when dF has dependent columns (the history is then cleared
  // but for this step).
  std::vector<double> step(const std::vector<double>& x, const std::vector<double>& g);

  // Forgets every step but the last, as after a refused point: the last
  // step is still a true step of F.
  void restart();

  // The F(x) of the last step recorded.
  const std::vector<double>& last_image() const { return g_.back(); }

 private:
  std::size_t depth_;
  std::vector<std::vector<double>> g_, f_;
};

}  // namespace pelmoran
