// The E-step: every pattern's marginal probability and the expected counts
// RBAR and NBAR at the node pairs, by the bi-factor reduction to sums over
// (primary node, specific node).
//
// Category probabilities depend only on the parameters and the node pair,
// so they are tabulated once per cycle for every subset listing; the
// pattern loop then only multiplies and adds, in the same order as the
// literal loops, and gives the same bits.
//
// Patterns are taken in chunks, and within a chunk item by item, so that an
// item's probabilities and counts stay in cache while every pattern of the
// chunk uses them. Each element still sees its factors and its additions in
// the order of the literal loops: items in list order for a product;
// patterns in record order, then subsets, then listings for a count.
//
// The threads split the primary nodes: each forms its rows of every
// pattern's likelihood and adds its node pairs' counts, so every element of
// RBAR and NBAR is summed by one thread in the same order whatever the
// number of threads, and a thread's data stay its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "run/run_state.h"

namespace pelmoran {

// Receives each pattern's intermediate results in pattern order (the last
// cycle's person scoring): LLS, ELS, EL and PROB(C) of the run state hold
// the pattern's values during the call.
class PatternObserver {
 public:
  virtual ~PatternObserver() = default;
  virtual void pattern(RunState& S, int C) = 0;
};

// 2^(N/(H-1)), the exponent capped at 1000 so that the factor stays finite.
int scale_exponent(int N, int H);
double scale_factor(int N, int H);
// Number of non-empty subsets.
int nonempty_subsets(const RunState& S);

// Category probability of response T1 to item J at nodes (Q1, Q2) for an
// item of subset Sub.
double PVAL(const RunState& S, int J, int Sub, int T1, int Q1, int Q2);

class EStep {
 public:
  // Sizes the tables and the chunk buffers for the problem's subsets.
  // `threads` < 1 takes the machine's processor count.
  explicit EStep(const RunState& S, int threads = 0);
  EStep(const EStep&) = delete;  // items_ points into listings_
  EStep& operator=(const EStep&) = delete;

  // One E-step: zeroes and fills RBAR and NBAR, fills PROB; `observer` (if
  // any) sees every pattern in order. LLS, ELS and EL are left holding the
  // last pattern's values.
  void run(RunState& S, PatternObserver* observer);

  // Unidimensional model: the probability of category k of item J at
  // primary node Q1 (every listing of an item holds the same values there).
  // Only for items listed in some subset.
  double primary_table(int J, int k, int Q1) const;
  bool listed(int J) const { return first_[static_cast<std::size_t>(J)].first != 0; }
  int threads() const { return threads_; }

 private:
  struct Listing {
    int J;            // item number
    int ncat;         // its categories
    std::size_t row;  // offset of its category 1 block in table_
  };
  struct ItemListings {
    int J;
    std::vector<std::pair<int, const Listing*>> where;  // (subset, listing), in loop order
  };

  void group_listings_by_item(const RunState& S);
  void tabulate(const RunState& S);
  // The chunk's patterns first.., rows q1_lo..q1_hi-1: LLS, ELS and EL.
  void likelihoods(const RunState& S, int first, int count, int q1_lo, int q1_hi);
  // PROB of pattern c of the chunk, from every band's EL.
  double probability(const RunState& S, int c);
  // Node pairs lo..hi-1 of every pattern of the chunk: ADD, then the counts.
  void posteriors(const RunState& S, int first, const std::vector<double>& prob, std::size_t lo,
                  std::size_t hi);
  void counts(RunState& S, int first, const std::vector<double>& prob, std::size_t lo,
              std::size_t hi) const;
  void publish(RunState& S, int c);

  double* lls(int c, int Sub) { return &lls_[(static_cast<std::size_t>(c) * H_ + Sub - 1) * MM_]; }
  double* els(int c, int Sub) { return &els_[(static_cast<std::size_t>(c) * H_ + Sub - 1) * M_]; }
  double* el(int c) { return &el_[static_cast<std::size_t>(c) * M_]; }
  double* add(int c, int Sub) { return &add_[(static_cast<std::size_t>(c) * H_ + Sub - 1) * MM_]; }
  const double* add(int c, int Sub) const {
    return &add_[(static_cast<std::size_t>(c) * H_ + Sub - 1) * MM_];
  }

  std::vector<std::vector<Listing>> listings_;  // by subset 1..H (index 0 unused)
  std::vector<ItemListings> items_;             // listed items, grouped by first subset
  std::vector<std::pair<int, int>> first_;     // by item: its first (Sub, JS), or (0, 0)
  std::vector<char> one_slope_;                 // by subset: ignores the specific node
  std::vector<double> table_;                   // [listing][k][Q1][Q2]
  // The chunk's patterns: LLS, ELS, EL and ADD of pattern c of the chunk.
  // Rows start on cache lines, so threads writing bands of one row never
  // share a line.
  std::vector<double, CacheAligned<double>> lls_, add_;
  std::vector<double> els_, el_;
  int chunk_ = 1;
  double scale_ = 1.0;
  int H_ = 0, M_ = 0, MM_ = 0;
  int threads_ = 1;
};

// The log-likelihood of this cycle's PROB, without the scale factor:
// sum R ln PROB - (sum R) * (G * E) * ln 2 over the patterns with PROB > 0.
double log_likelihood(const RunState& S);

}  // namespace pelmoran
