#include "estimation/information.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <sstream>
#include <utility>

#include "base/index.h"
#include "estimation/estep.h"
#include "estimation/mstep.h"
#include "estimation/work_units.h"
#include "model/factor_metric.h"
#include "numeric/normal.h"

namespace pelmoran {

namespace {

// Records a chunk: each holds its posterior weights and its blocks of
// outer products until the sums have taken them. The pair counts (tens of
// MB on a long test) are read and written once per chunk, so a chunk
// several times what the threads need (one record a unit) keeps that
// traffic small, and the threads meet less often.
constexpr int kChunk = 128;
// The sums after each chunk go in this many units of table groups and as
// many bands of rows; each element belongs to one unit.
constexpr int kGroups = 32;
// The pair counts are held for as many pairs at a time as fit in the
// larger of this and the responses' own size; the records are read again
// for the next pairs, so a long test's information takes memory in
// proportion to its data, at the price of forming each record's posterior
// weights once more per further group.
constexpr std::size_t kPairCountBytes = std::size_t{16} << 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One listing of an item in a subset. The likelihood takes an item once per
// listing, with that subset's specific slope; the parameters it shares with
// the item's first listing have the same indices, a specific slope that is
// not estimated has none.
struct Listing {
  int J = 0, S = 0, ncat = 0;
  bool flat = false;  // ignores the specific node
  int b = -1;         // graded: B(J,k) at b+k-1; rating scale: B(J,1) at b
  int d = -1;         // rating scale: D(k) at d+k-1
  int a1 = -1, a2 = -1;
  std::size_t table = 0;  // offset of category (or boundary) 1 of its tables
};

// d z_k / d theta at one node pair: at most four entries.
struct Gradient {
  int n = 0;
  int idx[4];
  double c[4];
  void put(int i, double v) {
    if (i < 0) return;
    idx[n] = i;
    c[n] = v;
    ++n;
  }
};

Gradient boundary_gradient(const Listing& l, int k, double x1, double x2) {
  Gradient g;
  if (l.d < 0) {
    g.put(l.b + k - 1, 1.0);
  } else {
    g.put(l.b, 1.0);
    g.put(l.d + k - 1, 1.0);
  }
  g.put(l.a1, x1);
  g.put(l.a2, x2);
  return g;
}

// A sparse vector with repeated indices allowed (outer products are
// bilinear, so a repeat just adds).
struct Sparse {
  int n = 0;
  int idx[10];
  double v[10];
  void add(const Gradient& g, double scale) {
    for (int e = 0; e < g.n; ++e) {
      idx[n] = g.idx[e];
      v[n] = g.c[e] * scale;
      ++n;
    }
  }
};

// H += w * (x y^T + y x^T) when `both`, else H += w * x x^T (x = y).
void add_outer(std::vector<double>& H, int order, const Sparse& x, const Sparse& y, double w,
               bool both) {
  const std::size_t n = idx(order);
  for (int a = 0; a < x.n; ++a) {
    for (int b = 0; b < y.n; ++b) {
      const double t = w * x.v[a] * y.v[b];
      H[idx(x.idx[a]) * n + idx(y.idx[b])] += t;
      if (both) H[idx(y.idx[b]) * n + idx(x.idx[a])] += t;
    }
  }
}

// The outer products of one record: sum over primary nodes Q1 of
// U(a,Q1) V(b,Q1) for every pair of entries a <= b, at (idx a, idx b),
// where U(a,Q1) = lead(Q1) * V(a,Q1): U is formed when it is used, so a
// chunk's blocks take half the memory.
struct OuterBlock {
  std::vector<int> idx;      // ascending
  std::vector<double> lead;  // M: the weight times the posterior weight of Q1
  // In panels of kPanel entries, each panel's nodes one after another
  // (entry a at node q1: V[panel_at(a, q1, M)]); zero past K.
  std::vector<double> V;
};

// The outer products a tile of kTileRows rows by kPanel columns at a time,
//   out(a, c) = sum over q1 of (lead[q1] * V(q1, a)) * V(q1, c),
// each sum taken in node order from 0.0: the same bits as one dot product
// at a time, with the sums held in registers across the nodes. A panel
// keeps kPanel entries of one node side by side, so the tile reads memory
// in order.
constexpr std::size_t kTileRows = 4, kPanel = 8;
static_assert(kPanel % kTileRows == 0, "a tile of rows lies in one panel");

std::size_t panel_at(std::size_t a, std::size_t q1, std::size_t M) {
  return (a / kPanel) * M * kPanel + q1 * kPanel + a % kPanel;
}

using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
// Four doubles anywhere in an array of doubles.
using LanesInMemory =
    double __attribute__((vector_size(4 * sizeof(double)), aligned(alignof(double)), may_alias));

// Rows `rows` (kTileRows panel positions of node 0, each continuing
// kPanel further per node) against the columns of panels p_lo..p_hi-1,
// into out (kTileRows rows of `width`, column c at c - p_lo * kPanel).
PELMORAN_CLONES("avx2", "default")
void outer_rows(const double* __restrict lead, const double* const* rows, const double* V,
                std::size_t M, std::size_t p_lo, std::size_t p_hi, double* __restrict out,
                std::size_t width) {
  static_assert(kTileRows == 4 && kPanel == 8, "the registers below hold one tile");
  const double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
  for (std::size_t p = p_lo; p < p_hi; ++p) {
    const double* cols = V + p * M * kPanel;
    Lanes s00{}, s01{}, s10{}, s11{}, s20{}, s21{}, s30{}, s31{};
    for (std::size_t q1 = 0; q1 < M; ++q1) {
      const std::size_t at = q1 * kPanel;
      const Lanes c0 = *reinterpret_cast<const LanesInMemory*>(cols + at);
      const Lanes c1 = *reinterpret_cast<const LanesInMemory*>(cols + at + 4);
      const double l = lead[q1];
      const double u0 = l * r0[at], u1 = l * r1[at], u2 = l * r2[at], u3 = l * r3[at];
      s00 += Lanes{u0, u0, u0, u0} * c0;
      s01 += Lanes{u0, u0, u0, u0} * c1;
      s10 += Lanes{u1, u1, u1, u1} * c0;
      s11 += Lanes{u1, u1, u1, u1} * c1;
      s20 += Lanes{u2, u2, u2, u2} * c0;
      s21 += Lanes{u2, u2, u2, u2} * c1;
      s30 += Lanes{u3, u3, u3, u3} * c0;
      s31 += Lanes{u3, u3, u3, u3} * c1;
    }
    double* o = out + (p - p_lo) * kPanel;
    *reinterpret_cast<LanesInMemory*>(o) = s00;
    *reinterpret_cast<LanesInMemory*>(o + 4) = s01;
    *reinterpret_cast<LanesInMemory*>(o + width) = s10;
    *reinterpret_cast<LanesInMemory*>(o + width + 4) = s11;
    *reinterpret_cast<LanesInMemory*>(o + 2 * width) = s20;
    *reinterpret_cast<LanesInMemory*>(o + 2 * width + 4) = s21;
    *reinterpret_cast<LanesInMemory*>(o + 3 * width) = s30;
    *reinterpret_cast<LanesInMemory*>(o + 3 * width + 4) = s31;
  }
}

// to[q] += from[q], q = 0..n-1: a record's posterior weights into a table.
PELMORAN_CLONES("avx2", "default")
void add_into(double* __restrict to, const double* __restrict from, std::size_t n) {
  for (std::size_t q = 0; q < n; ++q) to[q] += from[q];
}

class InformationPass {
 public:
  InformationPass(const RunState& S, const ParameterLayout& L, int threads,
                  std::size_t pair_count_bytes);
  void run();
  // The Hessian of the log-likelihood, order x order, row-major, once run.
  std::vector<double> take_hessian() { return std::move(hessian_); }

