// The general factor on its own: every item's trace lines along the primary
// dimension with its specific dimension integrated out, the test
// information and standard error they give, and the conversion of summed
// scores to the primary dimension.
//
// A curve drawn at specific value 0 treats the specific dimension as known
// and so overstates how precisely the items measure the general factor.
// Integrating the specific dimension out over its own prior gives the
// marginal trace lines (Stucky, Thissen & Edelen 2013, Applied
// Psychological Measurement 37, 41-57), the projection of the bi-factor
// model onto its general factor (Ip 2010, British Journal of Mathematical
// and Statistical Psychology 63, 395-416; Reise et al. 2024, Multivariate
// Behavioral Research, doi:10.1080/00273171.2024.2430630). Every value is
// in the item model's metric: a larger primary value means lower
// categories (the score file reverses the sign).
#pragma once

#include <vector>

#include "estimation/fitted_model.h"
#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// P(Y_J = k | primary value x1), k = 1..NCAT(J) at P[k-1], the item's
// specific dimension integrated over its quadrature nodes (nothing to
// integrate for a one-slope item). `slope`, when not null, receives dP/dx1
// at the same places, differentiated inside the integral with the slope of
// PHI as computed.
void marginal_trace(const RunState& S, const ItemPlace& at, double x1, double* P, double* slope);

// The same at primary node Q1.
std::vector<double> given_primary(const RunState& S, const ItemPlace& at, int Q1);

// Fisher information about the primary value of one trace line at one
// point: sum over categories of slope_k^2 / P_k, over the categories with
// P_k > 0.
double trace_information(const double* P, const double* slope, int ncat);

// One item's marginal trace line: at [t * ncat + k-1] for the t-th value.
struct TraceLine {
  int J = 0;
  int ncat = 0;
  std::vector<double> P, slope;
};

// The trace lines of every estimated item (item order) at the primary
// values `theta`, with the test information there and the standard error
// 1/sqrt(information). The information sums the items' own, as if they
// were independent given the primary value; items of one specific subset
// are not (they share its node), so for them it is the information of the
// projected model, not of the bi-factor likelihood (Stucky et al. 2013).
struct PrimaryCurves {
  std::vector<double> theta;
  std::vector<TraceLine> items;
  std::vector<double> information;
  std::vector<double> standard_error;
};
PrimaryCurves primary_curves(const RunState& S, const ItemPlaces& places,
                             const std::vector<double>& theta);

// -4 to 4 by 0.1: a finer grid for drawing than the quadrature nodes.
std::vector<double> fine_theta();

// The EAP[summed score] conversion (Thissen, Pommerich, Billeaud & Williams
// 1995, Applied Psychological Measurement 19, 39-49; Thissen & Wainer 2001,
// Test Scoring): for every summed score s of the estimated items,
// P(s) = sum_Q1 W(Q1) P(s | Q1), the posterior mean of the primary value
// given s, sum_Q1 W X P(s|Q1) / P(s), and its posterior standard deviation.
// P(s | Q1) comes from the summed-score recursion under the bi-factor
// reduction (Cai 2015, Psychometrika 80, 535-559). A record that misses an
// estimated item has no summed score: the table does not apply to it.
struct SummedScoreRow {
  int score = 0;
  double probability = 0.0;
  double eap = 0.0;
  double sd = 0.0;  // not a number when P(s) is 0
};
struct SummedScoreTable {
  std::vector<SummedScoreRow> rows;
  double records_covered = 0.0;      // total weight of the complete records
  double records_not_covered = 0.0;  // total weight of those missing an answer
};
SummedScoreTable summed_score_table(const FittedModel& m);
SummedScoreTable summed_score_table(const RunState& S, const ItemPlaces& places);

// What the table leaves out, in the words the results file gives.
extern const char* const kSummedScoreNote;

struct GeneralFactor {
  PrimaryCurves nodes;  // at the primary nodes X(1..M)
  PrimaryCurves fine;   // at fine_theta()
  SummedScoreTable summed_scores;
};
// At the parameters of S.
GeneralFactor general_factor(const FittedModel& m);
GeneralFactor general_factor(const RunState& S, const ItemPlaces& places);

}  // namespace pelmoran
