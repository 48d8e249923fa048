// The item function as the E-step and the M-steps use it: the model layer
// must give, to the bit, what the literal loops of the E-step compute and
// what the M-steps' node tables hold, and its derivatives must be those of
// the probabilities it computes.
#include "model/item_function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "estimation/estep.h"
#include "estimation/mstep.h"
#include "model/item_places.h"
#include "model/model_cases.h"
#include "numeric/normal.h"

namespace pelmoran {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using test::kModelCases;

RunState problem(const test::ModelCase& c) {
  return test::case_problem(c, 7, 4, {{1, 4, 6}, {2, 5}}, 4);
}

// At every listing and node pair, the model's probabilities are those of
// the E-step's literal loops, bit for bit.
TEST(ItemFunction, EqualsTheLiteralEStepAtEveryNodePair) {
  for (const test::ModelCase& c : kModelCases) {
    const RunState S = problem(c);
    std::vector<double> z(static_cast<std::size_t>(S.T)), P(z.size());
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      for (int JS = 1; JS <= S.NS(Sub); ++JS) {
        const int J = S.ITEM(Sub, JS);
        for (int Q1 = 1; Q1 <= S.M; ++Q1) {
          for (int Q2 = 1; Q2 <= S.M; ++Q2) {
            category_probabilities(S, J, Sub, Q1, Q2, z.data(), P.data());
            for (int k = 1; k <= S.NCAT(J); ++k) {
              ASSERT_TRUE(same_bits(P[static_cast<std::size_t>(k - 1)],
                                    test::literal_pval(S, J, Sub, k, Q1, Q2)))
                  << c.name << ", item " << J << ", category " << k << " at " << Q1 << "," << Q2;
            }
          }
        }
      }
    }
  }
}

// The E-step's tables of the unidimensional model are the model's values.
TEST(ItemFunction, EqualsTheEStepTables) {
  for (const test::ModelCase& c : kModelCases) {
    if (c.UNI != 1) continue;
    const RunState S = problem(c);
    const ItemPlaces places(S);
    EStep estep(S, places, 1);
    RunState run = S;
    estep.run(run, nullptr);
    std::vector<double> z(static_cast<std::size_t>(S.T)), P(z.size());
    for (const ItemPlace& at : places.estimated()) {
      for (int Q1 = 1; Q1 <= S.M; ++Q1) {
        category_probabilities(S, at.J, at.Sub, Q1, 1, z.data(), P.data());
        for (int k = 1; k <= S.NCAT(at.J); ++k) {
          EXPECT_TRUE(
              same_bits(estep.primary_table(at.J, k, Q1), P[static_cast<std::size_t>(k - 1)]))
              << c.name << ", item " << at.J << ", category " << k << " at " << Q1;
        }
      }
    }
  }
}

// The M-steps' node table at the run's parameters holds the model's
// probabilities, densities and derivative factors, bit for bit.
TEST(ItemFunction, EqualsTheMStepNodeTable) {
  for (const test::ModelCase& c : kModelCases) {
    const RunState S = problem(c);
    const ItemPlaces places(S);
    for (const ItemPlace& at : places.estimated()) {
      const int nc = S.NCAT(at.J);
      const double a2 = at.two_slope ? S.A(at.J, at.Sub) : 0.0;
      NodeTable table(S.M, S.T);
      const std::vector<double> b = row_values(S.B, at.J, nc - 1);
      const std::vector<double> d = leading_values(S.D, S.T);
      if (c.RATING == 0) {
        table.fill_graded(S.X, nc, S.A(at.J, 1), a2, at.two_slope, b.data());
      } else {
        table.fill_rating(S.X, nc, S.A(at.J, 1), a2, at.two_slope, S.B(at.J, 1), d.data());
      }
      std::vector<double> z(static_cast<std::size_t>(nc)), phi(z.size()), P(z.size()), dP(z.size());
      std::ptrdiff_t q = 0;
      for (int Q1 = 1; Q1 <= S.M; ++Q1) {
        for (int Q2 = 1; Q2 <= S.M; ++Q2, ++q) {
          const double predictor = item_predictor(S, at.J, at.Sub, S.X(Q1), S.X(Q2));
          for (int k = 1; k < nc; ++k)
            z[static_cast<std::size_t>(k - 1)] = boundary_argument(S, predictor, at.J, k);
          probabilities_and_densities(nc, z.data(), phi.data(), P.data(), dP.data());
          for (int k = 1; k <= nc; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            const std::string where = std::string(c.name) + ", item " + std::to_string(at.J) +
                                      ", category " + std::to_string(k);
            ASSERT_TRUE(same_bits(table.P(q, k), P[i])) << where;
            ASSERT_TRUE(same_bits(table.dP(q, k), dP[i])) << where;
            if (k < nc) {
              ASSERT_TRUE(same_bits(table.phi(q, k), phi[i])) << where;
            }
          }
        }
      }
    }
  }
}

// Probabilities add to 1; the densities are PHIY at the boundaries; the
// derivative factors are the predictor derivatives of the probabilities
// (central differences), and with PHI_SLOPE the exact ones. The
// approximation of PHI has a kink at 0, so no boundary is placed there.
TEST(ItemFunction, DerivativesAreThoseOfTheProbabilities) {
  const std::vector<std::vector<double>> boundaries = {
      {0.3}, {-1.2, 0.1, 0.9}, {-9.0, 0.05, 9.0}, {-2.0, -1.99, 3.5, 4.0}};
  for (const std::vector<double>& zb : boundaries) {
    const int nc = static_cast<int>(zb.size()) + 1;
    const auto n = zb.size() + 1;
    std::vector<double> phi(n), P(n), dP(n), plain(n);
    probabilities_and_densities(nc, zb.data(), phi.data(), P.data(), dP.data());
    probabilities_from_boundaries(nc, zb.data(), plain.data());
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_TRUE(same_bits(P[k], plain[k]));
      sum += P[k];
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
    std::vector<double> slope(zb.size());
    for (std::size_t b = 0; b < zb.size(); ++b) {
      EXPECT_TRUE(same_bits(phi[b], PHIY(zb[b])));
      slope[b] = PHI_SLOPE(zb[b]);
    }
    const double h = 1e-5;
    auto shifted = [&](double by) {
      std::vector<double> z = zb, p(n);
      for (double& x : z) x += by;
      probabilities_from_boundaries(nc, z.data(), p.data());
      return p;
    };
    const std::vector<double> up = shifted(h), down = shifted(-h);
    for (std::size_t c = 0; c < n; ++c) {
      const double numeric = (up[c] - down[c]) / (2 * h);
      EXPECT_NEAR(predictor_derivative(slope, c), numeric, 1e-8) << "category " << c;
      // The density and the slope of the approximation differ by the
      // approximation's error only.
      EXPECT_NEAR(dP[c], numeric, 1e-5) << "category " << c;
      double by_boundary = 0.0;
      for (std::size_t b = 0; b < zb.size(); ++b) by_boundary += boundary_derivative(slope, b, c);
      EXPECT_NEAR(by_boundary, predictor_derivative(slope, c), 1e-15) << "category " << c;
    }
  }
}

}  // namespace
}  // namespace pelmoran
