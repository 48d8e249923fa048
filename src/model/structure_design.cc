/*
 * Maps each structure model to its name; a value outside the enumeration falls back to
 * "correlated".
 */
#include "model/structure_design.h"

namespace pelmoran {

const char* structure_name(StructureModel model) {
  switch (model) {
    case StructureModel::correlated: return "correlated";
    case StructureModel::second_order: return "second-order";
    case StructureModel::two_tier: return "two-tier";
  }
  return "correlated";
}

}  // namespace pelmoran
