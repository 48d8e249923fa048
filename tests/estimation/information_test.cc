// The observed information against minus the Hessian of a brute-force
// marginal log-likelihood: a sum over every node of the full grid of all
// dimensions (no bi-factor reduction), differentiated twice by central
// differences. Standard errors of the loadings against the delta method on
// that independent matrix; parameter counts and information criteria on
// hand-counted cases; the final log-likelihood against the same sum.
#include "estimation/information.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "base/index.h"
#include "estimation/estep_fixture.h"
#include "estimation/mstep.h"
#include "estimation/work_units.h"
#include "format/recording_sink.h"

namespace pelmoran::test {
namespace {

// Writes theta (the layout's indexing) into A, B, D.
void set_parameters(RunState& S, const ParameterLayout& L, const std::vector<double>& theta) {
  for (int J = 1; J <= S.N; ++J) {
    const ParameterLayout::Item& it = L.item[static_cast<std::size_t>(J)];
    if (it.S == 0) continue;
    for (int k = 1; k <= it.nb; ++k) S.B(J, k) = theta[static_cast<std::size_t>(it.b + k - 1)];
    S.A(J, 1) = theta[static_cast<std::size_t>(it.a1)];
    if (it.a2 >= 0) S.A(J, it.S) = theta[static_cast<std::size_t>(it.a2)];
  }
  for (int k = 1; k <= L.nd; ++k) S.D(k) = theta[static_cast<std::size_t>(L.d + k - 1)];
}

std::vector<double> get_parameters(const RunState& S, const ParameterLayout& L) {
  std::vector<double> theta(static_cast<std::size_t>(L.order));
  for (int J = 1; J <= S.N; ++J) {
    const ParameterLayout::Item& it = L.item[static_cast<std::size_t>(J)];
    if (it.S == 0) continue;
    for (int k = 1; k <= it.nb; ++k) theta[static_cast<std::size_t>(it.b + k - 1)] = S.B(J, k);
    theta[static_cast<std::size_t>(it.a1)] = S.A(J, 1);
    if (it.a2 >= 0) theta[static_cast<std::size_t>(it.a2)] = S.A(J, it.S);
  }
  for (int k = 1; k <= L.nd; ++k) theta[static_cast<std::size_t>(L.d + k - 1)] = S.D(k);
  return theta;
}

// Probability of category c of item J at primary value x1 and specific value xs.
double category_probability(const RunState& S, int J, int Sub, int c, double x1, double xs) {
  double pred = x1 * S.A(J, 1);
  if (S.UNI != 1 && Sub != 1) pred += xs * S.A(J, Sub);
  auto cum = [&](int k) {
    if (k == 0) return 0.0;
    if (k == S.NCAT(J)) return 1.0;
    const double z = S.RATING == 0 ? pred + S.B(J, k) : pred + S.B(J, 1) + S.D(k);
    return PHI(z);
  };
  return cum(c) - cum(c - 1);
}

// Every record's likelihood summed over the full M^H grid (H = 3 here: the
// primary and two specific dimensions), log, weighted and summed; an item
// enters once per listing, with that subset's slope. The slope prior's log
// density is added when asked, on the slopes the item is estimated with.
double brute_log_likelihood(const RunState& S, bool with_prior) {
  const int M = S.M;
  struct Listing {
    int J, Sub;
    std::vector<double> p;  // [c][Q1][Qs]
  };
  std::vector<Listing> listings;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    for (int JS = 1; JS <= S.NS(Sub); ++JS) {
      Listing l{S.ITEM(Sub, JS), Sub, {}};
      l.p.resize(static_cast<std::size_t>(S.NCAT(l.J) + 1) * M * M);
      for (int c = 1; c <= S.NCAT(l.J); ++c)
        for (int Q1 = 1; Q1 <= M; ++Q1)
          for (int Qs = 1; Qs <= M; ++Qs)
            l.p[(static_cast<std::size_t>(c) * M + Q1 - 1) * M + Qs - 1] =
                category_probability(S, l.J, Sub, c, S.X(Q1), S.X(Qs));
      listings.push_back(std::move(l));
    }
  }
  double logl = 0.0;
  std::vector<int> y(listings.size());  // the record's answer to each listing
  for (int C = 1; C <= S.NOR; ++C) {
    for (std::size_t i = 0; i < listings.size(); ++i) y[i] = S.ORTH(C, listings[i].J);
    double L = 0.0;
    for (int Q1 = 1; Q1 <= M; ++Q1)
      for (int Q2 = 1; Q2 <= M; ++Q2)
        for (int Q3 = 1; Q3 <= M; ++Q3) {
          double f = S.W(Q1) * S.W(Q2) * S.W(Q3);
          for (std::size_t i = 0; i < listings.size(); ++i) {
            if (y[i] == 0) continue;
            const int Qs = listings[i].Sub == 3 ? Q3 : Q2;
            f *= listings[i].p[(static_cast<std::size_t>(y[i]) * M + Q1 - 1) * M + Qs - 1];
          }
          L += f;
        }
    logl += S.R(C) * std::log(L);
  }
  if (with_prior) {
    const ParameterLayout layout = parameter_layout(S, ItemPlaces(S));
    for (int J = 1; J <= S.N; ++J) {
      const ParameterLayout::Item& it = layout.item[static_cast<std::size_t>(J)];
      if (it.S == 0) continue;
      const double u = (S.A(J, 1) - S.SLOPEM(1)) / S.SLOPES(1);
      logl -= 0.5 * u * u;
      if (it.a2 >= 0) {
        const double v = (S.A(J, it.S) - S.SLOPEM(2)) / S.SLOPES(2);
        logl -= 0.5 * v * v;
      }
    }
  }
  return logl;
}

// EM cycles without the ridge, to bring the parameters near the maximum.
void fit(RunState& S, int cycles) {
  RecordingSink screen;
  const ItemPlaces places(S);
  EStep estep(S, places, 1);
  for (int i = 0; i < cycles; ++i) {
    estep.run(S, nullptr);
    if (S.RATING == 0) {
      MSTEP1(places, S.NCAT, expected_counts(S), slope_prior(S), 0.0, item_parameters(S), screen,
             1);
    } else {
      MSTEP2(places, S.T, expected_counts(S), item_parameters(S), screen, 1);
    }
  }
}

// Minus the Hessian of the brute-force objective by central differences.
std::vector<double> brute_information(RunState S, const ParameterLayout& L, bool with_prior) {
  const std::vector<double> theta = get_parameters(S, L);
  const std::size_t n = theta.size();
  const double h = 2e-4;
  auto f = [&](std::size_t i, double di, std::size_t j, double dj) {
    std::vector<double> t = theta;
    t[i] += di;
    t[j] += dj;
    set_parameters(S, L, t);
    return brute_log_likelihood(S, with_prior);
  };
  const double f0 = f(0, 0.0, 0, 0.0);
  std::vector<double> I(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    I[i * n + i] = -(f(i, h, i, 0.0) - 2.0 * f0 + f(i, -h, i, 0.0)) / (h * h);
    for (std::size_t j = i + 1; j < n; ++j) {
      const double d = f(i, h, j, h) - f(i, h, j, -h) - f(i, -h, j, h) + f(i, -h, j, -h);
      I[i * n + j] = I[j * n + i] = -d / (4.0 * h * h);
    }
  }
  return I;
}

// The brute-force Hessian takes about 2 n^2 full-grid likelihoods of every
// record (n near 20), which the sanitizers make minutes. Fewer records
// there keep every shape below (each category of each item still answered,
// weights, missing answers), so each case still catches what it catches.
#ifdef PELMORAN_UNDER_SANITIZERS
constexpr int kRecords = 12;
#else
constexpr int kRecords = 30;
#endif

// Two specific subsets and a primary-only pair; one item of two
// categories; weights and missing responses.
ProblemShape small_shape(int rating, bool twice_listed = false) {
  ProblemShape p;
  p.N = 6;
  p.T = 3;
  p.subsets = twice_listed ? std::vector<std::vector<int>>{{1, 4}, {2, 4, 5}}
                           : std::vector<std::vector<int>>{{1, 4}, {2, 5}};
  p.RATING = rating;
  p.NOR = kRecords;
  return p;
}

// What makes a fixture worth its brute-force cost: every category of every
// item answered (else the fit drifts to an edge and the information to
// singular), weights that differ and some missing answers.
void expect_full_fixture(const RunState& S) {
  bool weights_differ = false, some_missing = false;
  for (int J = 1; J <= S.N; ++J) {
    std::vector<int> seen(static_cast<std::size_t>(S.NCAT(J)) + 1, 0);
    for (int C = 1; C <= S.NOR; ++C) ++seen[static_cast<std::size_t>(S.ORTH(C, J))];
    some_missing = some_missing || seen[0] > 0;
    for (int c = 1; c <= S.NCAT(J); ++c) {
      EXPECT_GT(seen[static_cast<std::size_t>(c)], 0) << "item " << J << " category " << c;
    }
  }
  for (int C = 2; C <= S.NOR; ++C) weights_differ = weights_differ || S.R(C) != S.R(1);
  EXPECT_TRUE(weights_differ);
  EXPECT_TRUE(some_missing);
}

void expect_close_matrices(const std::vector<double>& got, const std::vector<double>& want,
                           std::size_t n, double rel) {
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double scale = std::sqrt(std::fabs(want[i * n + i] * want[j * n + j]));
      EXPECT_NEAR(got[i * n + j], want[i * n + j], rel * scale) << "element " << i << "," << j;
    }
  }
}

