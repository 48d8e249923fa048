/*
 * Builds, from the subsets' item lists, a record for each item of its first listing and a dense
 * item-by-subset membership table; the record drives estimation while the table answers listed_in.
 */
#include "model/item_places.h"

namespace pelmoran {

bool flat_subset(int UNI, int Sub) { return UNI == 1 || Sub == 1; }

ItemLayout item_layout(const RunState& S) { return {S.N, S.H, S.NS, S.ITEM, S.UNI}; }

ItemPlaces::ItemPlaces(const ItemLayout& layout)
    : H_(layout.H),
      by_item_(static_cast<std::size_t>(layout.N) + 1),
      listed_(static_cast<std::size_t>(layout.N) * static_cast<std::size_t>(layout.H), 0) {
  for (int Sub = 1; Sub <= layout.H; ++Sub) {
    for (int JS = 1; JS <= layout.NS(Sub); ++JS) {
      const int J = layout.ITEM(Sub, JS);
      listed_[static_cast<std::size_t>(J - 1) * static_cast<std::size_t>(H_) +
              static_cast<std::size_t>(Sub - 1)] = 1;
      ItemPlace& place = by_item_[static_cast<std::size_t>(J)];
      // Subsets are scanned in ascending order, so only the first listing fills the record; later
      // listings only mark listed_.
      if (place.Sub == 0) place = {J, Sub, JS, !flat_subset(layout.UNI, Sub)};
    }
  }
  for (int J = 1; J <= layout.N; ++J) {
    ItemPlace& place = by_item_[static_cast<std::size_t>(J)];
    place.J = J;
    if (place.Sub != 0) estimated_.push_back(place);
  }
}

}  // namespace pelmoran
