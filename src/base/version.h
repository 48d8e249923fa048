// The program's version, as the results file and the companion programs
// report it.
#pragma once

namespace pelmoran {

inline constexpr const char* kProgramVersion = "1.0.0";

}  // namespace pelmoran
