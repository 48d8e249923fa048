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
#include "estimation/item_places.h"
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
ModelMoments model_moments(const RunState& S, const ItemPlaces& places, const ParameterLayout& L,
                           int threads = 0);

// The observed moments of the records that answer every estimated item,
// their weights counting as repeated records.
struct ObservedMoments {
  std::vector<double> p;
  double records_used = 0.0;      // total weight of those records
  double records_left_out = 0.0;  // total weight of the others
};
ObservedMoments observed_moments(const RunState& S, const ItemPlaces& places);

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
};

// Fewer records than this answering every item and the statistics are not
// formed.
inline constexpr double kFewestFitRecords = 100.0;
// Beyond this many moments their covariance is not formed: its order is the
// moments, its factorization grows with their cube.
inline constexpr int kMostMoments = 3000;

LimitedInformation limited_information(const RunState& S, const ItemPlaces& places,
                                       const ParameterLayout& L, int threads = 0);

}  // namespace pelmoran
