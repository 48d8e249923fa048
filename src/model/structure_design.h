// A latent structure beyond the bi-factor model and its unidimensional
// case: several correlated primary dimensions (the correlated-factors
// model; an item may load on two of them), specific dimensions orthogonal
// to everything with at most one per item (the two-tier model), or one
// primary with each subset's specific slopes proportional to its primary
// slopes (the second-order model, fitted as a constrained bi-factor model
// after Yung, Thissen and McLeod 1999). The problem file still carries the
// data, the categories and the item model; this says which dimensions
// each item loads on.
#pragma once

#include <string>
#include <vector>

namespace pelmoran {

enum class StructureModel { correlated, second_order, two_tier };

// "correlated", "second-order", "two-tier": the names the files and the
// command lines use.
const char* structure_name(StructureModel model);

struct StructureDesign {
  StructureModel model = StructureModel::correlated;
  std::vector<std::string> primary_names;   // P names, dimension d at d-1
  std::vector<std::string> specific_names;  // K names (none in the correlated model)
  // By item number J = 1..N (index 0 unused): the primary dimensions item J
  // loads on (1..P, ascending; one, or two for a cross-loading; empty for
  // an item left out of the model) and its specific dimension (1..K, 0 for
  // none).
  std::vector<std::vector<int>> loads_on;
  std::vector<int> specific;
  // Second-order model: within each specific dimension, the specific slope
  // of every item is one ratio (estimated per dimension) times its primary
  // slope.
  bool proportional = false;

  int primaries() const { return static_cast<int>(primary_names.size()); }
  int specifics() const { return static_cast<int>(specific_names.size()); }
  int items() const { return static_cast<int>(loads_on.size()) - 1; }
};

}  // namespace pelmoran
