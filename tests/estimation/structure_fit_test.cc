// Whole fits of the structures: recovery of known parameters, a
// log-likelihood that never falls, the observed information against second
// differences of the brute-force log-likelihood, the nesting of the
// second-order model in the bi-factor model and its equivalence to three
// correlated factors, and the grid rule's accuracy.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "estimation/structure_engine.h"
#include "estimation/structure_fit.h"
#include "structure_models.h"

namespace pelmoran::test {
namespace {

StructureOptions converging(double tolerance, bool accelerate = true) {
  StructureOptions o;
  o.max_cycles = 2000;
  o.tolerance = tolerance;
  o.accelerate = accelerate;
  o.standard_errors = false;
  return o;
}

void expect_never_falls(const StructureFit& fit) {
  for (std::size_t i = 1; i < fit.trail.size(); ++i) {
    EXPECT_GE(fit.trail[i].loglik, fit.trail[i - 1].loglik - 1e-9 * std::abs(fit.loglik))
        << "cycle " << fit.trail[i].cycle;
  }
  ASSERT_FALSE(fit.trail.empty());
  EXPECT_GE(fit.loglik, fit.trail.back().loglik - 1e-9 * std::abs(fit.loglik));
}

TEST(StructureFit, RecoversCorrelatedFactorsAndNeverFalls) {
  const TrueModel truth = two_correlated();
  const RunState S = simulate(truth, 3000, 21);
  const StructureFit plain = fit_structure(S, design_of(truth), converging(1e-6, false));
  const StructureFit fast = fit_structure(S, design_of(truth), converging(1e-6, true));
  ASSERT_TRUE(plain.converged);
  ASSERT_TRUE(fast.converged);
  expect_never_falls(plain);
  expect_never_falls(fast);
  EXPECT_LT(fast.cycles, plain.cycles);
  EXPECT_NEAR(fast.loglik, plain.loglik, 1e-4);

  const auto t = pack(truth);
  ASSERT_EQ(fast.estimates.size(), t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_NEAR(fast.estimates[i], t[i], 0.2 + 0.15 * std::abs(t[i])) << fast.parameter_names[i];
  }
  EXPECT_NEAR(fast.correlation[1], 0.4, 0.08);
  // The factor-analytic metric: V = 1 + a' Sigma a for the cross-loading item.
  const auto& item3 = fast.items[2];
  const double V = 1 + item3.slopes[0] * item3.slopes[0] + item3.slopes[1] * item3.slopes[1] +
                   2 * fast.correlation[1] * item3.slopes[0] * item3.slopes[1];
  EXPECT_NEAR(item3.loadings[1], item3.slopes[1] / std::sqrt(V), 1e-15);
  EXPECT_EQ(fast.parameter_names[5], "item 3 slope on F1");
  EXPECT_EQ(fast.parameter_names.back(), "corr(F1,F2)");
}

TEST(StructureFit, StandardErrorsMatchSecondDifferences) {
  const TrueModel truth = two_correlated();
  const RunState S = simulate(truth, 300, 22);
  StructureOptions o = converging(1e-8);
  o.standard_errors = true;
  o.points = 11;
  const StructureFit fit = fit_structure(S, design_of(truth), o);
  ASSERT_TRUE(fit.converged);
  ASSERT_EQ(fit.standard_errors.size(), fit.estimates.size()) << fit.no_errors_reason;

  const std::size_t n = fit.estimates.size();
  auto ll = [&](std::vector<double> t) { return brute_loglik(S, unpack(truth, t), 11); };
  Eigen::MatrixXd info(static_cast<long>(n), static_cast<long>(n));
  const double h = 1e-3;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) {
      auto at = [&](double di, double dj) {
        std::vector<double> t = fit.estimates;
        t[i] += di;
        t[j] += dj;
        return ll(t);
      };
      const double second = (at(h, h) - at(h, -h) - at(-h, h) + at(-h, -h)) / (4 * h * h);
      info(static_cast<long>(i), static_cast<long>(j)) = -second;
      info(static_cast<long>(j), static_cast<long>(i)) = -second;
    }
  }
  const Eigen::MatrixXd cov = info.inverse();
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(fit.standard_errors[i], std::sqrt(cov(static_cast<long>(i), static_cast<long>(i))),
                2e-3 * fit.standard_errors[i])
        << fit.parameter_names[i];
  }
}

