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

// Beyond this the bands of node pairs get too thin to pay for the syncs.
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

// F[Q1] *= row(Q1, 1) for the first column of a one-slope block.
PELMORAN_KERNEL void multiply_column(double* __restrict F, const double* __restrict row,
                                     std::size_t M) {
  for (std::size_t q1 = 0; q1 < M; ++q1) F[q1] *= row[q1 * M];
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
    listings_[static_cast<std::size_t>(Sub)].reserve(static_cast<std::size_t>(S.NS(Sub)));
    for (int JS = 1; JS <= S.NS(Sub); ++JS) {
      const int J = S.ITEM(Sub, JS);
      if (first_[static_cast<std::size_t>(J)].first == 0) first_[static_cast<std::size_t>(J)] = {Sub, JS};
      listings_[static_cast<std::size_t>(Sub)].push_back({J, S.NCAT(J), rows * MM});
      rows += static_cast<std::size_t>(S.NCAT(J));
    }
  }
  group_listings_by_item(S);
  table_.assign(rows * MM, 0.0);
  scale_ = scale_factor(S.N, S.H);

  threads_ = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  threads_ = std::clamp(threads_, 1, kMaxThreads);
  // A chunk's posterior weights for one subset should stay in cache while
  // the subset's items take them up.
  chunk_ = std::clamp(S.NOR, 1, 64);
  const std::size_t K = static_cast<std::size_t>(chunk_), HH = static_cast<std::size_t>(H_);
  lls_.assign(K * HH * MM, 0.0);
  add_.assign(K * HH * MM, 0.0);
  els_.assign(K * HH * static_cast<std::size_t>(M_), 0.0);
  el_.assign(K * static_cast<std::size_t>(M_), 0.0);
}

// Every listed item with its listings in subset order; items come grouped
// by the subset of their first listing.
void EStep::group_listings_by_item(const RunState& S) {
  std::vector<int> slot(static_cast<std::size_t>(S.N) + 1, -1);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      int& k = slot[static_cast<std::size_t>(l.J)];
      if (k < 0) {
        k = static_cast<int>(items_.size());
        items_.push_back({l.J, {}});
      }
      items_[static_cast<std::size_t>(k)].where.emplace_back(Sub, &l);
    }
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

namespace {

// A one-slope subset's products were formed per primary node in the first
// M places; spread them along their rows, from the last row back so that
// nothing is overwritten before it is read.
void spread_rows(double* F, int M) {
  for (int Q1 = M - 1; Q1 >= 0; --Q1) {
    const double v = F[Q1];
    std::fill(F + static_cast<std::ptrdiff_t>(Q1) * M, F + static_cast<std::ptrdiff_t>(Q1 + 1) * M, v);
  }
}

}  // namespace

// LLS(Sub,Q1,Q2) = scale x the product of the answered items' probabilities
// in list order; ELS, EL and PROB follow by weighted sums in node order.
void EStep::likelihoods(RunState& S, int first, int c_lo, int c_hi) {
  const int M = M_;
  const std::size_t MM = static_cast<std::size_t>(MM_);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    const bool flat = one_slope_[static_cast<std::size_t>(Sub)];
    const std::size_t used = flat ? static_cast<std::size_t>(M) : MM;
    for (int c = c_lo; c < c_hi; ++c) std::fill_n(lls(c, Sub), used, scale_);
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      for (int c = c_lo; c < c_hi; ++c) {
        const int o = S.ORTH(first + c, l.J);
        if (o < 1 || o > l.ncat) continue;
        const double* row = &table_[l.row + static_cast<std::size_t>(o - 1) * MM];
        if (flat) {
          multiply_column(lls(c, Sub), row, static_cast<std::size_t>(M));
        } else {
          multiply_into(lls(c, Sub), row, MM);
        }
      }
    }
    for (int c = c_lo; c < c_hi; ++c) {
      double* F = lls(c, Sub);
      if (flat) spread_rows(F, M);
      for (int Q1 = 0; Q1 < M; ++Q1) {
        double P = 0.0;
        for (int Q2 = 0; Q2 < M; ++Q2) P = P + S.W(Q2 + 1) * F[Q1 * M + Q2];
        els(c, Sub)[Q1] = P;
      }
    }
  }
  for (int c = c_lo; c < c_hi; ++c) {
    double PROB = 0.0;
    for (int Q1 = 0; Q1 < M; ++Q1) {
      double F2 = 1.0;
      for (int Sub = 1; Sub <= S.H; ++Sub) {
        if (S.NS(Sub) != 0) F2 = F2 * els(c, Sub)[Q1];
      }
      el(c)[Q1] = F2;
      PROB = PROB + S.W(Q1 + 1) * F2;
    }
    S.PROB(first + c) = PROB;
  }
}

