// The companion programs' tests run them in scratch folders: the runner of
// run_program.h seen from the tools' namespace, and what a run left behind.
#pragma once

#include <cstddef>
#include <filesystem>

#include "run_program.h"

namespace pelmoran::test {

// How many files and folders `dir` holds.
inline std::size_t entries(const ScratchDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

}  // namespace pelmoran::test

namespace pelmoran::tools {

using test::entries;
using test::Outcome;
using test::run_pelmoran;
using test::ScratchDir;
using test::slurp;
using test::spit;

}  // namespace pelmoran::tools
