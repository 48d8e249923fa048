#include "estimation/mstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "estimation/unit_delay.h"
#include "estimation/work_units.h"
#include "numeric/normal.h"
#include "format/recording_sink.h"

namespace pelmoran {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Category probabilities 1..nc (index 0 unused) from the boundaries z_1..z_(nc-1).
template <typename Cdf>
std::vector<double> category_probs(const std::vector<double>& z, Cdf cdf) {
  const int nc = static_cast<int>(z.size()) + 1;
  std::vector<double> P(nc + 1);
  P[1] = cdf(z[0]);
  for (int k = 2; k < nc; ++k) P[k] = cdf(z[k - 1]) - cdf(z[k - 2]);
  P[nc] = 1.0 - cdf(z[nc - 2]);
  return P;
}

// The same from the error function: an oracle whose derivative is the exact
// density, unlike the program's approximation. Upper tails are taken as
// such, so that no probability cancels to zero.
std::vector<double> exact_probs(const std::vector<double>& z) {
  auto lower = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  auto upper = [](double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); };
  const int nc = static_cast<int>(z.size()) + 1;
  std::vector<double> P(nc + 1);
  P[1] = lower(z[0]);
  for (int k = 2; k < nc; ++k)
    P[k] = z[k - 2] >= 0.0 ? upper(z[k - 2]) - upper(z[k - 1]) : lower(z[k - 1]) - lower(z[k - 2]);
  P[nc] = upper(z[nc - 2]);
  return P;
}

int packed(int i, int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

// A small run: the arrays the M-steps take, with spare extents as the run
// has them, on 20 equally spaced nodes over [-5, 5] with normal weights.
struct Problem {
  int N, T, H, M = 20, UNI;
  Vec<int> NCAT, NS;
  Mat<int> ITEM;
  Vec<double> X, W;
  Mat<double> A, B;
  Vec<double> D;
  Array<double, 4> RBAR;
  Array<double, 3> NBAR;
  Vec<double> SLOPEM{2}, SLOPES{2};
  int IPRIOR = 0;
  double RIDGE = 0.0;
  RecordingSink screen;

  Problem(int n, int t, const std::vector<std::vector<int>>& subsets, int uni)
      : N(n), T(t), H(static_cast<int>(subsets.size())), UNI(uni) {
    NCAT.resize(N + 2);
    NCAT.fill(T);
    NS.resize(H + 1);
    ITEM.resize(H + 1, N + 3);
    for (int s = 1; s <= H; ++s) {
      NS(s) = static_cast<int>(subsets[s - 1].size());
      for (int p = 1; p <= NS(s); ++p) ITEM(s, p) = subsets[s - 1][p - 1];
    }
    X.resize(M);
    W.resize(M);
    double sum = 0.0;
    for (int q = 1; q <= M; ++q) {
      X(q) = -5.0 + (q - 1) * (10.0 / (M - 1));
      W(q) = std::exp(-X(q) * X(q) / 2.0);
      sum += W(q);
    }
    for (int q = 1; q <= M; ++q) W(q) /= sum;
    A.resize(N + 2, H + 1);
    B.resize(N + 2, T + 1);
    D.resize(T + 1);
    RBAR.resize(N + 2, T + 1, M, M);
    NBAR.resize(H + 1, M, M);
    SLOPEM(1) = 1.0, SLOPEM(2) = 0.5, SLOPES(1) = 1.0, SLOPES(2) = 1.0;
  }

  ItemLayout layout() const { return {N, H, NS, ITEM, UNI}; }
  ItemPlaces places() const { return ItemPlaces(layout()); }
  ItemPlace place(int J) const { return places()[J]; }
  ExpectedCounts counts() const { return {M, X, RBAR, NBAR}; }

  // Boundaries of item J at the nodes, from the current parameters.
  std::vector<double> boundaries(int J, bool rating, double x1, double x2) const {
    const ItemPlace it = place(J);
    const double pred = it.two_slope ? A(J, 1) * x1 + A(J, it.Sub) * x2 : A(J, 1) * x1;
    const int nc = rating ? T : NCAT(J);
    std::vector<double> z(nc - 1);
    for (int k = 1; k < nc; ++k) z[k - 1] = rating ? (pred + B(J, 1)) + D(k) : pred + B(J, k);
    return z;
  }

  // Counts that the model at the current parameters predicts exactly, so
  // that those parameters are where the M-step comes to rest.
  void fill_from_model(bool rating, double total) {
    for (int S = 1; S <= H; ++S)
      for (int Q1 = 1; Q1 <= M; ++Q1)
        for (int Q2 = 1; Q2 <= M; ++Q2) NBAR(S, Q1, Q2) = NS(S) > 0 ? total * W(Q1) * W(Q2) : 0.0;
    for (int J = 1; J <= N; ++J) {
      const ItemPlace it = place(J);
      if (it.Sub == 0) continue;
      for (int Q1 = 1; Q1 <= M; ++Q1) {
        for (int Q2 = 1; Q2 <= M; ++Q2) {
          const std::vector<double> P = category_probs(boundaries(J, rating, X(Q1), X(Q2)), PHI);
          for (size_t k = 1; k < P.size(); ++k) RBAR(J, k, Q1, Q2) = NBAR(it.Sub, Q1, Q2) * P[k];
        }
      }
    }
  }

  // Counts near those of the model at the current parameters: random
  // subset sizes per node pair and every category count off by a random
  // factor of 0.6 to 1.4.
  void fill_random(std::mt19937& rng, bool rating, double total) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    fill_from_model(rating, total);
    for (int S = 1; S <= H; ++S)
      for (int Q1 = 1; Q1 <= M; ++Q1)
        for (int Q2 = 1; Q2 <= M; ++Q2) NBAR(S, Q1, Q2) *= 0.5 + u(rng);
    for (int J = 1; J <= N; ++J)
      for (int k = 1; k <= T; ++k)
        for (int Q1 = 1; Q1 <= M; ++Q1)
          for (int Q2 = 1; Q2 <= M; ++Q2) RBAR(J, k, Q1, Q2) *= 0.6 + 0.8 * u(rng);
  }

  void graded(int threads = 1) {
    MSTEP1(places(), NCAT, counts(), {IPRIOR, UNI, SLOPEM, SLOPES}, RIDGE, {A, B, D}, screen,
           threads);
  }
  void rating(int threads = 1) { MSTEP2(places(), T, counts(), {A, B, D}, screen, threads); }
};

