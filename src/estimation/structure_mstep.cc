// The M-step: each item by Fisher scoring on its expected complete-data
// log-likelihood; in the second-order model each specific dimension's
// ratio by a one-dimensional Fisher step given the items (an ECM cycle,
// Meng and Rubin 1993, Biometrika 80, 267-278); the correlations by
// Newton's method on the Fisher z of each, maximising the expected
// log prior sum_q n_q log w_q over the normalised grid weights.
//
// The derivatives of the category probabilities use PHI_SLOPE, the slope
// of PHI as computed, so the gradient is that of the model's own
// likelihood.

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>

#include "base/index.h"
#include "estimation/structure_engine.h"
#include "model/item_function.h"
#include "numeric/normal.h"

namespace pelmoran {

// The derivatives of an item's predictor in its free slopes at each node
// of its counts (cell, specific point): pred = D a.
struct StructureEngine::Design {
  std::size_t T = 0;
  int m = 0;
  std::vector<double> D;  // T x m, row-major
};

namespace {

constexpr int kItemSteps = 6;
constexpr int kHalvings = 30;
constexpr int kCorrelationSteps = 30;
constexpr double kLogFloor = -690.0;  // ln 1e-300

struct Terms {
  double value = 0.0;
  Eigen::VectorXd grad;
  Eigen::MatrixXd info;  // the expected information (Fisher scoring)
  bool ok = true;
};

// The expected complete-data log-likelihood of one item, sum over nodes t
// and categories c of n_ct ln P_c(t), with z_k(t) = b_k + pred(t). `D`
// holds, per node, the derivatives of pred in the m parameters scored;
// the intercepts follow them when `intercepts`.
Terms item_terms(int ncat, const std::vector<double>& counts, const std::vector<double>& pred,
                 const std::vector<double>& D, int m, const double* b, bool intercepts) {
  const std::size_t T = pred.size();
  const int n = m + (intercepts ? ncat - 1 : 0);
  Terms out;
  out.grad = Eigen::VectorXd::Zero(n);
  out.info = Eigen::MatrixXd::Zero(n, n);
  std::vector<double> z(idx(ncat)), P(idx(ncat)), s(idx(ncat - 1));
  Eigen::VectorXd dP(n);
  for (std::size_t t = 0; t < T; ++t) {
    double N = 0.0;
    for (int c = 0; c < ncat; ++c) N += counts[idx(c) * T + t];
    if (N == 0.0) continue;
    for (int k = 0; k + 1 < ncat; ++k) {
      z[idx(k)] = b[k] + pred[t];
      s[idx(k)] = PHI_SLOPE(z[idx(k)]);
    }
    probabilities_from_boundaries(ncat, z.data(), P.data());
    for (int c = 0; c < ncat; ++c) {
      const double dpred = predictor_derivative(s, idx(c));
      for (int j = 0; j < m; ++j) dP(j) = dpred * D[t * idx(m) + idx(j)];
      if (intercepts) {
        for (int k = 0; k + 1 < ncat; ++k) dP(m + k) = boundary_derivative(s, idx(k), idx(c));
      }
      const double nc = counts[idx(c) * T + t];
      if (!(P[idx(c)] > 0.0)) {
        // Both boundaries in PHI's fixed tails: the category's probability
        // is 0 at this node. Its count there is negligible (it was 0 at the
        // E-step's parameters, or the node lies far out), so it weighs in
        // at a floor instead of barring every step.
        out.value += nc * kLogFloor;
        continue;
      }
      if (nc > 0.0) {
        out.value += nc * std::log(P[idx(c)]);
        out.grad += (nc / P[idx(c)]) * dP;
      }
      out.info.noalias() += (N / P[idx(c)]) * dP * dP.transpose();
    }
  }
  return out;
}

bool rising(const double* b, int count) {
  for (int k = 1; k < count; ++k) {
    if (!(b[k] > b[k - 1])) return false;
  }
  return true;
}

// The Fisher step info^-1 grad, or empty when info is not positive definite.
Eigen::VectorXd fisher_step(const Terms& t) {
  Eigen::LLT<Eigen::MatrixXd> llt(t.info);
  if (llt.info() != Eigen::Success) return {};
  return llt.solve(t.grad);
}

// The correlation part: f(rho) = sum_q n_q ln w_q = -tr(Lambda S)/2 -
// n ln Z(Lambda), Lambda = Sigma^-1, S = sum_q n_q x_q x_q', Z = sum_q
// exp(-x_q' Lambda x_q / 2) (the determinant cancels in the normalised
// weights). Its gradient in rho_de is -2 (Lambda G Lambda)_de with
// G = (n sum_q w_q x_q x_q' - S) / 2.
struct CorrelationPart {
  int P;
  std::size_t nodes;
  std::vector<double> x;  // nodes x P coordinates
  Eigen::MatrixXd S;
  double n = 0.0;

