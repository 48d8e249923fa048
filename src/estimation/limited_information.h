// Limited-information fit: how far the observed first- and second-order
// moments of the items lie from the model's, weighed by their sampling
// covariance.
//
// The statistic is M2* for ordered categories (Cai & Hansen 2013, British
// Journal of Mathematical and Statistical Psychology 66, 245-276; the M2
// family of Maydeu-Olivares & Joe 2005, JASA 100, 1009-1020, and 2006,
// Psychometrika 71, 713-732): the moments are every item's category
// proportions (categories 2..NCAT; the first is implied) and, for every
// pair of items, the mean product of their scores (category - 1). With
// e = p - pi the residual moments, Xi their covariance under the model for
// one record and Delta their Jacobian in the free parameters,
//   M2* = n e' (Xi^-1 - Xi^-1 Delta (Delta' Xi^-1 Delta)^-1 Delta' Xi^-1) e,
// chi-square with moments - free parameters degrees of freedom. When every
// item has two categories the moments are those of M2 and so is the
// statistic.
//
// Missing answers. Each moment is taken over the records that answer its
// items, the pairwise-present design whose moments' covariance under
// answers missing completely at random is that of van Praag, Dijkstra &
// Van Velzen (1985, Psychometrika 50, 25-36); the statistic keeps the form
// above with that covariance. Derivation: condition on which items each
// record answers; missing completely at random, that set is independent of
// the answers, so the answers a record gives follow the model's margin of
// those items. For moment a of item set U_a (one item or a pair), with x_ia
// its value on record i and w_i the record's weight,
//   p_a = sum_{i: U_a in A_i} w_i x_ia / n_a,  n_a = sum_{i: U_a in A_i} w_i,
// so E p_a = pi_a and the Jacobian Delta is the complete-data one. Records
// are independent (a weight counts as that many records), and on one record
// answering U_a and U_b, Cov(x_ia, x_ib) = Xi_ab, the one-record covariance
// above; records answering only one of the two sets add nothing. Hence
//   Cov(p_a, p_b) = n_ab Xi_ab / (n_a n_b),  n_ab = sum_{i: U_a u U_b in A_i} w_i,
// and with N any fixed scale (the records used), sqrt(N)(p - pi) has
// covariance Sigma_ab = N n_ab Xi_ab / (n_a n_b). Sigma is positive definite
// when Xi is: it is the elementwise product of Xi with the Gram matrix of
// the records' vectors 1[U_a in A_i] sqrt(w_i) / n_a, whose diagonal is
// positive (Schur product theorem). With theta root-N consistent (maximum
// likelihood over every record is, under missing completely at random),
// e = p - pi(theta^) = (p - pi) - Delta (theta^ - theta) + o(N^-1/2), and
// the matrix between e' and e in M2* annihilates Delta, so
//   N e' (Sigma^-1 - Sigma^-1 Delta (Delta' Sigma^-1 Delta)^-1 Delta' Sigma^-1) e
// is chi-square on moments - rank(Delta) degrees of freedom whatever the
// estimator's own covariance (Maydeu-Olivares & Joe 2005). With
// every record answering every item, n_a = n_ab = N and Sigma = Xi.
//
// Every expectation is taken with the bi-factor reduction: given the
// primary node, items of different subsets are independent, and items of
// one specific subset are independent given its specific node as well; a
// product of up to four item functions is a sum over the primary node of a
// product over subsets, each at most a sum over one specific node.
#pragma once

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "estimation/information.h"
#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

using MomentMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

// One moment: the proportion of category `k` (1-based, >= 2) of item I
// (J = 0), or the mean product of the scores of items I and J (k = 0).
struct Moment {
  int I = 0, J = 0, k = 0;
};

// The moments of the estimated items, category proportions item by item,
// then the products of every pair I < J in order.
std::vector<Moment> moment_list(const RunState& S, const ItemPlaces& places);

// What the model implies for the moments at the parameters of S: their
// values, their covariance for one record and their Jacobian, whose columns
// are the free parameters in the order of the parameter layout (in the
// rating-scale model D(1..T-2), D(T-1) following from the centring).
struct ModelMoments {
  std::vector<double> pi;
  MomentMatrix Xi;
  MomentMatrix Delta;
};
ModelMoments model_moments(const FittedModel& m, int threads = 0);
ModelMoments model_moments(const RunState& S, const ItemPlaces& places, const ParameterLayout& L,
                           int threads = 0);

