/*
 * Turns the bi-factor item model into trace lines on the primary dimension alone by averaging each
 * two-slope item's category probabilities over the specific nodes with weights W, along with their
 * derivatives. Summing each item's Fisher information gives the test information and standard
 * error at chosen primary values. The summed-score table reads the fitted model's score
 * likelihoods and distribution. general_factor evaluates the curves twice, once at the quadrature
 * nodes and once on the fine grid.
 */
#include "estimation/general_factor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/index.h"
#include "estimation/estep.h"
#include "estimation/item_fit.h"
#include "estimation/model_grid.h"
#include "numeric/normal.h"

namespace pelmoran {

void marginal_trace(const RunState& S, const ItemPlace& at, double x1, double* P, double* slope) {
  const std::size_t nc = idx(S.NCAT(at.J));
  std::vector<double> z(nc), p(nc), phi(nc - 1);
  std::fill_n(P, nc, 0.0);
  // The slope buffer is cleared only when one is asked for.
  if (slope) std::fill_n(slope, nc, 0.0);
  // A two-slope item sums over all M specific nodes weighted by W(Q2); a one-slope item is
  // evaluated once, with weight 1.
  for (int Q2 = 1; Q2 <= (at.two_slope ? S.M : 1); ++Q2) {
    category_probabilities_at(S, at.J, at.Sub, x1, S.X(Q2), z.data(), p.data());
    const double w = at.two_slope ? S.W(Q2) : 1.0;
    for (std::size_t k = 0; k < nc; ++k) P[k] += w * p[k];
    if (!slope) continue;
    // Every boundary moves with the predictor, which moves by A(J,1) per
    // unit of x1.
    for (std::size_t b = 0; b + 1 < nc; ++b) phi[b] = PHI_SLOPE(z[b]);
    for (std::size_t k = 0; k < nc; ++k)
      slope[k] += w * (S.A(at.J, 1) * predictor_derivative(phi, k));
  }
}

std::vector<double> given_primary(const RunState& S, const ItemPlace& at, int Q1) {
  std::vector<double> P(idx(S.NCAT(at.J)));
  marginal_trace(S, at, S.X(Q1), P.data(), nullptr);
  return P;
}

double trace_information(const double* P, const double* slope, int ncat) {
  double info = 0.0;
  for (std::size_t k = 0; k < idx(ncat); ++k)
    if (P[k] > 0.0) info += slope[k] * slope[k] / P[k];
  return info;
}

namespace {

TraceLine trace_line(const RunState& S, const ItemPlace& at, const std::vector<double>& theta) {
  TraceLine line;
  line.J = at.J;
  line.ncat = S.NCAT(at.J);
  const std::size_t nc = idx(line.ncat);
  line.P.resize(theta.size() * nc);
  line.slope.resize(theta.size() * nc);
  for (std::size_t t = 0; t < theta.size(); ++t)
    marginal_trace(S, at, theta[t], &line.P[t * nc], &line.slope[t * nc]);
  return line;
}

double standard_error(double information) {
  // Information of 4 gives 0.5; zero or negative information gives an infinite standard error.
  return information > 0.0 ? 1.0 / std::sqrt(information) : std::numeric_limits<double>::infinity();
}

}  // namespace

PrimaryCurves primary_curves(const RunState& S, const ItemPlaces& places,
                             const std::vector<double>& theta) {
  PrimaryCurves c;
  c.theta = theta;
  c.information.assign(theta.size(), 0.0);
  for (const ItemPlace& at : places.estimated()) {
    c.items.push_back(trace_line(S, at, theta));
    const TraceLine& line = c.items.back();
    const std::size_t nc = idx(line.ncat);
    for (std::size_t t = 0; t < theta.size(); ++t)
      c.information[t] += trace_information(&line.P[t * nc], &line.slope[t * nc], line.ncat);
  }
  for (double info : c.information) c.standard_error.push_back(standard_error(info));
  return c;
}

std::vector<double> fine_theta() {
  std::vector<double> theta;
  // Each value is an integer divided by 10 rather than a running sum, which gives 81 points from
  // -4.0 to 4.0.
  for (int i = -40; i <= 40; ++i) theta.push_back(static_cast<double>(i) / 10.0);
  return theta;
}

const char* const kSummedScoreNote =
    "applies to records that answer every estimated item; a record with a missing answer has no "
    "summed score and is not covered";

namespace {

// The posterior mean and standard deviation of the primary value given
// summed score s, whose probability is `probability`.
SummedScoreRow posterior_of_score(const RunState& S, const ScoreLikelihoods& L, int s,
                                  double probability) {
  SummedScoreRow row{s, probability, std::nan(""), std::nan("")};
  // The negated test also catches a NaN probability; the row then keeps NaN for both eap and sd.
  if (!(probability > 0.0)) return row;
  double mean = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) mean += S.W(Q1) * S.X(Q1) * L(Q1, s);
  // Posterior mean: sum of W X L(Q1,s) divided by P(s).
  row.eap = mean / probability;
  double variance = 0.0;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    const double d = S.X(Q1) - row.eap;
    // The variance is taken about the posterior mean just found, with the same weights.
    variance += S.W(Q1) * (d * d) * L(Q1, s);
  }
  row.sd = std::sqrt(variance / probability);
  return row;
}

}  // namespace

SummedScoreTable summed_score_table(const FittedModel& m) {
  const RunState& S = m.state();
  const ScoreLikelihoods& L = m.score_likelihoods();
  const std::vector<double>& probability = m.score_distribution();
  SummedScoreTable table;
  // One row per score from 0 to max_score, so the distribution must hold max_score + 1 entries
  // indexed by score.
  for (int s = 0; s <= L.max_score; ++s)
    table.rows.push_back(posterior_of_score(S, L, s, probability[idx(s)]));
  // Coverage splits the records' total weight by whether record_scores holds a score or -1.
  const RecordCoverage coverage = record_coverage(S, m.record_scores());
  table.records_covered = coverage.complete;
  table.records_not_covered = coverage.incomplete;
  return table;
}

SummedScoreTable summed_score_table(const RunState& S, const ItemPlaces& places) {
  return summed_score_table(FittedModel(S, places));
}

GeneralFactor general_factor(const FittedModel& m) {
  const RunState& S = m.state();
  std::vector<double> nodes;
  for (int Q1 = 1; Q1 <= S.M; ++Q1) nodes.push_back(S.X(Q1));
  // The same parameters of S serve both grids, so the node curves are the fine curves sampled at
  // X(1..M).
  return {primary_curves(S, m.places(), nodes), primary_curves(S, m.places(), fine_theta()),
          summed_score_table(m)};
}

GeneralFactor general_factor(const RunState& S, const ItemPlaces& places) {
  return general_factor(FittedModel(S, places));
}

}  // namespace pelmoran
