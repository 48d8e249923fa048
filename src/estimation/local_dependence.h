// Category tables that the model implies for single items and for pairs of
// items, and the local dependence of every pair: how far the pair's observed
// table lies from the model's.
//
// Every probability is integrated over the grid with the bi-factor
// reduction: given the primary node, items of different subsets are
// independent, and two items of one specific subset share one specific
// node, so no integral runs over more than two dimensions.
#pragma once

#include <string>
#include <vector>

#include "estimation/fitted_model.h"
#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// P(Y_J = k) for k = 1..NCAT(J), at index k-1.
std::vector<double> item_margin(const RunState& S, const ItemPlaces& places, int J);

// P(Y_I = k, Y_J = l) at index (k-1)*NCAT(J) + (l-1).
std::vector<double> pair_margin(const RunState& S, const ItemPlaces& places, int I, int J);

// The local dependence chi-square of one pair (Chen & Thissen 1997, Journal
// of Educational and Behavioral Statistics 22, 265-289): the Pearson
// statistic of the pair's observed table, from the records that answer both
// items (weights as repeated records), against the model's table scaled to
// those records; df = (NCAT(I)-1)(NCAT(J)-1). Standardized as
// (X2 - df) / sqrt(2 df), with its direction: `agrees_more` when the
// observed covariance of the item scores exceeds the model's.
//
// Beside the test statistic, two sizes that do not grow with the records:
// the residual correlation, the observed correlation of the two item
// scores (category numbers) over the records answering both, less the
// correlation the model implies for them; and Cramer's V of the residual
// table, sqrt(X2 / (n (min(NCAT(I), NCAT(J)) - 1))) (Cramer 1946,
// Mathematical Methods of Statistics, 282): 0 at the model's table. Against
// the model's table rather than the margins' product, its bound of 1 does
// not hold: where the model makes a cell rare, V can pass 1.
//
// A pair that no record answers has no statistic (`formed` false, with its
// reason); a pair whose records all give one category of an item has no
// observed correlation (the residual correlation is NaN, with its reason).
struct PairDependence {
  int I = 0, J = 0;
  bool formed = false;
  double X2 = 0.0;
  int df = 0;
  double standardized = 0.0;
  bool agrees_more = false;
  double records = 0.0;  // total weight of the records answering both
  double model_correlation = 0.0;
  double residual_correlation = 0.0;
  double cramers_v = 0.0;
  std::string reason{};  // why a figure is missing; empty when none is
};
PairDependence pair_dependence(const RunState& S, const ItemPlaces& places, int I, int J);

// The correlation of the two items' scores (category numbers) that the
// model implies, from its pair table.
double model_score_correlation(const RunState& S, const ItemPlaces& places, int I, int J);

// Every pair of estimated items, I < J, in order.
std::vector<PairDependence> local_dependence(const FittedModel& m);
std::vector<PairDependence> local_dependence(const RunState& S, const ItemPlaces& places);

// A pair whose standardized statistic is above this is worth a look.
inline constexpr double kDependenceFlag = 10.0;

}  // namespace pelmoran