// ---------------------------------------------------------------------------
// An independent expected complete-data log-likelihood, its numerical
// gradient and its expected information.

using Probs =
    std::function<std::vector<double>(const std::vector<double>& theta, double x1, double x2)>;
struct Share {
  int J, Sub;
  Probs probs;
};

double expected_loglik(const Problem& p, const std::vector<Share>& shares,
                       const std::vector<double>& theta) {
  double sum = 0.0;
  for (const Share& s : shares)
    for (int Q1 = 1; Q1 <= p.M; ++Q1)
      for (int Q2 = 1; Q2 <= p.M; ++Q2) {
        const std::vector<double> P = s.probs(theta, p.X(Q1), p.X(Q2));
        for (size_t k = 1; k < P.size(); ++k) sum += p.RBAR(s.J, k, Q1, Q2) * std::log(P[k]);
      }
  return sum;
}

std::vector<double> numerical_gradient(const std::function<double(const std::vector<double>&)>& f,
                                       const std::vector<double>& theta) {
  const double h = 1e-5;
  std::vector<double> g(theta.size());
  for (size_t i = 0; i < theta.size(); ++i) {
    std::vector<double> up = theta, down = theta;
    up[i] += h;
    down[i] -= h;
    g[i] = (f(up) - f(down)) / (2 * h);
  }
  return g;
}

// Sum over node pairs of n * sum_k dP_k/dtheta_i dP_k/dtheta_j / P_k, the
// derivatives by central differences.
std::vector<std::vector<double>> expected_information(const Problem& p,
                                                      const std::vector<Share>& shares,
                                                      const std::vector<double>& theta) {
  const size_t m = theta.size();
  const double h = 1e-6;
  std::vector<std::vector<double>> info(m, std::vector<double>(m, 0.0));
  for (const Share& s : shares)
    for (int Q1 = 1; Q1 <= p.M; ++Q1)
      for (int Q2 = 1; Q2 <= p.M; ++Q2) {
        const double x1 = p.X(Q1), x2 = p.X(Q2), n = p.NBAR(s.Sub, Q1, Q2);
        const std::vector<double> P = s.probs(theta, x1, x2);
        std::vector<std::vector<double>> dP(m);
        for (size_t i = 0; i < m; ++i) {
          std::vector<double> up = theta, down = theta;
          up[i] += h;
          down[i] -= h;
          const std::vector<double> Pu = s.probs(up, x1, x2), Pd = s.probs(down, x1, x2);
          dP[i].resize(P.size());
          for (size_t k = 1; k < P.size(); ++k) dP[i][k] = (Pu[k] - Pd[k]) / (2 * h);
        }
        for (size_t i = 0; i < m; ++i)
          for (size_t j = 0; j < m; ++j)
            for (size_t k = 1; k < P.size(); ++k) info[i][j] += n * dP[i][k] * dP[j][k] / P[k];
      }
  return info;
}

// The program's probabilities rest on a polynomial approximation of the
// normal distribution (absolute error below 1e-7), so its sums agree with
// the exact ones to about 1e-6 of the total count; a wrong term is off by
// the order of the term itself.
void expect_close(double actual, double expected, double scale, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-5 * scale) << what;
}

Probs graded_probs(int nc, bool two_slope) {
  return [nc, two_slope](const std::vector<double>& th, double x1, double x2) {
    const double pred = two_slope ? th[nc - 1] * x1 + th[nc] * x2 : th[nc - 1] * x1;
    std::vector<double> z(nc - 1);
    for (int k = 0; k < nc - 1; ++k) z[k] = pred + th[k];
    return exact_probs(z);
  };
}