 private:
  struct Slot {
    bool used = false;
    double r = 0.0;
    std::vector<double> add;  // ADD(Sub, q), H x MM
    std::vector<OuterBlock> blocks;
    int nblocks = 0;
  };
  struct Scratch {
    std::vector<double> lls, els, el, pi, rho;
    std::vector<double> dense, sub_dense;  // order x M
    std::vector<char> mark, sub_mark;
    std::vector<int> touched, sub_touched;
  };

  void make_listings(std::size_t pair_count_bytes);
  std::size_t group_pairs(std::size_t budget);
  void tabulate();
  void record(int C, Slot& slot, Scratch& w, bool outer_products) const;
  void expected_scores(const Listing& l, int y, const double* rho, std::vector<double>& dense,
                       std::vector<char>& mark, std::vector<int>& touched) const;
  void emit_block(Slot& slot, std::vector<double>& dense, std::vector<char>& mark,
                  std::vector<int>& touched, const double* pi, double weight, bool centre) const;
  void add_counts(int first, int count, std::size_t lo, std::size_t hi);
  void pass_over_records(std::size_t table_lo, std::size_t table_hi, bool outer_products);
  void start_hessian();
  void add_pair_terms(std::size_t p_lo, std::size_t p_hi);
  double* pair_table(std::size_t p, int y1, int y2);
  void add_outer_products(const Slot& slot, int r_lo, int r_hi, std::vector<double>& tile);
  std::size_t cat(const Listing& l, int k, std::size_t q) const {
    return l.table + idx(k - 1) * MM_ + q;
  }

