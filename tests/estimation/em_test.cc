#include "estimation/em.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "estimation/estep.h"
#include "estimation/estep_fixture.h"
#include "estimation/start.h"
#include "run_program.h"

namespace pelmoran {
namespace {

// Cycles whose log-likelihood falls raise the ridge for the next cycle's
// line; the tenth raise prints as 1.000 and the eleventh is cut to 1.0.
TEST(RidgeRule, RaisesAfterEveryFallAndStopsAtOne) {
  RunState S;
  S.RIDGE = 0.0;
  // Log-likelihood per cycle: falls in cycles 2, 3 and 5.
  const double logl[] = {-100, -101, -102, -101, -103, -90};
  std::vector<double> printed;
  for (int it = 1; it <= 6; ++it) {
    S.ITER = it;
    printed.push_back(S.RIDGE);  // what cycle `it`'s line shows
    S.RLOGL = logl[it - 1];
    apply_ridge_rule(S);
  }
  EXPECT_EQ(printed[2], 0.1);              // cycle 3
  EXPECT_EQ(printed[3], 0.1 + 0.1);        // cycle 4
  EXPECT_EQ(printed[4], 0.1 + 0.1);        // cycle 5
  EXPECT_EQ(printed[5], 0.1 + 0.1 + 0.1);  // cycle 6

  RunState R;
  R.ITER = 1;
  R.RLOGL = 0.0;
  apply_ridge_rule(R);
  double expected = 0.0;
  for (int fall = 1; fall <= 10; ++fall) {
    R.ITER = fall + 1;
    R.RLOGL = -fall;
    apply_ridge_rule(R);
    expected += 0.1;
  }
  EXPECT_EQ(R.RIDGE, expected);
  EXPECT_LT(R.RIDGE, 1.0);  // ten increments of 0.1 stay just below one
  R.ITER = 12;
  R.RLOGL = -11;
  apply_ridge_rule(R);
  EXPECT_EQ(R.RIDGE, 1.0);
  R.ITER = 13;
  R.RLOGL = -12;
  apply_ridge_rule(R);
  EXPECT_EQ(R.RIDGE, 1.0);
}

TEST(IterationLine, ColumnsOnScreenAndInTheFile) {
  test::ScratchDir dir("iteration_line");
  std::FILE* screen = std::fopen((dir / "screen").c_str(), "w");
  ASSERT_NE(screen, nullptr);
  {
    RunFiles F;
    F.screen = fmt::Screen(screen);
    F.OUT.open((dir / "out").string());
    write_iteration_line(F, {3, -19202.6614, 0.0064312, 1.0});
    write_iteration_line(F, {4, -1e13, 123.0, 0.1 + 0.1 + 0.1});
    F.OUT.close();
    F.screen.flush();
  }
  std::fclose(screen);
  EXPECT_EQ(test::slurp(dir / "out"),
            "iteration    3  log L =      -19202.661  max correction =  0.00643 ridge = 1.000\r\n"
            "iteration    4  log L = ***************  max correction = ******** ridge = 0.300\r\n");
  EXPECT_EQ(test::slurp(dir / "screen"),
            "iteration    3  log L =      -19202.661  max correction =  0.00643 ridge = 1.000\n"
            "iteration    4  log L = ***************  max correction = ******** ridge = 0.300\n");
}

TEST(LargestChange, CoversEverySlopeAndTheCategoryParameters) {
  test::ProblemShape shape;
  RunState S = test::make_problem(shape);
  S.A1 = S.A;
  S.B1 = S.B;
  S.D1 = S.D;
  EXPECT_EQ(largest_change(S), 0.0);
  S.A(2, 3) = S.A1(2, 3) - 0.25;  // a specific slope
  EXPECT_EQ(largest_change(S), 0.25);
  S.B(3, 1) = S.B1(3, 1) + 0.5;
  EXPECT_EQ(largest_change(S), 0.5);
  S.B(1, 2) = S.B1(1, 2) + 0.75;  // graded: every intercept counts
  EXPECT_EQ(largest_change(S), 0.75);
  S.RATING = 1;  // rating scale: only the first intercept, and D
  EXPECT_EQ(largest_change(S), 0.5);
  S.D(S.T - 1) = S.D1(S.T - 1) - 0.625;
  EXPECT_EQ(largest_change(S), 0.625);
}

// Simulated responses from a known bi-factor graded model: thirty cycles
// must bring the loadings back, and the likelihood must keep rising.
TEST(EmCycles, RecoverAKnownBifactorModel) {
  test::ProblemShape shape;
  shape.N = 9;
  shape.T = 4;
  shape.subsets = {{1, 2, 3}, {4, 5, 6}};  // 7, 8, 9 primary only
  shape.NOR = 1500;
  shape.weights = false;
  shape.missing = 0.0;
  RunState S = test::make_problem(shape);
  const double primary[] = {0, 0.75, 0.65, 0.7, 0.6, 0.7, 0.65, 0.7, 0.6, 0.55};
  const double specific[] = {0, 0.5, 0.45, 0.4, 0.55, 0.45, 0.4, 0, 0, 0};
  const double thresholds[] = {-1.0, 0.1, 1.0};

  std::mt19937 rng(2024);
  std::normal_distribution<double> normal;
  for (int C = 1; C <= S.NOR; ++C) {
    const double x1 = normal(rng), x2 = normal(rng), x3 = normal(rng);
    for (int J = 1; J <= S.N; ++J) {
      S.NCAT(J) = 4;
      const double xs = J <= 3 ? x2 : (J <= 6 ? x3 : 0.0);
      const double y =
          primary[J] * x1 + specific[J] * xs +
          std::sqrt(1 - primary[J] * primary[J] - specific[J] * specific[J]) * normal(rng);
      // P(category <= k) = PHI(gamma_k + loading . x): lower categories
      // for larger latent values.
      int k = 1;
      while (k < 4 && -y > thresholds[k - 1]) ++k;
      S.ORTH(C, J) = static_cast<std::int8_t>(k);
    }
  }
  S.NIT = 30;
  S.ISCR = 0;
  set_start_loadings(S, ItemPlaces(S));
  convert_start_values(S);

  test::ScratchDir dir("recovery");
  std::FILE* devnull = std::fopen("/dev/null", "w");
  RunFiles F;
  F.screen = fmt::Screen(devnull);
  F.OUT.open((dir / "out").string());
  run_em(S, ItemPlaces(S), F);
  F.OUT.close();
  F.screen.flush();
  std::fclose(devnull);

  for (int J = 1; J <= S.N; ++J) {
    double V = 1.0;
    for (int K = 1; K <= S.H; ++K) V += S.A(J, K) * S.A(J, K);
    EXPECT_NEAR(S.A(J, 1) / std::sqrt(V), primary[J], 0.08) << "item " << J;
    const int Sub = J <= 3 ? 2 : (J <= 6 ? 3 : 0);
    if (Sub > 0) {
      EXPECT_NEAR(S.A(J, Sub) / std::sqrt(V), specific[J], 0.08) << "item " << J;
    }
  }
  // The log lines: log L never falls after the first few cycles.
  const std::string out = test::slurp(dir / "out");
  std::vector<double> logl;
  for (std::size_t p = out.find("log L ="); p != std::string::npos;
       p = out.find("log L =", p + 1)) {
    logl.push_back(std::stod(out.substr(p + 7, 15)));
  }
  ASSERT_EQ(logl.size(), 30u);
  for (std::size_t i = 4; i < logl.size(); ++i)
    EXPECT_GE(logl[i], logl[i - 1]) << "cycle " << i + 1;
  EXPECT_EQ(S.RIDGE, 0.0);
}

}  // namespace
}  // namespace pelmoran
