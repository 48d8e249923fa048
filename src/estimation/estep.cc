#include "estimation/estep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/index.h"
#include "estimation/work_units.h"

namespace pelmoran {

namespace {

// Patterns whose likelihoods and counts are worked together: their
// posterior weights for one subset stay in cache while the subset's items
// take them up. Longer chunks mean fewer meetings of the threads; the
// chunk's LLS and ADD together stay within kChunkBytes.
constexpr int kChunk = 128;
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// The pattern loop's element-wise kernels. Each element is computed by the
// same IEEE operations whatever the vector width, so the wider clone gives
// the same bits; no fused multiply-add is used.
#define PELMORAN_KERNEL PELMORAN_CLONES("avx512f", "avx2", "default")

// The vector helpers are always inlined into the kernels, so no vector
// crosses a call and the calling convention does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles operated on element by element: each lane is a plain IEEE
// product or sum, as in a scalar loop.
typedef double Lanes __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 4;

[[gnu::always_inline]] inline Lanes load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Eight doubles the same way: one register where the processor has 512-bit
// vectors, two or four where it does not.
typedef double Wide __attribute__((vector_size(64)));
constexpr std::size_t kWide = 8;
// A row of M = 20 nodes: two wide blocks and one of four.
constexpr std::size_t kRow = 2 * kWide + kLanes;

[[gnu::always_inline]] inline Wide load_wide(const double* p) {
  Wide v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store_wide(double* p, Wide v) { std::memcpy(p, &v, sizeof v); }

// out[q] = ((start * f[0][off+q]) * f[1][off+q]) * ... for q < len.
// Twenty places (a row of M = 20 specific nodes) are held in registers
// (8 + 8 + 4 lanes) through all the factors, so each factor costs one load
// and one multiplication per place, and independent products keep the
// multiplier busy.
[[gnu::always_inline]] inline void product_of_rows(double* __restrict out, double start,
                                                   const double* const* f, std::size_t n,
                                                   std::size_t off, std::size_t len) {
  const Lanes s = {start, start, start, start};
  const Wide sw = {start, start, start, start, start, start, start, start};
  std::size_t q = 0;
  for (; q + kRow <= len; q += kRow) {
    Wide a0 = sw, a1 = sw;
    Lanes a2 = s;
    for (std::size_t i = 0; i < n; ++i) {
      const double* r = f[i] + off + q;
      a0 *= load_wide(r);
      a1 *= load_wide(r + kWide);
      a2 *= load(r + 2 * kWide);
    }
    store_wide(out + q, a0);
    store_wide(out + q + kWide, a1);
    store(out + q + 2 * kWide, a2);
  }
  for (; q + kLanes <= len; q += kLanes) {
    Lanes a = s;
    for (std::size_t i = 0; i < n; ++i) a *= load(f[i] + off + q);
    store(out + q, a);
  }
  for (; q < len; ++q) {
    double a = start;
    for (std::size_t i = 0; i < n; ++i) a *= f[i][off + q];
    out[q] = a;
  }
}

// out[q] = ((out[q] + s[0][off+q]) + s[1][off+q]) + ... for q < len, held
// in registers the same way.
[[gnu::always_inline]] inline void sum_of_rows(double* __restrict out, const double* const* s,
                                               std::size_t n, std::size_t off, std::size_t len) {
  std::size_t q = 0;
  for (; q + kRow <= len; q += kRow) {
    Wide a0 = load_wide(out + q), a1 = load_wide(out + q + kWide);
    Lanes a2 = load(out + q + 2 * kWide);
    for (std::size_t i = 0; i < n; ++i) {
      const double* r = s[i] + off + q;
      a0 += load_wide(r);
      a1 += load_wide(r + kWide);
      a2 += load(r + 2 * kWide);
    }
    store_wide(out + q, a0);
    store_wide(out + q + kWide, a1);
    store(out + q + 2 * kWide, a2);
  }
  for (; q + kLanes <= len; q += kLanes) {
    Lanes a = load(out + q);
    for (std::size_t i = 0; i < n; ++i) a += load(s[i] + off + q);
    store(out + q, a);
  }
  for (; q < len; ++q) {
    double a = out[q];
    for (std::size_t i = 0; i < n; ++i) a += s[i][off + q];
    out[q] = a;
  }
}

// ELS of eight patterns at once, P = P + W(Q2)*row(Q2) in node order for
// each: eight independent sums keep the adder busy.
constexpr std::size_t kSums = 2 * kLanes;
PELMORAN_KERNEL void weighted_sums8(const double* const* rows, const double* __restrict W,
                                    std::size_t M, double* sums) {
  Lanes P0 = {0.0, 0.0, 0.0, 0.0}, P1 = P0;
  for (std::size_t q = 0; q < M; ++q) {
    const Lanes x0 = {rows[0][q], rows[1][q], rows[2][q], rows[3][q]};
    const Lanes x1 = {rows[4][q], rows[5][q], rows[6][q], rows[7][q]};
    P0 = P0 + W[q] * x0;
    P1 = P1 + W[q] * x1;
  }
  for (std::size_t i = 0; i < kLanes; ++i) {
    sums[i] = P0[i];
    sums[kLanes + i] = P1[i];
  }
}

// ADD along one row of specific nodes, blocks of eight and four places at
// a time: each place still takes (((lead * (LLS / ELS)) * W1) * W) / PROB.
[[gnu::always_inline]] inline void posterior_row(double* __restrict ADD,
                                                 const double* __restrict lls,
                                                 const double* __restrict W, std::size_t M,
                                                 double lead, double ELS, double W1, double PROB) {
  if (ELS == 0.0) {
    // DVAL is 0 here, but the product is still formed: lead * 0.0 is NaN
    // when lead is infinite or NaN, and the counts must show it as the
    // literal loops do.
    for (std::size_t q = 0; q < M; ++q) ADD[q] = (((lead * 0.0) * W1) * W[q]) / PROB;
    return;
  }
  std::size_t q = 0;
  for (; q + kWide <= M; q += kWide) {
    store_wide(ADD + q, (((lead * (load_wide(lls + q) / ELS)) * W1) * load_wide(W + q)) / PROB);
  }
  for (; q + kLanes <= M; q += kLanes) {
    store(ADD + q, (((lead * (load(lls + q) / ELS)) * W1) * load(W + q)) / PROB);
  }
  for (; q < M; ++q) ADD[q] = (((lead * (lls[q] / ELS)) * W1) * W[q]) / PROB;
}

// The kernels proper take a unit's rows in one call, so the dispatch to
// the processor's clone is paid once per unit, not once per row.
PELMORAN_KERNEL void product_rows(double* const* out, const double* const* const* f,
                                  std::size_t count, std::size_t n, double start, std::size_t off,
                                  std::size_t len) {
  for (std::size_t j = 0; j < count; ++j) product_of_rows(out[j], start, f[j], n, off, len);
}

PELMORAN_KERNEL void sum_rows(const std::size_t* targets, std::size_t count, double* const* out,
                              const double* const* const* s, const std::size_t* n, std::size_t off,
                              std::size_t len) {
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t t = targets[j];
    sum_of_rows(out[t] + off, s[t], n[t], off, len);
  }
}

PELMORAN_KERNEL void posterior_rows(double* const* ADD, const double* const* lls,
                                    const double* lead, const double* ELS, const double* PROB,
                                    std::size_t count, const double* __restrict W, std::size_t M,
                                    double W1) {
  for (std::size_t j = 0; j < count; ++j) {
    posterior_row(ADD[j], lls[j], W, M, lead[j], ELS[j], W1, PROB[j]);
  }
}

#pragma GCC diagnostic pop

double weighted_sum(const double* row, const double* W, std::size_t M) {
  double P = 0.0;
  for (std::size_t q = 0; q < M; ++q) P = P + W[q] * row[q];
  return P;
}

// A pattern's key: its responses, mixed. Equal patterns have equal keys.
std::uint64_t mix(std::uint64_t key, std::int8_t o) {
  return (key ^ static_cast<std::uint8_t>(o)) * 0x100000001b3ULL;
}

}  // namespace

EStepOutput estep_output(RunState& S) { return {S.RBAR, S.NBAR, S.PROB}; }

EStep::EStep(const RunState& S, const ItemPlaces& places, int threads)
    : places_(places), H_(S.H), M_(S.M), MM_(S.M * S.M) {
  const std::size_t MM = idx(MM_);
  listings_.resize(idx(S.H) + 1);
  flat_.resize(idx(S.H) + 1);
  listing_base_.resize(idx(S.H) + 1);
  std::size_t rows = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    flat_[idx(Sub)] = flat_subset(S.UNI, Sub);
    listing_base_[idx(Sub)] = listing_count_;
    if (S.NS(Sub) > 0) live_.push_back(Sub);
    listings_[idx(Sub)].reserve(idx(S.NS(Sub)));
    for (int JS = 1; JS <= S.NS(Sub); ++JS) {
      const int J = S.ITEM(Sub, JS);
      listings_[idx(Sub)].push_back({J, S.NCAT(J), rows * MM});
      rows += idx(S.NCAT(J));
      ++listing_count_;
    }
  }
  group_listings_by_item(S);
  plan_targets();
  table_.assign(rows * MM, 0.0);
  ones_.assign(MM, 1.0);
  scale_ = scale_factor(S.N, S.H);

