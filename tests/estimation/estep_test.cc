/*
 * Checks the E-step against independent references. It must match the literal loops bit for bit
 * over several problem shapes, and give the same bits and the same observer calls at any thread
 * count, with or without random unit delays. Its log-likelihood must equal a brute-force sum over
 * the full three-dimensional grid, its expected counts must add up to the record frequencies, and
 * the scale-factor exponent is checked on fixed cases. Each test builds its RunState from a
 * ProblemShape with make_problem, and copies it where two runs must start from the same state. The
 * unit hook is process-wide, so the thread test clears it before it returns.
 */
#include "estimation/estep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "base/errors.h"
#include "estimation/estep_fixture.h"
#include "estimation/unit_delay.h"
#include "estimation/work_units.h"

namespace pelmoran::test {
namespace {

// Compares object representations rather than using ==, so 0.0 against -0.0 counts as a difference
// and two equal NaNs do not fail.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The tabulated E-step must give exactly the bits of the literal loops.
void expect_same_bits_as_literal(const ProblemShape& shape) {
  RunState fast = make_problem(shape);
  // The copy is taken before either run, so both paths start from identical inputs.
  RunState literal = fast;
  // Uses the default thread count with no observer; only the arrays left in the run state are
  // compared.
  EStep(fast, ItemPlaces(fast)).run(fast, nullptr);
  test::literal_estep(literal);
  for (int C = 1; C <= fast.NOR; ++C) {
    ASSERT_TRUE(same_bits(fast.PROB(C), literal.PROB(C))) << "PROB(" << C << ")";
  }
  for (std::size_t i = 0; i < fast.RBAR.size(); ++i) {
    ASSERT_TRUE(same_bits(fast.RBAR.data()[i], literal.RBAR.data()[i])) << "RBAR element " << i;
  }
  for (std::size_t i = 0; i < fast.NBAR.size(); ++i) {
    ASSERT_TRUE(same_bits(fast.NBAR.data()[i], literal.NBAR.data()[i])) << "NBAR element " << i;
  }
  for (std::size_t i = 0; i < fast.LLS.size(); ++i) {  // the last pattern's
    ASSERT_TRUE(same_bits(fast.LLS.data()[i], literal.LLS.data()[i])) << "LLS element " << i;
  }
}

TEST(EStep, SameBitsAsTheLiteralLoops) {
  struct Case {
    const char* name;
    ProblemShape shape;
  };
  ProblemShape graded;
  ProblemShape rating;
  rating.RATING = 1;
  ProblemShape unidimensional;
  unidimensional.UNI = 1;
  ProblemShape twice_listed;  // item 4 in both specific subsets, an empty subset
  twice_listed.subsets = {{1, 4}, {}, {2, 4, 5}};
  ProblemShape no_weights;
  no_weights.weights = false;
  no_weights.missing = 0.0;
  ProblemShape repeats;  // records equal to the one before, in one chunk and across chunks
  repeats.repeats = true;
  // Raised from the default so that runs of equal records can straddle a chunk boundary.
  repeats.NOR = 400;
  ProblemShape repeats_unidimensional = repeats;
  repeats_unidimensional.UNI = 1;
  repeats_unidimensional.subsets = {{1, 4}, {2, 4, 5}};
  for (const Case& c : {Case{"graded", graded}, Case{"rating", rating},
                        Case{"unidimensional", unidimensional}, Case{"twice listed", twice_listed},
                        Case{"no weights", no_weights}, Case{"repeats", repeats},
                        Case{"repeats, unidimensional, twice listed", repeats_unidimensional}}) {
    SCOPED_TRACE(c.name);
    expect_same_bits_as_literal(c.shape);
  }
}

// Records the order in which patterns are seen and what the run state
// holds for each.
class Recorder final : public PatternObserver {
 public:
  // Called once per pattern C. It samples the same fixed elements each time, so two runs can be
  // compared on what the observer saw and in what order.
  void pattern(RunState& S, int C) override {
    order.push_back(C);
    prob.push_back(S.PROB(C));
    el.push_back(S.EL(7));
    lls.push_back(S.LLS(2, 3, 11));
  }
  std::vector<int> order;
  std::vector<double> prob, el, lls;
};

TEST(EStep, ThreadCountAndFinishingOrderDoNotChangeABit) {
  struct Case {
    const char* name;
    ProblemShape shape;
  };
  ProblemShape bifactor;
  bifactor.NOR = 1001;  // several chunks, the last one partial
  bifactor.subsets = {{1, 4}, {}, {2, 5}};
  bifactor.repeats = true;
  ProblemShape twice_listed = bifactor;  // items with units of their own
  twice_listed.subsets = {{1, 4}, {2, 4, 5}};
  twice_listed.RATING = 1;
  for (const Case& k : {Case{"bifactor", bifactor}, Case{"twice listed", twice_listed}}) {
    SCOPED_TRACE(k.name);
    const RunState start = make_problem(k.shape);
    RunState one = start;
    Recorder seen_by_one;
    // The single-thread run is the reference; its observer order is also checked below to be
    // exactly 1..NOR.
    EStep(one, ItemPlaces(one), 1).run(one, &seen_by_one);
    for (const bool delayed : {false, true}) {
      // With the hook set, units are delayed at random so threads finish in a shuffled order; the
      // results must still match the one-thread run.
      set_unit_hook(delayed ? test::random_delay<50> : nullptr);
      for (int threads : {2, 3, 7}) {
        RunState many = start;
        Recorder seen;
        EStep estep(many, ItemPlaces(many), threads);
        ASSERT_EQ(estep.threads(), threads);
        estep.run(many, &seen);
        // Placed after the run so the trace labels only the comparisons that follow.
        SCOPED_TRACE(std::to_string(threads) + (delayed ? " threads, delayed" : " threads"));
        EXPECT_EQ(0,
                  std::memcmp(one.RBAR.data(), many.RBAR.data(), one.RBAR.size() * sizeof(double)));
        EXPECT_EQ(0,
                  std::memcmp(one.NBAR.data(), many.NBAR.data(), one.NBAR.size() * sizeof(double)));
        EXPECT_EQ(0,
                  std::memcmp(one.PROB.data(), many.PROB.data(), one.PROB.size() * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(one.LLS.data(), many.LLS.data(), one.LLS.size() * sizeof(double)));
        EXPECT_EQ(seen.order, seen_by_one.order);
        EXPECT_EQ(seen.prob, seen_by_one.prob);
        EXPECT_EQ(seen.el, seen_by_one.el);
        EXPECT_EQ(seen.lls, seen_by_one.lls);
      }
    }
    // Cleared so that tests run later in the process are not delayed.
    set_unit_hook(nullptr);
    // 1001 is the NOR of both cases, since twice_listed is copied from bifactor.
    ASSERT_EQ(seen_by_one.order.size(), 1001u);
    for (int C = 1; C <= 1001; ++C)
      EXPECT_EQ(seen_by_one.order[static_cast<std::size_t>(C - 1)], C);
  }
}

TEST(EStep, ThreadCountFollowsTheLibrarysSetting) {
  ProblemShape shape;
  const RunState S = make_problem(shape);
  // Without a thread argument, EStep takes its count from default_threads().
  EXPECT_EQ(EStep(S, ItemPlaces(S)).threads(), default_threads());
  EXPECT_GE(default_threads(), 1);
}

class FailingObserver final : public PatternObserver {
 public:
  void pattern(RunState&, int C) override {
    // Throws partway through the 700 patterns, while the other thread may still be working; run
    // must stop and pass the IoError out.
    if (C == 300) throw IoError("T.SCR", 0, "write failed");
  }
};

TEST(EStep, AFailingObserverStopsEveryThread) {
  ProblemShape shape;
  shape.NOR = 700;
  RunState S = make_problem(shape);
  FailingObserver observer;
  EXPECT_THROW(EStep(S, ItemPlaces(S), 2).run(S, &observer), IoError);
}

// Independent marginal probability: the full product over all dimensions on
// the 20 x 20 x 20 grid, without the bi-factor reduction or scale factor.
double brute_force_probability(const RunState& S, int C) {
  // Sums every node of the M^3 grid directly, so the bi-factor reduction and scaling in EStep are
  // checked against something that does not share them.
  const int M = S.M;
  double total = 0.0;
  for (int q1 = 1; q1 <= M; ++q1) {
    for (int q2 = 1; q2 <= M; ++q2) {
      for (int q3 = 1; q3 <= M; ++q3) {
        // node[Sub] is the specific node of subset Sub (2 or 3). Entry 0 is padding so the index
        // matches the 1-based subset number.
        const int node[4] = {0, q1, q2, q3};
        double like = S.W(q1) * S.W(q2) * S.W(q3);
        for (int Sub = 1; Sub <= S.H; ++Sub) {
          for (int js = 1; js <= S.NS(Sub); ++js) {
            const int J = S.ITEM(Sub, js);
            const int o = S.ORTH(C, J);
            // A 0 in ORTH is a missing answer and contributes no factor.
            if (o == 0) continue;
            double z = S.X(q1) * S.A(J, 1);
            if (Sub > 1) z += S.X(node[Sub]) * S.A(J, Sub);
            // Category probability as a difference of cumulative values. The top category has
            // upper 1 and category 1 has lower 0; for example, with NCAT 3 and o = 3 this gives 1
            // - PHI(z + B(J,2)).
            const double upper = o < S.NCAT(J) ? PHI(z + S.B(J, o)) : 1.0;
            const double lower = o > 1 ? PHI(z + S.B(J, o - 1)) : 0.0;
            like *= upper - lower;
          }
        }
        total += like;
      }
    }
  }
  return total;
}

TEST(EStep, LogLikelihoodIsTheTrueMarginalLikelihood) {
  ProblemShape shape;
  shape.NOR = 12;
  RunState S = make_problem(shape);
  // The brute-force sum hard-codes three nested node loops, so the problem must have exactly three
  // subsets.
  ASSERT_EQ(S.H, 3);
  EStep(S, ItemPlaces(S)).run(S, nullptr);
  double expected = 0.0;
  // Compared through log_likelihood, because PROB itself still carries the scale factor.
  for (int C = 1; C <= S.NOR; ++C) expected += S.R(C) * std::log(brute_force_probability(S, C));
  EXPECT_NEAR(log_likelihood(S), expected, 1e-9 * std::fabs(expected));
}

TEST(EStep, ExpectedCountsAddUpToTheFrequencies) {
  ProblemShape shape;
  RunState S = make_problem(shape);
  // Item 6 is answered by every record; the others may be skipped.
  for (int C = 1; C <= S.NOR; ++C) {
    // Forcing every record to answer item 6 lets its category counts be checked against
    // NBAR(1,...) below.
    if (S.ORTH(C, 6) == 0) S.ORTH(C, 6) = 1;
  }
  EStep(S, ItemPlaces(S)).run(S, nullptr);
  double total = 0.0;
  for (int C = 1; C <= S.NOR; ++C) total += S.R(C);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    double sum = 0.0;
    for (int q1 = 1; q1 <= S.M; ++q1)
      for (int q2 = 1; q2 <= S.M; ++q2) sum += S.NBAR(Sub, q1, q2);
    // Each record's posterior over (q1, q2) sums to one, so every subset's NBAR totals the summed
    // frequencies.
    EXPECT_NEAR(sum, total, 1e-9 * total) << "subset " << Sub;
  }
  // Item 6 is primary-only: its counts over categories equal NBAR(1, ...).
  ASSERT_EQ(S.ITEM(1, 2), 6);
  for (int q1 = 1; q1 <= S.M; ++q1) {
    for (int q2 = 1; q2 <= S.M; ++q2) {
      double r = 0.0;
      for (int k = 1; k <= S.NCAT(6); ++k) r += S.RBAR(6, k, q1, q2);
      EXPECT_NEAR(r, S.NBAR(1, q1, q2), 1e-12 * total);
    }
  }
}

TEST(EStep, AllMissingPatternSpreadsItsFrequencyByTheWeights) {
  ProblemShape shape;
  shape.NOR = 1;
  RunState S = make_problem(shape);
  // With nothing answered, the posterior equals the prior quadrature weights.
  for (int J = 1; J <= S.N; ++J) S.ORTH(1, J) = 0;
  S.R(1) = 3.0;
  EStep(S, ItemPlaces(S)).run(S, nullptr);
  const double scale = scale_factor(S.N, S.H);
  // Only the scaling remains, so the expected PROB is the scale factor cubed.
  EXPECT_NEAR(S.PROB(1), scale * scale * scale, 1e-12 * S.PROB(1));
  for (int q1 = 1; q1 <= S.M; ++q1) {
    for (int q2 = 1; q2 <= S.M; ++q2) {
      // The record's frequency 3 is spread as 3 * W(q1) * W(q2).
      EXPECT_NEAR(S.NBAR(2, q1, q2), 3.0 * S.W(q1) * S.W(q2), 1e-14);
      // No category of item 1 was answered, so none of its counts may be non-zero.
      EXPECT_EQ(S.RBAR(1, 1, q1, q2), 0.0);
    }
  }
}

TEST(EStep, ScaleFactorExponent) {
  struct Case {
    int N, H, exponent;
  };
  // For example, scale_exponent(10, 3) is 5; the last case covers a single item.
  for (const Case& c : {Case{10, 3, 5}, Case{10, 4, 3}, Case{5000, 2, 1000}, Case{1, 2, 1}}) {
    EXPECT_EQ(scale_exponent(c.N, c.H), c.exponent) << c.N << " " << c.H;
  }
  // 32 = 2^5, the exponent of the first case.
  EXPECT_EQ(scale_factor(10, 3), 32.0);
  // A very large N must not overflow the factor to infinity.
  EXPECT_TRUE(std::isfinite(scale_factor(100000, 2)));
}

}  // namespace
}  // namespace pelmoran::test