// Items: 1 primary only (one slope, 3 categories), 2 and 3 on specific
// dimensions (two slopes, 4 and 2 categories).
TEST(GradedSystem, GradientAndInformationOfTheExpectedLogLikelihood) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int IPRIOR : {0, 1}) {
    Problem p(3, 4, {{1}, {2}, {3}}, 2);
    p.NCAT(1) = 3, p.NCAT(2) = 4, p.NCAT(3) = 2;
    p.IPRIOR = IPRIOR;
    p.SLOPEM(1) = 1.1, p.SLOPEM(2) = 0.4, p.SLOPES(1) = 0.8, p.SLOPES(2) = 0.6;
    for (int J = 1; J <= 3; ++J) {
      for (int k = 1; k < p.NCAT(J); ++k) p.B(J, k) = -1.0 + 1.0 * (k - 1) + 0.1 * J;
      p.A(J, 1) = 1.0;
      p.A(J, p.place(J).Sub) = 0.6;
    }
    p.fill_random(rng, false, 800.0);
    for (int J = 1; J <= 3; ++J) {
      const ItemPlace item = p.place(J);
      const int nc = p.NCAT(J), nrow = item.two_slope ? nc + 1 : nc;
      std::vector<double> theta(nrow);
      for (int k = 0; k < nc - 1; ++k) theta[k] = p.B(J, k + 1) + 0.3 * u(rng);
      theta[nc - 1] = 1.0 + 0.4 * u(rng);
      if (item.two_slope) theta[nc] = 0.6 + 0.3 * u(rng);

      Vec<double> PARM(nc + 1), DER(nc + 1), DER2(packed(nc + 1, nc + 1));
      for (int i = 0; i < nrow; ++i) PARM(i + 1) = theta[i];
      NodeTable table(p.M, p.T + 1);
      graded_system(p.counts(), item, nc, {p.IPRIOR, p.UNI, p.SLOPEM, p.SLOPES}, PARM, DER, DER2,
                    table);

      const std::vector<Share> shares = {{J, item.Sub, graded_probs(nc, item.two_slope)}};
      auto log_prior = [&](const std::vector<double>& th) {
        if (IPRIOR == 0) return 0.0;
        double lp = -std::pow(th[nc - 1] - 1.1, 2) / (2 * 0.8 * 0.8);
        if (item.two_slope) lp -= std::pow(th[nc] - 0.4, 2) / (2 * 0.6 * 0.6);
        return lp;
      };
      const std::vector<double> grad = numerical_gradient(
          [&](const std::vector<double>& th) {
            return expected_loglik(p, shares, th) + log_prior(th);
          },
          theta);
      std::vector<std::vector<double>> info = expected_information(p, shares, theta);
      if (IPRIOR > 0) {
        info[nc - 1][nc - 1] += 1.0 / (0.8 * 0.8);
        if (item.two_slope) info[nc][nc] += 1.0 / (0.6 * 0.6);
      }
      const double scale = 800.0;
      for (int i = 1; i <= nrow; ++i) {
        const std::string at = "item " + std::to_string(J) + " IPRIOR " + std::to_string(IPRIOR) +
                               " parameter " + std::to_string(i);
        expect_close(DER(i), grad[i - 1], scale, "gradient, " + at);
        for (int j = 1; j <= i; ++j)
          expect_close(DER2(packed(i, j)), info[i - 1][j - 1], scale,
                       "information column " + std::to_string(j) + ", " + at);
      }
    }
  }
}

Probs rating_item_probs(const Vec<double>& D, int T, bool two_slope) {
  return [&D, T, two_slope](const std::vector<double>& th, double x1, double x2) {
    const double pred = two_slope ? th[1] * x1 + th[2] * x2 : th[1] * x1;
    std::vector<double> z(T - 1);
    for (int k = 1; k < T; ++k) z[k - 1] = pred + th[0] + D(k);
    return exact_probs(z);
  };
}

TEST(RatingSystem, ItemGradientAndInformation) {
  std::mt19937 rng(32);
  Problem p(2, 4, {{1}, {2}}, 2);
  p.D(1) = -0.9, p.D(2) = 0.2, p.D(3) = 0.7;
  p.B(1, 1) = 0.1, p.A(1, 1) = 1.0;
  p.B(2, 1) = -0.2, p.A(2, 1) = 1.1, p.A(2, 2) = 0.5;
  p.fill_random(rng, true, 800.0);
  const double theta_of[3][3] = {{0, 0, 0}, {0.3, 1.2, 0}, {-0.4, 0.9, 0.7}};
  for (int J = 1; J <= 2; ++J) {
    const ItemPlace item = p.place(J);
    const int nrow = item.two_slope ? 3 : 2;
    const std::vector<double> theta(theta_of[J], theta_of[J] + nrow);
    Vec<double> PARM(3), DER(3), DER2(6);
    for (int i = 0; i < nrow; ++i) PARM(i + 1) = theta[i];
    NodeTable table(p.M, p.T);
    rating_item_system(p.counts(), item, p.T, p.D, PARM, DER, DER2, table);

    const std::vector<Share> shares = {{J, item.Sub, rating_item_probs(p.D, p.T, item.two_slope)}};
    const std::vector<double> grad = numerical_gradient(
        [&](const std::vector<double>& th) { return expected_loglik(p, shares, th); }, theta);
    const std::vector<std::vector<double>> info = expected_information(p, shares, theta);
    for (int i = 1; i <= nrow; ++i) {
      expect_close(DER(i), grad[i - 1], 800.0, "gradient " + std::to_string(i));
      for (int j = 1; j <= i; ++j)
        expect_close(DER2(packed(i, j)), info[i - 1][j - 1], 800.0, "information");
    }
    if (!item.two_slope) {
      EXPECT_EQ(DER(3), 0.0);
    }
  }
}

TEST(RatingSystem, CategoryGradientAndInformationPooledOverItems) {
  std::mt19937 rng(33);
  for (int T : {2, 4, 5}) {
    // Item 3 is in no subset and must not enter the sums.
    Problem p(4, T, {{1}, {2, 4}}, 2);
    const double a1[] = {0, 1.1, 0.8, 0.0, 1.3}, a2[] = {0, 0, 0.6, 0, 0.4},
                 b[] = {0, 0.2, -0.3, 0, 0.5};
    for (int J = 1; J <= 4; ++J) p.A(J, 1) = a1[J], p.A(J, 2) = a2[J], p.B(J, 1) = b[J];
    for (int k = 1; k < T; ++k) p.D(k) = -0.6 + 1.2 * (k - 1) / std::max(1, T - 2);
    p.fill_random(rng, true, 600.0);
    for (int k = 1; k <= T; ++k)
      for (int Q1 = 1; Q1 <= p.M; ++Q1)
        for (int Q2 = 1; Q2 <= p.M; ++Q2) p.RBAR(3, k, Q1, Q2) = kNaN;
    std::vector<double> theta(T - 1);
    for (int k = 0; k < T - 1; ++k) theta[k] = -0.8 + 1.6 * k / std::max(1, T - 2) + 0.1 * k * k;

    std::vector<ItemPlace> items;
    std::vector<Share> shares;
    for (int J : {1, 2, 4}) {
      const ItemPlace it = p.place(J);
      items.push_back(it);
      const double s1 = p.A(J, 1), s2 = it.two_slope ? p.A(J, it.Sub) : 0.0, bj = p.B(J, 1);
      shares.push_back({J, it.Sub, [=](const std::vector<double>& d, double x1, double x2) {
                          std::vector<double> z(T - 1);
                          for (int k = 0; k < T - 1; ++k) z[k] = s1 * x1 + s2 * x2 + bj + d[k];
                          return exact_probs(z);
                        }});
    }
    Vec<double> PARM(T), DER(T), DER2((T - 1) * (T - 1));
    for (int k = 1; k < T; ++k) PARM(k) = theta[k - 1];
    rating_category_system(p.counts(), items, p.A, p.B, T, PARM, DER, DER2);

    const std::vector<double> grad = numerical_gradient(
        [&](const std::vector<double>& th) { return expected_loglik(p, shares, th); }, theta);
    const std::vector<std::vector<double>> info = expected_information(p, shares, theta);
    for (int k1 = 1; k1 < T; ++k1) {
      expect_close(DER(k1), grad[k1 - 1], 1800.0, "T " + std::to_string(T) + " gradient");
      for (int k2 = 1; k2 < T; ++k2)
        expect_close(DER2((k1 - 1) * (T - 1) + k2), info[k1 - 1][k2 - 1], 1800.0,
                     "T " + std::to_string(T) + " information");
    }
  }
}