  threads_ = threads > 0 ? threads : default_threads();
  const std::size_t per_pattern = 2 * idx(S.H) * MM * sizeof(double);
  const int fits = static_cast<int>(std::max<std::size_t>(1, kChunkBytes / per_pattern));
  chunk_ = std::clamp(S.NOR, 1, std::min(kChunk, fits));
  const std::size_t K = idx(chunk_), HH = idx(H_);
  lls_.assign(K * HH * MM, 0.0);
  add_.assign(K * HH * MM, 0.0);
  els_.assign(K * HH * idx(M_), 0.0);
  el_.assign(K * idx(M_), 0.0);
  prob_.assign(K, 0.0);
  repeat_of_.assign(K, 0);
  key_.assign(K, 0);
  factors_.assign(K * listing_count_, nullptr);
  source_start_.assign(targets_.size() + 1, 0);
  source_list_.assign(targets_.size(), nullptr);
  source_count_.assign(targets_.size(), 0);
}

// Every listed item with its listings in subset order; items come grouped
// by the subset of their first listing.
void EStep::group_listings_by_item(const RunState& S) {
  std::vector<int> slot(idx(S.N) + 1, -1);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    for (const Listing& l : listings_[idx(Sub)]) {
      int& k = slot[idx(l.J)];
      if (k < 0) {
        k = static_cast<int>(items_.size());
        items_.push_back({l.J, {}});
      }
      items_[idx(k)].where.emplace_back(Sub, &l);
    }
  }
}

