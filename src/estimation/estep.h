// The E-step: every pattern's marginal probability and the expected counts
// RBAR and NBAR at the node pairs, by the bi-factor reduction to sums over
// (primary node, specific node).
//
// Category probabilities depend only on the parameters and the node pair,
// so they are tabulated once per cycle for every subset listing; the
// pattern loop then only multiplies and adds, in the same order as the
// literal loops, and gives the same bits.
//
// Patterns are taken in chunks. Within a chunk the likelihoods are computed
// in parallel (each pattern on its own), then the expected counts are added
// with the primary nodes split among the threads: every element of RBAR and
// NBAR is summed by one thread, pattern by pattern in record order, so the
// result does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/run_state.h"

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
  // One pattern's likelihood pieces, laid out like LLS(H,M,M), ELS(H,M), EL(M).
  struct Work {
    std::vector<double> LLS, ELS, EL;
  };

  void tabulate(const RunState& S);
  double likelihood(const RunState& S, int C, Work& w, std::vector<double>& F) const;
  void accumulate(RunState& S, int C, const Work& w, int q1_first, int q1_last,
                  std::vector<double>& ADD) const;
  void publish(RunState& S, const Work& w) const;
  void run_chunk(RunState& S, int first, int count, int thread, std::vector<double>& scratch);

  std::vector<std::vector<Listing>> listings_;  // by subset 1..H (index 0 unused)
  std::vector<std::pair<int, int>> first_;     // by item: its first (Sub, JS), or (0, 0)
  std::vector<char> one_slope_;                 // by subset: ignores the specific node
  std::vector<double> table_;                   // [listing][k][Q1][Q2]
  std::vector<Work> work_;                      // one per pattern of a chunk
  double scale_ = 1.0;
  int H_ = 0, M_ = 0, MM_ = 0;
  int threads_ = 1;
};

// The log-likelihood of this cycle's PROB, without the scale factor:
// sum R ln PROB - (sum R) * (G * E) * ln 2 over the patterns with PROB > 0.
double log_likelihood(const RunState& S);

}  // namespace pelmoran
