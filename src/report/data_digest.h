// A fingerprint of the data a run analysed, so that results files can be
// matched to the same data without the data themselves.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace pelmoran {

// 64-bit FNV-1a over this byte sequence: N and NOR as 4-byte little-endian
// two's-complement integers; then for each record L = 1..NOR in order, its
// codes ORTH(L,1..N) one byte each (the 8-bit value as held: the category
// 1..NCAT(J) after the IZERO shift, 0 for no answer), followed by its
// weight R(L) as the 8 bytes of its IEEE binary64 pattern, little-endian.
// Two runs of the same records, weights and item count under any model
// have the same digest, whatever data format or file they came from.
std::uint64_t data_digest(const RunState& S);

// The digest as 16 lower-case hexadecimal digits.
std::string data_digest_text(const RunState& S);

}  // namespace pelmoran
