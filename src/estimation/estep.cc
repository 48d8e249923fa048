#include "estimation/estep.h"

#include <algorithm>
#include <atomic>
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

// Beyond this the bands of primary nodes get too thin to pay for the syncs.
constexpr int kMaxThreads = 8;
// Threads that meet often, for a short wait: spin, then yield, rather than
// sleep in the kernel.
class SpinBarrier {
 public:
  explicit SpinBarrier(int n) : n_(n) {}
  void arrive_and_wait() {
    const unsigned gen = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == n_) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    for (int spins = 0; generation_.load(std::memory_order_acquire) == gen; ++spins) {
      if (spins > 1000) std::this_thread::yield();
    }
  }

 private:
  const int n_;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> generation_{0};
};

// Patterns whose counts are added together, item by item.
constexpr int kBlock = 32;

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

// The first place of each of `rows` rows of length M.
PELMORAN_KERNEL void multiply_column(double* __restrict F, const double* __restrict row,
                                     std::size_t M, std::size_t rows) {
  for (std::size_t r = 0; r < rows; ++r) F[r * M] *= row[r * M];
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
  threads_ = std::clamp(threads_, 1, std::min(kMaxThreads, M_));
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

// LLS(Sub,Q1,Q2) = scale x the product of the answered items' probabilities
// in list order, then ELS and EL by weighted sums and products in node
// order, for the primary nodes of one band only (rows q1_lo..q1_hi-1,
// counted from 0). A one-slope subset's product does not change along a
// row: it is formed in the row's first place and then copied along.
void EStep::likelihoods(const RunState& S, int first, int count, int q1_lo, int q1_hi) {
  const std::size_t M = static_cast<std::size_t>(M_);
  const std::size_t MM = static_cast<std::size_t>(MM_);
  const std::size_t lo = static_cast<std::size_t>(q1_lo) * M, hi = static_cast<std::size_t>(q1_hi) * M;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    const bool flat = one_slope_[static_cast<std::size_t>(Sub)];
    for (int c = 0; c < count; ++c) {
      double* F = lls(c, Sub);
      if (flat) {
        for (std::size_t q = lo; q < hi; q += M) F[q] = scale_;
      } else {
        std::fill(F + lo, F + hi, scale_);
      }
    }
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      for (int c = 0; c < count; ++c) {
        const int o = S.ORTH(first + c, l.J);
        if (o < 1 || o > l.ncat) continue;
        const double* row = &table_[l.row + static_cast<std::size_t>(o - 1) * MM];
        if (flat) {
          multiply_column(lls(c, Sub) + lo, row + lo, M, static_cast<std::size_t>(q1_hi - q1_lo));
        } else {
          multiply_into(lls(c, Sub) + lo, row + lo, hi - lo);
        }
      }
    }
    for (int c = 0; c < count; ++c) {
      double* F = lls(c, Sub);
      for (std::size_t q1 = static_cast<std::size_t>(q1_lo); q1 < static_cast<std::size_t>(q1_hi); ++q1) {
        double* row = F + q1 * M;
        if (flat) std::fill(row + 1, row + M, row[0]);
        double P = 0.0;
        for (std::size_t q2 = 0; q2 < M; ++q2) P = P + S.W(static_cast<int>(q2) + 1) * row[q2];
        els(c, Sub)[q1] = P;
      }
    }
  }
  for (int c = 0; c < count; ++c) {
    for (int Q1 = q1_lo; Q1 < q1_hi; ++Q1) {
      double F2 = 1.0;
      for (int Sub = 1; Sub <= S.H; ++Sub) {
        if (S.NS(Sub) != 0) F2 = F2 * els(c, Sub)[Q1];
      }
      el(c)[Q1] = F2;
    }
  }
}

double EStep::probability(const RunState& S, int c) {
  double PROB = 0.0;
  for (int Q1 = 0; Q1 < M_; ++Q1) PROB = PROB + S.W(Q1 + 1) * el(c)[Q1];
  return PROB;
}

