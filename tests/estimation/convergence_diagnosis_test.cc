// The findings that say why a fit may never converge, on estimates set by
// hand in the loading metric: each shape is found where it is and only
// there, and a well-conditioned fit shows none.
#include "estimation/convergence_diagnosis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pelmoran {
namespace {

using Kind = ConvergenceFinding::Kind;

// Eight binary items in two subsets of four (subsets 2 and 3), or, with
// uni, eight items on the primary dimension alone.
struct Problem {
  RunState S;
  ItemPlaces places;
  SlopeTrail trail;

  explicit Problem(bool uni = false) {
    S.N = 8;
    S.T = 2;
    S.UNI = uni ? 1 : 2;
    S.H = uni ? 1 : 3;
    S.NCAT.resize(S.N);
    for (int J = 1; J <= S.N; ++J) S.NCAT(J) = 2;
    S.NS.resize(S.H);
    S.ITEM.resize(S.H, S.N);
    if (uni) {
      S.NS(1) = S.N;
      for (int J = 1; J <= S.N; ++J) S.ITEM(1, J) = J;
    } else {
      S.NS(1) = 0;
      for (int Sub = 2; Sub <= 3; ++Sub) {
        S.NS(Sub) = 4;
        for (int js = 1; js <= 4; ++js) S.ITEM(Sub, js) = 4 * (Sub - 2) + js;
      }
    }
    S.A.resize(S.N, S.H);
    places = ItemPlaces(S);
    // Loadings 0.6 primary and 0.4 specific everywhere: a model EM fits
    // without trouble.
    for (int J = 1; J <= S.N; ++J) set_loadings(J, 0.6, uni ? 0.0 : 0.4);
  }

  // The slopes that give these loadings: a = l / sqrt(1 - l1^2 - l2^2).
  void set_loadings(int J, double primary, double specific) {
    const double unique = std::sqrt(1.0 - primary * primary - specific * specific);
    S.A(J, 1) = primary / unique;
    if (S.H > 1) S.A(J, places[J].Sub) = specific / unique;
  }

  // `cycles` snapshots in which the slope (J, Sub) goes from `from` to `to`
  // in equal steps, the others standing still.
  void record_path(int J, int Sub, double from, double to, int cycles) {
    for (int i = 0; i < cycles; ++i) {
      S.A(J, Sub) = from + (to - from) * i / (cycles - 1);
      trail.record(S);
    }
  }

  // The slopes as they stand, kept for as many cycles as the trail holds.
  void hold_still() {
    for (int i = 0; i < SlopeTrail::kCycles; ++i) trail.record(S);
  }

