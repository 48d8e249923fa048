// The latent dimensions of a run and which items load on which: primary
// dimensions with their correlation matrix, and specific dimensions, each
// orthogonal to every other dimension and loaded by the items of one
// subset. The bi-factor model is one primary with specifics; the
// unidimensional model one primary without. The type holds several
// primaries (and one group of respondents, the only one so far), so that
// structures with correlated primaries fit in without changing the
// statistics that read it.
#pragma once

#include <vector>

#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

enum class StructureKind { unidimensional, bifactor };

class LatentStructure {
 public:
  LatentStructure() = default;
  // The run's structure: one primary dimension that every estimated item
  // loads on; in the bi-factor model (UNI not 1) the specific dimension of
  // each subset after the first, loaded by the items estimated with it.
  LatentStructure(const RunState& S, const ItemPlaces& places);

  StructureKind kind() const { return kind_; }
  int primaries() const { return primaries_; }
  // Correlation of primary dimensions d and e (from 1); 1 on the diagonal.
  double correlation(int d, int e) const {
    return correlation_[static_cast<std::size_t>((d - 1) * primaries_ + (e - 1))];
  }
  // The subsets whose specific dimension some item loads on, ascending.
  const std::vector<int>& specifics() const { return specifics_; }
  // Primary dimension of item J (from 1), 0 for an item that is not
  // estimated.
  int primary_of(int J) const { return primary_[static_cast<std::size_t>(J)]; }
  // The subset whose specific dimension item J loads on, 0 for none.
  int specific_of(int J) const { return specific_[static_cast<std::size_t>(J)]; }
  // The items that load on subset Sub's specific dimension, ascending.
  std::vector<int> items_of_specific(int Sub) const;
  int groups() const { return 1; }
  int items() const { return static_cast<int>(primary_.size()) - 1; }

 private:
  StructureKind kind_ = StructureKind::unidimensional;
  int primaries_ = 0;
  std::vector<double> correlation_;  // primaries x primaries, row-major
  std::vector<int> specifics_;
  std::vector<int> primary_;   // by item; index 0 unused
  std::vector<int> specific_;  // by item; index 0 unused
};

}  // namespace pelmoran