// ---------------------------------------------------------------------------
// Whole M-steps.

struct GradedTruth {
  int J;
  std::vector<double> b;
  double a1, a2;
};

void set_graded(Problem& p, const GradedTruth& t, double shift) {
  for (size_t k = 0; k < t.b.size(); ++k) p.B(t.J, k + 1) = t.b[k] + shift;
  p.A(t.J, 1) = t.a1 - shift / 2;
  const ItemPlace it = p.place(t.J);
  if (it.two_slope) p.A(t.J, it.Sub) = t.a2 + shift / 3;
}

// Repeated calls until the parameters stop moving.
template <typename Step>
void iterate(Problem& p, Step step) {
  for (int call = 0; call < 40; ++call) {
    const Mat<double> A0 = p.A, B0 = p.B;
    step();
    double change = 0.0;
    for (size_t i = 0; i < A0.size(); ++i)
      change = std::max(change, std::fabs(A0.data()[i] - p.A.data()[i]));
    for (size_t i = 0; i < B0.size(); ++i)
      change = std::max(change, std::fabs(B0.data()[i] - p.B.data()[i]));
    if (change < 1e-12) return;
  }
}

TEST(Mstep1, RecoversTheParametersThatGeneratedTheCounts) {
  const std::vector<GradedTruth> truth = {
      {1, {-0.8, 0.6}, 1.2, 0.0},
      {2, {-1.3, -0.2, 0.9}, 0.9, 0.7},
      {3, {0.4}, 1.5, 0.5},
      {4, {-0.5, 0.3, 1.2}, 0.7, 1.1},
  };
  for (int UNI : {1, 2}) {
    Problem p(4, 4, {{1}, {2, 3}, {4}}, UNI);
    for (const GradedTruth& t : truth) p.NCAT(t.J) = static_cast<int>(t.b.size()) + 1;
    for (const GradedTruth& t : truth) set_graded(p, t, 0.0);
    p.fill_from_model(false, 1000.0);
    for (const GradedTruth& t : truth) set_graded(p, t, 0.4);
    iterate(p, [&] { p.graded(); });
    for (const GradedTruth& t : truth) {
      for (size_t k = 0; k < t.b.size(); ++k)
        EXPECT_NEAR(p.B(t.J, k + 1), t.b[k], 1e-6) << UNI << t.J;
      EXPECT_NEAR(p.A(t.J, 1), t.a1, 1e-6) << UNI << t.J;
      const ItemPlace it = p.place(t.J);
      if (it.two_slope) {
        EXPECT_NEAR(p.A(t.J, it.Sub), t.a2, 1e-6) << UNI << t.J;
      }
    }
    EXPECT_TRUE(p.screen.records.empty());
  }
}

TEST(Mstep2, RecoversTheParametersThatGeneratedTheCounts) {
  // Category parameters of mean zero: the centring keeps them there.
  const double d[] = {0, -0.9, 0.1, 0.8};
  const double b[] = {0, 0.3, -0.4, 0.1, 0.6}, a1[] = {0, 1.2, 0.9, 1.5, 0.7},
               a2[] = {0, 0, 0.7, 0.5, 1.1};
  for (int UNI : {1, 2}) {
    Problem p(4, 4, {{1}, {2, 3}, {4}}, UNI);
    auto set = [&](double shift) {
      for (int J = 1; J <= 4; ++J) {
        p.B(J, 1) = b[J] + shift;
        p.A(J, 1) = a1[J] - shift / 2;
        if (p.place(J).Sub > 1) p.A(J, p.place(J).Sub) = a2[J] + shift / 3;
      }
      for (int k = 1; k <= 3; ++k) p.D(k) = d[k] + shift * (k - 2);
    };
    set(0.0);
    p.fill_from_model(true, 1000.0);
    set(0.3);
    iterate(p, [&] { p.rating(); });
    for (int J = 1; J <= 4; ++J) {
      EXPECT_NEAR(p.B(J, 1), b[J], 1e-6) << UNI << J;
      EXPECT_NEAR(p.A(J, 1), a1[J], 1e-6) << UNI << J;
      if (p.place(J).two_slope) {
        EXPECT_NEAR(p.A(J, p.place(J).Sub), a2[J], 1e-6) << UNI << J;
      }
    }
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(p.D(k), d[k], 1e-6) << UNI << k;
  }
}

enum class Model { Graded, Rating };

void run(Problem& p, Model m) { m == Model::Graded ? p.graded() : p.rating(); }