  const RunState& S_;
  const ParameterLayout& L_;
  int threads_ = 1;
  int M_ = 0;
  std::size_t MM_ = 0;
  int order_ = 0;
  double scale_ = 1.0;
  std::vector<Listing> listings_;
  std::vector<std::vector<int>> by_subset_;         // listing numbers per subset
  std::vector<std::pair<int, int>> pairs_;          // listings of one non-flat subset
  std::vector<double> P_, alpha_, beta_, z_, phi_;  // [listing][k][q]
  std::vector<double> counts_;                      // [listing][k][q]
  std::vector<double> pair_counts_;                 // [pair][y][y'][q] of one group
  std::vector<std::size_t> pair_offset_;
  std::vector<std::size_t> pair_group_;  // first pair of each group, then all pairs
  std::size_t group_base_ = 0;           // pair_offset_ of the held group's first pair
  std::vector<double> hessian_;
  std::vector<double> upper_;  // order x order, i <= j
  std::vector<int> row_band_;  // first row of each band
  std::vector<Slot> slots_;
  std::vector<Scratch> scratch_;            // one per thread: a record leaves it zero
  std::vector<std::vector<double>> tiles_;  // one per band of rows
};

InformationPass::InformationPass(const RunState& S, const ParameterLayout& L, int threads,
                                 std::size_t pair_count_bytes)
    : S_(S),
      L_(L),
      M_(S.M),
      MM_(idx(S.M) * idx(S.M)),
      order_(L.order),
      scale_(scale_factor(S.N, S.H)) {
  threads_ = threads > 0 ? threads : default_threads();
  make_listings(pair_count_bytes);
  tabulate();
  upper_.assign(idx(order_) * idx(order_), 0.0);
  // Bands of rows holding about equal shares of the upper triangle.
  const double total = 0.5 * order_ * (order_ + 1.0);
  row_band_.assign(idx(kGroups) + 1, order_);
  row_band_[0] = 0;
  double seen = 0.0;
  int t = 1;
  for (int i = 0; i < order_ && t < kGroups; ++i) {
    seen += order_ - i;
    while (t < kGroups && seen >= total * t / kGroups) row_band_[idx(t++)] = i + 1;
  }
  slots_.resize(kChunk);
  tiles_.resize(kGroups);
  for (Slot& slot : slots_) slot.add.assign(idx(S.H) * MM_, 0.0);
  scratch_.resize(idx(threads_));
  const std::size_t dense = idx(order_) * idx(M_);
  for (Scratch& w : scratch_) {
    w.dense.assign(dense, 0.0);
    w.sub_dense.assign(dense, 0.0);
    w.mark.assign(idx(order_), 0);
    w.sub_mark.assign(idx(order_), 0);
  }
}

void InformationPass::make_listings(std::size_t pair_count_bytes) {
  by_subset_.resize(idx(S_.H) + 1);
  std::size_t rows = 0;
  for (int Sub = 1; Sub <= S_.H; ++Sub) {
    for (int JS = 1; JS <= S_.NS(Sub); ++JS) {
      Listing l;
      l.J = S_.ITEM(Sub, JS);
      l.S = Sub;
      l.ncat = S_.NCAT(l.J);
      l.flat = flat_subset(S_.UNI, Sub);
      const ParameterLayout::Item& it = L_.item[idx(l.J)];
      l.b = it.b;
      l.d = L_.d;
      l.a1 = it.a1;
      l.a2 = (Sub == it.S) ? it.a2 : -1;
      l.table = rows * MM_;
      rows += idx(l.ncat);
      by_subset_[idx(Sub)].push_back(static_cast<int>(listings_.size()));
      listings_.push_back(l);
    }
  }
  std::size_t pair_rows = 0;
  for (int Sub = 1; Sub <= S_.H; ++Sub) {
    const std::vector<int>& ls = by_subset_[idx(Sub)];
    if (ls.empty() || listings_[idx(ls[0])].flat) continue;
    for (std::size_t i = 0; i < ls.size(); ++i) {
      for (std::size_t j = i + 1; j < ls.size(); ++j) {
        pairs_.emplace_back(ls[i], ls[j]);
        pair_offset_.push_back(pair_rows * MM_);
        pair_rows += idx(listings_[static_cast<std::size_t>(ls[i])].ncat) *
                     idx(listings_[static_cast<std::size_t>(ls[j])].ncat);
      }
    }
  }
  pair_offset_.push_back(pair_rows * MM_);
  const std::size_t largest = group_pairs(
      pair_count_bytes > 0 ? pair_count_bytes : std::max(kPairCountBytes, idx(S_.NOR) * idx(S_.N)));
  require_memory(8.0 * (static_cast<double>(rows) * static_cast<double>(MM_) * 6.0 +
                        static_cast<double>(largest)));
  counts_.assign(rows * MM_, 0.0);
  P_.assign(rows * MM_, 0.0);
  alpha_.assign(rows * MM_, 0.0);
  beta_.assign(rows * MM_, 0.0);
  z_.assign(rows * MM_, 0.0);
  phi_.assign(rows * MM_, 0.0);
  pair_counts_.assign(largest, 0.0);
}

// Splits the pairs into as few groups of about equal size as fit `budget`
// bytes of counts (a pair larger than that is a group of its own) and
// returns the number of counts of the largest group.
std::size_t InformationPass::group_pairs(std::size_t budget) {
  const std::size_t total = sizeof(double) * pair_offset_.back();
  const std::size_t groups = std::max<std::size_t>(1, (total + budget - 1) / budget);
  const std::size_t share = (total + groups - 1) / groups;
  pair_group_.assign(1, 0);
  for (std::size_t p = 1; p < pairs_.size(); ++p) {
    if (sizeof(double) * (pair_offset_[p + 1] - pair_offset_[pair_group_.back()]) > share) {
      pair_group_.push_back(p);
    }
  }
  pair_group_.push_back(pairs_.size());
  std::size_t largest = 0;
  for (std::size_t g = 0; g + 1 < pair_group_.size(); ++g) {
    largest = std::max(largest, pair_offset_[pair_group_[g + 1]] - pair_offset_[pair_group_[g]]);
  }
  return largest;
}

// Probabilities, boundary arguments and densities, and the score factors
// alpha = phi(z_c)/P_c, beta = -phi(z_(c-1))/P_c of every category at
// every node pair (zero where P_c is exactly 0: no weight falls there).
void InformationPass::tabulate() {
  std::vector<double> z, p;
  for (const Listing& l : listings_) {
    z.resize(idx(l.ncat));
    p.resize(idx(l.ncat));
    for (int Q1 = 1; Q1 <= M_; ++Q1) {
      for (int Q2 = 1; Q2 <= M_; ++Q2) {
        const std::size_t q = idx((Q1 - 1) * M_ + (Q2 - 1));
        category_probabilities(S_, l.J, l.S, Q1, Q2, z.data(), p.data());
        for (int k = 1; k <= l.ncat - 1; ++k) {
          z_[cat(l, k, q)] = z[idx(k - 1)];
          phi_[cat(l, k, q)] = PHIY(z[idx(k - 1)]);
        }
        for (int c = 1; c <= l.ncat; ++c) {
          const double P = p[idx(c - 1)];
          P_[cat(l, c, q)] = P;
          if (P == 0.0) continue;
          if (c < l.ncat) alpha_[cat(l, c, q)] = phi_[cat(l, c, q)] / P;
          if (c > 1) beta_[cat(l, c, q)] = -phi_[cat(l, c - 1, q)] / P;
        }
      }
    }
  }
}

// Listing l answered y: at every primary node the score expected over the
// specific node (weights rho, M x M), added into `dense` (order x M).
void InformationPass::expected_scores(const Listing& l, int y, const double* rho,
                                      std::vector<double>& dense, std::vector<char>& mark,
                                      std::vector<int>& touched) const {
  const std::size_t M = idx(M_);
  auto at = [&](int i) -> double* {
    if (!mark[idx(i)]) {
      mark[idx(i)] = 1;
      touched.push_back(i);
    }
    return &dense[idx(i) * M];
  };
  for (std::size_t q1 = 0; q1 < M; ++q1) {
    double Ea = 0.0, Eb = 0.0, Eg = 0.0;
    if (l.flat) {
      Ea = alpha_[cat(l, y, q1 * M)];
      Eb = beta_[cat(l, y, q1 * M)];
    } else {
      for (std::size_t q2 = 0; q2 < M; ++q2) {
        const std::size_t q = q1 * M + q2;
        const double a = alpha_[cat(l, y, q)], b = beta_[cat(l, y, q)];
        Ea += rho[q] * a;
        Eb += rho[q] * b;
        Eg += rho[q] * (S_.X(static_cast<int>(q2) + 1) * (a + b));
      }
    }
    const double x1 = S_.X(static_cast<int>(q1) + 1);
    if (y < l.ncat) {
      if (l.d < 0) {
        at(l.b + y - 1)[q1] += Ea;
      } else {
        at(l.b)[q1] += Ea;
        at(l.d + y - 1)[q1] += Ea;
      }
    }
    if (y > 1) {
      if (l.d < 0) {
        at(l.b + y - 2)[q1] += Eb;
      } else {
        at(l.b)[q1] += Eb;
        at(l.d + y - 2)[q1] += Eb;
      }
    }
    at(l.a1)[q1] += x1 * (Ea + Eb);
    if (l.a2 >= 0) at(l.a2)[q1] += Eg;
  }
}

// The entries of `dense` that were touched become one block of the
// record's outer products, weight * pi(Q1) on the U side; `centre`
// subtracts the posterior mean over the primary node first. `dense` is
// left zero.
void InformationPass::emit_block(Slot& slot, std::vector<double>& dense, std::vector<char>& mark,
                                 std::vector<int>& touched, const double* pi, double weight,
                                 bool centre) const {
  if (touched.empty()) return;
  const std::size_t M = idx(M_);
  std::sort(touched.begin(), touched.end());
  if (slot.blocks.size() <= idx(slot.nblocks)) slot.blocks.emplace_back();
  OuterBlock& blk = slot.blocks[idx(slot.nblocks++)];
  const std::size_t K = touched.size();
  blk.idx.assign(touched.begin(), touched.end());
  blk.lead.resize(M);
  for (std::size_t q1 = 0; q1 < M; ++q1) blk.lead[q1] = weight * pi[q1];
  const std::size_t panels = (K + kPanel - 1) / kPanel;
  blk.V.assign(panels * kPanel * M, 0.0);
  for (std::size_t a = 0; a < K; ++a) {
    double* v = &dense[idx(touched[a]) * M];
    double mean = 0.0;
    if (centre) {
      for (std::size_t q1 = 0; q1 < M; ++q1) mean += pi[q1] * v[q1];
    }
    for (std::size_t q1 = 0; q1 < M; ++q1) {
      const double c = v[q1] - mean;
      blk.V[panel_at(a, q1, M)] = c;
      v[q1] = 0.0;
    }
    mark[idx(touched[a])] = 0;
  }
  touched.clear();
}

// Record C: its likelihood pieces, posterior weights ADD of every subset,
// and, when asked, its blocks of outer products.
void InformationPass::record(int C, Slot& slot, Scratch& w, bool outer_products) const {
  const std::size_t M = idx(M_), H = idx(S_.H);
  slot.used = false;
  slot.nblocks = 0;
  w.lls.assign(H * MM_, 0.0);
  w.els.assign(H * M, 0.0);
  for (int Sub = 1; Sub <= S_.H; ++Sub) {
    if (S_.NS(Sub) == 0) continue;
    double* F = &w.lls[idx(Sub - 1) * MM_];
    std::fill(F, F + MM_, scale_);
    for (int li : by_subset_[idx(Sub)]) {
      const Listing& l = listings_[idx(li)];
      const int y = S_.ORTH(C, l.J);
      if (y < 1 || y > l.ncat) continue;
      const double* p = &P_[cat(l, y, 0)];
      for (std::size_t q = 0; q < MM_; ++q) F[q] *= p[q];
    }
    for (std::size_t q1 = 0; q1 < M; ++q1) {
      double P = 0.0;
      for (std::size_t q2 = 0; q2 < M; ++q2)
        P = P + S_.W(static_cast<int>(q2) + 1) * F[q1 * M + q2];
      w.els[idx(Sub - 1) * M + q1] = P;
    }
  }
  w.el.assign(M, 1.0);
  double prob = 0.0;
  for (std::size_t q1 = 0; q1 < M; ++q1) {
    for (int Sub = 1; Sub <= S_.H; ++Sub) {
      if (S_.NS(Sub) != 0) w.el[q1] *= w.els[idx(Sub - 1) * M + q1];
    }
    prob = prob + S_.W(static_cast<int>(q1) + 1) * w.el[q1];
  }
  if (!(prob > 0.0) || !std::isfinite(prob)) return;
  slot.used = true;
  slot.r = S_.R(C);
  w.pi.resize(M);
  for (std::size_t q1 = 0; q1 < M; ++q1)
    w.pi[q1] = S_.W(static_cast<int>(q1) + 1) * w.el[q1] / prob;
  w.rho.resize(MM_);
  for (int Sub = 1; Sub <= S_.H; ++Sub) {
    if (S_.NS(Sub) == 0) continue;
    const std::vector<int>& ls = by_subset_[idx(Sub)];
    const bool flat = listings_[idx(ls[0])].flat;
    const double* F = &w.lls[idx(Sub - 1) * MM_];
    double* ADD = &slot.add[idx(Sub - 1) * MM_];
    for (std::size_t q1 = 0; q1 < M; ++q1) {
      const double e = w.els[idx(Sub - 1) * M + q1];
      for (std::size_t q2 = 0; q2 < M; ++q2) {
        const std::size_t q = q1 * M + q2;
        w.rho[q] = e == 0.0 ? 0.0 : S_.W(static_cast<int>(q2) + 1) * F[q] / e;
        ADD[q] = flat ? (q2 == 0 ? slot.r * w.pi[q1] : 0.0) : (slot.r * w.pi[q1]) * w.rho[q];
      }
    }
    if (!outer_products) continue;
    for (int li : ls) {
      const Listing& l = listings_[idx(li)];
      const int y = S_.ORTH(C, l.J);
      if (y < 1 || y > l.ncat) continue;
      expected_scores(l, y, w.rho.data(), flat ? w.dense : w.sub_dense, flat ? w.mark : w.sub_mark,
                      flat ? w.touched : w.sub_touched);
    }
    if (flat) continue;
    // The subset's own expected scores, before they join the total: their
    // outer products leave the within-subset covariance to the pair counts.
    for (int i : w.sub_touched) {
      const double* v = &w.sub_dense[idx(i) * M];
      if (!w.mark[idx(i)]) {
        w.mark[idx(i)] = 1;
        w.touched.push_back(i);
      }
      double* t = &w.dense[idx(i) * M];
      for (std::size_t q1 = 0; q1 < M; ++q1) t[q1] += v[q1];
    }
    emit_block(slot, w.sub_dense, w.sub_mark, w.sub_touched, w.pi.data(), -slot.r, false);
  }
  if (outer_products) emit_block(slot, w.dense, w.mark, w.touched, w.pi.data(), slot.r, true);
}

// The chunk's expected counts for listings and pairs lo..hi-1 (listings
// first, then pairs): table by table, so that one table stays in cache
// while every record of the chunk adds to it, each in record order.
void InformationPass::add_counts(int first, int count, std::size_t lo, std::size_t hi) {
  for (std::size_t u = lo; u < hi; ++u) {
    for (int c = 0; c < count; ++c) {
      const Slot& slot = slots_[idx(c)];
      if (!slot.used) continue;
      const int C = first + c;
      if (u < listings_.size()) {
        const Listing& l = listings_[u];
        const int y = S_.ORTH(C, l.J);
        if (y < 1 || y > l.ncat) continue;
        const double* ADD = &slot.add[idx(l.S - 1) * MM_];
        add_into(&counts_[cat(l, y, 0)], ADD, MM_);
      } else {
        const std::size_t p = u - listings_.size();
        const Listing& l1 = listings_[idx(pairs_[p].first)];
        const Listing& l2 = listings_[idx(pairs_[p].second)];
        const int y1 = S_.ORTH(C, l1.J), y2 = S_.ORTH(C, l2.J);
        if (y1 < 1 || y1 > l1.ncat || y2 < 1 || y2 > l2.ncat) continue;
        const double* ADD = &slot.add[idx(l1.S - 1) * MM_];
        add_into(pair_table(p, y1, y2), ADD, MM_);
      }
    }
  }
}

// A record's outer products for the rows r_lo..r_hi-1 of the upper triangle,
// a tile of rows at a time; `tile` is the unit's own room for one.
void InformationPass::add_outer_products(const Slot& slot, int r_lo, int r_hi,
                                         std::vector<double>& tile) {
  const std::size_t M = idx(M_), n = idx(order_);
  for (int b = 0; b < slot.nblocks; ++b) {
    const OuterBlock& blk = slot.blocks[idx(b)];
    const std::size_t K = blk.idx.size();
    const std::size_t panels = (K + kPanel - 1) / kPanel, width = panels * kPanel;
    if (tile.size() < kTileRows * width) tile.resize(kTileRows * width);
    const std::size_t a_lo =
        idx(std::lower_bound(blk.idx.begin(), blk.idx.end(), r_lo) - blk.idx.begin());
    const std::size_t a_hi =
        idx(std::lower_bound(blk.idx.begin(), blk.idx.end(), r_hi) - blk.idx.begin());
    for (std::size_t a0 = a_lo; a0 < a_hi; a0 += kTileRows) {
      // Rows past the band repeat its last row, computed and not kept.
      const double* rows[kTileRows];
      for (std::size_t i = 0; i < kTileRows; ++i)
        rows[i] = &blk.V[panel_at(std::min(a0 + i, a_hi - 1), 0, M)];
      const std::size_t p_lo = a0 / kPanel;
      outer_rows(blk.lead.data(), rows, blk.V.data(), M, p_lo, panels, tile.data(), width);
      for (std::size_t a = a0; a < std::min(a0 + kTileRows, a_hi); ++a) {
        const double* t = &tile[(a - a0) * width] - p_lo * kPanel;
        double* row = &upper_[idx(blk.idx[a]) * n];
        for (std::size_t c = a; c < K; ++c) row[blk.idx[c]] += t[c];
      }
    }
  }
}

// Chunk by chunk: every record's pieces (one unit per record), then the
// sums, each unit owning its tables or its band of rows and taking the
// chunk's records in order. Tables table_lo..table_hi-1 count listings
// first, then pairs.
void InformationPass::pass_over_records(std::size_t table_lo, std::size_t table_hi,
                                        bool outer_products) {
  const std::size_t tables = table_hi - table_lo;
  const int units = outer_products ? 2 * kGroups : kGroups;
  for (int first = 1; first <= S_.NOR; first += kChunk) {
    const int count = std::min(kChunk, S_.NOR - first + 1);
    for_each_unit(threads_, count, [&](int c) {
      record(first + c, slots_[idx(c)], scratch_[idx(unit_thread_slot())], outer_products);
    });
    for_each_unit(threads_, units, [&](int u) {
      if (u < kGroups) {
        const std::size_t g = idx(u);
        add_counts(first, count, table_lo + tables * g / kGroups,
                   table_lo + tables * (g + 1) / kGroups);
        return;
      }
      const std::size_t g = idx(u - kGroups);
      for (int c = 0; c < count; ++c) {
        const Slot& slot = slots_[idx(c)];
        if (slot.used) add_outer_products(slot, row_band_[g], row_band_[g + 1], tiles_[g]);
      }
    });
  }
}

// The first pass takes the listings, the outer products and the first
// group of pairs; each further group of pairs reads the records again.
// Every sum still runs over the records in order, and the Hessian takes its
// terms in the same order whatever the grouping: the outer products, the
// listings, then the pairs in turn.
void InformationPass::run() {
  const std::size_t L = listings_.size();
  for (std::size_t g = 0; g + 1 < pair_group_.size(); ++g) {
    const std::size_t p_lo = pair_group_[g], p_hi = pair_group_[g + 1];
    group_base_ = pair_offset_[p_lo];
    if (g > 0) std::fill(pair_counts_.begin(), pair_counts_.end(), 0.0);
    pass_over_records(g == 0 ? 0 : L + p_lo, L + p_hi, g == 0);
    if (g == 0) start_hessian();
    add_pair_terms(p_lo, p_hi);
  }
}

double* InformationPass::pair_table(std::size_t p, int y1, int y2) {
  const std::size_t n2 = idx(listings_[static_cast<std::size_t>(pairs_[p].second)].ncat);
  return &pair_counts_[pair_offset_[p] - group_base_ + (idx(y1 - 1) * n2 + idx(y2 - 1)) * MM_];
}

// The outer products and the listings' expected complete-data Hessian.
void InformationPass::start_hessian() {
  const std::size_t n = idx(order_), M = idx(M_);
  hessian_.assign(n * n, 0.0);
  std::vector<double>& H = hessian_;
  for (std::size_t i = 0; i < n; ++i) {
    H[i * n + i] += upper_[i * n + i];
    for (std::size_t j = i + 1; j < n; ++j) {
      H[i * n + j] += upper_[i * n + j];
      H[j * n + i] += upper_[i * n + j];
    }
  }
  // Expected complete-data Hessian, item by item: d2P/P, less s s^T for a
  // listing whose subset has no pair counts.
  for (const Listing& l : listings_) {
    for (std::size_t q = 0; q < MM_; ++q) {
      if (l.flat && q % M != 0) continue;
      const double x1 = S_.X(static_cast<int>(q / M) + 1), x2 = S_.X(static_cast<int>(q % M) + 1);
      for (int c = 1; c <= l.ncat; ++c) {
        const double R = counts_[cat(l, c, q)];
        const double P = P_[cat(l, c, q)];
        if (R == 0.0 || P == 0.0) continue;
        Sparse s;
        if (c < l.ncat) {
          const Gradient g = boundary_gradient(l, c, x1, x2);
          Sparse v;
          v.add(g, 1.0);
          add_outer(H, order_, v, v, R * (-z_[cat(l, c, q)] * phi_[cat(l, c, q)]) / P, false);
          s.add(g, alpha_[cat(l, c, q)]);
        }
        if (c > 1) {
          const Gradient g = boundary_gradient(l, c - 1, x1, x2);
          Sparse v;
          v.add(g, 1.0);
          add_outer(H, order_, v, v, R * (z_[cat(l, c - 1, q)] * phi_[cat(l, c - 1, q)]) / P,
                    false);
          s.add(g, beta_[cat(l, c, q)]);
        }
        if (l.flat) add_outer(H, order_, s, s, -R, false);
      }
    }
  }
}

// Pairs p_lo..p_hi-1 of listings of one subset, from their joint expected
// counts (the group held now).
void InformationPass::add_pair_terms(std::size_t p_lo, std::size_t p_hi) {
  const std::size_t M = idx(M_);
  std::vector<double>& H = hessian_;
  for (std::size_t p = p_lo; p < p_hi; ++p) {
    const Listing& l1 = listings_[idx(pairs_[p].first)];
    const Listing& l2 = listings_[idx(pairs_[p].second)];
    for (int y1 = 1; y1 <= l1.ncat; ++y1) {
      for (int y2 = 1; y2 <= l2.ncat; ++y2) {
        const double* N = pair_table(p, y1, y2);
        for (std::size_t q = 0; q < MM_; ++q) {
          if (N[q] == 0.0) continue;
          const double x1 = S_.X(static_cast<int>(q / M) + 1),
                       x2 = S_.X(static_cast<int>(q % M) + 1);
          Sparse s1, s2;
          if (y1 < l1.ncat) s1.add(boundary_gradient(l1, y1, x1, x2), alpha_[cat(l1, y1, q)]);
          if (y1 > 1) s1.add(boundary_gradient(l1, y1 - 1, x1, x2), beta_[cat(l1, y1, q)]);
          if (y2 < l2.ncat) s2.add(boundary_gradient(l2, y2, x1, x2), alpha_[cat(l2, y2, q)]);
          if (y2 > 1) s2.add(boundary_gradient(l2, y2 - 1, x1, x2), beta_[cat(l2, y2, q)]);
          add_outer(H, order_, s1, s2, N[q], true);
        }
      }
    }
  }
}

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Free parameters to the layout's: the identity, except that D(T-1) is
// minus the sum of D(1..T-2) (and D(1) is fixed when T = 2).
Matrix free_to_layout(const ParameterLayout& L) {
  Matrix G = Matrix::Zero(L.order, L.free);
  const int items = L.d < 0 ? L.order : L.d;
  for (int i = 0; i < items; ++i) G(i, i) = 1.0;
  for (int k = 0; k + 1 < L.nd; ++k) {
    G(L.d + k, items + k) = 1.0;
    G(L.d + L.nd - 1, items + k) = -1.0;
  }
  return G;
}

void add_prior(const RunState& S, const ParameterLayout& L, std::vector<double>& info) {
  const std::size_t n = idx(L.order);
  for (int J = 1; J <= S.N; ++J) {
    const ParameterLayout::Item& it = L.item[idx(J)];
    if (it.S == 0) continue;
    info[idx(it.a1) * (n + 1)] += 1.0 / (S.SLOPES(1) * S.SLOPES(1));
    if (it.a2 >= 0) info[idx(it.a2) * (n + 1)] += 1.0 / (S.SLOPES(2) * S.SLOPES(2));
  }
}

void invert(const ParameterLayout& L, ObservedInformation& info) {
  const Matrix I = Eigen::Map<const Matrix>(info.matrix.data(), L.order, L.order);
  if (!I.allFinite()) {
    info.reason = "the information has entries that are not numbers";
    return;
  }
  const Matrix G = free_to_layout(L);
  const Matrix F = G.transpose() * I * G;
  Eigen::LLT<Matrix> llt(F);
  if (L.free == 0) {
    info.reason = "no free parameters";
    return;
  }
  if (llt.info() != Eigen::Success) {
    Eigen::SelfAdjointEigenSolver<Matrix> eig(F, Eigen::EigenvaluesOnly);
    std::ostringstream why;
    why.precision(3);
    why << "not positive definite: smallest eigenvalue " << eig.eigenvalues()(0)
        << " (a parameter that the data do not determine, or estimates that are not a maximum)";
    info.reason = why.str();
    return;
  }
  const Matrix Vf = llt.solve(Matrix::Identity(L.free, L.free));
  const Matrix V = G * Vf * G.transpose();
  info.positive_definite = true;
  info.covariance.assign(V.data(), V.data() + V.size());
}

}  // namespace

long long specific_item_pairs(const RunState& S) {
  long long pairs = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (flat_subset(S.UNI, Sub)) continue;
    const long long n = S.NS(Sub);
    pairs += n * (n - 1) / 2;
  }
  return pairs;
}