  std::vector<ConvergenceFinding> findings(double criterion = 1e-4) const {
    return diagnose_convergence(S, places, trail, criterion);
  }
};

std::vector<Kind> kinds(const std::vector<ConvergenceFinding>& f) {
  std::vector<Kind> k;
  for (const ConvergenceFinding& x : f) k.push_back(x.kind);
  return k;
}

TEST(ConvergenceDiagnosis, AWellConditionedFitShowsNoFinding) {
  for (const bool uni : {false, true}) {
    Problem p(uni);
    for (int i = 0; i < 30; ++i) p.trail.record(p.S);
    EXPECT_TRUE(p.findings().empty()) << uni;
  }
}

TEST(ConvergenceDiagnosis, ASubsetRestingOnOneItemIsFoundByItsLoadings) {
  struct Case {
    std::vector<double> specific;  // items 1..4, subset 2
    int expected_item;             // 0: no finding
  };
  const std::vector<Case> cases = {
      {{0.6, 0.1, 0.1, 0.1}, 1},     // the others near 0
      {{-0.6, 0.1, 0.0, 0.1}, 1},    // the sign does not matter
      {{0.1, 0.7, 0.2, 0.2}, 2},     // the others hold 15% of the sum of squares
      {{0.6, 0.4, 0.3, 0.2}, 0},     // a dimension several items share
      {{0.35, 0.05, 0.05, 0.0}, 0},  // nothing large: a weak dimension, no more
      {{0.5, 0.25, 0.2, 0.1}, 0},    // the others hold 31%
  };
  for (const Case& c : cases) {
    Problem p;
    for (int J = 1; J <= 4; ++J) p.set_loadings(J, 0.55, c.specific[J - 1]);
    p.hold_still();
    const std::vector<ConvergenceFinding> f = p.findings();
    if (c.expected_item == 0) {
      EXPECT_TRUE(f.empty()) << c.specific[0] << " " << c.specific[1];
      continue;
    }
    ASSERT_EQ(kinds(f), std::vector<Kind>{Kind::single_item_subset}) << c.specific[0];
    EXPECT_EQ(f[0].item, c.expected_item);
    EXPECT_EQ(f[0].dimension, 2);
    EXPECT_NEAR(f[0].value, c.specific[c.expected_item - 1], 1e-12);
    EXPECT_NE(f[0].text.find("subset 2 rests on item " + std::to_string(c.expected_item)),
              std::string::npos)
        << f[0].text;
    EXPECT_NE(f[0].remedy.find("merge subset 2"), std::string::npos);
    EXPECT_NE(f[0].remedy.find("IPRIOR 1"), std::string::npos);
    EXPECT_NE(f[0].remedy.find("pelmoran-prepare --prior"), std::string::npos);
  }
}

TEST(ConvergenceDiagnosis, ASubsetThatEstimatesOneItemRestsOnItWhateverItsLoading) {
  Problem p;
  p.S.NS(2) = 1;  // items 2..4 now stand on the primary dimension alone
  p.places = ItemPlaces(p.S);
  p.set_loadings(1, 0.6, 0.1);
  p.hold_still();
  const std::vector<ConvergenceFinding> f = p.findings();
  ASSERT_EQ(kinds(f), std::vector<Kind>{Kind::single_item_subset});
  EXPECT_EQ(f[0].item, 1);
}

TEST(ConvergenceDiagnosis, ACommunalityNearOneIsFoundInEitherModel) {
  struct Case {
    bool uni;
    double primary, specific;
    bool found;
  };
  const std::vector<Case> cases = {
      {false, 0.8, 0.57, true},  // 0.64 + 0.3249 = 0.9649
      {false, 0.8, 0.5, false},  // 0.89
      {true, 0.98, 0.0, true},   // 0.9604
      {true, 0.97, 0.0, false},  // 0.9409
      {false, 0.3, 0.95, true},  // carried by the specific dimension
  };
  for (const Case& c : cases) {
    Problem p(c.uni);
    p.set_loadings(6, c.primary, c.specific);
    p.hold_still();
    const std::vector<ConvergenceFinding> f = p.findings();
    if (!c.found) {
      EXPECT_TRUE(f.empty()) << c.primary << " " << c.specific;
      continue;
    }
    ASSERT_EQ(kinds(f), std::vector<Kind>{Kind::communality_near_one}) << c.primary;
    EXPECT_EQ(f[0].item, 6);
    EXPECT_NEAR(f[0].value, c.primary * c.primary + c.specific * c.specific, 1e-12);
    EXPECT_NE(f[0].remedy.find("prior"), std::string::npos);
  }
}

TEST(ConvergenceDiagnosis, TheRatingScaleModelIsToldThePriorNeedsTheGradedModel) {
  Problem p;
  p.S.RATING = 1;
  p.set_loadings(6, 0.8, 0.57);
  p.hold_still();
  const std::vector<ConvergenceFinding> f = p.findings();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].remedy.find("RATING 0"), std::string::npos) << f[0].remedy;
  EXPECT_EQ(f[0].remedy.find("IPRIOR"), std::string::npos) << f[0].remedy;
}