// Four items with random counts: 1 primary only, 2 and 3 on dimension 2,
// 4 on dimension 3; items 5 and 6 exist but are in no subset.
Problem random_problem(int UNI, unsigned seed) {
  Problem p(6, 4, {{1}, {2, 3}, {4}}, UNI);
  for (int J = 1; J <= 6; ++J) {
    for (int k = 1; k <= 3; ++k) p.B(J, k) = -1.0 + 0.9 * (k - 1) + 0.1 * J;
    for (int S = 1; S <= p.H; ++S) p.A(J, S) = 0.5 + 0.1 * J + 0.05 * S;
  }
  p.D(1) = -0.7, p.D(2) = 0.1, p.D(3) = 0.5;
  std::mt19937 rng(seed);
  p.fill_random(rng, false, 500.0);
  // Start the estimation away from where the counts came from.
  for (int J = 1; J <= 6; ++J) {
    for (int k = 1; k <= 3; ++k) p.B(J, k) += 0.3;
    for (int S = 1; S <= p.H; ++S) p.A(J, S) -= 0.2;
  }
  return p;
}

bool same_bits(const Problem& x, const Problem& y) {
  auto same = [](const auto& a, const auto& b) {
    return a.size() == b.size() &&
           std::equal(a.data(), a.data() + a.size(), b.data(),
                      [](double u, double v) { return std::memcmp(&u, &v, sizeof u) == 0; });
  };
  return same(x.A, y.A) && same(x.B, y.B) && same(x.D, y.D);
}

// The expected counts keep room for the categories the items have, not
// for T: in the rating-scale model, whose steps run over 1..T, a category
// above every item's counts 0 without room of its own, to the same bits.
TEST(Mstep2, CategoriesAboveEveryItemsCountZeroWithoutRoom) {
  constexpr int kUsed = 3;  // of T = 5
  Problem full(4, 5, {{1}, {2, 3}, {4}}, 2);
  for (int J = 1; J <= 4; ++J) {
    full.B(J, 1) = 0.1 * J;
    full.A(J, 1) = 0.8 + 0.1 * J;
    if (full.place(J).Sub > 1) full.A(J, full.place(J).Sub) = 0.5;
  }
  for (int k = 1; k <= 4; ++k) full.D(k) = -0.9 + 0.6 * (k - 1);
  std::mt19937 rng(11);
  full.fill_random(rng, true, 800.0);
  for (int J = 1; J <= full.N + 2; ++J)
    for (int k = kUsed + 1; k <= full.T + 1; ++k)
      for (int Q1 = 1; Q1 <= full.M; ++Q1)
        for (int Q2 = 1; Q2 <= full.M; ++Q2) full.RBAR(J, k, Q1, Q2) = 0.0;
  Problem room = full;
  room.RBAR.resize(full.N + 2, kUsed, full.M, full.M);
  for (int J = 1; J <= full.N + 2; ++J)
    for (int k = 1; k <= kUsed; ++k)
      for (int Q1 = 1; Q1 <= full.M; ++Q1)
        for (int Q2 = 1; Q2 <= full.M; ++Q2) room.RBAR(J, k, Q1, Q2) = full.RBAR(J, k, Q1, Q2);
  for (int cycle = 0; cycle < 3; ++cycle) {
    full.rating();
    room.rating();
  }
  EXPECT_TRUE(same_bits(full, room));
}

TEST(Msteps, ItemsInNoSubsetAreLeftAlone) {
  for (Model m : {Model::Graded, Model::Rating}) {
    Problem p = random_problem(2, 5);
    for (int k = 1; k <= p.T; ++k)
      for (int Q1 = 1; Q1 <= p.M; ++Q1)
        for (int Q2 = 1; Q2 <= p.M; ++Q2) p.RBAR(5, k, Q1, Q2) = kNaN;
    const Problem before = p;
    run(p, m);
    for (int J = 5; J <= 6; ++J) {
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(p.B(J, k), before.B(J, k));
      for (int S = 1; S <= p.H; ++S) EXPECT_EQ(p.A(J, S), before.A(J, S));
    }
    for (int J = 1; J <= 4; ++J) EXPECT_NE(p.A(J, 1), before.A(J, 1));
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::isfinite(p.D(k)));
  }
}

TEST(Msteps, AnItemInTwoSubsetsIsEstimatedWithTheFirst) {
  for (Model m : {Model::Graded, Model::Rating}) {
    Problem once = random_problem(2, 6);
    Problem twice = once;
    // Item 3 also listed in subset 3, ahead of item 4 there.
    twice.NS(3) = 2;
    twice.ITEM(3, 1) = 3;
    twice.ITEM(3, 2) = 4;
    const double a33 = twice.A(3, 3);
    run(once, m);
    run(twice, m);
    EXPECT_TRUE(same_bits(once, twice));
    EXPECT_EQ(twice.A(3, 3), a33);
  }
}

// Every slope column other than A(J,1) and a two-slope item's own A(J,S)
// holds NaN: it must be neither read nor written.
TEST(Msteps, OnlyAnItemsOwnSlopeColumnsAreUsed) {
  for (Model m : {Model::Graded, Model::Rating}) {
    for (int UNI : {1, 2}) {
      Problem p = random_problem(UNI, 7);
      auto foreign = [&](int J, int S) {
        const ItemPlace it = p.place(J);
        return S > 1 && !(it.two_slope && S == it.Sub);
      };
      for (int J = 1; J <= 4; ++J)
        for (int S = 2; S <= p.H; ++S)
          if (foreign(J, S)) p.A(J, S) = kNaN;
      run(p, m);
      for (int J = 1; J <= 4; ++J) {
        EXPECT_TRUE(std::isfinite(p.A(J, 1))) << J;
        EXPECT_TRUE(std::isfinite(p.B(J, 1))) << J;
        for (int S = 2; S <= p.H; ++S) {
          if (foreign(J, S)) {
            EXPECT_TRUE(std::isnan(p.A(J, S))) << UNI << J << S;
          } else {
            EXPECT_TRUE(std::isfinite(p.A(J, S))) << UNI << J << S;
          }
        }
      }
    }
  }
}

