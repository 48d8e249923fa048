// Format specifications: compiled once into a vector of typed descriptors,
// then interpreted for every record, by writers and readers alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace pelmoran::fmt {

enum class Kind : std::uint8_t {
  // data descriptors: each consumes one item
  I,
  F,
  E,
  EN,
  ES,
  D,
  G,
  L,
  A,
  O,
  Z,
  B,
  Q,
  // control descriptors
  X,
  T,
  TL,
  TR,
  Slash,
  Colon,
  Dollar,
  Backslash,
  P,
  BN,
  BZ,
  S,
  SP,
  SS,
  Text,        // quoted string or nH string; `text` holds it
  GroupOpen,   // r( : `repeat`, `link` = index of the matching GroupClose
  GroupClose,  // ) : `link` = index of the matching GroupOpen
};

bool is_data(Kind k);

// The largest width (and decimal count) a descriptor may give.
inline constexpr int kMaxWidth = 255;

// The net effect of one pass or more through a group that holds nothing but
// positioning and mode descriptors (X, T, TL, TR, BN, BZ, P, S, SP, SS, :,
// $, \). Readers and writers apply it in one step, so a group repeated
// millions of times costs no more than one descriptor.
struct Moves {
  // Columns saturate here: no record comes near, and the sum of two
  // saturated values cannot overflow.
  static constexpr long long kFar = 1LL << 61;
  // The position becomes max(pos + add, floor), or floor alone after a T.
  bool absolute = false;
  long long add = 0;
  long long floor = 0;
  std::int8_t blanks = -1;  // -1 unchanged, 0 BN, 1 BZ
  std::int8_t plus = -1;    // -1 unchanged, 0 S or SS, 1 SP
  bool scale_set = false;   // a kP inside: the last one's k
  int scale = 0;
  bool colon = false;  // a ":" inside: the statement ends here when no items are left

  long long apply(long long pos) const;
  // This, then `next`.
  Moves then(const Moves& next) const;
  // `count` passes of this.
  Moves repeated(long long count) const;
};

struct Descriptor {
  Kind kind;
  int repeat = 1;    // rIw, r(...); for nX/Tc/TLc/TRc/kP the count n, c or k
  int w = -1;        // width; -1 where absent (A without width)
  int d = -1;        // decimals (or the m of Iw.m); -1 where absent
  int e = -1;        // exponent digits of Ew.dEe; -1 where absent
  int link = -1;     // group links, see Kind
  std::string text;  // Text only
  // GroupOpen only: whether any data descriptor lies inside, and whether
  // the group collapses into `moves` (see Moves).
  bool has_data = false;
  bool collapsed = false;
  Moves moves;
};

// The descriptor as it would be written, for messages: "I1", "F5.2", "A".
std::string describe(const Descriptor& d);

class Format {
 public:
  // Compiles a format such as "(5X,20I1,F4.1)". Throws FormatError
  // naming the character and column at fault ("unexpected 'Q' at column 7").
  // Blanks outside strings are ignored, letters may be of either case, and
  // whatever follows the closing parenthesis is ignored. Groups nest up to
  // nine levels inside the format's own parentheses.
  static Format compile(std::string_view text);

  const std::vector<Descriptor>& descriptors() const { return d_; }
  // Index of the GroupOpen where reversion resumes: the last top-level group
  // opened, or -1 for the start of the format.
  int reversion_point() const { return reversion_; }

  // The data descriptor kinds that items 1..count would be taken by,
  // following repeats, groups and reversion. Throws FormatError if the
  // format has no data descriptor and count > 0.
  std::vector<Kind> data_kinds(int count) const;
  // The kind of data descriptor that item `item` (1-based) would be taken
  // by; throws FormatError as data_kinds does.
  Kind data_kind(int item) const;

 private:
  std::vector<Descriptor> d_;
  int reversion_ = -1;
};

}  // namespace pelmoran::fmt