struct Case {
  const char* name;
  int rating;
  int iprior;
  bool twice_listed;
};

class InformationTest : public ::testing::TestWithParam<Case> {};

TEST_P(InformationTest, EqualsMinusTheBruteForceHessianAndGivesTheDeltaMethodErrors) {
  RunState S = make_problem(small_shape(GetParam().rating, GetParam().twice_listed));
  S.IPRIOR = GetParam().iprior;
  S.SLOPEM(1) = 0.8;
  S.SLOPES(1) = 0.7;
  S.SLOPEM(2) = 0.5;
  S.SLOPES(2) = 0.6;
  expect_full_fixture(S);
  // An item listed twice gets both listings' counts in the M-step and
  // drifts off; its information is checked where it starts.
  if (!GetParam().twice_listed) fit(S, 40);
  const bool with_prior = S.IPRIOR > 0 && S.RATING == 0;
  const ParameterLayout L = parameter_layout(S, ItemPlaces(S));
  const ObservedInformation info = observed_information(S, L, 2);
  const std::vector<double> want = brute_information(S, L, with_prior);
  const std::size_t n = static_cast<std::size_t>(L.order);
  ASSERT_EQ(info.matrix.size(), n * n);
  EXPECT_EQ(info.includes_prior, with_prior);
  expect_close_matrices(info.matrix, want, n, 1e-4);

  // Covariance of the free parameters from the independent matrix: in the
  // rating-scale model D(T-1) = -(D(1) + .. + D(T-2)).
  if (GetParam().twice_listed) return;
  ASSERT_TRUE(info.positive_definite) << info.reason;
  const std::size_t f = static_cast<std::size_t>(L.free);
  std::vector<double> G(n * f, 0.0);
  const std::size_t items = L.d < 0 ? n : static_cast<std::size_t>(L.d);
  for (std::size_t i = 0; i < items; ++i) G[i * f + i] = 1.0;
  for (std::size_t k = 0; k + 1 < static_cast<std::size_t>(L.nd); ++k) {
    G[(items + k) * f + items + k] = 1.0;
    G[(n - 1) * f + items + k] = -1.0;
  }
  using Mx = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const Mx Gm = Eigen::Map<Mx>(G.data(), static_cast<long>(n), static_cast<long>(f));
  const Mx Im = Eigen::Map<const Mx>(want.data(), static_cast<long>(n), static_cast<long>(n));
  const Mx V = Gm * (Gm.transpose() * Im * Gm).inverse() * Gm.transpose();

  const StandardErrors se = standard_errors(S, L, info);
  for (int J = 1; J <= S.N; ++J) {
    const ParameterLayout::Item& it = L.item[static_cast<std::size_t>(J)];
    double v = 1.0;
    for (int K = 1; K <= S.H; ++K) v += S.A(J, K) * S.A(J, K);
    std::vector<std::pair<int, int>> slopes{{1, it.a1}};
    if (it.a2 >= 0) slopes.emplace_back(it.S, it.a2);
    for (const auto& [K, i] : slopes) {
      // d ALPHA(J,K) / d A(J,L) = [K == L] / sqrt(v) - A(J,K) A(J,L) / v^1.5
      double var = 0.0;
      for (const auto& [K1, i1] : slopes) {
        for (const auto& [K2, i2] : slopes) {
          const double g1 =
              (K1 == K ? 1.0 / std::sqrt(v) : 0.0) - S.A(J, K) * S.A(J, K1) / std::pow(v, 1.5);
          const double g2 =
              (K2 == K ? 1.0 / std::sqrt(v) : 0.0) - S.A(J, K) * S.A(J, K2) / std::pow(v, 1.5);
          var += g1 * V(i1, i2) * g2;
        }
      }
      EXPECT_NEAR(se.ALPHA(J, K), std::sqrt(var), 1e-3 * std::sqrt(var))
          << "item " << J << " dim " << K;
    }
    for (int K = 1; K <= S.H; ++K) {
      const bool estimated = K == 1 || (K == it.S && it.a2 >= 0);
      if (!estimated) {
        EXPECT_TRUE(std::isnan(se.ALPHA(J, K)));
        EXPECT_TRUE(std::isnan(se.A(J, K)));
      }
    }
  }
  if (S.RATING != 0) {
    for (int k = 1; k <= L.nd; ++k) {
      const long i = L.d + k - 1;
      EXPECT_NEAR(se.D(k), std::sqrt(V(i, i)), 1e-3 * std::sqrt(V(i, i)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, InformationTest,
                         ::testing::Values(Case{"graded_with_prior", 0, 1, false},
                                           Case{"rating_scale", 1, 0, false},
                                           // item 4 in two subsets: its second
                                           // listing's slope is fixed
                                           Case{"graded_item_listed_twice", 0, 0, true}),
                         [](const auto& c) { return std::string(c.param.name); });

void random_delay(int unit) {
  thread_local std::mt19937 g(static_cast<unsigned>(unit));
  if (g() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(g() % 40));
}

TEST(Information, ThreadCountAndFinishingOrderDoNotChangeABit) {
  for (const bool twice : {false, true}) {
    ProblemShape p = small_shape(twice ? 1 : 0, twice);
    p.NOR = 150;  // several chunks, the last one partial
    const RunState S = make_problem(p);
    const ParameterLayout L = parameter_layout(S, ItemPlaces(S));
    const ObservedInformation one = observed_information(S, L, 1);
    for (const bool delayed : {false, true}) {
      set_unit_hook(delayed ? random_delay : nullptr);
      for (int threads : {2, 3, 7}) {
        const ObservedInformation many = observed_information(S, L, threads);
        EXPECT_EQ(one.matrix, many.matrix) << threads << " threads, delayed " << delayed;
      }
    }
    set_unit_hook(nullptr);
  }
}

// The pair counts held a few pairs at a time (each group reads the records
// again): the same bits as all pairs at once, at any thread count.
TEST(Information, PairsHeldInGroupsGiveTheSameBits) {
  ProblemShape p = small_shape(0, true);  // four pairs of listings, of 3 x 3 categories
  p.NOR = 150;
  const RunState S = make_problem(p);
  const ParameterLayout L = parameter_layout(S, ItemPlaces(S));
  const ObservedInformation whole = observed_information(S, L, 1);
  ASSERT_FALSE(whole.matrix.empty());
  // One pair a group, then two pairs a group.
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{2} * 9 * 400 * 8}) {
    for (int threads : {1, 3}) {
      const ObservedInformation grouped = observed_information(S, L, threads, bytes);
      EXPECT_EQ(whole.matrix, grouped.matrix) << bytes << " bytes, " << threads << " threads";
    }
  }
}

TEST(Information, SingularWhenAParameterIsNotDetermined) {
  // Nobody answers item 2: its parameters leave the likelihood unchanged,
  // while the fit is a maximum for the others.
  RunState S = make_problem(small_shape(0));
  for (int C = 1; C <= S.NOR; ++C) S.ORTH(C, 2) = 0;
  fit(S, 40);
  const ParameterLayout L = parameter_layout(S, ItemPlaces(S));
  const ObservedInformation info = observed_information(S, L, 2);
  EXPECT_FALSE(info.positive_definite);
  EXPECT_NE(info.reason.find("not positive definite"), std::string::npos) << info.reason;
  const StandardErrors se = standard_errors(S, L, info);
  EXPECT_TRUE(std::isnan(se.ALPHA(1, 1)));
  EXPECT_TRUE(std::isnan(se.B(4, 1)));
}

TEST(Information, NotFormedBeyondTheLargestOrder) {
  ProblemShape p = small_shape(0);
  p.N = kLargestInformation / 3;  // two intercepts and a slope or two each
  p.NOR = 3;
  RunState S = make_problem(p);
  const ParameterLayout L = parameter_layout(S, ItemPlaces(S));
  ASSERT_GT(L.order, kLargestInformation);
  const ObservedInformation info = observed_information(S, L, 2);
  EXPECT_FALSE(info.positive_definite);
  EXPECT_TRUE(info.matrix.empty());
  EXPECT_EQ(info.reason, "not computed: more than 1000 parameters");
  EXPECT_TRUE(std::isnan(standard_errors(S, L, info).ALPHA(1, 1)));
}

TEST(Information, SpecificItemPairsCountOnlySubsetsWithASpecificDimension) {
  struct PairCase {
    std::vector<std::vector<int>> subsets;
    int UNI;
    long long pairs;
  };
  // Items 1..6; those in no listed subset sit in the primary-only subset 1.
  const PairCase cases[] = {
      {{{1, 2, 3}, {4, 5}}, 2, 3 + 1},
      {{{1, 2, 3, 4, 5, 6}}, 2, 15},
      {{{1, 2, 3}, {4, 5}}, 1, 0},  // unidimensional: no specific dimension at all
      {{{1}, {2}}, 2, 0},
  };
  for (const PairCase& c : cases) {
    ProblemShape p = small_shape(0);
    p.subsets = c.subsets;
    p.UNI = c.UNI;
    p.NOR = 3;
    EXPECT_EQ(specific_item_pairs(make_problem(p)), c.pairs) << "UNI " << c.UNI;
  }
}

TEST(Information, NotFormedPastTheLargestPairsPerItem) {
  // One subset of all items: n(n-1)/2 pairs against n items, past the
  // limit once n - 1 > 2 * kLargestPairsPerItem; the same items without
  // the specific dimension are formed.
  const int n = 2 * kLargestPairsPerItem + 2;
  std::vector<int> all(n);
  for (int J = 1; J <= n; ++J) all[idx(J - 1)] = J;
  for (int UNI : {2, 1}) {
    ProblemShape p = small_shape(0);
    p.N = n;
    p.subsets = {all};
    p.UNI = UNI;
    p.NOR = 3;
    RunState S = make_problem(p);
    const ParameterLayout L = parameter_layout(S, ItemPlaces(S));
    ASSERT_LE(L.order, kLargestInformation);
    const ObservedInformation info = observed_information(S, L, 2);
    if (UNI == 2) {
      EXPECT_TRUE(info.matrix.empty());
      EXPECT_EQ(info.reason.rfind("not computed: 5151 item pairs within specific subsets", 0), 0u)
          << info.reason;
      EXPECT_TRUE(std::isnan(standard_errors(S, L, info).ALPHA(1, 1)));
    } else {
      EXPECT_EQ(info.matrix.size(), idx(L.order) * idx(L.order));
      EXPECT_EQ(info.reason.find("not computed"), std::string::npos) << info.reason;
    }
  }
}

TEST(FinalLogLikelihood, EqualsTheFullGridSum) {
  for (int rating : {0, 1}) {
    RunState S = make_problem(small_shape(rating));
    const double want = brute_log_likelihood(S, false);
    EXPECT_NEAR(final_log_likelihood(S, ItemPlaces(S), 2), want, 1e-9 * std::fabs(want))
        << "rating " << rating;
  }
}

// Counted by hand: items 1, 2, 4, 5 in specific subsets, 3 and 6 primary
// only; item 3 has two categories, the others three.
TEST(ParameterCount, HandCountedCases) {
  struct Count {
    const char* what;
    int rating, uni, T;
    bool drop_item6;
    int free;
  };
  const Count cases[] = {
      // 4 x (2 intercepts + 2 slopes) + (1 + 1) + (2 + 1)
      {"graded, unequal categories", 0, 2, 3, false, 21},
      // 4 x (1 + 2) + 2 x (1 + 1) + (T - 2) shared
      {"rating scale, T = 4", 1, 2, 4, false, 18},
      {"rating scale, T = 2: D(1) fixed", 1, 2, 2, false, 16},
      // item 6 excluded: 21 - 3
      {"graded, item 6 excluded", 0, 2, 3, true, 18},
      // unidimensional: every item one slope: 5 x (2 + 1) + (1 + 1)
      {"graded, one-slope subsets", 0, 1, 3, false, 17},
  };
  for (const Count& c : cases) {
    ProblemShape p = small_shape(c.rating);
    p.T = c.T;
    p.UNI = c.uni;
    RunState S = make_problem(p);
    if (c.drop_item6) {
      ASSERT_EQ(S.ITEM(1, 2), 6);
      S.NS(1) = 1;
    }
    EXPECT_EQ(parameter_layout(S, ItemPlaces(S)).free, c.free) << c.what;
  }
}

}  // namespace
}  // namespace pelmoran::test