TEST(Mstep1, PriorValuesUnusedWithoutThePrior) {
  Problem plain = random_problem(2, 8);
  Problem junk = plain;
  junk.SLOPEM(1) = junk.SLOPEM(2) = kNaN;
  junk.SLOPES(1) = junk.SLOPES(2) = 0.0;
  plain.graded();
  junk.graded();
  EXPECT_TRUE(same_bits(plain, junk));
}

TEST(Mstep1, PriorPullsTheSlopesTowardsItsMeans) {
  Problem free = random_problem(2, 8);
  Problem pulled = free;
  pulled.IPRIOR = 1;
  pulled.SLOPEM(1) = 3.0, pulled.SLOPEM(2) = 2.0, pulled.SLOPES(1) = pulled.SLOPES(2) = 0.01;
  free.graded();
  pulled.graded();
  // A tight prior leaves each slope within a tenth of the free estimate's
  // distance from the prior mean.
  for (int J = 1; J <= 4; ++J) {
    EXPECT_LT(std::fabs(pulled.A(J, 1) - 3.0), 0.1 * std::fabs(free.A(J, 1) - 3.0)) << J;
    const ItemPlace it = pulled.place(J);
    if (it.two_slope) {
      EXPECT_LT(std::fabs(pulled.A(J, it.Sub) - 2.0), 0.1 * std::fabs(free.A(J, it.Sub) - 2.0))
          << J;
    }
  }
}

TEST(Mstep2, PriorRidgeAndCategoryCountsAreNotUsed) {
  Problem plain = random_problem(2, 9);
  Problem other = plain;
  other.IPRIOR = 1;
  other.SLOPEM(1) = other.SLOPEM(2) = kNaN;
  other.SLOPES(1) = other.SLOPES(2) = 0.0;
  other.RIDGE = 0.7;
  other.NCAT.fill(2);
  plain.rating();
  other.rating();
  EXPECT_TRUE(same_bits(plain, other));
}

// Dense solve of the packed system with every diagonal element times 1.5.
std::vector<double> ridged_solution(const Vec<double>& DER2, const Vec<double>& DER, int n) {
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) a[i - 1][j - 1] = DER2(packed(i, j)) * (i == j ? 1.5 : 1.0);
    a[i - 1][n] = DER(i);
  }
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[piv][k])) piv = i;
    std::swap(a[k], a[piv]);
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = a[i][k] / a[k][k];
      for (int j = k; j <= n; ++j) a[i][j] -= f * a[k][j];
    }
  }
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = a[i][n] / a[i][i];
  return x;
}

// MSTEP1 with RIDGE = 0.5 against its steps replayed here: the system at
// each point from graded_system, then the diagonal scaled by 1.5, solved,
// clipped and added independently. The start is far enough out that the
// first corrections are clipped.
TEST(Mstep1, RidgeScalesTheDiagonalOfEveryStep) {
  const GradedTruth t = {2, {-1.0, 0.1, 0.9}, 1.1, 0.6};
  Problem p(2, 4, {{}, {2}}, 2);
  set_graded(p, t, 0.0);
  p.fill_from_model(false, 1000.0);
  set_graded(p, t, 3.0);
  p.RIDGE = 0.5;
  p.IPRIOR = 1;
  p.SLOPEM(1) = 1.0, p.SLOPEM(2) = 0.5, p.SLOPES(1) = 2.0, p.SLOPES(2) = 1.5;

  const ItemPlace item = p.place(2);
  const int nc = 4, nrow = 5;
  Vec<double> PARM(nrow), DER(nrow), DER2(packed(nrow, nrow));
  for (int k = 1; k <= 3; ++k) PARM(k) = p.B(2, k);
  PARM(4) = p.A(2, 1);
  PARM(5) = p.A(2, 2);
  NodeTable table(p.M, nc);
  int steps = 0, clipped = 0;
  for (bool converged = false; !converged && steps < 5; ++steps) {
    graded_system(p.counts(), item, nc, {p.IPRIOR, p.UNI, p.SLOPEM, p.SLOPES}, PARM, DER, DER2,
                  table);
    std::vector<double> corec = ridged_solution(DER2, DER, nrow);
    converged = true;
    for (int i = 1; i <= nrow; ++i) {
      double c = corec[i - 1];
      if (std::fabs(c) > 1.0) {
        c = c > 0 ? 1.0 : -1.0;
        ++clipped;
      }
      PARM(i) += c;
      if (std::fabs(c) > 0.001) converged = false;
    }
  }
  ASSERT_GT(clipped, 0);
  ASSERT_GT(steps, 1);

  p.graded();
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(p.B(2, k), PARM(k), 1e-9) << k;
  EXPECT_NEAR(p.A(2, 1), PARM(4), 1e-9);
  EXPECT_NEAR(p.A(2, 2), PARM(5), 1e-9);
}

TEST(NewtonStep, CorrectionsClippedToOneAndConvergenceOnTheClippedValues) {
  struct Case {
    double der1, der2;
    double corec1, corec2;
    bool converged;
  };
  // Information diag(0.5, 2): the raw correction is (2 * der1, der2 / 2).
  const Case cases[] = {
      {1.85, -0.0004, 1.0, -0.0002, false},  // 3.7 applied as 1.0
      {-4.0, 8.0, -1.0, 1.0, false},
      {0.0005, 0.002, 0.001, 0.001, true},  // "at most 0.001" converges
      {0.0, 0.0021, 0.0, 0.00105, false},
  };
  for (const Case& c : cases) {
    for (bool general : {false, true}) {
      Vec<double> PARM(2), DER(2), COREC(2), DER2(4);
      PARM(1) = 10.0, PARM(2) = -10.0;
      DER(1) = c.der1, DER(2) = c.der2;
      if (general) {
        DER2(1) = 0.5, DER2(2) = 0.0, DER2(3) = 0.0, DER2(4) = 2.0;
      } else {
        DER2(1) = 0.5, DER2(2) = 0.0, DER2(3) = 2.0;
      }
      RecordingSink screen;
      const bool converged = general ? general_newton_step(PARM, DER, DER2, COREC, 2, screen)
                                     : packed_newton_step(PARM, DER, DER2, COREC, 2, screen);
      EXPECT_EQ(converged, c.converged) << c.der1 << " " << general;
      EXPECT_DOUBLE_EQ(COREC(1), c.corec1);
      EXPECT_DOUBLE_EQ(COREC(2), c.corec2);
      EXPECT_EQ(PARM(1), 10.0 + COREC(1));
      EXPECT_EQ(PARM(2), -10.0 + COREC(2));
    }
  }
}

