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
// A chunk is worked in small units that free threads take in turn: the
// likelihood by subset and primary node, then the posterior weights and
// counts by subset and primary node (items listed in several subsets by
// item and primary node). Every element of LLS, RBAR and NBAR is formed by
// one unit, in the order of the literal loops, so the bits depend neither
// on the number of threads nor on who took which unit. A pattern equal to
// an earlier one of its chunk takes that one's likelihoods.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/item_function.h"
#include "model/item_places.h"
#include "model/likelihood_scale.h"
#include "run/run_state.h"

// Load-time choice among vector clones of a kernel. ThreadSanitizer cannot
// start a program whose clone resolvers run before its runtime is ready, so
// under it each kernel is built once, for the plain target (the same bits).
#if defined(__SANITIZE_THREAD__)
#define PELMORAN_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELMORAN_UNDER_TSAN 1
#endif
#endif
#ifdef PELMORAN_UNDER_TSAN
#define PELMORAN_CLONES(...)
#else
#define PELMORAN_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

namespace pelmoran {

// Receives each pattern's intermediate results in pattern order (the last
// cycle's person scoring): LLS, ELS, EL and PROB(C) of the run state hold
// the pattern's values during the call.
class PatternObserver {
 public:
  virtual ~PatternObserver() = default;
  virtual void pattern(RunState& S, int C) = 0;
};

// Where an E-step leaves what it computes: the run's own arrays, or others
// of the same sizes.
struct EStepOutput {
  Array<double, 4>& RBAR;  // expected counts
  Array<double, 3>& NBAR;
  Vec<double>& PROB;  // each record's probability
};
EStepOutput estep_output(RunState& S);

class EStep {
 public:
  // Sizes the tables and the chunk buffers for the problem's subsets.
  // `threads` < 1 takes the threading library's default (OMP_NUM_THREADS,
  // else the processors this process may use).
  EStep(const RunState& S, const ItemPlaces& places, int threads = 0);
  EStep(const EStep&) = delete;  // items_ points into listings_
  EStep& operator=(const EStep&) = delete;

  // One E-step at the parameters of S: zeroes and fills out.RBAR and
  // out.NBAR, fills out.PROB.
  void run(const RunState& S, const EStepOutput& out);
  // The same into the arrays of S; `observer` (if any) sees every pattern
  // in order. LLS, ELS and EL are left holding the last pattern's values.
  void run(RunState& S, PatternObserver* observer);

  // Unidimensional model: the probability of category k of item J at
  // primary node Q1 (every listing of an item holds the same values there).
  // Only for items listed in some subset.
  double primary_table(int J, int k, int Q1) const;
  bool listed(int J) const { return places_[J].Sub != 0; }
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
  // An M x M block of RBAR (item J, category k) or of NBAR (subset Sub, k =
  // 0) that receives the chunk's posterior weights.
  struct Target {
    int J;
    int Sub;
    int k;
  };
  // An item's targets are numbered first_target .. first_target+ncat-1.
  struct ItemTargets {
    const ItemListings* item;
    std::size_t first_target;
    int ncat;
  };

  void group_listings_by_item(const RunState& S);
  void plan_targets();
  void tabulate(const RunState& S);
  // Chunk preparation: which patterns repeat an earlier one of the chunk,
  // and the table block of every listing's response.
  void find_repeats(const RunState& S, int first, int count);
  void gather_factors(const RunState& S, int first);
  // Likelihood unit: LLS and ELS of subset Sub at primary node q1 (from 0)
  // for every distinct pattern of the chunk.
  void likelihood_unit(const RunState& S, int Sub, int q1);
  void products(int Sub, int q1, std::size_t len);
  void flat_likelihood_unit(const RunState& S, int Sub, int q1);
  // EL and PROB of the distinct patterns; repeats copy their PROB.
  void probabilities(const RunState& S, int count);
  // For every count target, the posterior weights it receives, in the
  // order of the literal loops: patterns in record order, then subsets.
  void gather_sources(const RunState& S, int first, int count);
  // Count unit: ADD of subset Sub at primary node q1 for every pattern,
  // then the subset's own targets along that row.
  void counts_unit(const RunState& S, int first, int count, int Sub, int q1);
  void add_sources(std::size_t t, std::size_t q1) const;
  void publish(RunState& S, int c);
  // `pieces`, when given, receives each pattern's LLS, ELS and EL for the
  // observer, and the last pattern's at the end.
  void sweep(const RunState& S, const EStepOutput& out, RunState* pieces,
             PatternObserver* observer);

