// The item model: normal-ogive graded and rating-scale items with one
// slope (on the primary dimension) or two (also on the specific dimension
// of the item's subset). Category k answers where the latent response lies
// between boundaries k-1 and k, so with z_k the argument of PHI at
// boundary k (k = 1..ncat-1),
//   P_1 = PHI(z_1), P_k = PHI(z_k) - PHI(z_(k-1)), P_ncat = 1 - PHI(z_(ncat-1)),
//   z_k = (x1*a1 + x2*a2) + b_k                  graded,
//   z_k = ((x1*a1 + x2*a2) + b) + d_k            rating scale (d shared).
// Every caller that needs the probabilities or their derivatives takes
// them from here, in this order of operations, so that the E-step, the
// M-steps and the statistics after the last cycle see the same bits.
#pragma once

#include <cstddef>
#include <vector>

#include "run/run_state.h"

namespace pelmoran {

enum class ItemModel { graded, rating_scale };
ItemModel item_model(const RunState& S);

// P[0..ncat-1] from the boundary arguments z[0..ncat-2]; each boundary's
// PHI is taken once.
void probabilities_from_boundaries(int ncat, const double* z, double* P);

// The same, with the normal density at each boundary, phi[0..ncat-2], and
// each category's derivative in the predictor, dP[0..ncat-1]: the boundary
// above category k raises it by phi_k, the one below lowers it by
// phi_(k-1). The M-steps' Fisher scoring works with these.
void probabilities_and_densities(int ncat, const double* z, double* phi, double* P, double* dP);

// d P(category c) / d (the item's predictor), c from 0, with `slope` the
// derivative of the cumulative function at each boundary (PHI_SLOPE for
// the exact derivatives of the model as it is computed).
double predictor_derivative(const std::vector<double>& slope, std::size_t c);
// d P(category c) / d z_b: +slope_b for c = b, -slope_b for c = b + 1.
double boundary_derivative(const std::vector<double>& slope, std::size_t b, std::size_t c);

// The run's items. The predictor of item J estimated with subset Sub at
// primary value x1 and specific value x2: x1*a1, plus x2*A(J,Sub) unless
// the subset is flat (the item ignores the specific dimension).
double item_predictor(const RunState& S, int J, int Sub, double x1, double x2);
// z_k of item J at `predictor`, k = 1..NCAT(J)-1.
double boundary_argument(const RunState& S, double predictor, int J, int k);

// Item J listed in subset Sub, at nodes (Q1, Q2): z[0..NCAT(J)-2] and
// P[0..NCAT(J)-1].
void category_probabilities(const RunState& S, int J, int Sub, int Q1, int Q2, double* z,
                            double* P);
// The same at any primary value x1 and specific value x2, on the grid or
// off it.
void category_probabilities_at(const RunState& S, int J, int Sub, double x1, double x2, double* z,
                               double* P);

}  // namespace pelmoran