  Eigen::MatrixXd sigma(const std::vector<double>& rho) const {
    Eigen::MatrixXd R = Eigen::MatrixXd::Identity(P, P);
    std::size_t i = 0;
    for (int d = 0; d < P; ++d) {
      for (int e = d + 1; e < P; ++e, ++i) R(d, e) = R(e, d) = rho[i];
    }
    return R;
  }

  bool admissible(const std::vector<double>& rho) const {
    for (double r : rho) {
      if (!(std::abs(r) < 1.0)) return false;
    }
    Eigen::LLT<Eigen::MatrixXd> llt(sigma(rho));
    return llt.info() == Eigen::Success &&
           llt.matrixL().toDenseMatrix().diagonal().minCoeff() >= 1e-3;
  }

  double value(const std::vector<double>& rho, std::vector<double>* grad) const {
    const Eigen::MatrixXd L = sigma(rho).inverse();
    double Z = 0.0;
    Eigen::MatrixXd Mw = Eigen::MatrixXd::Zero(P, P);
    for (std::size_t q = 0; q < nodes; ++q) {
      Eigen::Map<const Eigen::VectorXd> xq(&x[q * idx(P)], P);
      const double e = std::exp(-0.5 * xq.dot(L * xq));
      Z += e;
      if (grad) Mw.noalias() += e * xq * xq.transpose();
    }
    if (grad) {
      const Eigen::MatrixXd G = 0.5 * (n * (Mw / Z) - S);
      const Eigen::MatrixXd LGL = L * G * L;
      grad->clear();
      for (int d = 0; d < P; ++d) {
        for (int e = d + 1; e < P; ++e) grad->push_back(-2.0 * LGL(d, e));
      }
    }
    return -0.5 * (L.cwiseProduct(S)).sum() - n * std::log(Z);
  }
};

CorrelationPart correlation_part(const StructureEngine& E, const std::vector<double>& node) {
  CorrelationPart c{
      E.primaries(), E.nodes(), {}, Eigen::MatrixXd::Zero(E.primaries(), E.primaries()), 0.0};
  c.x.resize(c.nodes * idx(c.P));
  for (std::size_t q = 0; q < c.nodes; ++q) {
    for (int d = 0; d < c.P; ++d) c.x[q * idx(c.P) + idx(d)] = E.coordinate(q, d);
    Eigen::Map<const Eigen::VectorXd> xq(&c.x[q * idx(c.P)], c.P);
    c.S.noalias() += node[q] * xq * xq.transpose();
    c.n += node[q];
  }
  return c;
}

}  // namespace

StructureEngine::Design StructureEngine::design(const std::vector<double>& theta,
                                                const EngineItem& item) const {
  const auto& g = groups_[idx(item.group)];
  Design d;
  d.T = g.cells * idx(g.inner);
  d.m = item.slopes;
  d.D.assign(d.T * idx(d.m), 0.0);
  for (std::size_t cell = 0; cell < g.cells; ++cell) {
    for (int r = 0; r < g.inner; ++r) {
      double* row = &d.D[(cell * idx(g.inner) + idx(r)) * idx(d.m)];
      for (std::size_t i = 0; i < item.dims.size(); ++i) {
        row[i] = cell_coordinate(g, cell, item.at[i]);
      }
      if (item.specific > 0) {
        if (proportional_) {
          row[0] += ratio(theta, item.specific) * xs_[idx(r)];
        } else {
          row[item.dims.size()] = xs_[idx(r)];
        }
      }
    }
  }
  return d;
}

namespace {

std::vector<double> predictors(const std::vector<double>& D, std::size_t T, int m,
                               const double* a) {
  std::vector<double> pred(T, 0.0);
  for (std::size_t t = 0; t < T; ++t) {
    for (int j = 0; j < m; ++j) pred[t] += D[t * idx(m) + idx(j)] * a[j];
  }
  return pred;
}

}  // namespace

std::vector<double> StructureEngine::update_item(const std::vector<double>& theta,
                                                 const EngineItem& item,
                                                 const std::vector<double>& counts) const {
  const Design d = design(theta, item);
  const int n = item.slopes + item.ncat - 1;
  std::vector<double> p(theta.begin() + static_cast<long>(item.first),
                        theta.begin() + static_cast<long>(item.first) + n);
  auto terms = [&](const std::vector<double>& v) {
    return item_terms(item.ncat, counts, predictors(d.D, d.T, d.m, v.data()), d.D, d.m,
                      v.data() + d.m, true);
  };
  Terms now = terms(p);
  for (int step = 0; step < kItemSteps && now.ok; ++step) {
    const Eigen::VectorXd delta = fisher_step(now);
    if (delta.size() == 0) break;
    double h = 1.0;
    bool moved = false;
    for (int halving = 0; halving < kHalvings; ++halving, h *= 0.5) {
      std::vector<double> trial(p);
      for (int j = 0; j < n; ++j) trial[idx(j)] += h * delta(j);
      if (!rising(trial.data() + d.m, item.ncat - 1)) continue;
      Terms next = terms(trial);
      if (next.ok && next.value >= now.value) {
        p = trial;
        now = std::move(next);
        moved = true;
        break;
      }
    }
    if (!moved || h * delta.cwiseAbs().maxCoeff() < 1e-10) break;
  }
  return p;
}

// An item of a second-order specific dimension with its slopes and
// intercepts held: its predictor a (x + c eta) at each cell and specific
// point, and the predictor's derivative in the ratio c, a eta.
void StructureEngine::ratio_table(const std::vector<double>& theta, const EngineItem& item,
                                  std::vector<double>& pred, std::vector<double>& D) const {
  const auto& g = groups_[idx(item.group)];
  const std::size_t T = g.cells * idx(g.inner);
  pred.assign(T, 0.0);
  D.assign(T, 0.0);
  for (std::size_t cell = 0; cell < g.cells; ++cell) {
    for (int r = 0; r < g.inner; ++r) {
      const std::size_t t = cell * idx(g.inner) + idx(r);
      pred[t] = predictor(theta, item, cell, r);
      D[t] = theta[item.first] * xs_[idx(r)];
    }
  }
}

double StructureEngine::update_ratio(const std::vector<double>& theta, int s,
                                     const StructureCounts& counts) const {
  // The ratio's terms: each item of the dimension, its slopes and
  // intercepts held, with pred = a (x + c eta) and d pred / dc = a eta.
  auto terms = [&](double c) {
    Terms sum;
    sum.grad = Eigen::VectorXd::Zero(1);
    sum.info = Eigen::MatrixXd::Zero(1, 1);
    std::vector<double> v(theta);
    v[ratio_first_ + idx(s - 1)] = c;
    for (int i : specific_items_[idx(s)]) {
      const auto& item = items_[idx(i)];
      std::vector<double> pred, D;
      ratio_table(v, item, pred, D);
      const Terms t = item_terms(item.ncat, counts.item[idx(i)], pred, D, 1,
                                 &v[item.first + idx(item.slopes)], false);
      sum.value += t.value;
      sum.grad += t.grad;
      sum.info += t.info;
      sum.ok = sum.ok && t.ok;
    }
    return sum;
  };
  double c = ratio(theta, s);
  Terms now = terms(c);
  for (int step = 0; step < kItemSteps && now.ok; ++step) {
    if (!(now.info(0, 0) > 0.0)) break;
    const double delta = now.grad(0) / now.info(0, 0);
    double h = 1.0;
    bool moved = false;
    for (int halving = 0; halving < kHalvings; ++halving, h *= 0.5) {
      Terms next = terms(c + h * delta);
      if (next.ok && next.value >= now.value) {
        c += h * delta;
        now = std::move(next);
        moved = true;
        break;
      }
    }
    if (!moved || std::abs(h * delta) < 1e-10) break;
  }
  return c;
}

void StructureEngine::update_correlations(std::vector<double>& theta,
                                          const std::vector<double>& node) const {
  const CorrelationPart part = correlation_part(*this, node);
  const std::size_t n = idx(P_ * (P_ - 1) / 2);
  std::vector<double> rho(theta.begin() + static_cast<long>(corr_first_),
                          theta.begin() + static_cast<long>(corr_first_ + n));
  // Newton on z = atanh(rho), the Hessian by central differences of the
  // analytic gradient.
  auto gradient_z = [&](const std::vector<double>& z) {
    std::vector<double> r(n), g;
    for (std::size_t i = 0; i < n; ++i) r[i] = std::tanh(z[i]);
    part.value(r, &g);
    Eigen::VectorXd out(static_cast<long>(n));
    for (std::size_t i = 0; i < n; ++i) out(static_cast<long>(i)) = g[i] * (1.0 - r[i] * r[i]);
    return out;
  };
  std::vector<double> z(n);
  for (std::size_t i = 0; i < n; ++i) z[i] = std::atanh(rho[i]);
  double now = part.value(rho, nullptr);
  for (int step = 0; step < kCorrelationSteps; ++step) {
    const Eigen::VectorXd g = gradient_z(z);
    Eigen::MatrixXd H(static_cast<long>(n), static_cast<long>(n));
    for (std::size_t i = 0; i < n; ++i) {
      constexpr double h = 1e-5;
      std::vector<double> up(z), down(z);
      up[i] += h;
      down[i] -= h;
      H.col(static_cast<long>(i)) = (gradient_z(up) - gradient_z(down)) / (2.0 * h);
    }
    H = 0.5 * (H + H.transpose()).eval();
    Eigen::LLT<Eigen::MatrixXd> llt(-H);
    const Eigen::VectorXd delta = llt.info() == Eigen::Success ? llt.solve(g).eval() : g * 0.1;
    double h = 1.0;
    bool moved = false;
    for (int halving = 0; halving < kHalvings; ++halving, h *= 0.5) {
      std::vector<double> trial(z), r(n);
      for (std::size_t i = 0; i < n; ++i) {
        trial[i] += h * delta(static_cast<long>(i));
        r[i] = std::tanh(trial[i]);
      }
      if (!part.admissible(r)) continue;
      const double next = part.value(r, nullptr);
      if (next >= now) {
        z = trial;
        rho = r;
        now = next;
        moved = true;
        break;
      }
    }
    if (!moved || h * delta.cwiseAbs().maxCoeff() < 1e-10) break;
  }
  std::copy(rho.begin(), rho.end(), theta.begin() + static_cast<long>(corr_first_));
}

std::vector<double> StructureEngine::mstep(const std::vector<double>& theta,
                                           const StructureCounts& counts) const {
  std::vector<double> next(theta);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    const auto p = update_item(theta, item, counts.item[i]);
    std::copy(p.begin(), p.end(), next.begin() + static_cast<long>(item.first));
  }
  if (proportional_) {
    for (int s = 1; s <= K_; ++s) next[ratio_first_ + idx(s - 1)] = update_ratio(next, s, counts);
  }
  if (P_ > 1) update_correlations(next, counts.node);
  return next;
}