TEST(Mstep2, TwoCategoriesRecentreToExactlyZero) {
  Problem p(3, 2, {{1, 2}, {3}}, 2);
  std::mt19937 rng(10);
  for (int J = 1; J <= 3; ++J) p.A(J, 1) = 1.0, p.A(J, 2) = 0.5, p.B(J, 1) = 0.1 * J;
  p.D(1) = 0.2;
  p.fill_random(rng, true, 300.0);
  for (double d1 : {0.37, -2.0, 0.0}) {
    p.D(1) = d1;
    p.rating();
    EXPECT_EQ(p.D(1), 0.0);
    EXPECT_FALSE(std::signbit(p.D(1)));
  }
}

// Counts generated at D = (0.3, 0.5, 1.0) with the items' true parameters:
// neither phase moves, and the centring leaves (-0.3, -0.1, 0.4).
TEST(Mstep2, CategoryParametersCentredToMeanZero) {
  Problem p(3, 4, {{1}, {2, 3}}, 2);
  const double b[] = {0, 0.2, -0.5, 0.4}, a1[] = {0, 1.0, 1.3, 0.8}, a2[] = {0, 0, 0.6, 0.9};
  for (int J = 1; J <= 3; ++J) p.B(J, 1) = b[J], p.A(J, 1) = a1[J], p.A(J, 2) = a2[J];
  p.D(1) = 0.3, p.D(2) = 0.5, p.D(3) = 1.0;
  p.fill_from_model(true, 1000.0);
  p.rating();
  EXPECT_NEAR(p.D(1), -0.3, 1e-9);
  EXPECT_NEAR(p.D(2), -0.1, 1e-9);
  EXPECT_NEAR(p.D(3), 0.4, 1e-9);
  for (int J = 1; J <= 3; ++J) EXPECT_NEAR(p.B(J, 1), b[J], 1e-9);
}

// With no counts every item's information is zero: INVS reports each item
// and the step goes on; the category phase's INV then stops the run.
TEST(Mstep2, SingularCategoryInformationStops) {
  Problem p(3, 4, {{1}, {2, 3}}, 2);
  for (int J = 1; J <= 3; ++J) p.A(J, 1) = 1.0, p.B(J, 1) = 0.0;
  p.D(1) = -0.5, p.D(2) = 0.0, p.D(3) = 0.5;
  EXPECT_THROW(p.rating(), SingularStop);
  const std::string invs = " ERROR MESSAGE FROM SUBROUTINE INVS ......... MATRIX IS SINGULAR";
  const std::string inv = " ERROR MESSAGE FROM SUBROUTINE INV .......... MATRIX IS SINGULAR";
  std::vector<std::string> expected;
  for (int J = 1; J <= 3; ++J) expected.insert(expected.end(), {invs, "1"});
  expected.insert(expected.end(), {inv, "1"});
  EXPECT_EQ(p.screen.records, expected);
}

// Items run in parallel: estimates and screen records at 2, 3 and 7
// threads, with units that finish in random order, equal those of one
// thread. Subset 3 has no counts, so its item's information is singular
// and its message must keep its place among the items' records.
TEST(Msteps, ThreadCountAndFinishingOrderDoNotChangeABit) {
  for (const bool rating : {false, true}) {
    Problem start = random_problem(2, 11);
    for (int Q1 = 1; Q1 <= start.M; ++Q1)
      for (int Q2 = 1; Q2 <= start.M; ++Q2) start.NBAR(3, Q1, Q2) = 0.0;
    for (int k = 1; k <= start.T; ++k)
      for (int Q1 = 1; Q1 <= start.M; ++Q1)
        for (int Q2 = 1; Q2 <= start.M; ++Q2) start.RBAR(2, k, Q1, Q2) = 0.0;
    Problem one = start;
    rating ? one.rating(1) : one.graded(1);
    ASSERT_FALSE(one.screen.records.empty());
    set_unit_hook(test::random_delay<200>);
    for (int threads : {2, 3, 7}) {
      Problem many = start;
      rating ? many.rating(threads) : many.graded(threads);
      EXPECT_TRUE(same_bits(one, many)) << threads << (rating ? " rating" : " graded");
      EXPECT_EQ(one.screen.records, many.screen.records) << threads;
    }
    set_unit_hook(nullptr);
  }
}

}  // namespace
}  // namespace pelmoran