// ADD is the posterior weight of the node pair for the subset, times the
// pattern's frequency. Only node pairs lo..hi-1 (counted from 0, specific
// node fastest) are formed, so that threads can share a pattern without
// sharing an element.
void EStep::posteriors(const RunState& S, int first, int count, std::size_t lo, std::size_t hi) {
  const std::size_t M = static_cast<std::size_t>(M_);
  for (int c = 0; c < count; ++c) {
    const double PROB = S.PROB(first + c);
    if (PROB == 0.0) continue;
    const double RC = S.R(first + c);
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      if (S.NS(Sub) == 0) continue;
      const double* L = lls(c, Sub);
      const double* E = els(c, Sub);
      double* ADD = add(c, Sub);
      for (std::size_t q = lo; q < hi;) {
        const std::size_t q1 = q / M;  // primary node, from 0
        const std::size_t end = std::min(hi, (q1 + 1) * M);
        posterior_row(ADD + q, L + q, S.W.ptr(static_cast<int>(q - q1 * M) + 1),
                      static_cast<int>(end - q), el(c)[q1] * RC, E[q1],
                      S.W(static_cast<int>(q1) + 1), PROB);
        q = end;
      }
    }
  }
}

// A pattern of probability 0 adds nothing. Per element the additions come
// pattern by pattern, and within a pattern subset by subset.
void EStep::counts(RunState& S, int first, int count, std::size_t lo, std::size_t hi) const {
  for (const ItemListings& item : items_) {
    for (int c = 0; c < count; ++c) {
      if (S.PROB(first + c) == 0.0) continue;
      const int o = S.ORTH(first + c, item.J);
      for (const auto& [Sub, l] : item.where) {
        if (o < 1 || o > l->ncat) continue;
        add_into(S.RBAR.ptr(item.J, o, 1, 1), add(c, Sub), lo, hi);
      }
    }
  }
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    for (int c = 0; c < count; ++c) {
      if (S.PROB(first + c) != 0.0) add_into(S.NBAR.ptr(Sub, 1, 1), add(c, Sub), lo, hi);
    }
  }
}

// Pattern c's pieces become the run's LLS, ELS and EL.
void EStep::publish(RunState& S, int c) {
  for (int Sub = 1; Sub <= H_; ++Sub) {
    std::copy_n(lls(c, Sub), MM_, S.LLS.ptr(Sub, 1, 1));
    for (int Q1 = 1; Q1 <= M_; ++Q1) S.ELS(Sub, Q1) = els(c, Sub)[Q1 - 1];
  }
  for (int Q1 = 1; Q1 <= M_; ++Q1) S.EL(Q1) = el(c)[Q1 - 1];
}

void EStep::run(RunState& S, PatternObserver* observer) {
  std::fill(S.RBAR.data(), S.RBAR.data() + S.RBAR.size(), 0.0);
  std::fill(S.NBAR.data(), S.NBAR.data() + S.NBAR.size(), 0.0);
  tabulate(S);
  const int nthreads = threads_;
  std::barrier sync(nthreads);
  std::exception_ptr failure;
  // Thread t takes a share of the chunk's patterns for the likelihoods and
  // a band of node pairs for the counts. Bands start on a cache line, so
  // no two threads write to the same line.
  auto band_start = [&](int t) {
    if (t == nthreads) return static_cast<std::size_t>(MM_);
    return (static_cast<std::size_t>(MM_) * static_cast<std::size_t>(t) /
            static_cast<std::size_t>(nthreads)) & ~std::size_t{7};
  };
  auto body = [&](int t) {
    const std::size_t lo = band_start(t), hi = band_start(t + 1);
    for (int first = 1; first <= S.NOR; first += chunk_) {
      const int count = std::min(chunk_, S.NOR - first + 1);
      likelihoods(S, first, count * t / nthreads, count * (t + 1) / nthreads);
      sync.arrive_and_wait();
      if (t == 0 && observer != nullptr) {
        try {
          for (int c = 0; c < count; ++c) {
            publish(S, c);
            observer->pattern(S, first + c);
          }
        } catch (...) {
          failure = std::current_exception();
        }
      }
      sync.arrive_and_wait();
      // A failed score write ends every thread at the same point.
      if (failure) return;
      posteriors(S, first, count, lo, hi);
      counts(S, first, count, lo, hi);
      sync.arrive_and_wait();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < nthreads; ++t) helpers.emplace_back(body, t);
    body(0);
  }
  if (failure) std::rethrow_exception(failure);
  publish(S, (S.NOR - 1) % chunk_);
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
