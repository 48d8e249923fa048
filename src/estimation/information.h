// What the fit leaves for inference: the log-likelihood at the final
// estimates, the observed information of the fitted objective and the
// standard errors of the parameters, of the thresholds and of the loadings.
//
// The information is exact: minus the Hessian of each record's marginal
// log-likelihood is the posterior expectation of minus the complete-data
// Hessian less the posterior covariance of the complete-data score (the
// missing-information identity), summed over the records. Given the
// primary node the subsets are independent, so
//   - the covariance of the scores of items in different subsets needs
//     only sums over the primary node: per record, the covariance over the
//     primary node of the score expected given that node;
//   - items of one subset need their joint expected counts over the node
//     pairs (summed over records, by category pair), and the expected
//     complete-data Hessian needs only each item's expected counts;
//   - a subset whose items ignore the specific node (the primary-only
//     subset, every subset of a unidimensional run) has no within-subset
//     covariance at all.
// One pass over the records, split among the threads so that every sum is
// taken by one thread in record order: the bits do not depend on the
// number of threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "estimation/estep.h"
#include "estimation/fitted_model.h"
#include "model/item_places.h"
#include "model/parameter_layout.h"
#include "numeric/array.h"
#include "run/run_state.h"

namespace pelmoran {

struct ObservedInformation {
  int order = 0;
  // Minus the Hessian of the objective (log-likelihood, plus the log
  // density of the slope prior in the graded model with IPRIOR > 0) in the
  // layout's indexing, order x order, row-major. In the rating-scale model
  // it is singular along the direction that shifts every D up and every
  // location down; the covariance is formed for the free parameters.
  std::vector<double> matrix;
  bool includes_prior = false;
  bool positive_definite = false;
  std::string reason;  // why not, when not
  // Covariance of the estimates in the layout's indexing (that of D(T-1)
  // by the centring), order x order; empty when not positive definite.
  std::vector<double> covariance;
};

// Beyond this many parameters the information is not formed: its cost
// grows with the square of the parameters each record touches.
inline constexpr int kLargestInformation = 1000;

// Within a specific subset the information needs the joint expected counts
// of every two of its items at every node pair: per record, work that
// grows with the square of the subset's items, against an EM cycle's that
// grows with the items. Past this many such pairs per listed item (one
// subset of more than about 100 items) it would cost hundreds of EM
// cycles (one subset of 200 items: about 180), and it is not formed.
inline constexpr int kLargestPairsPerItem = 50;

// Item pairs within the subsets that have a specific dimension.
long long specific_item_pairs(const RunState& S);

// `threads` < 1 takes the threading library's default. Not formed (empty
// matrix, a reason given) beyond kLargestInformation parameters, beyond
// kLargestPairsPerItem pairs within specific subsets per item, or when
// the machine cannot hold its tables. The joint counts of item pairs are
// held a group of pairs at a time, at most `pair_count_bytes` each (0: the
// larger of 16 MiB and the responses' size); any grouping gives the same
// bits.
ObservedInformation observed_information(const RunState& S, const ParameterLayout& L,
                                         int threads = 0, std::size_t pair_count_bytes = 0);
// The same of the fitted model, in its layout.
ObservedInformation observed_information(const FittedModel& m, int threads = 0);

// Standard errors; not-a-number where there is none (a fixed parameter, an
// excluded item, an information that is not positive definite).
struct StandardErrors {
  Mat<double> B;      // (N, T)
  Mat<double> A;      // (N, H)
  Vec<double> D;      // (T)
  Mat<double> GAMMA;  // (N, T) thresholds
  Mat<double> ALPHA;  // (N, H) loadings
};
// Thresholds and loadings by the delta method through
// GAMMA = intercept / sqrt(V), ALPHA = A / sqrt(V), V = 1 + sum of the
// item's squared slopes.
StandardErrors standard_errors(const RunState& S, const ParameterLayout& L,
                               const ObservedInformation& info);
StandardErrors standard_errors(const FittedModel& m, const ObservedInformation& info);

// The marginal log-likelihood at the parameters as they are (after the
// last M-step): one more E-step into arrays of its own, so that the reports
// keep the last cycle's probabilities.
double final_log_likelihood(const RunState& S, const ItemPlaces& places, int threads = 0);

// The same, with the records that it leaves out.
struct FinalLikelihood {
  double RLOGL = 0.0;
  LeftOut left_out;
  std::vector<double> PROB;  // each record's, as the E-step leaves it
};
FinalLikelihood final_likelihood(const RunState& S, const ItemPlaces& places, int threads = 0);

}  // namespace pelmoran