namespace pelmoran {
namespace {

// Intercepts that must stay in order: a pair crossed by the step is
// shortened by halving the whole step; a pair that starts equal need only
// not close further, and if no halving keeps it, the step is refused.
TEST(StepOrder, AStepThatCrossesIsHalvedUntilTheOrderHolds) {
  struct Case {
    std::vector<double> parm, corec;
    int count;
    StepLength length;
    double factor;  // what the step was multiplied by
  };
  const Case cases[] = {
      {{0.0, 0.5, 1.0}, {0.2, 0.1, -0.3}, 3, StepLength::whole, 1.0},
      // b1 + 1 = 1, b2 - 1 = -0.5: crossed; halved three times 0.125 < 0.375.
      {{0.0, 0.5, 2.0}, {1.0, -1.0, 0.0}, 3, StepLength::shortened, 0.125},
      // Equal after the step is out of order too: 0.25 and 0.25 after one
      // halving, in order after two.
      {{0.0, 0.5, 0.7}, {0.5, -0.5, 1.0}, 2, StepLength::shortened, 0.25},
      // Only the first `count` parameters are intercepts: a slope may cross.
      {{-1.0, 1.0, 5.0}, {0.5, 0.5, -9.0}, 2, StepLength::whole, 1.0},
      // Equal at the start: moving apart is fine, closing further is not.
      {{0.3, 0.3}, {-0.1, 0.1}, 2, StepLength::whole, 1.0},
      {{0.3, 0.3}, {0.1, -0.1}, 2, StepLength::refused, 0.0},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.parm.size());
    Vec<double> PARM(n), COREC(n);
    for (int k = 1; k <= n; ++k) PARM(k) = c.parm[k - 1], COREC(k) = c.corec[k - 1];
    const StepLength length = shorten_to_keep_order(PARM, COREC, c.count, n);
    EXPECT_EQ(length, c.length) << c.parm[0] << " " << c.corec[0];
    if (length == StepLength::refused) continue;
    for (int k = 1; k <= n; ++k) EXPECT_EQ(COREC(k), c.corec[k - 1] * c.factor) << k;
    EXPECT_EQ(keeps_order(PARM, COREC, c.count), true);
  }
}

// A reverse-keyed item (negative primary slope) whose third category is
// rare, started where every item starts (positive slope, intercepts on an
// even ladder): Fisher scoring's clipped steps cross the second and third
// intercepts, and the item's middle category gets a negative probability.
// The M-step keeps them in order and still reaches the truth.
TEST(Mstep1, InterceptsStayInOrderAndStillReachTheTruth) {
  const GradedTruth t = {2, {-1.2, 0.8, 0.9, 2.2}, -1.6, 0.5};
  Problem p(2, 5, {{}, {2}}, 2);
  set_graded(p, t, 0.0);
  p.fill_from_model(false, 1000.0);
  auto start = [&] {
    for (int k = 1; k <= 4; ++k) p.B(2, k) = -1.0 + 0.5 * (k - 1);
    p.A(2, 1) = 0.6;
    p.A(2, 2) = 0.6;
  };

  // The unguarded steps from the start, as the M-step took them before.
  start();
  const ItemPlace item = p.place(2);
  const int nc = 5, nrow = 6;
  Vec<double> PARM(nrow), DER(nrow), COREC(nrow), DER2(packed(nrow, nrow));
  for (int k = 1; k <= 4; ++k) PARM(k) = p.B(2, k);
  PARM(5) = p.A(2, 1);
  PARM(6) = p.A(2, 2);
  NodeTable table(p.M, nc);
  bool crossed = false;
  for (int step = 0; step < 5; ++step) {
    graded_system(p.counts(), item, nc, {0, p.UNI, p.SLOPEM, p.SLOPES}, PARM, DER, DER2, table);
    if (packed_newton_step(PARM, DER, DER2, COREC, nrow, p.screen)) break;
    for (int k = 1; k < 4; ++k) crossed = crossed || !(PARM(k) < PARM(k + 1));
  }
  ASSERT_TRUE(crossed) << "the fixture no longer shows the crossing";

  start();
  for (int call = 0; call < 60; ++call) {
    p.graded();
    for (int k = 1; k < 4; ++k) ASSERT_LT(p.B(2, k), p.B(2, k + 1)) << "call " << call;
  }
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(p.B(2, k), t.b[k - 1], 1e-6) << k;
  EXPECT_NEAR(p.A(2, 1), t.a1, 1e-6);
  EXPECT_NEAR(p.A(2, 2), t.a2, 1e-6);
}

// The shared category parameters of the rating-scale model, with a rare
// middle category: the category phase's unguarded steps from the start
// cross them, which would give every item a negative probability there.
TEST(Mstep2, CategoryParametersStayInOrderAndStillReachTheTruth) {
  const double d[] = {0, -2.025, -0.525, -0.425, 2.975};
  const double b[] = {0, 1.5, 1.1, 1.7}, a1[] = {0, 1.2, -1.4, 1.5};
  Problem p(3, 5, {{1, 2, 3}}, 1);
  auto set_items = [&] {
    for (int J = 1; J <= 3; ++J) p.B(J, 1) = b[J], p.A(J, 1) = a1[J];
  };
  set_items();
  for (int k = 1; k <= 4; ++k) p.D(k) = d[k];
  p.fill_from_model(true, 1000.0);
  auto start = [&] {
    set_items();
    for (int k = 1; k <= 4; ++k) p.D(k) = -1.0 + (2.0 / 3.0) * (k - 1);
  };

  start();
  std::vector<ItemPlace> items;
  for (int J = 1; J <= 3; ++J) items.push_back(p.place(J));
  Vec<double> PARM(5), DER(5), COREC(5), DER2(25);
  for (int k = 1; k <= 4; ++k) PARM(k) = p.D(k);
  bool crossed = false;
  for (int step = 0; step < 5; ++step) {
    rating_category_system(p.counts(), items, p.A, p.B, 5, PARM, DER, DER2);
    if (general_newton_step(PARM, DER, DER2, COREC, 4, p.screen)) break;
    for (int k = 1; k < 4; ++k) crossed = crossed || !(PARM(k) < PARM(k + 1));
  }
  ASSERT_TRUE(crossed) << "the fixture no longer shows the crossing";

  start();
  for (int call = 0; call < 200; ++call) {
    p.rating();
    for (int k = 1; k < 4; ++k) ASSERT_LT(p.D(k), p.D(k + 1)) << "call " << call;
  }
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(p.D(k), d[k], 1e-6) << k;
  for (int J = 1; J <= 3; ++J) EXPECT_NEAR(p.A(J, 1), a1[J], 1e-6) << J;
}

}  // namespace
}  // namespace pelmoran
