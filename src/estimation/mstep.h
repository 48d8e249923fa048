// The M-steps of the EM cycle: per-item Fisher scoring on the expected
// counts of the E-step, for the graded model (MSTEP1) and the rating-scale
// model (MSTEP2). Each Newton step is the gradient of the expected
// complete-data log-likelihood and its expected information, solved with
// INVS (or INV for the shared category parameters), the correction clipped
// to [-1, 1]; at most five steps per item (or per category phase), converged
// when every clipped correction is at most 0.001 in magnitude.
#pragma once

#include <cstddef>
#include <vector>

#include "model/item_places.h"
#include "format/channel.h"
#include "numeric/array.h"
#include "run/run_state.h"

namespace pelmoran {

// ---------------------------------------------------------------------------
// The pieces of one Newton step, open to tests.

// What the M-steps read of the E-step: nodes X(1..M) of both dimensions and
// the expected counts RBAR(J,k,Q1,Q2), NBAR(S,Q1,Q2).
struct ExpectedCounts {
  int M;
  const Vec<double>& X;
  const Array<double, 4>& RBAR;
  const Array<double, 3>& NBAR;
  // RBAR(J,k,Q1,Q2), or 0 for a category above every item's, for which
  // RBAR keeps no room: the rating-scale steps run over all of 1..T.
  double count(int J, int k, int Q1, int Q2) const {
    return k <= RBAR.extent(2) ? RBAR(J, k, Q1, Q2) : 0.0;
  }
};

// Cumulative values Phi(z_k) and densities phi(z_k) of one item's
// boundaries k = 1..nc-1 at every node pair, with the category
// probabilities P_k and derivative factors dP_k (k = 1..nc) formed from
// them. A Newton step evaluates PHI and PHIY once per boundary and node pair
// and every sum of the step reads them from here. Node pairs are numbered
// q = (Q1-1)*M + (Q2-1), Q1 outer.
class NodeTable {
 public:
  NodeTable() = default;
  // Room for up to `categories` categories at M x M node pairs.
  NodeTable(int M, int categories);

  // Graded boundaries: z_k = (a1*x1 + a2*x2) + b[k], a2 only for a
  // two-slope item; b points to b_1.
  void fill_graded(const Vec<double>& X, int nc, double a1, double a2, bool two_slope,
                   const double* b);
  // Rating-scale boundaries: z_k = ((a1*x1 + a2*x2) + b) + d[k]; d points
  // to d_1.
  void fill_rating(const Vec<double>& X, int nc, double a1, double a2, bool two_slope, double b,
                   const double* d);

  // The quotients that the graded sums share, one division each per
  // category and node pair after a fill: r_k/P_k, n/P_k, 1/P_k, dP_k/P_k
  // for item J of subset Sub, set wherever P_k is not exactly zero (0.0
  // elsewhere); every sum applies its own test of P_k before using one.
  void divide(const ExpectedCounts& e, const ItemPlace& item, int nc);

  double phi(std::ptrdiff_t q, int k) const { return phi_[q * stride_ + k]; }
  double P(std::ptrdiff_t q, int k) const { return p_[q * stride_ + k]; }
  double dP(std::ptrdiff_t q, int k) const { return dp_[q * stride_ + k]; }
  double r_over_P(std::ptrdiff_t q, int k) const { return r_p_[q * stride_ + k]; }
  double n_over_P(std::ptrdiff_t q, int k) const { return n_p_[q * stride_ + k]; }
  double one_over_P(std::ptrdiff_t q, int k) const { return one_p_[q * stride_ + k]; }
  double dP_over_P(std::ptrdiff_t q, int k) const { return dp_p_[q * stride_ + k]; }

 private:
  template <typename Boundary>
  void fill(const Vec<double>& X, int nc, double a1, double a2, bool two_slope, Boundary z);