ObservedInformation observed_information(const RunState& S, const ParameterLayout& L, int threads,
                                         std::size_t pair_count_bytes) {
  ObservedInformation info;
  info.order = L.order;
  info.includes_prior = !is_rating_scale(S) && S.IPRIOR > 0;
  if (L.order > kLargestInformation) {
    info.reason = "not computed: more than " + std::to_string(kLargestInformation) + " parameters";
    return info;
  }
  long long listed = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) listed += S.NS(Sub);
  if (const long long pairs = specific_item_pairs(S); pairs > kLargestPairsPerItem * listed) {
    info.reason = "not computed: " + std::to_string(pairs) +
                  " item pairs within specific subsets, more than " +
                  std::to_string(kLargestPairsPerItem) +
                  " per item (its cost grows with the square of a subset's items; split the "
                  "subset or fit its items without the specific dimension for standard errors)";
    return info;
  }
  try {
    InformationPass pass(S, L, threads, pair_count_bytes);
    pass.run();
    info.matrix = pass.take_hessian();
  } catch (const std::bad_alloc&) {
    info.matrix.clear();
    info.reason = "not computed: the machine cannot hold its tables";
    return info;
  }
  for (double& v : info.matrix) v = -v;
  if (info.includes_prior) add_prior(S, L, info.matrix);
  invert(L, info);
  return info;
}

