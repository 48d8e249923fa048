#include "estimation/mstep.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "estimation/estep.h"
#include "estimation/work_units.h"
#include "numeric/inverse.h"
#include "numeric/matrix.h"

namespace pelmoran {

namespace {

constexpr int kMaxSteps = 5;
constexpr double kTolerance = 0.001;
// A step that would put an item's intercepts out of order is halved at most
// this often (to about a millionth of its length) before the item keeps its
// values for the cycle.
constexpr int kMaxHalvings = 20;

constexpr std::string_view kInvsSingular =
    " ERROR MESSAGE FROM SUBROUTINE INVS ......... MATRIX IS SINGULAR";
constexpr std::string_view kInvSingular =
    " ERROR MESSAGE FROM SUBROUTINE INV .......... MATRIX IS SINGULAR";
static_assert(kInvsSingular.size() == 64 && kInvSingular.size() == 64);

void report_singular(fmt::Sink& screen, std::string_view message) {
  screen.put(message);
  screen.put("1");
}

using Pos = std::ptrdiff_t;

// Packed position of (i,j), j <= i.
Pos packed(Pos i, Pos j) { return i * (i - 1) / 2 + j; }

// A ratio whose denominator is a probability: 0.0 unless that probability
// is positive (the intercept and category terms drop such a category).
double over_positive(double num, double P) { return P > 0.0 ? num / P : 0.0; }

}  // namespace

ExpectedCounts expected_counts(const RunState& S) { return {S.M, S.X, S.RBAR, S.NBAR}; }
SlopePrior slope_prior(const RunState& S) { return {S.IPRIOR, S.UNI, S.SLOPEM, S.SLOPES}; }
ItemParameters item_parameters(RunState& S) { return {S.A, S.B, S.D}; }

namespace {

// Screen records of one item, held while items run in parallel and then
// shown in item order.
class HeldRecords final : public fmt::Sink {
 public:
  void put(std::string_view record) override { held_.emplace_back(false, record); }
  void put_list(std::string_view record) override { held_.emplace_back(true, record); }
  void show(fmt::Sink& screen) const {
    for (const auto& [list, record] : held_) {
      if (list) {
        screen.put_list(record);
      } else {
        screen.put(record);
      }
    }
  }

