// Summed-score likelihoods under the bi-factor model, and the item fit
// statistic S-X2 that compares each item's observed category proportions
// at every summed score with those the model implies.
//
// Summed scores count category - 1 (0..NCAT-1) over the estimated items.
// Their distribution given the primary node comes from the recursion of
// Lord & Wingersky (1984, Applied Psychological Measurement 8, 453-461)
// run with the bi-factor reduction (Cai 2015, Psychometrika 80, 535-559):
// given the primary node, the items of different subsets are independent,
// so each specific subset's score distribution is built by the recursion
// at every (primary, specific) node pair and integrated over its own
// specific node, and the subsets' distributions are convolved at that
// primary node. The items that ignore the specific node form one more such
// group, with no specific integral. No integral runs over more than two
// dimensions.
#pragma once

#include <string>
#include <vector>

#include "estimation/information.h"
#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// P(summed score = s | Q1) for every primary node Q1 = 1..M and s =
// 0..max_score.
struct ScoreLikelihoods {
  int M = 0;
  int max_score = 0;
  std::vector<double> L;  // at (Q1-1)*(max_score+1) + s

  double operator()(int Q1, int s) const {
    return L[static_cast<std::size_t>(Q1 - 1) * static_cast<std::size_t>(max_score + 1) +
             static_cast<std::size_t>(s)];
  }
};

// P(Y_J = k, rest = r | Q1): item J's category k with the summed score r
// of the other estimated items, r = 0..max_rest. Items of J's specific
// subset share its specific node, which is integrated over jointly.
struct ItemRestLikelihoods {
  int M = 0;
  int ncat = 0;
  int max_rest = 0;
  std::vector<double> P;  // at ((Q1-1)*ncat + k-1)*(max_rest+1) + r

  double operator()(int Q1, int k, int r) const {
    return P[(static_cast<std::size_t>(Q1 - 1) * static_cast<std::size_t>(ncat) +
              static_cast<std::size_t>(k - 1)) *
                 static_cast<std::size_t>(max_rest + 1) +
             static_cast<std::size_t>(r)];
  }
};

// The category probabilities of every estimated item at every node pair,
// taken once, and the groups of items that are independent given the
// primary node. An item listed in two subsets counts once, with its first
// listing.
class SummedScores {
 public:
  SummedScores(const RunState& S, const ItemPlaces& places);

  // Over the estimated items other than `leave_out` (0: over all).
  ScoreLikelihoods likelihoods(int leave_out = 0) const;
  // Throws std::invalid_argument when item J is not estimated.
  ItemRestLikelihoods item_and_rest(int J) const;
  // That of every estimated item, indexed by item (others and index 0
  // empty), the same bits as one call per item at any thread count
  // (0: the default). Cheaper: the items of a group share the other
  // groups' convolution and the fold of the items before them, and the
  // primary nodes run in parallel. The cost is still about n^3 K^2 / 3
  // multiply-adds per node pair for a group of n items of K categories
  // (M^2 node pairs for a specific subset, M for the primary-only items).
  std::vector<ItemRestLikelihoods> every_item_and_rest(int threads = 0) const;

  // The multiply-adds every_item_and_rest takes in its folds: over each
  // group, at every node pair, each item's rest folds in the items after
  // it, a distribution of up to the group's whole score range each time.
  double every_item_and_rest_work() const;

  // Marginals over the primary node: P(score = s), P(Y_J = k, rest = r).
  std::vector<double> marginal(const ScoreLikelihoods& L) const;
  std::vector<double> marginal(const ItemRestLikelihoods& P) const;

  struct Group {
    bool specific = false;  // its items share a specific node
    std::vector<int> items;
  };

 private:
  using Distribution = std::vector<double>;  // by score 0, 1, ...
  // P(Y_J = k | Q1, Q2) for k = 1..NCAT(J), at k-1; an item that ignores
  // the specific node holds one row per primary node.
  const double* categories(int J, int Q1, int Q2) const;
  void tabulate(const ItemPlace& at);
  bool estimated(int J) const {
    return J >= 1 && J < static_cast<int>(table_.size()) &&
           !table_[static_cast<std::size_t>(J)].empty();
  }
  Distribution at_node_pair(const Group& g, int leave_out, int Q1, int Q2) const;
  Distribution group_scores(const Group& g, int leave_out, int Q1) const;
  std::vector<double> item_with_its_group(const Group& g, int J, int Q1) const;
  std::vector<std::vector<double>> items_with_their_group(const Group& g, int Q1) const;
  void fold_in_others(ItemRestLikelihoods& P, int Q1, const std::vector<double>& joint,
                      const Distribution& other) const;
  Distribution other_groups(std::size_t skip, int Q1) const;
  std::vector<Distribution> others_by_node(std::size_t g) const;
  ItemRestLikelihoods item_and_rest(std::size_t g, int J,
                                    const std::vector<Distribution>& others) const;