namespace {

double variance(const ObservedInformation& info, const std::vector<std::pair<int, double>>& g) {
  const std::size_t n = idx(info.order);
  double v = 0.0;
  for (const auto& [i, gi] : g) {
    for (const auto& [j, gj] : g) {
      v += gi * info.covariance[idx(i) * n + idx(j)] * gj;
    }
  }
  return v;
}

double root(double v) { return v >= 0.0 ? std::sqrt(v) : kNaN; }

}  // namespace

StandardErrors standard_errors(const RunState& S, const ParameterLayout& L,
                               const ObservedInformation& info) {
  StandardErrors se;
  se.B.resize(S.N, S.T);
  se.A.resize(S.N, S.H);
  se.D.resize(S.T);
  se.GAMMA.resize(S.N, S.T);
  se.ALPHA.resize(S.N, S.H);
  for (auto* m : {&se.B, &se.A, &se.GAMMA, &se.ALPHA}) m->fill(kNaN);
  se.D.fill(kNaN);
  if (!info.positive_definite) return se;
  for (int k = 1; k <= L.nd && L.nd > 1; ++k) se.D(k) = root(variance(info, {{L.d + k - 1, 1.0}}));
  for (int J = 1; J <= S.N; ++J) {
    const ParameterLayout::Item& it = L.item[idx(J)];
    if (it.S == 0) continue;
    for (int k = 1; k <= it.nb; ++k) se.B(J, k) = root(variance(info, {{it.b + k - 1, 1.0}}));
    std::vector<std::pair<int, int>> slopes{{1, it.a1}};  // (dimension, index)
    if (it.a2 >= 0) slopes.emplace_back(it.S, it.a2);
    for (const auto& [K, i] : slopes) se.A(J, K) = root(variance(info, {{i, 1.0}}));
    const double V = latent_variance<double>(S.H, [&](int K) { return S.A(J, K); });
    const double root_v = std::sqrt(V), v32 = V * root_v;
    // d(x / sqrt V) / dA(J,L) = -x A(J,L) / V^1.5, plus 1/sqrt V for x itself.
    auto through_slopes = [&](double x, std::vector<std::pair<int, double>> g) {
      for (const auto& [K, i] : slopes) g.emplace_back(i, -x * S.A(J, K) / v32);
      return g;
    };
    for (const auto& [K, i] : slopes) {
      std::vector<std::pair<int, double>> g = through_slopes(S.A(J, K), {{i, 1.0 / root_v}});
      se.ALPHA(J, K) = root(variance(info, g));
    }
    for (int k = 1; k <= S.NCAT(J) - 1; ++k) {
      std::vector<std::pair<int, double>> lead;
      double x = 0.0;
      if (!is_rating_scale(S)) {
        lead.emplace_back(it.b + k - 1, 1.0 / root_v);
        x = S.B(J, k);
      } else {
        lead.emplace_back(it.b, 1.0 / root_v);
        if (L.nd > 1) lead.emplace_back(L.d + k - 1, 1.0 / root_v);
        x = S.D(k) + S.B(J, 1);
      }
      se.GAMMA(J, k) = root(variance(info, through_slopes(x, lead)));
    }
  }
  return se;
}

