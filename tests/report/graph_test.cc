#include "report/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/quadrature.h"
#include "numeric/normal.h"
#include "report/captured_files.h"

namespace pelmoran::test {
namespace {

RunState make_state(int RATING, const std::vector<int>& ncat) {
  RunState S;
  S.N = static_cast<int>(ncat.size());
  S.T = 3;
  S.H = 2;
  S.RATING = RATING;
  S.allocate_model();
  for (int J = 1; J <= S.N; ++J) S.NCAT(J) = ncat[static_cast<std::size_t>(J - 1)];
  build_grid(S);
  return S;
}

std::vector<std::string> graph(const RunState& S) {
  FileRecorder icc;
  write_graph_file(S, icc);
  return icc.records;
}

// A (2F10.4) record: the node in columns 1-10, the value in 11-20.
void expect_point(const std::string& record, double x, double value) {
  ASSERT_EQ(record.size(), 20u) << record;
  EXPECT_NEAR(std::strtod(record.substr(0, 10).c_str(), nullptr), x, 0.5e-4 + 1e-9) << record;
  EXPECT_NEAR(std::strtod(record.substr(10).c_str(), nullptr), value, 0.5e-4 + 1e-9) << record;
}

void expect_header(const std::vector<std::string>& r, std::size_t at, const std::string& title,
                   const std::string& vertical, const std::string& range) {
  const std::vector<std::string> header{title, "Primary Dimension", "-5 5", vertical, range, "20"};
  EXPECT_EQ(std::vector<std::string>(r.begin() + static_cast<std::ptrdiff_t>(at),
                                     r.begin() + static_cast<std::ptrdiff_t>(at + 6)),
            header);
}

// z of boundary k at x: x * a + b (graded) or (d_k + b) + x * a.
double cumulative(const RunState& S, int J, int k, double x) {
  const double b = S.RATING == 0 ? S.B(J, k) : S.D(k) + S.B(J, 1);
  return PHI(b + x * S.A(J, 1));
}

double information(const RunState& S, double x) {
  double sum = 0.0;
  for (int J = 1; J <= S.N; ++J) {
    for (int k = 1; k < S.NCAT(J); ++k) {
      const double b = S.RATING == 0 ? S.B(J, k) : S.D(k) + S.B(J, 1);
      const double z = b + x * S.A(J, 1);
      const double P = PHI(z);
      sum += PHIY(z) * PHIY(z) / (P * (1.0 - P));
    }
  }
  return sum;
}

// Every item block: title, five header records, then per boundary its
// curve number and 20 points; the information block closes the file.
void expect_blocks(const RunState& S, const std::vector<std::string>& r) {
  std::size_t at = 0;
  for (int J = 1; J <= S.N; ++J) {
    char title[64];
    std::snprintf(title, sizeof title, "Item Characteristic Curve for Item - %3d", J);
    ASSERT_LE(at + 6 + 21 * static_cast<std::size_t>(S.NCAT(J) - 1), r.size());
    expect_header(r, at, title, "Probability of Response", "0 1");
    at += 6;
    for (int k = 1; k < S.NCAT(J); ++k) {
      EXPECT_EQ(r[at++], std::string(11, ' ') + std::to_string(k));
      for (int K = 1; K <= 20; ++K) expect_point(r[at++], S.X(K), cumulative(S, J, k, S.X(K)));
    }
  }
  ASSERT_EQ(r.size(), at + 27);
  expect_header(r, at, "Test Information Function", "Test Information", "0 5");
  EXPECT_EQ(r[at + 6], "1");
  for (int K = 1; K <= 20; ++K)
    expect_point(r[at + 6 + static_cast<std::size_t>(K)], S.X(K), information(S, S.X(K)));
}

TEST(GraphFile, GradedCurvesAndInformation) {
  RunState S = make_state(0, {3, 2, 3});
  S.A(1, 1) = 0.9;
  S.A(1, 2) = 0.6;  // specific slopes play no part in the curves
  S.B(1, 1) = -0.7;
  S.B(1, 2) = 0.8;
  S.A(2, 1) = 1.4;
  S.B(2, 1) = 0.2;
  S.A(3, 1) = 0.5;
  S.B(3, 1) = -1.5;
  S.B(3, 2) = 0.1;
  const std::vector<std::string> r = graph(S);
  EXPECT_EQ(r.size(), (6u + 42u) + (6u + 21u) + (6u + 42u) + 27u);
  expect_blocks(S, r);
  EXPECT_EQ(r[0], "Item Characteristic Curve for Item -   1");
  EXPECT_EQ(r[7], "   -5.0000    0.0000");
}

TEST(GraphFile, RatingScaleCurvesUseTheSharedCategoryParameters) {
  RunState S = make_state(1, {3, 3});
  S.D(1) = -1.0;
  S.D(2) = 1.0;
  S.A(1, 1) = 0.8;
  S.B(1, 1) = 0.3;
  S.A(2, 1) = 1.2;
  S.B(2, 1) = -0.4;
  expect_blocks(S, graph(S));
}

// With every slope and intercept 0.0 each point is PHI(0) and each boundary
// adds PHIY(0)^2 / (PHI(0) (1 - PHI(0))) = 2/pi to the information.
TEST(GraphFile, DeletedGradedItemKeepsItsBlock) {
  RunState S = make_state(0, {3, 2});
  const std::vector<std::string> r = graph(S);
  expect_blocks(S, r);
  ASSERT_EQ(r.size(), 48u + 27u + 27u);
  for (std::size_t i = 7; i < 27; ++i) EXPECT_EQ(r[i].substr(10), "    0.5000");
  for (std::size_t i = r.size() - 20; i < r.size(); ++i) {
    EXPECT_NEAR(std::strtod(r[i].substr(10).c_str(), nullptr), 3.0 * 0.63662, 1e-4) << r[i];
  }
}

TEST(GraphFile, SecondCallRepeatsTheRecords) {
  RunState S = make_state(0, {3, 2});
  S.A(1, 1) = 0.9;
  S.B(1, 1) = -0.7;
  S.B(1, 2) = 0.8;
  S.A(2, 1) = 1.4;
  FileRecorder icc;
  write_graph_file(S, icc);
  write_graph_file(S, icc);
  const std::vector<std::string> once = graph(S);
  ASSERT_EQ(icc.records.size(), 2 * once.size());
  EXPECT_EQ(
      std::vector<std::string>(icc.records.begin(),
                               icc.records.begin() + static_cast<std::ptrdiff_t>(once.size())),
      once);
  EXPECT_EQ(std::vector<std::string>(icc.records.begin() + static_cast<std::ptrdiff_t>(once.size()),
                                     icc.records.end()),
            once);
}

}  // namespace
}  // namespace pelmoran::test