std::vector<double> StructureEngine::gradient(const std::vector<double>& theta) const {
  return gradient(theta, estep(theta));
}

std::vector<double> StructureEngine::gradient(const std::vector<double>& theta,
                                              const StructureCounts& counts) const {
  std::vector<double> g(size_, 0.0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    const Design d = design(theta, item);
    const double* a = &theta[item.first];
    const Terms t = item_terms(item.ncat, counts.item[i], predictors(d.D, d.T, d.m, a), d.D, d.m,
                               a + d.m, true);
    for (long j = 0; j < t.grad.size(); ++j) g[item.first + idx(j)] = t.grad(j);
  }
  if (proportional_) {
    for (int s = 1; s <= K_; ++s) {
      double sum = 0.0;
      for (int i : specific_items_[idx(s)]) {
        const auto& item = items_[idx(i)];
        std::vector<double> pred, D;
        ratio_table(theta, item, pred, D);
        sum += item_terms(item.ncat, counts.item[idx(i)], pred, D, 1,
                          &theta[item.first + idx(item.slopes)], false)
                   .grad(0);
      }
      g[ratio_first_ + idx(s - 1)] = sum;
    }
  }
  if (P_ > 1) {
    const CorrelationPart part = correlation_part(*this, counts.node);
    const std::size_t n = idx(P_ * (P_ - 1) / 2);
    std::vector<double> rho(theta.begin() + static_cast<long>(corr_first_),
                            theta.begin() + static_cast<long>(corr_first_ + n)),
        gc;
    part.value(rho, &gc);
    std::copy(gc.begin(), gc.end(), g.begin() + static_cast<long>(corr_first_));
  }
  return g;
}

}  // namespace pelmoran
