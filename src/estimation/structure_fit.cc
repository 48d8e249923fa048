#include "estimation/structure_fit.h"

#include "base/errors.h"

namespace pelmoran {

// The estimation of these structures is being built; until it lands a run
// that asks for one stops with this message instead of a wrong result.
StructureFit fit_structure(const RunState&, const StructureSpec& spec, const StructureOptions&) {
  throw StopError(std::string("the ") + structure_name(spec.model) +
                  " structure cannot be fitted by this build");
}

}  // namespace pelmoran