void EStep::plan_targets() {
  subset_targets_.assign(idx(H_) + 1, {});
  for (int Sub : live_) {
    subset_targets_[idx(Sub)].push_back(targets_.size());
    targets_.push_back({0, Sub, 0});
  }
  for (const ItemListings& item : items_) {
    const bool shared = item.where.size() > 1;
    const int Sub = item.where.front().first;
    const int ncat = item.where.front().second->ncat;
    item_targets_.push_back({&item, targets_.size(), ncat});
    for (int k = 1; k <= ncat; ++k) {
      auto& list = shared ? shared_targets_ : subset_targets_[idx(Sub)];
      list.push_back(targets_.size());
      targets_.push_back({item.J, Sub, k});
    }
  }
}

double EStep::primary_table(int J, int k, int Q1) const {
  const ItemPlace& place = places_[J];
  const Listing& l = listings_[idx(place.Sub)][idx(place.JS - 1)];
  return table_[l.row + idx(k - 1) * MM_ + idx(Q1 - 1) * M_];
}

// A flat subset's values are computed once per primary node and repeated
// along the row.
void EStep::tabulate(const RunState& S) {
  const std::size_t MM = idx(MM_);
  std::vector<double> z, P;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    const bool flat = flat_[idx(Sub)];
    for (const Listing& l : listings_[idx(Sub)]) {
      const std::size_t ncat = idx(l.ncat);
      z.resize(ncat);
      P.resize(ncat);
      for (int Q1 = 1; Q1 <= M_; ++Q1) {
        for (int Q2 = 1; Q2 <= M_; ++Q2) {
          if (!flat || Q2 == 1) category_probabilities(S, l.J, Sub, Q1, Q2, z.data(), P.data());
          const std::size_t q = idx((Q1 - 1) * M_ + (Q2 - 1));
          for (std::size_t k = 0; k < ncat; ++k) table_[l.row + k * MM + q] = P[k];
        }
      }
    }
  }
}

