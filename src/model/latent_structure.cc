/*
 * Derives the run's dimensions from the item places: every estimated item goes on primary 1, and
 * each two-slope item also goes on the specific dimension of the subset it is estimated with.
 */
#include "model/latent_structure.h"

#include <algorithm>

namespace pelmoran {

LatentStructure::LatentStructure(const RunState& S, const ItemPlaces& places)
    : kind_(is_unidimensional(S) ? StructureKind::unidimensional : StructureKind::bifactor),
      primaries_(1),
      correlation_{1.0},
      primary_(static_cast<std::size_t>(S.N) + 1, 0),
      specific_(static_cast<std::size_t>(S.N) + 1, 0) {
  for (const ItemPlace& at : places.estimated()) {
    primary_[static_cast<std::size_t>(at.J)] = 1;
    if (!at.two_slope) continue;
    specific_[static_cast<std::size_t>(at.J)] = at.Sub;
    // The linear search keeps each subset once; the sort afterwards gives the ascending order that
    // specifics() promises.
    if (std::find(specifics_.begin(), specifics_.end(), at.Sub) == specifics_.end())
      specifics_.push_back(at.Sub);
  }
  std::sort(specifics_.begin(), specifics_.end());
}

std::vector<int> LatentStructure::items_of_specific(int Sub) const {
  std::vector<int> items;
  // The scan runs over every item in order, so the result comes out ascending.
  for (std::size_t J = 1; J < specific_.size(); ++J)
    if (specific_[J] == Sub) items.push_back(static_cast<int>(J));
  return items;
}

}  // namespace pelmoran