ObservedInformation observed_information(const FittedModel& m, int threads) {
  return observed_information(m.state(), m.layout(), threads);
}

StandardErrors standard_errors(const FittedModel& m, const ObservedInformation& info) {
  return standard_errors(m.state(), m.layout(), info);
}

FinalLikelihood final_likelihood(const RunState& S, const ItemPlaces& places, int threads) {
  // The E-step fills its own arrays, so that the last cycle's counts and
  // probabilities stay with the reports.
  Array<double, 4> RBAR;
  Array<double, 3> NBAR;
  Vec<double> PROB(S.PROB.extent(1));
  RBAR.resize_last_fastest(S.RBAR.extent(1), S.RBAR.extent(2), S.RBAR.extent(3), S.RBAR.extent(4));
  NBAR.resize_last_fastest(S.NBAR.extent(1), S.NBAR.extent(2), S.NBAR.extent(3));
  EStep(S, places, threads).run(S, EStepOutput{RBAR, NBAR, PROB});
  std::vector<double> each(idx(S.NOR));
  for (int C = 1; C <= S.NOR; ++C) each[idx(C - 1)] = PROB(C);
  return {log_likelihood(S, PROB), records_left_out(S, PROB), std::move(each)};
}

double final_log_likelihood(const RunState& S, const ItemPlaces& places, int threads) {
  return final_likelihood(S, places, threads).RLOGL;
}

}  // namespace pelmoran
