// The engine's reduced sums against the full product grid, its gradient
// against central differences of that brute-force log-likelihood, and its
// agreement with the bi-factor E-step where the two models coincide.

#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"
#include "base/index.h"
#include "estep_fixture.h"
#include "estimation/estep.h"
#include "estimation/structure_engine.h"
#include "estimation/structure_fit.h"
#include "model/item_places.h"
#include "structure_models.h"

namespace pelmoran::test {
namespace {

struct Case {
  const char* name;
  TrueModel model;
  int Q;  // points per primary, for engine and brute force alike
  int records;
  double missing;
};

std::vector<Case> cases() {
  return {{"two_correlated", two_correlated(), 20, 150, 0.1},
          {"three_correlated", three_correlated(), 9, 120, 0.1},
          {"two_tier", two_tier(), 5, 60, 0.1},
          {"second_order", second_order({0.8, 0.5}, 3), 20, 40, 0.1}};
}

// A point away from the truth, so that nothing is at a stationary point.
TrueModel moved(TrueModel m) {
  for (auto& it : m.items) {
    for (double& a : it.slopes) a *= 0.85;
    for (double& b : it.intercepts) b += 0.1;
  }
  for (std::size_t i = 0; i < m.corr.size(); ++i) {
    if (m.corr[i] != 1.0) m.corr[i] *= 0.7;
  }
  for (double& r : m.ratio) r *= 1.2;
  return m;
}

class StructureLikelihood : public ::testing::TestWithParam<Case> {};

TEST_P(StructureLikelihood, EqualsTheFullProductGrid) {
  const Case& c = GetParam();
  const RunState S = simulate(c.model, c.records, 11, c.missing);
  const StructureEngine E(S, design_of(c.model), c.Q);
  const TrueModel at = moved(c.model);
  const double brute = brute_loglik(S, at, c.Q);
  EXPECT_NEAR(E.loglik(pack(at)), brute, 1e-10 * std::abs(brute));
}

TEST_P(StructureLikelihood, GradientMatchesCentralDifferences) {
  const Case& c = GetParam();
  const RunState S = simulate(c.model, c.records / 2, 12, c.missing);
  const StructureEngine E(S, design_of(c.model), c.Q);
  const TrueModel at = moved(c.model);
  const std::vector<double> theta = pack(at);
  const std::vector<double> g = E.gradient(theta);
  ASSERT_EQ(g.size(), theta.size());
  for (std::size_t i = 0; i < theta.size(); ++i) {
    // PHI's fixed tails beyond +-8 make the likelihood step by a little
    // where a node's argument crosses them; steps of 1e-4 stay clear of
    // that on these problems, smaller ones do not.
    constexpr double h = 1e-4;
    std::vector<double> up(theta), down(theta);
    up[i] += h;
    down[i] -= h;
    const double numeric =
        (brute_loglik(S, unpack(at, up), c.Q) - brute_loglik(S, unpack(at, down), c.Q)) / (2 * h);
    EXPECT_NEAR(g[i], numeric, 1e-5 * std::max(1.0, std::abs(numeric))) << "parameter " << i;
  }
}

TEST_P(StructureLikelihood, BitsDoNotDependOnThreads) {
  const Case& c = GetParam();
  const RunState S = simulate(c.model, c.records, 13, c.missing);
  const StructureEngine one(S, design_of(c.model), c.Q, 1), two(S, design_of(c.model), c.Q, 2);
  const auto theta = pack(moved(c.model));
  const StructureCounts a = one.estep(theta), b = two.estep(theta);
  EXPECT_EQ(a.loglik, b.loglik);
  EXPECT_EQ(a.node, b.node);
  EXPECT_EQ(a.item, b.item);
}

INSTANTIATE_TEST_SUITE_P(Structures, StructureLikelihood, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One primary, the bi-factor structure: the same log-likelihood as the
// specified E-step (its PROB less the scale factor) at the same parameters.
TEST(StructureLikelihood, OnePrimaryEqualsTheBifactorEStep) {
  ProblemShape shape;
  shape.NOR = 80;
  RunState S = make_problem(shape);
  literal_estep(S);
  const double bifactor = log_likelihood(S);

  StructureDesign design;
  design.model = StructureModel::two_tier;
  design.primary_names = {"G"};
  design.specific_names = {"S1", "S2"};
  design.loads_on.assign(idx(S.N) + 1, {1});
  design.loads_on[0].clear();
  design.specific.assign(idx(S.N) + 1, 0);
  std::vector<double> theta;
  for (int J = 1; J <= S.N; ++J) {
    for (int Sub = 2; Sub <= S.H; ++Sub) {
      for (int js = 1; js <= S.NS(Sub); ++js) {
        if (S.ITEM(Sub, js) == J) design.specific[idx(J)] = Sub - 1;
      }
    }
    theta.push_back(S.A(J, 1));
    if (design.specific[idx(J)] > 0) theta.push_back(S.A(J, design.specific[idx(J)] + 1));
    for (int k = 1; k < S.NCAT(J); ++k) theta.push_back(S.B(J, k));
  }
  const StructureEngine E(S, design);
  ASSERT_EQ(E.points(), 20);
  EXPECT_NEAR(E.loglik(theta), bifactor, 1e-10 * std::abs(bifactor));
}

TEST(StructureLikelihood, RefusesWhatItCannotFit) {
  RunState S = simulate(two_correlated(), 20, 3);
  const StructureDesign ok = design_of(two_correlated());
  struct Bad {
    const char* what;
    std::function<void(RunState&, StructureDesign&)> spoil;
  };
  const std::vector<Bad> bad = {
      {"rating-scale", [](RunState& s, StructureDesign&) { s.RATING = 1; }},
      {"second-order",
       [](RunState&, StructureDesign& p) { p.model = StructureModel::second_order; }},
      {"primary", [](RunState&, StructureDesign& p) { p.loads_on[2] = {3}; }},
      {"specific", [](RunState&, StructureDesign& p) { p.specific[2] = 1; }},
      {"primary dimensions",
       [](RunState&, StructureDesign& p) { p.primary_names.assign(kMaxPrimaries + 1, "F"); }}};
  for (const auto& b : bad) {
    RunState s = S;
    StructureDesign p = ok;
    b.spoil(s, p);
    try {
      fit_structure(s, p, {});
      ADD_FAILURE() << b.what << ": no stop";
    } catch (const StopError& e) {
      EXPECT_NE(std::string(e.what()).find(b.what), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace pelmoran::test
