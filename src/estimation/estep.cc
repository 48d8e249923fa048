#include "estimation/estep.h"

#include <algorithm>
#include <barrier>
#include <exception>
#include <thread>
#include <cmath>
#include <numbers>

#include "numeric/normal.h"

namespace pelmoran {

int scale_exponent(int N, int H) { return std::min(N / (H - 1), 1000); }

double scale_factor(int N, int H) { return std::ldexp(1.0, scale_exponent(N, H)); }

int nonempty_subsets(const RunState& S) {
  int G = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) G += S.NS(Sub) > 0 ? 1 : 0;
  return G;
}

namespace {

// More threads than primary nodes would leave some with no band of their own.
constexpr int kMaxThreads = 8;

bool ignores_specific_node(const RunState& S, int Sub) { return S.UNI == 1 || Sub == 1; }

// Argument of PHI for boundary k: (x1*a1 + x2*a2) + b, then + d in the
// rating-scale model.
double boundary(const RunState& S, double predictor, int J, int k) {
  if (S.RATING == 0) return predictor + S.B(J, k);
  return (predictor + S.B(J, 1)) + S.D(k);
}

// The pattern loop's element-wise kernels. Each element is computed by the
// same IEEE operations whatever the vector width, so the wider clone gives
// the same bits; no fused multiply-add is used.
#define PELMORAN_KERNEL __attribute__((target_clones("avx2", "default")))

PELMORAN_KERNEL void multiply_into(double* __restrict F, const double* __restrict row,
                                   std::size_t n) {
  for (std::size_t q = 0; q < n; ++q) F[q] *= row[q];
}

PELMORAN_KERNEL void add_into(double* __restrict r, const double* __restrict add, std::size_t lo,
                              std::size_t hi) {
  for (std::size_t q = lo; q < hi; ++q) r[q] += add[q];
}

// ADD along one row of specific nodes.
PELMORAN_KERNEL void posterior_row(double* __restrict ADD, const double* __restrict lls,
                                   const double* __restrict W, int M, double lead, double ELS,
                                   double W1, double PROB) {
  if (ELS == 0.0) {
    for (int q = 0; q < M; ++q) ADD[q] = (((lead * 0.0) * W1) * W[q]) / PROB;
  } else {
    for (int q = 0; q < M; ++q) ADD[q] = (((lead * (lls[q] / ELS)) * W1) * W[q]) / PROB;
  }
}

}  // namespace

double PVAL(const RunState& S, int J, int Sub, int T1, int Q1, int Q2) {
  double predictor = S.X(Q1) * S.A(J, 1);
  if (!ignores_specific_node(S, Sub)) predictor = predictor + S.X(Q2) * S.A(J, Sub);
  if (T1 == 1) return PHI(boundary(S, predictor, J, T1));
  const double ZJK2 = boundary(S, predictor, J, T1 - 1);
  if (T1 == S.NCAT(J)) return 1.0 - PHI(ZJK2);
  return PHI(boundary(S, predictor, J, T1)) - PHI(ZJK2);
}

EStep::EStep(const RunState& S, int threads) : H_(S.H), M_(S.M), MM_(S.M * S.M) {
  const std::size_t MM = static_cast<std::size_t>(MM_);
  listings_.resize(static_cast<std::size_t>(S.H) + 1);
  one_slope_.resize(static_cast<std::size_t>(S.H) + 1);
  first_.assign(static_cast<std::size_t>(S.N) + 1, {0, 0});
  std::size_t rows = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    one_slope_[static_cast<std::size_t>(Sub)] = ignores_specific_node(S, Sub);
    for (int JS = 1; JS <= S.NS(Sub); ++JS) {
      const int J = S.ITEM(Sub, JS);
      if (first_[static_cast<std::size_t>(J)].first == 0) first_[static_cast<std::size_t>(J)] = {Sub, JS};
      listings_[static_cast<std::size_t>(Sub)].push_back({J, S.NCAT(J), rows * MM});
      rows += static_cast<std::size_t>(S.NCAT(J));
    }
  }
  table_.assign(rows * MM, 0.0);
  scale_ = scale_factor(S.N, S.H);

  threads_ = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  threads_ = std::clamp(threads_, 1, std::min(kMaxThreads, M_));
  // Enough patterns per chunk to keep the threads busy, few enough that the
  // chunk's likelihoods stay in cache.
  const std::size_t per_pattern = static_cast<std::size_t>(H_) * (MM + M_) + M_;
  const std::size_t chunk =
      std::clamp<std::size_t>((std::size_t{4} << 20) / (8 * per_pattern), 1, 256);
  work_.resize(std::min<std::size_t>(chunk, static_cast<std::size_t>(std::max(S.NOR, 1))));
  for (Work& w : work_) {
    w.LLS.assign(static_cast<std::size_t>(H_) * MM, 0.0);
    w.ELS.assign(static_cast<std::size_t>(H_) * M_, 0.0);
    w.EL.assign(static_cast<std::size_t>(M_), 0.0);
  }
}