// Patterns are compared by their responses to every item; a pattern equal
// to an earlier one of the chunk is marked with that one's place.
void EStep::find_repeats(const RunState& S, int first, int count) {
  std::fill_n(key_.begin(), count, 0xcbf29ce484222325ULL);
  for (int J = 1; J <= S.N; ++J) {
    const std::int8_t* o = S.ORTH.ptr(first, J);
    for (int c = 0; c < count; ++c) key_[idx(c)] = mix(key_[idx(c)], o[c]);
  }
  distinct_.clear();
  for (int c = 0; c < count; ++c) {
    int& same = repeat_of_[idx(c)];
    same = c;
    for (int d : distinct_) {
      if (key_[idx(d)] != key_[idx(c)]) continue;
      bool equal = true;
      for (int J = 1; J <= S.N && equal; ++J) equal = S.ORTH(first + c, J) == S.ORTH(first + d, J);
      if (equal) {
        same = d;
        break;
      }
    }
    if (same == c) distinct_.push_back(c);
  }
}

// Each listing's factor for a distinct pattern: the table block of its
// response, or a block of ones for a skipped item (x * 1.0 is x exactly,
// so the product is the literal loop's).
void EStep::gather_factors(const RunState& S, int first) {
  for (int Sub : live_) {
    std::size_t i = listing_base_[idx(Sub)];
    for (const Listing& l : listings_[idx(Sub)]) {
      const std::int8_t* o = S.ORTH.ptr(first, l.J);
      for (int c : distinct_) {
        const int k = o[c];
        factors_[idx(c) * listing_count_ + i] =
            k >= 1 && k <= l.ncat ? &table_[l.row + idx(k - 1) * MM_] : ones_.data();
      }
      ++i;
    }
  }
}

// The first `len` places of row q1 of every distinct pattern's LLS(Sub):
// scale x the product of the subset's factors in list order.
void EStep::products(int Sub, int q1, std::size_t len) {
  const std::size_t off = idx(q1) * idx(M_);
  const std::size_t base = listing_base_[idx(Sub)];
  std::array<double*, kChunk> out;
  std::array<const double* const*, kChunk> f;
  for (std::size_t j = 0; j < distinct_.size(); ++j) {
    const int c = distinct_[j];
    out[j] = lls(c, Sub) + off;
    f[j] = &factors_[idx(c) * listing_count_ + base];
  }
  product_rows(out.data(), f.data(), distinct_.size(), listings_[idx(Sub)].size(), scale_, off,
               len);
}

// LLS(Sub,Q1,Q2) along the row, then ELS(Sub,Q1) the W-weighted sum along
// it, in node order.
void EStep::likelihood_unit(const RunState& S, int Sub, int q1) {
  const std::size_t M = idx(M_), off = idx(q1) * M;
  products(Sub, q1, M);
  std::size_t i = 0;
  const double* rows[kSums];
  double sums[kSums];
  for (; i + kSums <= distinct_.size(); i += kSums) {
    for (std::size_t r = 0; r < kSums; ++r) rows[r] = lls(distinct_[i + r], Sub) + off;
    weighted_sums8(rows, S.W.data(), M, sums);
    for (std::size_t r = 0; r < kSums; ++r) els(distinct_[i + r], Sub)[q1] = sums[r];
  }
  for (; i < distinct_.size(); ++i) {
    const int c = distinct_[i];
    els(c, Sub)[q1] = weighted_sum(lls(c, Sub) + off, S.W.data(), M);
  }
}

// The product does not change along the row: it is formed in the row's
// first place and copied along.
void EStep::flat_likelihood_unit(const RunState& S, int Sub, int q1) {
  const std::size_t M = idx(M_), off = idx(q1) * M;
  products(Sub, q1, 1);
  for (int c : distinct_) {
    double* row = lls(c, Sub) + off;
    std::fill(row + 1, row + M, row[0]);
    els(c, Sub)[q1] = weighted_sum(row, S.W.data(), M);
  }
}