  const RunState& S_;  // must outlive this
  std::vector<Group> groups_;
  std::vector<std::size_t> group_of_;       // by item; index 0 unused
  std::vector<std::vector<double>> table_;  // by item: [Q1][Q2][k]
  std::vector<int> specific_nodes_;         // by item: M, or 1 for one row per Q1
  // Each group's score distribution over all its items, by primary node.
  std::vector<std::vector<Distribution>> whole_group_;
  int max_score_ = 0;
};

// The summed-score distribution given each primary node, over the
// estimated items other than `leave_out` (0: none).
ScoreLikelihoods summed_score_likelihoods(const RunState& S, const ItemPlaces& places,
                                          int leave_out = 0);
// Item J's category with the rest score, given each primary node.
ItemRestLikelihoods item_rest_likelihoods(const RunState& S, const ItemPlaces& places, int J);

// Each record's summed score over the estimated items, -1 for a record
// that misses one of them: the summed-score tables describe the complete
// records only.
std::vector<int> record_summed_scores(const RunState& S, const ItemPlaces& places);

// The total weight of the records that have a summed score, and of those
// that have none.
struct RecordCoverage {
  double complete = 0.0;
  double incomplete = 0.0;
};
RecordCoverage record_coverage(const RunState& S, const std::vector<int>& score);

// S-X2 of one item (Orlando & Thissen 2000, Applied Psychological
// Measurement 24, 50-64; for ordered categories Kang & Chen 2008, Journal
// of Educational Measurement 45, 391-406): at every summed score s of the
// complete records, the observed proportion O_k(s) of each category k of
// the item against the model's E_k(s) = P(Y = k, rest = s - (k-1)) /
// P(score = s); X2 = sum over cells of (O - E)^2 / E, with O and E the
// observed and expected counts of a cell.
//
// On small samples the extreme scores hold few records, and a category
// that is rare there would pool whole score groups into one: so each
// category is pooled on its own, a cell being one category over adjacent
// scores (kCollapseRule). A category of probability exactly 0 at a score
// (any but the lowest at score 0, say) is a structural zero, out of the
// sum and of the df (Orlando & Thissen 2003, Applied Psychological
// Measurement 27, 289-298). The df is the statistic's mean were the item's
// parameters known, rounded, less its free parameters: with no pooling
// across scores, (possible categories - 1) summed over the scores, less
// the parameters, the count of the 2000 paper. Null (`formed` false, a
// reason in plain words) when its df is 0 or below or the statistic as a
// whole is not formed.
struct ItemFit {
  int J = 0;
  bool formed = false;
  double X2 = 0.0;
  int df = 0;
  double p = 0.0;
  int groups = 0;  // cells after pooling
  std::string reason;
};

struct ItemFitSummary {
  std::vector<ItemFit> items;     // every estimated item, in item order
  double records_used = 0.0;      // total weight of the records answering every estimated item
  double records_left_out = 0.0;  // total weight of the others
  std::string collapse_rule;
  bool formed = false;
  std::string reason;  // why not formed, when not
};

// The tables behind S-X2 cost the cube of the items of a specific subset
// (every_item_and_rest_work); past this many multiply-adds (some half a
// minute on one core: one specific subset of about 230 items of 4
// categories) the statistic is skipped, with the reason.
inline constexpr double kLargestItemFitWork = 1e10;

// Fewer complete records than this give no statistic.
inline constexpr double kFewestItemFitRecords = 100.0;

// A pooled cell passes when its expected count reaches this.
inline constexpr double kSmallestExpectedCount = 1.0;

// How the summed scores are pooled into groups, in the words the results
// file gives.
extern const char* const kCollapseRule;

// Summed scores lo..hi.
struct ScoreGroup {
  int lo = 0, hi = 0;
};
// The groups that kCollapseRule forms from one category's expected counts
// N_s E_k(s) over a run of scores s = 0..max (ncat 1), or from those of
// every category at s*ncat + k-1 pooled alike. Every group passes, unless
// the rule ends with one group that does not.
std::vector<ScoreGroup> pool_scores(const std::vector<double>& expected, int ncat);

// At the parameters of S; the df charge each item's free parameters from
// `layout`.
ItemFitSummary item_fit(const FittedModel& m);
ItemFitSummary item_fit(const RunState& S, const ItemPlaces& places, const ParameterLayout& layout);

}  // namespace pelmoran
