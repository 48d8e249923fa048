/*
 * Builds each estimated item's category probabilities and their parameter derivatives on the
 * quadrature grid, then the score moments and their integrals over the specific node. fitted_item
 * fills P and dP at every node. It takes the item's Jacobian columns from item_columns and turns
 * each column into boundary moves through parameter_derivative. complete then sums these into
 * score, square and their specific-node integrals. fitted_grid applies this to the fitted model,
 * and independence_grid builds a one-node model whose parameters are the category proportions
 * themselves.
 */
#include "estimation/model_grid.h"

#include "estimation/estep.h"
#include "numeric/normal.h"

namespace pelmoran {

namespace {

// The integrals over the specific node, the score moments and the score
// derivatives, once the probabilities and their derivatives are in.
void complete(GridItem& it, const std::vector<double>& W) {
  // W holds one weight per node, so its size is the grid's M; for the independence grid that is 1.
  const int M = static_cast<int>(W.size());
  const std::size_t nodes = it.nodes(M), nc = idx(it.ncat), R = it.columns.size();
  it.score.assign(nodes, 0.0);
  it.square.assign(nodes, 0.0);
  it.dscore.assign(R * nodes, 0.0);
  it.dsquare.assign(R * nodes, 0.0);
  for (std::size_t n = 0; n < nodes; ++n) {
    for (std::size_t k = 1; k < nc; ++k) {
      // Index k is scored as k, that is category - 1, so the first category adds nothing and the
      // loop starts at 1.
      const double s = static_cast<double>(k);
      it.score[n] += s * it.P[n * nc + k];
      it.square[n] += s * s * it.P[n * nc + k];
      for (std::size_t r = 0; r < R; ++r) {
        it.dscore[r * nodes + n] += s * it.dP[(r * nodes + n) * nc + k];
        it.dsquare[r * nodes + n] += s * s * it.dP[(r * nodes + n) * nc + k];
      }
    }
  }
  const std::size_t inner = idx(it.inner);
  // v[(q * inner + q2) * width + k] integrated over q2.
  auto over_specific = [&](const double* v, std::size_t q, std::size_t width, std::size_t k) {
    // An item with no specific node has one inner node and is passed through unweighted; otherwise
    // the specific node is summed with the weights W.
    if (inner == 1) return v[q * width + k];
    double sum = 0.0;
    for (std::size_t q2 = 0; q2 < inner; ++q2) sum += W[q2] * v[(q * inner + q2) * width + k];
    return sum;
  };
  it.Pq.assign(idx(M) * nc, 0.0);
  it.score_q.assign(idx(M), 0.0);
  it.square_q.assign(idx(M), 0.0);
  it.dscore_q.assign(R * idx(M), 0.0);
  for (std::size_t q = 0; q < idx(M); ++q) {
    for (std::size_t k = 0; k < nc; ++k) it.Pq[q * nc + k] = over_specific(it.P.data(), q, nc, k);
    it.score_q[q] = over_specific(it.score.data(), q, 1, 0);
    it.square_q[q] = over_specific(it.square.data(), q, 1, 0);
    for (std::size_t r = 0; r < R; ++r)
      it.dscore_q[r * idx(M) + q] = over_specific(it.dscore.data() + r * nodes, q, 1, 0);
  }
}

// The item's parameters in the order of their Jacobian columns.
std::vector<int> item_columns(const RunState& S, const ParameterLayout& L, const ItemPlace& at) {
  const ParameterLayout::Item& p = L.item[idx(at.J)];
  std::vector<int> c;
  // The order is intercepts, primary slope, specific slope for a two-slope item, then in the
  // rating-scale model the nd - 1 free category parameters. parameter_derivative reads r in this
  // same order.
  for (int b = 0; b < p.nb; ++b) c.push_back(p.b + b);
  c.push_back(p.a1);
  if (p.two_slope) c.push_back(p.a2);
  if (is_rating_scale(S))
    for (int d = 0; d + 1 < L.nd; ++d) c.push_back(L.d + d);
  return c;
}

// Derivatives of the categories' probabilities at one node. PHI(z_c) - PHI(z_(c-1))
// moves with boundary b by phi_b in category b and -phi_b in category b+1.
struct NodeDerivatives {
  std::vector<double> phi;  // at each boundary
  double boundary(std::size_t b, std::size_t c) const { return boundary_derivative(phi, b, c); }
  // Every boundary moved together.
  double shift(std::size_t c) const { return predictor_derivative(phi, c); }
};

// d P(category c) / d (the item's parameter r) at a node.
double parameter_derivative(const RunState& S, const ItemPlace& at, const NodeDerivatives& nd,
                            std::size_t r, std::size_t c, int Q1, int Q2) {
  // In the rating-scale model one intercept moves every boundary together; in the graded model
  // each intercept moves only its own boundary.
  const std::size_t nb = is_rating_scale(S) ? 1 : nd.phi.size();
  if (r < nb) return is_rating_scale(S) ? nd.shift(c) : nd.boundary(r, c);
  if (r == nb) return S.X(Q1) * nd.shift(c);
  if (at.two_slope && r == nb + 1) return S.X(Q2) * nd.shift(c);
  // A free category parameter D(j); D(T-1) moves against all of them.
  const std::size_t j = r - nb - (at.two_slope ? 2 : 1), last = idx(S.T - 2);
  const auto along = [&](std::size_t b) { return b < nd.phi.size() ? nd.boundary(b, c) : 0.0; };
  return along(j) - along(last);
}

GridItem fitted_item(const RunState& S, const ParameterLayout& L, const ItemPlace& at) {
  GridItem it;
  it.J = at.J;
  it.ncat = S.NCAT(at.J);
  it.group = at.two_slope ? at.Sub : 0;
  // A two-slope item spans M x M nodes; any other item spans only M.
  it.inner = at.two_slope ? S.M : 1;
  it.columns = item_columns(S, L, at);
  const std::size_t nc = idx(it.ncat), nodes = it.nodes(S.M), R = it.columns.size();
  it.P.assign(nodes * nc, 0.0);
  it.dP.assign(R * nodes * nc, 0.0);
  std::vector<double> z(nc), P(nc);
  NodeDerivatives nd;
  nd.phi.resize(nc - 1);
  for (int Q1 = 1; Q1 <= S.M; ++Q1) {
    for (int Q2 = 1; Q2 <= it.inner; ++Q2) {
      const std::size_t n = idx(Q1 - 1) * idx(it.inner) + idx(Q2 - 1);
      category_probabilities(S, at.J, at.Sub, Q1, Q2, z.data(), P.data());
      // The boundary densities are filled before the category loop, since every derivative at this
      // node reads them.
      for (std::size_t b = 0; b + 1 < nc; ++b) nd.phi[b] = PHI_SLOPE(z[b]);
      for (std::size_t c = 0; c < nc; ++c) {
        it.P[n * nc + c] = P[c];
        for (std::size_t r = 0; r < R; ++r)
          it.dP[(r * nodes + n) * nc + c] = parameter_derivative(S, at, nd, r, c, Q1, Q2);
      }
    }
  }
  return it;
}

}  // namespace

Grid fitted_grid(const RunState& S, const ItemPlaces& places, const ParameterLayout& L) {
  Grid g;
  g.M = S.M;
  for (int Q = 1; Q <= S.M; ++Q) g.W.push_back(S.W(Q));
  // Indexed by item number, so N + 1 slots; -1 marks items that are not estimated.
  g.index_of.assign(idx(S.N) + 1, -1);
  for (const ItemPlace& at : places.estimated()) {
    g.index_of[idx(at.J)] = static_cast<int>(g.items.size());
    g.items.push_back(fitted_item(S, L, at));
    // complete needs P and dP, so it runs only after fitted_item has filled them.
    complete(g.items.back(), g.W);
  }
  g.columns = L.free;
  return g;
}

Grid independence_grid(const Grid& fitted, const std::vector<double>& p) {
  Grid g;
  // One node of weight 1, with M left at its default of 1.
  g.W = {1.0};
  g.index_of = fitted.index_of;
  // m walks through p across items, so p must hold at least the sum of (NCAT - 1) entries, in item
  // order.
  std::size_t m = 0;
  for (const GridItem& f : fitted.items) {
    GridItem it;
    it.J = f.J;
    it.ncat = f.ncat;
    const std::size_t nc = idx(f.ncat);
    it.P.assign(nc, 0.0);
    it.dP.assign((nc - 1) * nc, 0.0);
    double rest = 1.0;
    for (std::size_t k = 1; k < nc; ++k, ++m) {
      it.P[k] = p[m];
      rest -= p[m];
      // Columns are numbered consecutively across items, one per proportion.
      it.columns.push_back(g.columns++);
      // Raising proportion k lowers the first category by the same amount, since P[0] = 1 - the
      // rest. Example: p = 0.3, 0.2 for three categories gives P = 0.5, 0.3, 0.2.
      it.dP[(k - 1) * nc + k] = 1.0;
      it.dP[(k - 1) * nc] = -1.0;
    }
    it.P[0] = rest;
    complete(it, g.W);
    g.items.push_back(std::move(it));
  }
  return g;
}

}  // namespace pelmoran
