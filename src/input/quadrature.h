// The fixed grid of every latent dimension: 20 equally spaced points on
// [-5, 5] with normal-density weights normalised to sum to one.
#pragma once

#include "run/run_state.h"

namespace pelmoran {

// Fills X and W. The points come from repeated addition, so the last one is
// 4.999999999999998, not 5; the printed grid depends on that.
void build_grid(RunState& S);

// The grid file's name, in the working directory whatever the base name.
inline constexpr const char* kQuadFile = "quad";

// Writes the grid to the file `path`.
void write_quad_file(const RunState& S, const char* path = kQuadFile);

}  // namespace pelmoran