TEST(StructureFit, SecondOrderIsNestedInTheBifactorModel) {
  const TrueModel so = second_order({0.8, 0.5, 1.1}, 3);
  const RunState S = simulate(so, 800, 23);
  const StructureFit nested = fit_structure(S, design_of(so), converging(1e-7));
  const StructureFit free = fit_structure(S, design_of(free_specifics(so)), converging(1e-7));
  ASSERT_TRUE(nested.converged);
  ASSERT_TRUE(free.converged);
  expect_never_falls(nested);
  EXPECT_LE(nested.loglik, free.loglik + 1e-6);
  // Data drawn from the nested model: the six extra slopes gain little.
  EXPECT_GT(nested.loglik, free.loglik - 10.0);
  ASSERT_EQ(nested.ratio.size(), 3u);
  EXPECT_NEAR(nested.ratio[0], 0.8, 0.5);
  EXPECT_NEAR(nested.ratio[2], 1.1, 0.5);
  EXPECT_EQ(nested.parameter_names.back(), "ratio S3");
}

// With three first-order factors the one-factor model of their
// correlations is saturated, so the second-order model and the correlated
// model are the same model (Yung, Thissen and McLeod 1999): their maxima
// differ only by quadrature error, here under 0.05 (the second-order fit
// integrates over 20 x 20 points, the correlated one over 15^3).
TEST(StructureFit, SecondOrderOnThreeSubsetsEqualsThreeCorrelatedFactors) {
  const TrueModel so = second_order({0.7, 0.9, 1.2}, 3);
  const RunState S = simulate(so, 800, 24);
  TrueModel corr;
  corr.P = 3;
  for (const auto& it : so.items) corr.items.push_back({{it.specific}, 0, {1.0}, it.intercepts});
  corr.corr = {1, 0.3, 0.3, 0.3, 1, 0.3, 0.3, 0.3, 1};
  const StructureFit second = fit_structure(S, design_of(so), converging(1e-7));
  const StructureFit three = fit_structure(S, design_of(corr), converging(1e-7));
  ASSERT_TRUE(second.converged);
  ASSERT_TRUE(three.converged);
  EXPECT_NEAR(second.loglik, three.loglik, 0.05);
  // The implied correlation of factors 1 and 2: 1 / sqrt((1 + c1^2)(1 + c2^2)).
  const double implied = 1.0 / std::sqrt((1 + second.ratio[0] * second.ratio[0]) *
                                         (1 + second.ratio[1] * second.ratio[1]));
  EXPECT_NEAR(three.correlation[1], implied, 0.01);
}

// The grid rule: at the rule's points per dimension the log-likelihood
// agrees with a grid half as fine again to 0.01.
TEST(StructureFit, GridRuleAgreesWithAFinerGrid) {
  for (const TrueModel& m : {two_correlated(), three_correlated(), two_tier()}) {
    const RunState S = simulate(m, 500, 25);
    const StructureEngine rule(S, design_of(m));
    const StructureEngine fine(S, design_of(m), rule.points() * 3 / 2);
    const auto theta = pack(m);
    EXPECT_NEAR(rule.loglik(theta), fine.loglik(theta), 0.01) << "P = " << m.P;
  }
}

TEST(StructureFit, ScoresArePosteriorMeans) {
  const TrueModel m = two_correlated();
  const RunState S = simulate(m, 40, 26);
  const StructureEngine E(S, design_of(m));
  std::vector<double> mean, sd;
  E.scores(pack(m), mean, sd);
  // Brute force for record 1: the posterior over the 20 x 20 grid.
  const auto w = E.node_weights(pack(m));
  double like = 0, m1 = 0, m2 = 0;
  std::vector<double> z(4), p(4);
  for (std::size_t q = 0; q < E.nodes(); ++q) {
    double f = w[q];
    for (int J = 1; J <= S.N; ++J) {
      const auto& it = m.items[static_cast<std::size_t>(J - 1)];
      double pred = 0;
      for (std::size_t i = 0; i < it.primaries.size(); ++i)
        pred += it.slopes[i] * E.coordinate(q, it.primaries[i] - 1);
      for (std::size_t k = 0; k < it.intercepts.size(); ++k) z[k] = it.intercepts[k] + pred;
      probabilities_from_boundaries(categories(it), z.data(), p.data());
      f *= p[static_cast<std::size_t>(S.ORTH(1, J) - 1)];
    }
    like += f;
    m1 += f * E.coordinate(q, 1);
    m2 += f * E.coordinate(q, 1) * E.coordinate(q, 1);
  }
  EXPECT_NEAR(mean[1], m1 / like, 1e-12);
  EXPECT_NEAR(sd[1], std::sqrt(m2 / like - (m1 / like) * (m1 / like)), 1e-10);
}

}  // namespace
}  // namespace pelmoran::test
