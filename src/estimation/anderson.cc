#include "estimation/anderson.h"

#include <Eigen/Dense>
#include <cmath>

namespace pelmoran {

std::vector<double> AndersonMixing::step(const std::vector<double>& x,
                                         const std::vector<double>& g) {
  std::vector<double> f(g.size());
  for (std::size_t i = 0; i < g.size(); ++i) f[i] = g[i] - x[i];
  if (g_.size() == depth_ + 1) {
    g_.erase(g_.begin());
    f_.erase(f_.begin());
  }
  g_.push_back(g);
  f_.push_back(f);
  const Eigen::Index k = static_cast<Eigen::Index>(g_.size()) - 1;
  if (k < 1) return {};
  const Eigen::Index n = static_cast<Eigen::Index>(g.size());
  Eigen::MatrixXd dF(n, k), dG(n, k);
  Eigen::VectorXd fk(n);
  for (Eigen::Index j = 0; j < k; ++j) {
    const auto c = static_cast<std::size_t>(j);
    for (Eigen::Index i = 0; i < n; ++i) {
      const auto r = static_cast<std::size_t>(i);
      dF(i, j) = f_[c + 1][r] - f_[c][r];
      dG(i, j) = g_[c + 1][r] - g_[c][r];
    }
  }
  for (Eigen::Index i = 0; i < n; ++i) fk(i) = f[static_cast<std::size_t>(i)];
  // The least-squares problem by a rank-revealing QR: near convergence
  // the residuals shrink together and dF loses rank before it is singular.
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(dF);
  if (qr.rank() < k) {
    restart();
    return {};
  }
  const Eigen::VectorXd gamma = qr.solve(fk);
  const Eigen::VectorXd d = dG * gamma;
  std::vector<double> direction(g.size());
  for (Eigen::Index i = 0; i < n; ++i) direction[static_cast<std::size_t>(i)] = d(i);
  for (double v : direction)
    if (!std::isfinite(v)) {
      restart();
      return {};
    }
  return direction;
}

void AndersonMixing::restart() {
  g_.erase(g_.begin(), g_.end() - 1);
  f_.erase(f_.begin(), f_.end() - 1);
}

}  // namespace pelmoran