  std::size_t block(int c, int Sub) const {
    return (static_cast<std::size_t>(c) * H_ + static_cast<std::size_t>(Sub - 1)) * MM_;
  }
  double* lls(int c, int Sub) { return &lls_[block(c, Sub)]; }
  const double* lls(int c, int Sub) const { return &lls_[block(c, Sub)]; }
  double* els(int c, int Sub) { return &els_[(static_cast<std::size_t>(c) * H_ + Sub - 1) * M_]; }
  const double* els(int c, int Sub) const {
    return &els_[(static_cast<std::size_t>(c) * H_ + Sub - 1) * M_];
  }
  double* el(int c) { return &el_[static_cast<std::size_t>(c) * M_]; }
  const double* el(int c) const { return &el_[static_cast<std::size_t>(c) * M_]; }
  double* add(int c, int Sub) { return &add_[block(c, Sub)]; }
  const double* add(int c, int Sub) const { return &add_[block(c, Sub)]; }

  std::vector<std::vector<Listing>> listings_;  // by subset 1..H (index 0 unused)
  std::vector<ItemListings> items_;             // listed items, grouped by first subset
  ItemPlaces places_;
  std::vector<char> flat_;                 // by subset: its items ignore the specific node
  std::vector<int> live_;                  // the non-empty subsets, in order
  std::vector<std::size_t> listing_base_;  // by subset: number of its first listing
  std::size_t listing_count_ = 0;
  std::vector<double> table_;  // [listing][k][Q1][Q2]
  std::vector<double> ones_;   // M x M ones: the factor of a skipped item

  // Count targets: those of subset Sub's items listed only there, and
  // NBAR(Sub), are filled by Sub's count units; items listed in several
  // subsets get units of their own after every subset's ADD is known.
  std::vector<Target> targets_;
  std::vector<std::vector<std::size_t>> subset_targets_;  // by subset
  std::vector<std::size_t> shared_targets_;
  std::vector<ItemTargets> item_targets_;
  std::vector<double*> target_block_;  // this run's RBAR / NBAR blocks

  // The chunk. Rows start on cache lines, so units writing different rows
  // of one block rarely share a line.
  std::vector<double, CacheAligned<double>> lls_, add_;
  std::vector<double> els_, el_, prob_;
  std::vector<int> repeat_of_;  // by pattern: the first equal pattern
  std::vector<int> distinct_;   // patterns that are no repeat
  std::vector<std::uint64_t> key_;
  std::vector<const double*> factors_;             // [pattern][listing]: table block
  std::vector<const double*> sources_;             // ADD blocks, target after target
  std::vector<std::size_t> source_start_;          // by target, and one past the last
  std::vector<std::size_t> source_end_;            // an item's lists while they fill
  std::vector<const double* const*> source_list_;  // by target: its first source
  std::vector<std::size_t> source_count_;          // by target: how many
  int chunk_ = 1;
  double scale_ = 1.0;
  int H_ = 0, M_ = 0, MM_ = 0;
  int threads_ = 1;
};

// The log-likelihood of this cycle's PROB, without the scale factor:
// sum R ln PROB - (sum R) * (G * E) * ln 2 over the patterns with PROB > 0.
double log_likelihood(const RunState& S);
// The same of the probabilities PROB(1..NOR) of another E-step.
double log_likelihood(const RunState& S, const Vec<double>& PROB);

// The sum of the record weights R, in record order.
double total_frequency(const RunState& S);

// The records that the log-likelihood leaves out: PROB(C) is 0 or below
// (every boundary beyond the normal function's clipping), with their total
// weight. Such a log-likelihood is no longer that of the data.
struct LeftOut {
  int count = 0;
  double weight = 0.0;
};
LeftOut records_left_out(const RunState& S);
LeftOut records_left_out(const RunState& S, const Vec<double>& PROB);

}  // namespace pelmoran