// Item 6's specific slope (subset 3) over the trail, from one value to
// another; its loading at the end follows from the slope it ends at.
TEST(ConvergenceDiagnosis, ASlopeIsDriftingWhenItShrinksSteadilyBeyondTheCriterionNearZero) {
  struct Case {
    const char* what;
    double from, to;
    int cycles;
    double criterion;
    bool found;
  };
  const std::vector<Case> cases = {
      {"steady fall near 0", 0.15, 0.12, 20, 1e-4, true},
      {"from below 0, toward it", -0.15, -0.12, 20, 1e-4, true},
      {"fewer cycles than the trail holds", 0.15, 0.12, 19, 1e-4, false},
      {"a fall within the criterion", 0.15, 0.14995, 20, 1e-4, false},
      {"the same fall, a looser criterion", 0.15, 0.12, 20, 0.05, false},
      {"a growing slope", 0.12, 0.15, 20, 1e-4, false},
      {"falling but far from 0", 0.5, 0.45, 20, 1e-4, false},
  };
  for (const Case& c : cases) {
    Problem p;
    p.record_path(6, 3, c.from, c.to, c.cycles);
    const std::vector<ConvergenceFinding> f = p.findings(c.criterion);
    if (!c.found) {
      EXPECT_TRUE(f.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(kinds(f), std::vector<Kind>{Kind::slope_toward_zero}) << c.what;
    EXPECT_EQ(f[0].item, 6);
    EXPECT_EQ(f[0].dimension, 3);
    EXPECT_NE(f[0].remedy.find("out of subset 3"), std::string::npos) << f[0].remedy;
  }
}

// Down 0.002 a cycle, with a rebound of 0.005 every third: 13 falls in 19
// steps, short of three in four.
TEST(ConvergenceDiagnosis, ASlopeThatFallsInTwoCyclesOfThreeIsNotDrifting) {
  Problem p;
  for (int i = 0; i < 20; ++i) {
    p.S.A(6, 3) = 0.15 - 0.002 * i + (i % 3 == 2 ? 0.005 : 0.0);
    p.trail.record(p.S);
  }
  EXPECT_TRUE(p.findings().empty());
}

TEST(ConvergenceDiagnosis, APrimarySlopeDriftingToZeroPointsAtTheItemsKeying) {
  Problem p;
  p.S.A(7, 3) = 0.0;
  p.record_path(7, 1, 0.2, 0.15, 20);
  const std::vector<ConvergenceFinding> f = p.findings();
  ASSERT_EQ(kinds(f), std::vector<Kind>{Kind::slope_toward_zero});
  EXPECT_EQ(f[0].dimension, 1);
  EXPECT_NE(f[0].remedy.find("keying"), std::string::npos);
}

// The other items of a subset that rests on one item shrinking toward 0 is
// that one finding, and is named in it rather than on lines of its own.
TEST(ConvergenceDiagnosis, DriftInASubsetRestingOnOneItemIsFoldedIntoThatFinding) {
  Problem p;
  p.set_loadings(1, 0.55, 0.7);
  for (int J = 2; J <= 4; ++J) p.set_loadings(J, 0.55, 0.1);
  for (int i = 0; i < 20; ++i) {
    p.S.A(2, 2) = 0.13 - 0.001 * i;
    p.S.A(4, 2) = 0.12 - 0.001 * i;
    p.trail.record(p.S);
  }
  const std::vector<ConvergenceFinding> f = p.findings();
  ASSERT_EQ(kinds(f), std::vector<Kind>{Kind::single_item_subset});
  EXPECT_NE(f[0].text.find("items 2 and 4 still shrink toward 0"), std::string::npos) << f[0].text;
}

// A run stopped after a few cycles has not run long enough to say where it
// is going: even estimates that show every shape give no finding.
TEST(ConvergenceDiagnosis, FewerCyclesThanTheTrailHoldsGiveNoFinding) {
  Problem p;
  p.set_loadings(1, 0.55, 0.7);
  for (int J = 2; J <= 4; ++J) p.set_loadings(J, 0.55, 0.05);
  p.set_loadings(6, 0.8, 0.57);
  for (int i = 0; i < SlopeTrail::kCycles - 1; ++i) p.trail.record(p.S);
  EXPECT_TRUE(p.findings().empty());
  p.trail.record(p.S);
  EXPECT_EQ(kinds(p.findings()),
            (std::vector<Kind>{Kind::single_item_subset, Kind::communality_near_one}));
}

TEST(ConvergenceDiagnosis, TheTrailKeepsTheLastCyclesOldestFirst) {
  Problem p;
  for (int i = 1; i <= SlopeTrail::kCycles + 5; ++i) {
    p.S.A(3, 1) = i;
    p.trail.record(p.S);
  }
  ASSERT_EQ(p.trail.size(), SlopeTrail::kCycles);
  EXPECT_EQ(p.trail.slope(0, 3, 1), 6.0);
  EXPECT_EQ(p.trail.slope(SlopeTrail::kCycles - 1, 3, 1), SlopeTrail::kCycles + 5.0);
}

}  // namespace
}  // namespace pelmoran
