// The E-step: every pattern's marginal probability and the expected counts
// RBAR and NBAR at the node pairs, by the bi-factor reduction to sums over
// (primary node, specific node).
//
// Category probabilities depend only on the parameters and the node pair,
// so they are tabulated once per cycle for every subset listing; the
// pattern loop then only multiplies and adds, in the same order as the
// literal loops, and gives the same bits.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/run_state.h"

namespace pelmoran {

// Receives each pattern's intermediate results in pattern order (the last
// cycle's person scoring).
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
// item of subset Sub: the model's definition, used for the tables and by
// the reports and tests.
double PVAL(const RunState& S, int J, int Sub, int T1, int Q1, int Q2);

class EStep {
 public:
  // Sizes the tables for the problem's subsets; allocates nothing later.
  explicit EStep(const RunState& S);

  // One E-step: zeroes and fills RBAR and NBAR, fills PROB; LLS, ELS and EL
  // hold each pattern's values while `observer` (if any) sees it.
  void run(RunState& S, PatternObserver* observer);

  // The tabulated probability of category k for listing (Sub, JS) at node
  // pair (Q1, Q2), as the last run() computed it.
  double table(int Sub, int JS, int k, int Q1, int Q2) const;
  // Unidimensional model: the probability of category k of item J at
  // primary node Q1 (every listing of an item holds the same values there).
  // Only for items listed in some subset.
  double primary_table(int J, int k, int Q1) const;
  bool listed(int J) const { return first_[static_cast<std::size_t>(J)].first != 0; }

 private:
  void tabulate(const RunState& S);
  double likelihood(RunState& S, int C);
  void accumulate(RunState& S, int C);

  struct Listing {
    int J;            // item number
    int ncat;         // its categories
    std::size_t row;  // offset of its category 1 block in table_
  };
  std::vector<std::vector<Listing>> listings_;  // by subset 1..H (index 0 unused)
  std::vector<std::pair<int, int>> first_;     // by item: its first (Sub, JS), or (0, 0)
  std::vector<char> one_slope_;                 // by subset: ignores the specific node
  std::vector<double> table_;                   // [listing][k][Q1][Q2]
  std::vector<double> F_;                       // M*M running products
  std::vector<double> ADD_;                     // M*M posterior weights
  double scale_ = 1.0;
  int M_ = 0;
};

// The log-likelihood of this cycle's PROB, without the scale factor:
// sum R ln PROB - (sum R) * (G * E) * ln 2 over the patterns with PROB > 0.
double log_likelihood(const RunState& S);

}  // namespace pelmoran