  int M_ = 0;
  std::ptrdiff_t stride_ = 0;  // entries per node pair; index 0 unused
  std::vector<double> z_;      // one node pair's boundary arguments
  std::vector<double> phi_, p_, dp_;
  std::vector<double> r_p_, n_p_, one_p_, dp_p_;
};

// The slope prior as MSTEP1 receives it.
struct SlopePrior {
  int IPRIOR;
  int UNI;
  const Vec<double>& SLOPEM;
  const Vec<double>& SLOPES;
};

// What the M-steps move: slopes A, intercepts B and the rating-scale
// category parameters D.
struct ItemParameters {
  Mat<double>& A;
  Mat<double>& B;
  Vec<double>& D;
};

// The run's arrays, grouped as the M-steps take them.
ExpectedCounts expected_counts(const RunState& S);
SlopePrior slope_prior(const RunState& S);
ItemParameters item_parameters(RunState& S);

// Items are estimated in parallel on up to `threads` threads (< 1: the
// threading library's default); each item's estimate and the order of the
// screen records do not depend on the thread count.
//
// Graded model: intercepts B(J,1..nc-1), primary slope A(J,1) and, for an
// item of a specific subset Sub in a bi-factor run, A(J,Sub); optional
// normal prior on the slopes (IPRIOR > 0) and the ridge: every diagonal
// element of the information is multiplied by 1 + RIDGE. Items in no subset
// are left alone; an item in two subsets is estimated with the first. The
// work arrays take B's number of columns as T. D is not used.
void MSTEP1(const ItemPlaces& places, const Vec<int>& NCAT, const ExpectedCounts& e,
            const SlopePrior& prior, double RIDGE, ItemParameters p, fmt::Sink& screen,
            int threads = 0);

// Rating-scale model: first each item's B(J,1), A(J,1) (and A(J,Sub)) with
// D fixed, then the shared D(1..T-1) from all items together, then D is
// centred to mean zero. Every item is taken to have T categories. A
// singular category information throws SingularStop (after INV's message).
void MSTEP2(const ItemPlaces& places, int T, const ExpectedCounts& e, ItemParameters p,
            fmt::Sink& screen, int threads = 0);

// One graded step's system at PARM (intercepts 1..nc-1, a1 at nc, a2 at
// nc+1): gradient DER(1..nc+1) and packed information DER2(1..LAST),
// LAST = (nc+1)(nc+2)/2, prior terms included, no ridge. Fills `table`.
void graded_system(const ExpectedCounts& e, const ItemPlace& item, int nc, const SlopePrior& prior,
                   const Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2, NodeTable& table);

// Multiplies the diagonal of the leading NROW x NROW packed block by
// 1 + RIDGE, as d*RIDGE + d.
void apply_ridge(Vec<double>& DER2, int NROW, double RIDGE);

// One Newton step's correction: DER2 (leading NROW x NROW packed block) is
// inverted in place with INVS, COREC = DER2 * DER, each COREC(K) clipped to
// [-1, 1]. A singular block is reported on `screen` and the step goes on.
void packed_correction(const Vec<double>& DER, Vec<double>& DER2, Vec<double>& COREC, int NROW,
                       fmt::Sink& screen);
// The same with DER2 a general NROW x NROW matrix, inverted with INV; a
// singular matrix throws SingularStop after INV's message.
void general_correction(const Vec<double>& DER, Vec<double>& DER2, Vec<double>& COREC, int NROW,
                        fmt::Sink& screen);

// PARM(1..NROW) += COREC; true when every |COREC(K)| <= 0.001.
bool add_correction(Vec<double>& PARM, const Vec<double>& COREC, int NROW);

// Whether PARM + COREC keeps the first `count` parameters (an item's
// intercepts, or the shared category parameters) strictly increasing. A
// pair that is not in order before the step (boundaries that start equal)
// need only not come closer.
bool keeps_order(const Vec<double>& PARM, const Vec<double>& COREC, int count);

enum class StepLength { whole, shortened, refused };
// Halves COREC(1..NROW) until PARM + COREC keeps the order of its first
// `count` parameters, at most 20 times; `refused` when even the shortest
// step breaks it. A shortened step never counts as converged.
StepLength shorten_to_keep_order(const Vec<double>& PARM, Vec<double>& COREC, int count, int NROW);

// Solves one Newton step and applies it: DER2 (leading NROW x NROW packed
// block) is inverted in place with INVS, COREC = DER2 * DER, each COREC(K)
// clipped to [-1, 1], PARM += COREC. True when every |COREC(K)| <= 0.001.
bool packed_newton_step(Vec<double>& PARM, const Vec<double>& DER, Vec<double>& DER2,
                        Vec<double>& COREC, int NROW, fmt::Sink& screen);

// The same with DER2 a general NROW x NROW matrix, inverted with INV.
bool general_newton_step(Vec<double>& PARM, const Vec<double>& DER, Vec<double>& DER2,
                         Vec<double>& COREC, int NROW, fmt::Sink& screen);

// One rating-scale item step's system at PARM (b, a1, a2) with category
// parameters D(1..T-1): gradient DER(1..3) and packed information
// DER2(1..6). Fills `table`.
void rating_item_system(const ExpectedCounts& e, const ItemPlace& item, int T, const Vec<double>& D,
                        const Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2,
                        NodeTable& table);

// The category phase's system at PARM(1..T-1), pooled over `items` (those in
// a subset, each with its own A(J,1), A(J,Sub), B(J,1)): gradient DER(1..T-1)
// and the general (T-1) x (T-1) information DER2, row by row. One pass over
// the node pairs evaluates every item's boundaries once.
void rating_category_system(const ExpectedCounts& e, const std::vector<ItemPlace>& items,
                            const Mat<double>& A, const Mat<double>& B, int T,
                            const Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2);

}  // namespace pelmoran