// Who answers what. Each moment is observed on the records that answer its
// items (one item, or a pair); `unit` names that item set, 0..K-1 the
// estimated items, then the pairs in the order of the moments. `shared`
// holds, for two units, the weight of the records that answer every item of
// both; it is left empty when every record used answers every item, and
// beyond `kMostMoments` moments, whose covariance is not formed.
struct AnswerDesign {
  bool complete = true;
  std::vector<int> unit;  // per moment
  std::vector<double> n;  // per moment: the weight of the records answering its items
  MomentMatrix shared;    // per pair of units
};

// Weighted sums of the scores x, y of two items over the records answering
// both: their count, sums, sums of squares and of products.
struct PairSums {
  double n = 0.0, x = 0.0, y = 0.0, xx = 0.0, yy = 0.0, xy = 0.0;
};

// The observed moments, each over the records that answer its items (the
// univariate margins over the records answering the item, the bivariate
// ones over those answering both), weights counting as repeated records.
struct ObservedMoments {
  std::vector<double> p;
  AnswerDesign design;
  double records_used = 0.0;      // total weight of the records answering some estimated item
  double records_left_out = 0.0;  // total weight of those answering none
  double records_complete = 0.0;  // total weight of those answering every estimated item
  double pair_fewest = 0.0;       // the fewest records answering both items of a pair
  int pair_fewest_I = 0, pair_fewest_J = 0;  // that pair
  double pair_mean = 0.0;           // the mean over the pairs of the records answering both
  std::vector<PairSums> pair_sums;  // per pair I < J
};
ObservedMoments observed_moments(const RunState& S, const ItemPlaces& places);

// The covariance of sqrt(N) (p - pi) under the design, from the covariance
// Xi of the moments for one record: N shared(a, b) Xi(a, b) / (n(a) n(b)).
// Xi itself when the design is complete.
MomentMatrix design_covariance(const MomentMatrix& Xi, const AnswerDesign& d, double N);

// The statistic of the residuals e of n records; not formed (a reason
// given) when Xi is not positive definite or no degrees of freedom are
// left. When the moments do not identify every parameter (a specific
// dimension of two items, a bi-factor model of two specific dimensions:
// the first- and second-order margins see only products of their slopes)
// the Jacobian falls short of full rank; the statistic is then formed on
// the complement of its columns, with moments - rank degrees of freedom
// (Maydeu-Olivares & Joe 2005).
struct MomentStatistic {
  double value = 0.0;
  long long df = 0;
  int rank = 0;        // of the Jacobian
  std::string reason;  // empty when formed
};
// Singular values of the whitened Jacobian below this share of the
// largest count as zero. Those of unidentified directions sit at the
// quadrature's error (about 1e-9), real ones far above.
inline constexpr double kRankTolerance = 1e-6;
MomentStatistic moment_statistic(const std::vector<double>& e, const MomentMatrix& Xi,
                                 const MomentMatrix& Delta, double n);

struct LimitedInformation {
  bool dichotomous = false;  // every item has two categories: the statistic is M2
  int moments = 0;
  int identified = 0;  // parameters the moments identify: the rank of the Jacobian
  double records_used = 0.0;
  double records_left_out = 0.0;
  double records_complete = 0.0;
  double pair_fewest = 0.0, pair_mean = 0.0;  // records answering both items of a pair
  // Not-a-number where not formed; `reason` says why.
  double M2 = 0.0;
  long long df = 0;
  double p = 0.0;
  double RMSEA = 0.0, RMSEA_lower = 0.0, RMSEA_upper = 0.0;  // 90% interval
  double SRMSR = 0.0;
  double CFI = 0.0, TLI = 0.0;
  double independence_M2 = 0.0;
  long long independence_df = 0;
  std::string reason;  // empty when M2* is formed
  // Why the independence statistic, CFI and TLI are not numbers; empty when
  // they are.
  std::string independence_reason, cfi_reason, tli_reason;
};

// Fewer records than this answering both items of some pair and the
// statistics are not formed.
inline constexpr double kFewestFitRecords = 100.0;
// Beyond this many moments their covariance is not formed: its order is the
// moments, its factorization grows with their cube.
inline constexpr int kMostMoments = 3000;

LimitedInformation limited_information(const FittedModel& m, int threads = 0);
// The same of the model fitted with layout L.
LimitedInformation limited_information(const RunState& S, const ItemPlaces& places,
                                       const ParameterLayout& L, int threads = 0);

}  // namespace pelmoran
