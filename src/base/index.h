// Array and buffer positions from the program's signed counts and indices.
#pragma once

#include <concepts>
#include <cstddef>

namespace pelmoran {

// The counts and indices of the model are signed (they come from the problem
// file as integers) and never negative where they index a buffer; this is
// the one conversion the hot loops spell.
template <std::integral T>
constexpr std::size_t idx(T i) {
  return static_cast<std::size_t>(i);
}

}  // namespace pelmoran
