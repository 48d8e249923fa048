/*
 * Builds an item's category probabilities at a pair of latent values: item_predictor combines the
 * values with the slopes, boundary_argument turns the predictor into each boundary's argument
 * under the graded or rating-scale rule, and probabilities_from_boundaries differences PHI at
 * consecutive boundaries. category_probabilities only looks up the node values and hands them to
 * category_probabilities_at.
 */
#include "model/item_function.h"

#include "model/item_places.h"
#include "numeric/normal.h"

namespace pelmoran {

ItemModel item_model(const RunState& S) {
  return is_rating_scale(S) ? ItemModel::rating_scale : ItemModel::graded;
}

void probabilities_from_boundaries(int ncat, const double* z, double* P) {
  double below = 0.0;  // PHI of the boundary under category k
  // With ncat = 3: P[0] = PHI(z1), P[1] = PHI(z2) - PHI(z1), P[2] = 1 - PHI(z2); with ncat = 1 the
  // loop is skipped and P[0] = 1.
  for (int k = 1; k < ncat; ++k) {
    const double cum = PHI(z[k - 1]);
    P[k - 1] = k == 1 ? cum : cum - below;
    below = cum;
  }
  P[ncat - 1] = 1.0 - below;
}

void probabilities_and_densities(int ncat, const double* z, double* phi, double* P, double* dP) {
  double cum_before = 0.0, phi_before = 0.0;
  for (int k = 1; k < ncat; ++k) {
    double cum;
    PHI_PHIY(z[k - 1], cum, phi[k - 1]);
    P[k - 1] = k == 1 ? cum : cum - cum_before;
    // Every z_k is the predictor plus a constant, so its derivative in the predictor is 1 and each
    // category's derivative is a difference of densities.
    dP[k - 1] = k == 1 ? phi[k - 1] : phi[k - 1] - phi_before;
    cum_before = cum;
    phi_before = phi[k - 1];
  }
  P[ncat - 1] = 1.0 - cum_before;
  dP[ncat - 1] = -phi_before;
}

double predictor_derivative(const std::vector<double>& slope, std::size_t c) {
  // A category past the last boundary has no term above it, and category 0 has none below it.
  return (c < slope.size() ? slope[c] : 0.0) - (c > 0 ? slope[c - 1] : 0.0);
}

double boundary_derivative(const std::vector<double>& slope, std::size_t b, std::size_t c) {
  return c == b ? slope[b] : (c == b + 1 ? -slope[b] : 0.0);
}

double item_predictor(const RunState& S, int J, int Sub, double x1, double x2) {
  double predictor = x1 * S.A(J, 1);
  if (!flat_subset(S.UNI, Sub)) predictor = predictor + x2 * S.A(J, Sub);
  return predictor;
}

double boundary_argument(const RunState& S, double predictor, int J, int k) {
  if (item_model(S) == ItemModel::graded) return predictor + S.B(J, k);
  return (predictor + S.B(J, 1)) + S.D(k);
}

void category_probabilities(const RunState& S, int J, int Sub, int Q1, int Q2, double* z,
                            double* P) {
  category_probabilities_at(S, J, Sub, S.X(Q1), S.X(Q2), z, P);
}

void category_probabilities_at(const RunState& S, int J, int Sub, double x1, double x2, double* z,
                               double* P) {
  const double predictor = item_predictor(S, J, Sub, x1, x2);
  const int ncat = S.NCAT(J);
  for (int k = 1; k < ncat; ++k) z[k - 1] = boundary_argument(S, predictor, J, k);
  probabilities_from_boundaries(ncat, z, P);
}

}  // namespace pelmoran
