// Why a fit that ends short of convergence may never get there: the shapes
// of the estimates that leave the likelihood flat along some direction, so
// that EM (accelerated or not) creeps along it for hundreds of cycles.
//   - A specific dimension carried by a single item: the other items of
//     its subset load near 0 on it, so no covariance among them defines it
//     and the one item's specific slope trades against its intercept and
//     primary slope.
//   - A communality near 1 (a Heywood-like case): the item's unique
//     variance goes to 0 and its slopes grow without bound.
//   - A slope drifting toward 0 over the last cycles: a loading the data
//     do not hold apart from 0, which EM approaches ever more slowly.
#pragma once

#include <string>
#include <vector>

#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// The slopes of the last few cycles, for the drift toward 0. Kept after
// each M-step in a ring of kCycles snapshots of A, so the cost per cycle is
// one copy of the slopes.
class SlopeTrail {
 public:
  static constexpr int kCycles = 20;

  void record(const RunState& S);
  // Cycles recorded so far, at most kCycles.
  int size() const { return count_ < kCycles ? count_ : kCycles; }
  // Slope (J, Sub) at the i-th kept cycle, 0 the oldest.
  double slope(int i, int J, int Sub) const;

 private:
  int N_ = 0, H_ = 0;
  int count_ = 0;
  std::vector<std::vector<double>> ring_;
};

struct ConvergenceFinding {
  enum class Kind { single_item_subset, communality_near_one, slope_toward_zero };
  Kind kind;
  int item = 0;        // J
  int dimension = 0;   // 1 primary, Sub > 1 the specific dimension of subset Sub
  double value = 0.0;  // the loading or the communality the finding rests on
  std::string text;    // what was found, one line
  std::string remedy;  // what to change in the problem file
};

// The name of a finding's kind in the results file and on the page.
const char* finding_name(ConvergenceFinding::Kind kind);

// The findings at the current estimates S.A and over `trail`, in this
// order: subsets carried by one item, communalities near 1, slopes
// drifting toward 0; each in item order. None before the trail is full. `criterion` is the largest
// change the run is judged by: a drift smaller than it over the trail is noise.
std::vector<ConvergenceFinding> diagnose_convergence(const RunState& S, const ItemPlaces& places,
                                                     const SlopeTrail& trail, double criterion);

}  // namespace pelmoran
