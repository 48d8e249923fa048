// How much of what the items share is one thing: the indices of a
// bi-factor solution, from the standardized loadings of the final
// estimates, each with a standard error by the delta method.
//
// With g_j and s_j item j's primary and specific loadings and
// u_j = 1 - g_j^2 - s_j^2 its unique variance (Rodriguez, Reise & Haviland
// 2016, Psychological Methods 21, 137-150):
//   ECV    = sum g^2 / (sum g^2 + sum s^2), and of subset S its sum of s^2
//            over the same total; within S, its s^2 over its g^2 + s^2;
//   IECV_j = g_j^2 / (g_j^2 + s_j^2);
//   PUC    = the share of item pairs whose items are not in one subset;
//   omega  = ((sum g)^2 + sum over S of (sum_S s)^2) / (that + sum u),
//   omega_H = (sum g)^2 / (the same denominator);
//   of subset S: omega_S = ((sum_S g)^2 + (sum_S s)^2) / (that + sum_S u),
//   omega_HS = (sum_S s)^2 / (the same denominator);
//   H of a dimension = 1 / (1 + 1 / sum l^2 / (1 - l^2)) over its loadings
//   l (Hancock & Mueller 2001);
//   factor determinacy of dimension k = sqrt((L' S^-1 L)_kk), S = L L' + U
//   the latent responses' correlation (Grice 2001), taken through
//   M = L' U^-1 L as 1 - ((I + M)^-1)_kk.
// The loadings are those of the latent responses. For the summed score of
// the ordered categories themselves, the omegas of Green & Yang (2009,
// Psychometrika 74, 155-167): the variance of the score's expectation
// given every dimension (omega), or given the primary one alone (omega_H),
// over the score's variance, all under the fitted model on its grid.
#pragma once

#include <string>
#include <vector>

#include "estimation/information.h"
#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// A value with its delta-method standard error and 95% interval;
// not-a-number where there is none.
struct IndexEstimate {
  double value = 0.0;
  double se = 0.0;
  double lower = 0.0, upper = 0.0;
};

// Every index here lies in [0, 1], and a Wald interval value +- 1.96 se
// passes those bounds for values near them (an IECV of .97 with se .03
// reached above 1). The interval is formed on the logit scale instead,
// logit(value) +- 1.96 se / (value (1 - value)) (the delta method for the
// logit, whose derivative is 1 / (p (1 - p))), and mapped back, as for a
// reliability coefficient in Raykov & Marcoulides (2011, Introduction to
// Psychometric Theory, ch. 7): asymmetric, and always inside (0, 1). A
// value on a bound has no finite logit; its Wald interval is cut at 0 and 1.
double logit(double p);
double inverse_logit(double x);
IndexEstimate unit_interval_estimate(double value, double se);

struct SubsetIndices {
  int dimension = 0;  // the subset S >= 2
  std::vector<int> items;
  IndexEstimate ecv;         // share of all common variance
  IndexEstimate ecv_within;  // share of the subset's own common variance
  IndexEstimate omega, omega_h;
  IndexEstimate H, determinacy;
};

struct Dimensionality {
  bool bifactor = false;
  IndexEstimate ecv;
  double puc = 0.0;
  IndexEstimate omega, omega_h;
  IndexEstimate H, determinacy;  // of the primary dimension
  std::vector<SubsetIndices> subsets;
  std::vector<std::pair<int, IndexEstimate>> iecv;  // by estimated item J
  IndexEstimate omega_categorical, omega_h_categorical;
  std::string se_reason;  // why there are no standard errors; empty when there are
};

// Reads the slopes and intercepts of S; `info` supplies the covariance of
// the estimates (none when it is not positive definite).
Dimensionality dimensionality(const FittedModel& m, const ObservedInformation& info);
Dimensionality dimensionality(const RunState& S, const ItemPlaces& places, const ParameterLayout& L,
                              const ObservedInformation& info);

}  // namespace pelmoran
