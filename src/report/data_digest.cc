#include "report/data_digest.h"

#include <bit>
#include <cstdio>

namespace pelmoran {

namespace {

constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

class Fnv1a {
 public:
  void byte(std::uint8_t b) { h_ = (h_ ^ b) * kPrime; }
  // Little-endian whatever the machine's order, so that the digest is a
  // property of the data and not of the computer.
  void little_endian(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = kOffsetBasis;
};

}  // namespace

std::uint64_t data_digest(const RunState& S) {
  Fnv1a h;
  h.little_endian(static_cast<std::uint32_t>(S.N), 4);
  h.little_endian(static_cast<std::uint32_t>(S.NOR), 4);
  for (int L = 1; L <= S.NOR; ++L) {
    for (int J = 1; J <= S.N; ++J) h.byte(static_cast<std::uint8_t>(S.ORTH(L, J)));
    h.little_endian(std::bit_cast<std::uint64_t>(S.R(L)), 8);
  }
  return h.value();
}

std::string data_digest_text(const RunState& S) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(data_digest(S)));
  return text;
}

}  // namespace pelmoran
