// The quadrature grid: 20 points from -5 by repeated steps of 10/19,
// normal-density weights divided by their sum, and the file "quad".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "input/quadrature.h"
#include "numeric/normal.h"
#include "problem_text.h"

namespace pelmoran::test {
namespace {

RunState grid() {
  RunState S;
  S.N = 1;
  S.T = 2;
  S.H = 2;
  S.allocate_model();
  build_grid(S);
  return S;
}

TEST(Quadrature, PointsByRepeatedAddition) {
  const RunState S = grid();
  ASSERT_EQ(S.M, 20);
  const double FRAC = 10.0 / 19.0;
  double x = -5.0;
  EXPECT_EQ(S.X(1), -5.0);
  for (int Q = 2; Q <= 20; ++Q) {
    x = x + FRAC;
    EXPECT_EQ(S.X(Q), x) << Q;
  }
  EXPECT_EQ(S.X(20), 4.999999999999998);
  // Rounding in the additions leaves the middle pair about 1e-15 off +-5/19.
  EXPECT_NEAR(S.X(11) - S.X(10), FRAC, 1e-14);
  EXPECT_LT(S.X(10), 0.0);
  EXPECT_GT(S.X(11), 0.0);
}

// The density sum before the division is 1.8999998042376898; each weight
// is its point's density divided by that sum.
TEST(Quadrature, WeightsAreDensitiesOverTheirSum) {
  const RunState S = grid();
  double SUM = 0.0;
  for (int Q = 1; Q <= 20; ++Q) SUM += PHIY(S.X(Q));
  EXPECT_EQ(SUM, 1.8999998042376898);
  EXPECT_EQ(PHIY(S.X(1)) / S.W(1), SUM);
  double total = 0.0;
  for (int Q = 1; Q <= 20; ++Q) {
    EXPECT_EQ(S.W(Q), PHIY(S.X(Q)) / SUM) << Q;
    EXPECT_NEAR(S.W(Q), S.W(21 - Q), 1e-15) << Q;
    total += S.W(Q);
  }
  EXPECT_NEAR(total, 1.0, 1e-15);
}

std::vector<std::string> records_of(const std::string& text) {
  std::vector<std::string> r;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    r.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size()) << "every record ends with CR LF";
  return r;
}

// A run writes "quad" into its working folder, whatever the problem's name.
TEST(Quadrature, QuadFileOfARun) {
  test::ProblemText p = test::three_small_items("3 2 2 2 2 1 2 0 0 0 0 0 0");
  ScratchDir dir("quad_file");
  const auto o = test::run_problem(dir, p, "GRID");
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  const std::vector<std::string> r = records_of(slurp(dir / "quad"));
  ASSERT_EQ(r.size(), 20u);
  // (I4,2F12.8)
  EXPECT_EQ(r[0], "   1 -5.00000000  0.00000078");
  EXPECT_EQ(r[9], "  10 -0.26315789  0.20282366");
  EXPECT_EQ(r[10], "  11  0.26315789  0.20282366");
  EXPECT_EQ(r[19], "  20  5.00000000  0.00000078");
  double printed = 0.0;
  for (int Q = 1; Q <= 20; ++Q) {
    const std::string& rec = r[static_cast<std::size_t>(Q - 1)];
    const std::string& mirror = r[static_cast<std::size_t>(20 - Q)];
    EXPECT_EQ(std::stoi(rec.substr(0, 4)), Q);
    EXPECT_EQ(std::stod(rec.substr(4, 12)), -std::stod(mirror.substr(4, 12))) << rec;
    EXPECT_EQ(rec.substr(16), mirror.substr(16)) << rec;
    printed += std::stod(rec.substr(16, 12));
  }
  EXPECT_NEAR(printed, 1.0, 20 * 0.5e-8);
}

}  // namespace
}  // namespace pelmoran::test