double EStep::primary_table(int J, int k, int Q1) const {
  const auto [Sub, JS] = first_[static_cast<std::size_t>(J)];
  const Listing& l = listings_[static_cast<std::size_t>(Sub)][static_cast<std::size_t>(JS - 1)];
  return table_[l.row + static_cast<std::size_t>(k - 1) * MM_ +
                static_cast<std::size_t>(Q1 - 1) * M_];
}

// One-slope listings do not depend on the specific node: their values are
// computed once per primary node and repeated along the row.
void EStep::tabulate(const RunState& S) {
  const int M = S.M;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    const bool flat = one_slope_[static_cast<std::size_t>(Sub)];
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      for (int k = 1; k <= l.ncat; ++k) {
        double* block = &table_[l.row + static_cast<std::size_t>(k - 1) * MM_];
        for (int Q1 = 1; Q1 <= M; ++Q1) {
          double* row = block + static_cast<std::ptrdiff_t>(Q1 - 1) * M;
          for (int Q2 = 1; Q2 <= M; ++Q2) {
            row[Q2 - 1] = flat && Q2 > 1 ? row[0] : PVAL(S, l.J, Sub, k, Q1, Q2);
          }
        }
      }
    }
  }
}

// LLS(Sub,Q1,Q2) = scale x the product of the answered items' probabilities
// in list order; ELS, EL and PROB follow by weighted sums in node order.
double EStep::likelihood(const RunState& S, int C, Work& w, std::vector<double>& F) const {
  const int M = M_;
  const std::size_t MM = static_cast<std::size_t>(MM_);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    const bool flat = one_slope_[static_cast<std::size_t>(Sub)];
    // A one-slope subset needs the first column only.
    const std::size_t used = flat ? static_cast<std::size_t>(M) : MM;
    std::fill(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(used), scale_);
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      const int o = S.ORTH(C, l.J);
      if (o < 1 || o > l.ncat) continue;
      const double* row = &table_[l.row + static_cast<std::size_t>(o - 1) * MM];
      if (flat) {
        for (std::size_t q1 = 0; q1 < used; ++q1) F[q1] *= row[q1 * static_cast<std::size_t>(M)];
      } else {
        multiply_into(F.data(), row, MM);
      }
    }
    double* lls = &w.LLS[static_cast<std::size_t>(Sub - 1) * MM];
    for (int Q1 = 1; Q1 <= M; ++Q1) {
      double* out = lls + static_cast<std::ptrdiff_t>(Q1 - 1) * M;
      double P = 0.0;
      for (int Q2 = 1; Q2 <= M; ++Q2) {
        out[Q2 - 1] = flat ? F[static_cast<std::size_t>(Q1 - 1)]
                           : F[static_cast<std::size_t>((Q1 - 1) * M + Q2 - 1)];
        P = P + S.W(Q2) * out[Q2 - 1];
      }
      w.ELS[static_cast<std::size_t>((Sub - 1) * M + Q1 - 1)] = P;
    }
  }
  double PROB = 0.0;
  for (int Q1 = 1; Q1 <= M; ++Q1) {
    double F2 = 1.0;
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      if (S.NS(Sub) != 0) F2 = F2 * w.ELS[static_cast<std::size_t>((Sub - 1) * M + Q1 - 1)];
    }
    w.EL[static_cast<std::size_t>(Q1 - 1)] = F2;
    PROB = PROB + S.W(Q1) * F2;
  }
  return PROB;
}