// ADD is the posterior weight of the node pair for the subset, times the
// pattern's frequency, for the band's node pairs lo..hi-1 (counted from 0,
// specific node fastest).
void EStep::posteriors(const RunState& S, int first, const std::vector<double>& prob,
                       std::size_t lo, std::size_t hi) {
  const std::size_t M = static_cast<std::size_t>(M_);
  for (std::size_t c = 0; c < prob.size(); ++c) {
    const double PROB = prob[c];
    if (PROB == 0.0) continue;
    const int C = first + static_cast<int>(c);
    const double RC = S.R(C);
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      if (S.NS(Sub) == 0) continue;
      const double* L = lls(static_cast<int>(c), Sub);
      const double* E = els(static_cast<int>(c), Sub);
      double* ADD = add(static_cast<int>(c), Sub);
      for (std::size_t q = lo; q < hi; q += M) {
        const std::size_t q1 = q / M;  // primary node, from 0
        posterior_row(ADD + q, L + q, S.W.data(), static_cast<int>(M),
                      el(static_cast<int>(c))[q1] * RC, E[q1], S.W(static_cast<int>(q1) + 1), PROB);
      }
    }
  }
}

// A pattern of probability 0 adds nothing. Per element the additions come
// pattern by pattern, and within a pattern subset by subset. The patterns
// go in blocks, item by item within a block, so that an item's counts and
// a subset's weights stay in cache.
void EStep::counts(RunState& S, int first, const std::vector<double>& prob, std::size_t lo,
                   std::size_t hi) const {
  const int count = static_cast<int>(prob.size());
  for (int b = 0; b < count; b += kBlock) {
    const int end = std::min(b + kBlock, count);
    for (const ItemListings& item : items_) {
      for (int c = b; c < end; ++c) {
        if (prob[static_cast<std::size_t>(c)] == 0.0) continue;
        const int o = S.ORTH(first + c, item.J);
        for (const auto& [Sub, l] : item.where) {
          if (o < 1 || o > l->ncat) continue;
          add_into(S.RBAR.ptr(item.J, o, 1, 1), add(c, Sub), lo, hi);
        }
      }
    }
  }
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    for (int c = 0; c < count; ++c) {
      if (prob[static_cast<std::size_t>(c)] != 0.0) add_into(S.NBAR.ptr(Sub, 1, 1), add(c, Sub), lo, hi);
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
  SpinBarrier sync(nthreads);
  std::exception_ptr failure;
  // Thread t owns a band of primary nodes through the whole chunk: its rows
  // of every pattern's LLS, ELS and EL, its node pairs of RBAR and NBAR. The
  // threads meet twice a chunk: each pattern's probability needs every
  // band's EL, and the next chunk must not overwrite EL before all have
  // read it.
  auto body = [&](int t) {
    const int q1_lo = M_ * t / nthreads, q1_hi = M_ * (t + 1) / nthreads;
    const std::size_t lo = static_cast<std::size_t>(q1_lo * M_);
    const std::size_t hi = static_cast<std::size_t>(q1_hi * M_);
    std::vector<double> prob;
    for (int first = 1; first <= S.NOR; first += chunk_) {
      const int count = std::min(chunk_, S.NOR - first + 1);
      likelihoods(S, first, count, q1_lo, q1_hi);
      sync.arrive_and_wait();
      prob.resize(static_cast<std::size_t>(count));
      for (int c = 0; c < count; ++c) prob[static_cast<std::size_t>(c)] = probability(S, c);
      if (t == 0) {
        for (int c = 0; c < count; ++c) S.PROB(first + c) = prob[static_cast<std::size_t>(c)];
        if (observer != nullptr) {
          try {
            for (int c = 0; c < count; ++c) {
              publish(S, c);
              observer->pattern(S, first + c);
            }
          } catch (...) {
            failure = std::current_exception();
          }
        }
      }
      sync.arrive_and_wait();
      // A failed score write ends every thread at the same point.
      if (failure) return;
      posteriors(S, first, prob, lo, hi);
      counts(S, first, prob, lo, hi);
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
