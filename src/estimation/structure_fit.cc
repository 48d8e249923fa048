/*
 * Fits the structure model by EM over a StructureEngine's packed parameter vector, optionally
 * accelerated by SQUAREM cycles. It then fills the fit with the log-likelihood, correlations,
 * ratios, and per-item slopes, intercepts, loadings and thresholds, plus standard errors and
 * scores when asked. Starting from E.start() and one E-step, theta and the counts of theta's own
 * E-step are kept paired through every cycle, since each M-step reads the counts of the point it
 * starts from. Convergence is judged by the largest absolute change in any parameter over one
 * cycle.
 */
#include "estimation/structure_fit.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>

#include "base/index.h"
#include "estimation/squarem.h"
#include "estimation/structure_engine.h"
#include "model/factor_metric.h"

namespace pelmoran {

namespace {

double largest_change(const std::vector<double>& a, const std::vector<double>& b) {
  double change = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) change = std::max(change, std::abs(a[i] - b[i]));
  return change;
}

// One SQUAREM cycle (Varadhan and Roland 2008, the monotone variant): two
// EM steps t1 = F(t0), t2 = F(t1), the extrapolated point, one EM step
// from it to stabilise; kept when its log-likelihood is no lower than that
// of t1 (itself no lower than t0's), else the cycle ends at t2.
bool squarem_cycle(const StructureEngine& E, std::vector<double>& theta, StructureCounts& counts,
                   StepCap& cap) {
  const std::vector<double> t1 = E.mstep(theta, counts);
  const StructureCounts c1 = E.estep(t1);
  const std::vector<double> t2 = E.mstep(t1, c1);
  // The cap bounds the step, so the first cycle, with cap 1, can only give a = 1, and the cap then
  // grows to 4.
  const double a = squarem_step_length(theta, t1, t2, cap.value);
  if (a > 1.0) {
    const std::vector<double> tx = squarem_point(theta, t1, t2, a);
    if (E.valid(tx)) {
      const StructureCounts cx = E.estep(tx);
      // A single record of likelihood 0, or a non-finite log-likelihood, at the extrapolated point
      // refuses the step.
      if (cx.left_out == 0 && std::isfinite(cx.loglik)) {
        std::vector<double> t3 = E.mstep(tx, cx);
        if (E.valid(t3)) {
          StructureCounts c3 = E.estep(t3);
          // The comparison is with c1, so the extrapolated cycle is kept only when it does at
          // least as well as one plain EM step.
          if (c3.left_out == 0 && c3.loglik >= c1.loglik) {
            cap.kept(a);
            theta = std::move(t3);
            counts = std::move(c3);
            return true;
          }
        }
      }
    }
    cap.refused(a);
  } else {
    // A step of 1 is t2 itself; a cap it reached grows for the next cycle.
    cap.kept(a);
  }
  // On this path the cycle ends at the plain two-step result, with a fresh E-step so that the
  // counts again belong to theta.
  theta = t2;
  counts = E.estep(t2);
  return false;
}

void run_em(const StructureEngine& E, const StructureOptions& options, std::vector<double>& theta,
            StructureCounts& counts, StructureFit& fit) {
  StepCap cap;
  for (int cycle = 1; cycle <= options.max_cycles; ++cycle) {
    StructureCycle row;
    row.cycle = cycle;
    // The logged log-likelihood is the one at the start of the cycle, not after it.
    row.loglik = counts.loglik;
    const std::vector<double> before = theta;
    if (options.accelerate) {
      row.extrapolated = squarem_cycle(E, theta, counts, cap);
    } else {
      theta = E.mstep(theta, counts);
      counts = E.estep(theta);
    }
    row.change = largest_change(before, theta);
    fit.trail.push_back(row);
    fit.cycles = cycle;
    if (options.on_cycle) options.on_cycle(row);
    // A tolerance of 0 or less disables this test, so every one of max_cycles runs.
    if (options.tolerance > 0.0 && row.change < options.tolerance) {
      fit.converged = true;
      break;
    }
  }
}

// The observed information: central differences of the analytic gradient
// (Fisher's identity), symmetrised.
void standard_errors(const StructureEngine& E, const std::vector<double>& theta,
                     StructureFit& fit) {
  const std::size_t n = theta.size();
  Eigen::MatrixXd H(static_cast<long>(n), static_cast<long>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // The step is relative: h = 1e-4 when |theta_i| <= 1, and e.g. theta_i = 3 gives h = 3e-4.
    const double h = 1e-4 * std::max(1.0, std::abs(theta[i]));
    std::vector<double> up(theta), down(theta);
    up[i] += h;
    down[i] -= h;
    // If either perturbed point fails validity, no standard errors are filled; only the reason is
    // set.
    if (!E.valid(up) || !E.valid(down)) {
      fit.no_errors_reason = "the estimates lie on the boundary of the parameter space";
      return;
    }
    const auto gu = E.gradient(up), gd = E.gradient(down);
    for (std::size_t j = 0; j < n; ++j) {
      // Column i holds the change of the whole gradient in parameter i, so H approximates the
      // Hessian of log L.
      H(static_cast<long>(j), static_cast<long>(i)) = (gu[j] - gd[j]) / (2.0 * h);
    }
  }
  // The negated, symmetrised Hessian; the Cholesky factorisation both tests it for positive
  // definiteness and gives its inverse.
  const Eigen::MatrixXd info = -0.5 * (H + H.transpose());
  Eigen::LLT<Eigen::MatrixXd> llt(info);
  if (!info.allFinite() || llt.info() != Eigen::Success) {
    fit.no_errors_reason = "the observed information is not positive definite";
    return;
  }
  const Eigen::MatrixXd cov = llt.solve(Eigen::MatrixXd::Identity(info.rows(), info.cols()));
  for (std::size_t i = 0; i < n; ++i) {
    // Standard errors follow the packed parameter order, one per entry of theta.
    fit.standard_errors.push_back(std::sqrt(cov(static_cast<long>(i), static_cast<long>(i))));
  }
}

void fill_items(const StructureEngine& E, const std::vector<double>& theta, StructureFit& fit) {
  const int P = E.primaries();
  for (const auto& item : E.items()) {
    StructureItem out;
    out.J = item.J;
    out.ncat = item.ncat;
    std::size_t at = item.first;
    for (std::size_t i = 0; i < item.dims.size(); ++i) out.slopes.push_back(theta[at++]);
    if (item.specific > 0) {
      out.slopes.push_back(E.proportional()
                               ? theta[E.first_ratio() + idx(item.specific - 1)] * theta[item.first]
                               : theta[at++]);
    }
    for (int k = 1; k < item.ncat; ++k) out.intercepts.push_back(theta[at++]);
    const auto slope = [&](int K) { return out.slopes[idx(K - 1)]; };
    const auto corr = [&](int K, int L) {
      return fit.correlation[idx(item.dims[idx(K - 1)] * P + item.dims[idx(L - 1)])];
    };
    const double specific = item.specific > 0 ? out.slopes.back() : 0.0;
    // Loadings and thresholds are the slopes and intercepts divided by the root of the latent
    // response variance built from the item's slopes, its primaries' correlations and its specific
    // slope.
    const double root = std::sqrt(correlated_latent_variance<double>(
        static_cast<int>(item.dims.size()), slope, corr, specific));
    for (double a : out.slopes) out.loadings.push_back(a / root);
    for (double b : out.intercepts) out.thresholds.push_back(b / root);
    fit.items.push_back(std::move(out));
  }
}

}  // namespace

StructureFit fit_structure(const RunState& S, const StructureDesign& design,
                           const StructureOptions& options) {
  const StructureEngine E(S, design, options.points, options.threads);
  StructureFit fit;
  fit.points_per_dimension = E.points();
  std::vector<double> theta = E.start();
  StructureCounts counts = E.estep(theta);
  run_em(E, options, theta, counts, fit);

  fit.loglik = counts.loglik;
  fit.correlation = E.correlation(theta);
  for (std::size_t i = E.first_ratio(); i < E.size(); ++i) fit.ratio.push_back(theta[i]);
  // fill_items reads fit.correlation, so it must run after the correlation line above.
  fill_items(E, theta, fit);
  fit.free_parameters = static_cast<int>(E.size());
  fit.parameter_names = E.names(design, options.item_names);
  fit.estimates = theta;
  if (options.standard_errors) {
    standard_errors(E, theta, fit);
  } else {
    fit.no_errors_reason = "standard errors were not asked for";
  }
  // Scores use the final theta and fill fit.scores and fit.score_sd as records by primaries.
  if (options.scores) E.scores(theta, fit.scores, fit.score_sd);
  return fit;
}

}  // namespace pelmoran