// ADD is the posterior weight of the node pair for the subset, times the
// pattern's frequency; a pattern of probability 0 adds nothing. Only the
// primary nodes q1_first..q1_last are done, so that threads can share a
// pattern without sharing an element.
void EStep::accumulate(RunState& S, int C, const Work& w, int q1_first, int q1_last,
                       std::vector<double>& ADD) const {
  const double PROB = S.PROB(C);
  if (PROB == 0.0) return;
  const int M = M_;
  const std::size_t MM = static_cast<std::size_t>(MM_);
  const std::size_t lo = static_cast<std::size_t>(q1_first - 1) * M;
  const std::size_t hi = static_cast<std::size_t>(q1_last) * M;
  const double RC = S.R(C);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    const double* lls = &w.LLS[static_cast<std::size_t>(Sub - 1) * MM];
    for (int Q1 = q1_first; Q1 <= q1_last; ++Q1) {
      const double ELS = w.ELS[static_cast<std::size_t>((Sub - 1) * M + Q1 - 1)];
      const double lead = w.EL[static_cast<std::size_t>(Q1 - 1)] * RC;
      const double W1 = S.W(Q1);
      const std::size_t row = static_cast<std::size_t>(Q1 - 1) * M;
      posterior_row(&ADD[row], lls + row, S.W.data(), M, lead, ELS, W1, PROB);
    }
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      const int o = S.ORTH(C, l.J);
      if (o < 1 || o > l.ncat) continue;
      add_into(S.RBAR.ptr(l.J, o, 1, 1), ADD.data(), lo, hi);
    }
    add_into(S.NBAR.ptr(Sub, 1, 1), ADD.data(), lo, hi);
  }
}

// The pattern's pieces become the run's LLS, ELS and EL.
void EStep::publish(RunState& S, const Work& w) const {
  for (int Sub = 1; Sub <= H_; ++Sub) {
    std::copy_n(&w.LLS[static_cast<std::size_t>(Sub - 1) * MM_], MM_, S.LLS.ptr(Sub, 1, 1));
    for (int Q1 = 1; Q1 <= M_; ++Q1) S.ELS(Sub, Q1) = w.ELS[static_cast<std::size_t>((Sub - 1) * M_ + Q1 - 1)];
  }
  for (int Q1 = 1; Q1 <= M_; ++Q1) S.EL(Q1) = w.EL[static_cast<std::size_t>(Q1 - 1)];
}

void EStep::run(RunState& S, PatternObserver* observer) {
  std::fill(S.RBAR.data(), S.RBAR.data() + S.RBAR.size(), 0.0);
  std::fill(S.NBAR.data(), S.NBAR.data() + S.NBAR.size(), 0.0);
  tabulate(S);
  const int chunk = static_cast<int>(work_.size());
  const int nthreads = threads_;
  std::barrier sync(nthreads);
  std::exception_ptr failure;
  // Thread t computes the likelihoods of every nthreads-th pattern of the
  // chunk and adds the counts of its own band of primary nodes.
  auto body = [&](int t) {
    std::vector<double> F(static_cast<std::size_t>(MM_)), ADD(static_cast<std::size_t>(MM_));
    const int q1_first = 1 + (M_ * t) / nthreads;
    const int q1_last = (M_ * (t + 1)) / nthreads;
    for (int first = 1; first <= S.NOR; first += chunk) {
      const int count = std::min(chunk, S.NOR - first + 1);
      for (int i = t; i < count; i += nthreads) {
        S.PROB(first + i) = likelihood(S, first + i, work_[static_cast<std::size_t>(i)], F);
      }
      sync.arrive_and_wait();
      if (t == 0 && observer != nullptr) {
        try {
          for (int i = 0; i < count; ++i) {
            publish(S, work_[static_cast<std::size_t>(i)]);
            observer->pattern(S, first + i);
          }
        } catch (...) {
          failure = std::current_exception();
        }
      }
      sync.arrive_and_wait();
      // A failed score write ends every thread at the same point.
      if (failure) return;
      for (int i = 0; i < count; ++i) {
        accumulate(S, first + i, work_[static_cast<std::size_t>(i)], q1_first, q1_last, ADD);
      }
      sync.arrive_and_wait();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < nthreads; ++t) helpers.emplace_back(body, t);
    body(0);
  }
  if (failure) std::rethrow_exception(failure);
  publish(S, work_[static_cast<std::size_t>((S.NOR - 1) % chunk)]);
}

double log_likelihood(const RunState& S) {
  double S1 = 0.0, S2 = 0.0;
  for (int C = 1; C <= S.NOR; ++C) {
    if (S.PROB(C) > 0.0) {
      S1 += S.R(C) * std::log(S.PROB(C));
      S2 += S.R(C);
    }
  }
  const double GE = static_cast<double>(nonempty_subsets(S)) * scale_exponent(S.N, S.H);
  return S1 - S2 * GE * std::numbers::ln2;
}

}  // namespace pelmoran