// EL(Q1) = the product of the non-empty subsets' ELS, PROB the W-weighted
// sum of EL in node order; patterns side by side keep the units busy.
void EStep::probabilities(const RunState& S, int count) {
  for (int c : distinct_) prob_[idx(c)] = 0.0;
  for (int Q1 = 0; Q1 < M_; ++Q1) {
    const double w = S.W(Q1 + 1);
    for (int c : distinct_) {
      double F2 = 1.0;
      for (int Sub : live_) F2 = F2 * els(c, Sub)[Q1];
      el(c)[Q1] = F2;
      double& PROB = prob_[idx(c)];
      PROB = PROB + w * F2;
    }
  }
  for (int c = 0; c < count; ++c) {
    prob_[idx(c)] = prob_[idx(repeat_of_[static_cast<std::size_t>(c)])];
  }
}

// A pattern of probability 0 adds nothing. Each target's list holds the
// ADD blocks it receives: pattern by pattern, and within a pattern subset
// by subset (an item listed in several subsets). An item's lists are filled
// in one pass over the chunk, its categories counted first.
void EStep::gather_sources(const RunState& S, int first, int count) {
  sources_.clear();
  for (int Sub : live_) {
    const std::size_t t = subset_targets_[idx(Sub)].front();
    source_start_[t] = sources_.size();
    for (int c = 0; c < count; ++c) {
      if (prob_[idx(c)] != 0.0) sources_.push_back(add(c, Sub));
    }
    source_start_[t + 1] = sources_.size();
  }
  std::vector<std::size_t>& end = source_end_;
  for (const ItemTargets& it : item_targets_) {
    const std::int8_t* o = S.ORTH.ptr(first, it.item->J);
    const std::size_t per_pattern = it.item->where.size();
    end.assign(idx(it.ncat) + 1, 0);
    for (int c = 0; c < count; ++c) {
      const int k = o[c];
      if (k >= 1 && k <= it.ncat && prob_[idx(c)] != 0.0) {
        end[idx(k)] += per_pattern;
      }
    }
    std::size_t at = sources_.size();
    for (int k = 1; k <= it.ncat; ++k) {
      source_start_[it.first_target + idx(k - 1)] = at;
      at += end[idx(k)];
      end[idx(k)] = source_start_[it.first_target + idx(k - 1)];
    }
    source_start_[it.first_target + idx(it.ncat)] = at;
    sources_.resize(at);
    for (int c = 0; c < count; ++c) {
      const int k = o[c];
      if (k < 1 || k > it.ncat || prob_[idx(c)] == 0.0) continue;
      for (const auto& [Sub, l] : it.item->where) sources_[end[idx(k)]++] = add(c, Sub);
    }
  }
  for (std::size_t t = 0; t < targets_.size(); ++t) {
    source_list_[t] = sources_.data() + source_start_[t];
    source_count_[t] = source_start_[t + 1] - source_start_[t];
  }
}

void EStep::add_sources(std::size_t t, std::size_t q1) const {
  const std::size_t M = idx(M_);
  sum_rows(&t, 1, target_block_.data(), source_list_.data(), source_count_.data(), q1 * M, M);
}

// ADD is the posterior weight of the node pair for the subset, times the
// pattern's frequency.
void EStep::counts_unit(const RunState& S, int first, int count, int Sub, int q1) {
  const std::size_t M = idx(M_), off = idx(q1) * M;
  std::array<double*, kChunk> ADD;
  std::array<const double*, kChunk> L;
  std::array<double, kChunk> lead, ELS, PROB;
  std::size_t n = 0;
  for (int c = 0; c < count; ++c) {
    const double P = prob_[idx(c)];
    if (P == 0.0) continue;
    const int d = repeat_of_[idx(c)];
    ADD[n] = add(c, Sub) + off;
    L[n] = lls(d, Sub) + off;
    lead[n] = el(d)[q1] * S.R(first + c);
    ELS[n] = els(d, Sub)[q1];
    PROB[n] = P;
    ++n;
  }
  posterior_rows(ADD.data(), L.data(), lead.data(), ELS.data(), PROB.data(), n, S.W.data(), M,
                 S.W(q1 + 1));
  const std::vector<std::size_t>& targets = subset_targets_[idx(Sub)];
  sum_rows(targets.data(), targets.size(), target_block_.data(), source_list_.data(),
           source_count_.data(), off, M);
}

