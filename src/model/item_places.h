// Where the items stand among the subsets, found once after the subsets are
// read: the start values, the E-step, the M-steps and the information all
// take it from here.
#pragma once

#include <vector>

#include "numeric/array.h"
#include "run/run_state.h"

namespace pelmoran {

// Subset 1 and every subset of the unidimensional model (UNI = 1): their
// items ignore the specific node, so their rows are flat along it.
bool flat_subset(int UNI, int Sub);

// The subsets as read: N items, H subsets, NS(Sub) items listed in
// ITEM(Sub, 1..NS(Sub)), the model's UNI.
struct ItemLayout {
  int N;
  int H;
  const Vec<int>& NS;
  const Mat<int>& ITEM;
  int UNI;
};
ItemLayout item_layout(const RunState& S);

// Where one item stands: Sub is the first subset (in ascending order) that
// lists item J, 0 when none does, and JS its place in that subset's list.
// The item is estimated with that subset; a two-slope item has a specific
// slope A(J,Sub) (UNI not 1 and Sub not 1).
struct ItemPlace {
  int J = 0;
  int Sub = 0;
  int JS = 0;
  bool two_slope = false;
};

class ItemPlaces {
 public:
  ItemPlaces() = default;
  explicit ItemPlaces(const ItemLayout& layout);
  explicit ItemPlaces(const RunState& S) : ItemPlaces(item_layout(S)) {}

  const ItemPlace& operator[](int J) const { return by_item_[static_cast<std::size_t>(J)]; }
  // Whether subset Sub lists item J (an item may stand in two).
  bool listed_in(int J, int Sub) const {
    return listed_[static_cast<std::size_t>(J - 1) * static_cast<std::size_t>(H_) +
                   static_cast<std::size_t>(Sub - 1)] != 0;
  }
  // The items some subset lists, in item order: those that are estimated.
  const std::vector<ItemPlace>& estimated() const { return estimated_; }

 private:
  int H_ = 0;
  std::vector<ItemPlace> by_item_;  // index 0 unused
  std::vector<ItemPlace> estimated_;
  std::vector<char> listed_;  // (J, Sub) at (J-1)*H + Sub-1
};

}  // namespace pelmoran