 private:
  std::vector<std::pair<bool, std::string>> held_;
};

// One thread's work arrays for the Newton steps.
struct StepWork {
  StepWork(int M, int T)
      : PARM(T + 1), DER(T + 1), COREC(T + 1), DER2((T + 1) * (T + 1)), table(M, T) {}
  Vec<double> PARM, DER, COREC, DER2;
  NodeTable table;
};

// Runs estimate(item, work, screen) for every item, in parallel; the
// items' screen records follow in item order.
template <typename Estimate>
void estimate_items(const std::vector<ItemPlace>& items, int M, int T, int threads,
                    fmt::Sink& screen, const Estimate& estimate) {
  threads = threads > 0 ? threads : default_threads();
  std::vector<HeldRecords> records(items.size());
  std::vector<std::unique_ptr<StepWork>> work(static_cast<std::size_t>(threads));
  for_each_unit(threads, static_cast<int>(items.size()), [&](int u) {
    std::unique_ptr<StepWork>& w = work[static_cast<std::size_t>(unit_thread_slot())];
    if (!w) w = std::make_unique<StepWork>(M, T);
    estimate(items[static_cast<std::size_t>(u)], *w, records[static_cast<std::size_t>(u)]);
  });
  for (const HeldRecords& r : records) r.show(screen);
}

}  // namespace

// ---------------------------------------------------------------------------
// Node table

NodeTable::NodeTable(int M, int categories)
    : M_(M),
      stride_(categories + 1),
      z_(static_cast<std::size_t>(categories)),
      phi_(static_cast<std::size_t>(M) * M * stride_),
      p_(phi_.size()),
      dp_(phi_.size()),
      r_p_(phi_.size()),
      n_p_(phi_.size()),
      one_p_(phi_.size()),
      dp_p_(phi_.size()) {}

void NodeTable::divide(const ExpectedCounts& e, const ItemPlace& item, int nc) {
  Pos q = 0;
  for (int Q1 = 1; Q1 <= M_; ++Q1) {
    for (int Q2 = 1; Q2 <= M_; ++Q2, ++q) {
      const double n = e.NBAR(item.Sub, Q1, Q2);
      for (int k = 1; k <= nc; ++k) {
        const Pos i = q * stride_ + k;
        const double P = p_[i];
        const bool zero = P == 0.0;
        r_p_[i] = zero ? 0.0 : e.RBAR(item.J, k, Q1, Q2) / P;
        n_p_[i] = zero ? 0.0 : n / P;
        one_p_[i] = zero ? 0.0 : 1.0 / P;
        dp_p_[i] = zero ? 0.0 : dp_[i] / P;
      }
    }
  }
}

template <typename Boundary>
void NodeTable::fill(const Vec<double>& X, int nc, double a1, double a2, bool two_slope,
                     Boundary z) {
  Pos q = 0;
  for (int Q1 = 1; Q1 <= M_; ++Q1) {
    const double x1 = X(Q1);
    for (int Q2 = 1; Q2 <= M_; ++Q2, ++q) {
      const double pred = two_slope ? a1 * x1 + a2 * X(Q2) : a1 * x1;
      for (int k = 1; k < nc; ++k) z_[static_cast<std::size_t>(k - 1)] = z(pred, k);
      // Entries are numbered from 1 at each node pair.
      const Pos at = q * stride_ + 1;
      probabilities_and_densities(nc, z_.data(), &phi_[at], &p_[at], &dp_[at]);
    }
  }
}

void NodeTable::fill_graded(const Vec<double>& X, int nc, double a1, double a2, bool two_slope,
                            const double* b) {
  fill(X, nc, a1, a2, two_slope, [b](double pred, int k) { return pred + b[k - 1]; });
}

void NodeTable::fill_rating(const Vec<double>& X, int nc, double a1, double a2, bool two_slope,
                            double b, const double* d) {
  fill(X, nc, a1, a2, two_slope, [b, d](double pred, int k) { return (pred + b) + d[k - 1]; });
}

// ---------------------------------------------------------------------------
// Solving a step

namespace {

// Clips each correction to [-1, 1].
void clip(Vec<double>& COREC, int NROW) {
  for (int K = 1; K <= NROW; ++K) {
    if (COREC(K) > 1.0) COREC(K) = 1.0;
    if (COREC(K) < -1.0) COREC(K) = -1.0;
  }
}

}  // namespace

bool add_correction(Vec<double>& PARM, const Vec<double>& COREC, int NROW) {
  ADDM(PARM.data(), COREC.data(), PARM.data(), NROW, 1, 0);
  bool converged = true;
  for (int K = 1; K <= NROW; ++K) {
    if (!(std::fabs(COREC(K)) <= kTolerance)) converged = false;
  }
  return converged;
}

void apply_ridge(Vec<double>& DER2, int NROW, double RIDGE) {
  for (int K = 1; K <= NROW; ++K) {
    double& d = DER2(packed(K, K));
    d = d * RIDGE + d;
  }
}

void packed_correction(const Vec<double>& DER, Vec<double>& DER2, Vec<double>& COREC, int NROW,
                       fmt::Sink& screen) {
  // A singular item block is reported and the step goes on with what the
  // inversion left; only the shared category step must stop.
  if (INVS(DER2.data(), NROW).singular) report_singular(screen, kInvsSingular);
  MPYM(DER2.data(), DER.data(), COREC.data(), NROW, NROW, 1, 0, 1);
  clip(COREC, NROW);
}

void general_correction(const Vec<double>& DER, Vec<double>& DER2, Vec<double>& COREC, int NROW,
                        fmt::Sink& screen) {
  if (INV(DER2.data(), NROW).singular) {
    report_singular(screen, kInvSingular);
    throw SingularStop();
  }
  MPYM(DER2.data(), DER.data(), COREC.data(), NROW, NROW, 0, 0, 1);
  clip(COREC, NROW);
}

bool packed_newton_step(Vec<double>& PARM, const Vec<double>& DER, Vec<double>& DER2,
                        Vec<double>& COREC, int NROW, fmt::Sink& screen) {
  packed_correction(DER, DER2, COREC, NROW, screen);
  return add_correction(PARM, COREC, NROW);
}

bool general_newton_step(Vec<double>& PARM, const Vec<double>& DER, Vec<double>& DER2,
                         Vec<double>& COREC, int NROW, fmt::Sink& screen) {
  general_correction(DER, DER2, COREC, NROW, screen);
  return add_correction(PARM, COREC, NROW);
}

bool keeps_order(const Vec<double>& PARM, const Vec<double>& COREC, int count) {
  for (int k = 1; k < count; ++k) {
    const double before = PARM(k + 1) - PARM(k);
    const double after = (PARM(k + 1) + COREC(k + 1)) - (PARM(k) + COREC(k));
    // A pair already out of order (two boundaries equal at the start) cannot
    // be mended by a shorter step; it must only not get worse.
    if (!(after > 0.0 || after >= before)) return false;
  }
  return true;
}

StepLength shorten_to_keep_order(const Vec<double>& PARM, Vec<double>& COREC, int count, int NROW) {
  if (keeps_order(PARM, COREC, count)) return StepLength::whole;
  for (int halving = 1; halving <= kMaxHalvings; ++halving) {
    for (int K = 1; K <= NROW; ++K) COREC(K) = 0.5 * COREC(K);
    if (keeps_order(PARM, COREC, count)) return StepLength::shortened;
  }
  return StepLength::refused;
}

// ---------------------------------------------------------------------------
// Graded model

namespace {

// Gradient and information of the slopes: every category whose probability
// is not exactly zero, including a negative one.
void graded_slope_terms(const ExpectedCounts& e, const ItemPlace& item, int nc,
                        const NodeTable& table, Vec<double>& DER, Vec<double>& DER2) {
  const bool two = item.two_slope;
  const Pos aa = packed(nc, nc), ba = packed(nc + 1, nc), bb = packed(nc + 1, nc + 1);
  double g1 = DER(nc), g2 = DER(nc + 1);
  double i11 = DER2(aa), i21 = DER2(ba), i22 = DER2(bb);
  Pos q = 0;
  for (int Q1 = 1; Q1 <= e.M; ++Q1) {
    const double x1 = e.X(Q1);
    for (int Q2 = 1; Q2 <= e.M; ++Q2, ++q) {
      const double x2 = e.X(Q2);
      for (int k = 1; k <= nc; ++k) {
        const double P = table.P(q, k), dP = table.dP(q, k);
        const double w = P == 0.0 ? 0.0 : table.r_over_P(q, k) * dP;
        const double v = P == 0.0 ? 0.0 : (table.n_over_P(q, k) * dP) * dP;
        g1 += x1 * w;
        i11 += (x1 * v) * x1;
        if (two) {
          g2 += x2 * w;
          i21 += (x1 * v) * x2;
          i22 += (x2 * v) * x2;
        }
      }
    }
  }
  DER(nc) = g1;
  DER2(aa) = i11;
  if (two) {
    DER(nc + 1) = g2;
    DER2(ba) = i21;
    DER2(bb) = i22;
  }
}

// A normal prior on each slope, mean SLOPEM and standard deviation SLOPES.
void graded_prior(const SlopePrior& prior, const ItemPlace& item, int nc, const Vec<double>& PARM,
                  Vec<double>& DER, Vec<double>& DER2) {
  if (prior.IPRIOR <= 0) return;
  const double v1 = prior.SLOPES(1) * prior.SLOPES(1);
  DER(nc) = DER(nc) - (PARM(nc) - prior.SLOPEM(1)) / v1;
  DER2(packed(nc, nc)) = DER2(packed(nc, nc)) + 1.0 / v1;
  if (prior.UNI > 1 && item.Sub > 1) {
    const double v2 = prior.SLOPES(2) * prior.SLOPES(2);
    DER(nc + 1) = DER(nc + 1) - (PARM(nc + 1) - prior.SLOPEM(2)) / v2;
    DER2(packed(nc + 1, nc + 1)) = DER2(packed(nc + 1, nc + 1)) + 1.0 / v2;
  }
}

// Gradient of intercept k1 and row k1 of the intercept block: the diagonal
// and, from k1 = 2, the element (k1, k1-1) before its sign is set.
void graded_intercept_row(const ExpectedCounts& e, const ItemPlace& item, int k1,
                          const NodeTable& table, Vec<double>& DER, Vec<double>& DER2) {
  const Pos diag = packed(k1, k1), left = diag - 1;
  double g = DER(k1), dd = DER2(diag), od = k1 >= 2 ? DER2(left) : 0.0;
  Pos q = 0;
  for (int Q1 = 1; Q1 <= e.M; ++Q1) {
    for (int Q2 = 1; Q2 <= e.M; ++Q2, ++q) {
      const bool pos1 = table.P(q, k1) > 0.0, pos2 = table.P(q, k1 + 1) > 0.0;
      const double ph = table.phi(q, k1);
      const double PART1 = pos1 ? table.r_over_P(q, k1) : 0.0;
      const double PART2 = pos2 ? table.r_over_P(q, k1 + 1) : 0.0;
      g += ph * (PART1 - PART2);
      const double n = e.NBAR(item.Sub, Q1, Q2);
      const double F1 = pos1 ? table.one_over_P(q, k1) : 0.0;
      const double F2 = pos2 ? table.one_over_P(q, k1 + 1) : 0.0;
      dd += ph * (((F1 + F2) * n) * ph);
      if (k1 >= 2) od += table.phi(q, k1 - 1) * ((n * F1) * ph);
    }
  }
  DER(k1) = g;
  DER2(diag) = dd;
  if (k1 >= 2) DER2(left) = od;
  for (int k2 = 1; k2 + 2 <= k1; ++k2) DER2(packed(k1, k2)) = 0.0;
}

void graded_intercept_terms(const ExpectedCounts& e, const ItemPlace& item, int nc,
                            const NodeTable& table, Vec<double>& DER, Vec<double>& DER2) {
  for (int k1 = 1; k1 <= nc - 1; ++k1) graded_intercept_row(e, item, k1, table, DER, DER2);
  // Neighbouring intercepts share one category, whose probability moves
  // against both.
  for (int k1 = 2; k1 <= nc - 1; ++k1) DER2(packed(k1, k1 - 1)) = -DER2(packed(k1, k1 - 1));
}

// Row `row` of the information against the intercepts, weighted by x1 (the
// primary slope's row) or x2 (the specific slope's row).
void graded_intercept_slope_row(const ExpectedCounts& e, const ItemPlace& item, int nc, int row,
                                const NodeTable& table, Vec<double>& DER2) {
  const bool primary = row == nc;
  for (int k1 = 1; k1 <= nc - 1; ++k1) {
    double& element = DER2(packed(row, k1));
    double acc = element;
    Pos q = 0;
    for (int Q1 = 1; Q1 <= e.M; ++Q1) {
      for (int Q2 = 1; Q2 <= e.M; ++Q2, ++q) {
        const double weight = primary ? e.X(Q1) : e.X(Q2);
        const double FACTOR1 = table.P(q, k1) > 0.0 ? table.dP_over_P(q, k1) : 0.0;
        const double FACTOR2 = table.P(q, k1 + 1) > 0.0 ? table.dP_over_P(q, k1 + 1) : 0.0;
        const double n = e.NBAR(item.Sub, Q1, Q2);
        acc += weight * (table.phi(q, k1) * ((FACTOR1 - FACTOR2) * n));
      }
    }
    element = acc;
  }
}

void graded_intercept_slope_terms(const ExpectedCounts& e, const ItemPlace& item, int nc,
                                  const NodeTable& table, Vec<double>& DER2) {
  graded_intercept_slope_row(e, item, nc, nc, table, DER2);
  if (item.two_slope) graded_intercept_slope_row(e, item, nc, nc + 1, table, DER2);
}

// Up to five Newton steps for one graded item, then the write-back.
void estimate_graded_item(const ExpectedCounts& e, const ItemPlace& item, int nc,
                          const SlopePrior& prior, double RIDGE, Mat<double>& A, Mat<double>& B,
                          StepWork& w, fmt::Sink& screen) {
  const int J = item.J;
  for (int k = 1; k <= nc - 1; ++k) w.PARM(k) = B(J, k);
  w.PARM(nc) = A(J, 1);
  if (item.two_slope) w.PARM(nc + 1) = A(J, item.Sub);
  const int NROW = item.two_slope ? nc + 1 : nc;
  for (int IY = 1; IY <= kMaxSteps; ++IY) {
    graded_system(e, item, nc, prior, w.PARM, w.DER, w.DER2, w.table);
    apply_ridge(w.DER2, NROW, RIDGE);
    packed_correction(w.DER, w.DER2, w.COREC, NROW, screen);
    // Crossed intercepts would give a category a negative probability.
    const StepLength length = shorten_to_keep_order(w.PARM, w.COREC, nc - 1, NROW);
    if (length == StepLength::refused) return;  // the item keeps its values for this cycle
    if (add_correction(w.PARM, w.COREC, NROW) && length == StepLength::whole) break;
  }
  A(J, 1) = w.PARM(nc);
  if (item.two_slope) A(J, item.Sub) = w.PARM(nc + 1);
  for (int k = 1; k <= nc - 1; ++k) B(J, k) = w.PARM(k);
}

}  // namespace

void graded_system(const ExpectedCounts& e, const ItemPlace& item, int nc, const SlopePrior& prior,
                   const Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2, NodeTable& table) {
  for (int k = 1; k <= nc + 1; ++k) DER(k) = 0.0;
  for (Pos L = 1; L <= packed(nc + 1, nc + 1); ++L) DER2(L) = 0.0;
  table.fill_graded(e.X, nc, PARM(nc), PARM(nc + 1), item.two_slope, PARM.ptr(1));
  table.divide(e, item, nc);
  graded_slope_terms(e, item, nc, table, DER, DER2);
  graded_prior(prior, item, nc, PARM, DER, DER2);
  graded_intercept_terms(e, item, nc, table, DER, DER2);
  graded_intercept_slope_terms(e, item, nc, table, DER2);
}

void MSTEP1(const ItemPlaces& places, const Vec<int>& NCAT, const ExpectedCounts& e,
            const SlopePrior& prior, double RIDGE, ItemParameters p, fmt::Sink& screen,
            int threads) {
  const int T = static_cast<int>(p.B.extent(2));
  estimate_items(places.estimated(), e.M, T, threads, screen,
                 [&](const ItemPlace& item, StepWork& w, fmt::Sink& held) {
                   estimate_graded_item(e, item, NCAT(item.J), prior, RIDGE, p.A, p.B, w, held);
                 });
}

// ---------------------------------------------------------------------------
// Rating-scale model

void rating_item_system(const ExpectedCounts& e, const ItemPlace& item, int T, const Vec<double>& D,
                        const Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2,
                        NodeTable& table) {
  const bool two = item.two_slope;
  table.fill_rating(e.X, T, PARM(2), two ? PARM(3) : 0.0, two, PARM(1), D.ptr(1));
  double g[4] = {0.0, 0.0, 0.0, 0.0};
  double h[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  Pos q = 0;
  for (int Q1 = 1; Q1 <= e.M; ++Q1) {
    const double x1 = e.X(Q1);
    for (int Q2 = 1; Q2 <= e.M; ++Q2, ++q) {
      const double x2 = e.X(Q2);
      const double n = e.NBAR(item.Sub, Q1, Q2);
      for (int k = 1; k <= T; ++k) {
        const double P = table.P(q, k), dP = table.dP(q, k);
        const double w = P == 0.0 ? 0.0 : (e.count(item.J, k, Q1, Q2) / P) * dP;
        const double v = P == 0.0 ? 0.0 : ((n / P) * dP) * dP;
        g[1] += w;
        g[2] += x1 * w;
        h[1] += v;
        h[2] += x1 * v;
        h[3] += (x1 * v) * x1;
        if (two) {
          g[3] += x2 * w;
          h[4] += x2 * v;
          h[5] += (x1 * v) * x2;
          h[6] += (x2 * v) * x2;
        }
      }
    }
  }
  for (int i = 1; i <= 3; ++i) DER(i) = g[i];
  for (int i = 1; i <= 6; ++i) DER2(i) = h[i];
}

namespace {

// Up to five Newton steps for one item's intercept and slopes, D fixed.
void estimate_rating_item(const ExpectedCounts& e, const ItemPlace& item, int T,
                          const Vec<double>& D, Mat<double>& A, Mat<double>& B, StepWork& w,
                          fmt::Sink& screen) {
  const int J = item.J;
  w.PARM(1) = B(J, 1);
  w.PARM(2) = A(J, 1);
  if (item.two_slope) w.PARM(3) = A(J, item.Sub);
  const int p = item.two_slope ? 3 : 2;
  for (int IY = 1; IY <= kMaxSteps; ++IY) {
    rating_item_system(e, item, T, D, w.PARM, w.DER, w.DER2, w.table);
    if (packed_newton_step(w.PARM, w.DER, w.DER2, w.COREC, p, screen)) break;
  }
  B(J, 1) = w.PARM(1);
  A(J, 1) = w.PARM(2);
  if (item.two_slope) A(J, item.Sub) = w.PARM(3);
}

// The category phase's sums. For each node pair the items' information
// terms are summed first (SUMJ), then added to the running totals; the
// gradient takes every item's term directly. Element (k+1, k) of the
// information is the same sum as (k, k+1), term by term: both are
// n * ((phi(z_k) * phi(z_(k+1))) / P_(k+1)).
class CategorySums {
 public:
  explicit CategorySums(int T)
      : K_(T - 1),
        z_(T),
        ph_(T + 1),
        P_(T + 1),
        dP_(T + 1),
        der_(T),
        diag_(T),
        next_(T),
        sumj_diag_(T),
        sumj_next_(T) {}

  void add_node_pair(const ExpectedCounts& e, const std::vector<ItemPlace>& items,
                     const Mat<double>& A, const Mat<double>& B, const double* d, int Q1, int Q2) {
    std::fill(sumj_diag_.begin(), sumj_diag_.end(), 0.0);
    std::fill(sumj_next_.begin(), sumj_next_.end(), 0.0);
    const double x1 = e.X(Q1), x2 = e.X(Q2);
    for (const ItemPlace& it : items) {
      const double pred = it.two_slope ? A(it.J, 1) * x1 + A(it.J, it.Sub) * x2 : A(it.J, 1) * x1;
      const double b = B(it.J, 1);
      for (int k = 1; k <= K_; ++k) z_[static_cast<std::size_t>(k - 1)] = (pred + b) + d[k - 1];
      // ph_, P_ and dP_ are numbered from 1.
      probabilities_and_densities(K_ + 1, z_.data(), ph_.data() + 1, P_.data() + 1, dP_.data() + 1);
      add_item(e, it, Q1, Q2);
    }
    for (int k = 1; k <= K_; ++k) {
      diag_[k] += sumj_diag_[k];
      next_[k] += sumj_next_[k];
    }
  }

  // Gradient DER(1..K) and the information, row by row, neighbours negated.
  void store(Vec<double>& DER, Vec<double>& DER2) const {
    Pos L = 0;
    for (int k1 = 1; k1 <= K_; ++k1) {
      DER(k1) = der_[k1];
      for (int k2 = 1; k2 <= K_; ++k2) {
        ++L;
        if (k2 == k1) {
          DER2(L) = diag_[k1];
        } else if (k2 == k1 + 1) {
          DER2(L) = -next_[k1];
        } else if (k2 == k1 - 1) {
          DER2(L) = -next_[k2];
        } else {
          DER2(L) = 0.0;
        }
      }
    }
  }

 private:
  void add_item(const ExpectedCounts& e, const ItemPlace& it, int Q1, int Q2) {
    const double n = e.NBAR(it.Sub, Q1, Q2);
    for (int k1 = 1; k1 <= K_; ++k1) {
      const double PV1 = P_[k1], PV2 = P_[k1 + 1];
      const double PART1 = over_positive(e.count(it.J, k1, Q1, Q2), PV1);
      const double PART2 = over_positive(e.count(it.J, k1 + 1, Q1, Q2), PV2);
      der_[k1] += ph_[k1] * (PART1 - PART2);
      const double F1 = over_positive(1.0, PV1), F2 = over_positive(1.0, PV2);
      sumj_diag_[k1] += n * ((ph_[k1] * ph_[k1]) * (F1 + F2));
      if (k1 < K_) sumj_next_[k1] += n * ((ph_[k1] * ph_[k1 + 1]) * F2);
    }
  }

  int K_;
  std::vector<double> z_;                      // one item's boundary arguments
  std::vector<double> ph_, P_, dP_;            // one item at one node pair
  std::vector<double> der_, diag_, next_;      // running totals, index k
  std::vector<double> sumj_diag_, sumj_next_;  // this node pair's item sums
};

// Up to five Newton steps for the shared category parameters, items fixed.
// False when no shortened step keeps them in order: D keeps its values.
bool estimate_categories(const ExpectedCounts& e, const std::vector<ItemPlace>& items,
                         const Mat<double>& A, const Mat<double>& B, int T, Vec<double>& D,
                         Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2, Vec<double>& COREC,
                         fmt::Sink& screen) {
  const int NROW = T - 1;
  for (int k = 1; k <= NROW; ++k) PARM(k) = D(k);
  for (int IY = 1; IY <= kMaxSteps; ++IY) {
    rating_category_system(e, items, A, B, T, PARM, DER, DER2);
    general_correction(DER, DER2, COREC, NROW, screen);
    // Every item's boundaries are B(J,1) + D(k): D out of order would give
    // every item a negative category probability.
    const StepLength length = shorten_to_keep_order(PARM, COREC, NROW, NROW);
    if (length == StepLength::refused) return false;
    if (add_correction(PARM, COREC, NROW) && length == StepLength::whole) break;
  }
  for (int k = 1; k <= NROW; ++k) D(k) = PARM(k);
  return true;
}

// The category parameters keep mean zero; the intercepts carry the level.
void centre(Vec<double>& D, int T) {
  double SUMD = 0.0;
  for (int k = 1; k <= T - 1; ++k) SUMD = SUMD + D(k);
  const double RNT = T - 1;
  const double XBAR = SUMD / RNT;
  for (int k = 1; k <= T - 1; ++k) D(k) = D(k) - XBAR;
}

}  // namespace

void rating_category_system(const ExpectedCounts& e, const std::vector<ItemPlace>& items,
                            const Mat<double>& A, const Mat<double>& B, int T,
                            const Vec<double>& PARM, Vec<double>& DER, Vec<double>& DER2) {
  CategorySums sums(T);
  for (int Q1 = 1; Q1 <= e.M; ++Q1)
    for (int Q2 = 1; Q2 <= e.M; ++Q2) sums.add_node_pair(e, items, A, B, PARM.ptr(1), Q1, Q2);
  sums.store(DER, DER2);
}

void MSTEP2(const ItemPlaces& places, int T, const ExpectedCounts& e, ItemParameters p,
            fmt::Sink& screen, int threads) {
  const std::vector<ItemPlace>& items = places.estimated();
  estimate_items(items, e.M, T, threads, screen,
                 [&](const ItemPlace& item, StepWork& w, fmt::Sink& held) {
                   estimate_rating_item(e, item, T, p.D, p.A, p.B, w, held);
                 });
  Vec<double> PARM(T + 1), DER(T + 1), COREC(T + 1), DER2((T + 1) * (T + 1));
  if (estimate_categories(e, items, p.A, p.B, T, p.D, PARM, DER, DER2, COREC, screen)) {
    centre(p.D, T);
  }
}

}  // namespace pelmoran