// Pattern c's pieces become the run's LLS, ELS and EL.
void EStep::publish(RunState& S, int c) {
  const int d = repeat_of_[idx(c)];
  for (int Sub = 1; Sub <= H_; ++Sub) {
    std::copy_n(lls(d, Sub), MM_, S.LLS.ptr(Sub, 1, 1));
    for (int Q1 = 1; Q1 <= M_; ++Q1) S.ELS(Sub, Q1) = els(d, Sub)[Q1 - 1];
  }
  for (int Q1 = 1; Q1 <= M_; ++Q1) S.EL(Q1) = el(d)[Q1 - 1];
}

// Per chunk: the likelihood units; then, on this thread, EL, PROB, the
// observer and the count lists; then the count units. A unit of subset Sub
// and primary node q1 is numbered u = (place of Sub among the non-empty
// subsets) * M + q1.
void EStep::run(const RunState& S, const EStepOutput& out) { sweep(S, out, nullptr, nullptr); }

void EStep::run(RunState& S, PatternObserver* observer) { sweep(S, estep_output(S), &S, observer); }

void EStep::sweep(const RunState& S, const EStepOutput& out, RunState* pieces,
                  PatternObserver* observer) {
  std::fill(out.RBAR.data(), out.RBAR.data() + out.RBAR.size(), 0.0);
  std::fill(out.NBAR.data(), out.NBAR.data() + out.NBAR.size(), 0.0);
  tabulate(S);
  target_block_.resize(targets_.size());
  for (std::size_t t = 0; t < targets_.size(); ++t) {
    const Target& g = targets_[t];
    target_block_[t] = g.k == 0 ? out.NBAR.ptr(g.Sub, 1, 1) : out.RBAR.ptr(g.J, g.k, 1, 1);
  }
  const int units = static_cast<int>(live_.size()) * M_;
  const int shared_units = static_cast<int>(shared_targets_.size()) * M_;
  for (int first = 1; first <= S.NOR; first += chunk_) {
    const int count = std::min(chunk_, S.NOR - first + 1);
    find_repeats(S, first, count);
    gather_factors(S, first);
    for_each_unit(threads_, units, [&](int u) {
      const int Sub = live_[idx(u / M_)];
      if (flat_[idx(Sub)]) {
        flat_likelihood_unit(S, Sub, u % M_);
      } else {
        likelihood_unit(S, Sub, u % M_);
      }
    });
    probabilities(S, count);
    for (int c = 0; c < count; ++c) out.PROB(first + c) = prob_[idx(c)];
    if (observer != nullptr) {
      for (int c = 0; c < count; ++c) {
        publish(*pieces, c);
        observer->pattern(*pieces, first + c);
      }
    }
    gather_sources(S, first, count);
    for_each_unit(threads_, units,
                  [&](int u) { counts_unit(S, first, count, live_[idx(u / M_)], u % M_); });
    for_each_unit(threads_, shared_units,
                  [&](int u) { add_sources(shared_targets_[idx(u / M_)], idx(u % M_)); });
  }
  if (pieces != nullptr) publish(*pieces, (S.NOR - 1) % chunk_);
}

double log_likelihood(const RunState& S) { return log_likelihood(S, S.PROB); }

double log_likelihood(const RunState& S, const Vec<double>& PROB) {
  double S1 = 0.0, S2 = 0.0;
  for (int C = 1; C <= S.NOR; ++C) {
    if (PROB(C) > 0.0) {
      S1 += S.R(C) * std::log(PROB(C));
      S2 += S.R(C);
    }
  }
  return S1 - S2 * scale_exponents(S) * std::numbers::ln2;
}

LeftOut records_left_out(const RunState& S) { return records_left_out(S, S.PROB); }

LeftOut records_left_out(const RunState& S, const Vec<double>& PROB) {
  LeftOut out;
  for (int C = 1; C <= S.NOR; ++C) {
    if (!(PROB(C) > 0.0)) {
      ++out.count;
      out.weight += S.R(C);
    }
  }
  return out;
}

double total_frequency(const RunState& S) {
  double total = 0.0;
  for (int C = 1; C <= S.NOR; ++C) total += S.R(C);
  return total;
}

}  // namespace pelmoran
