/*
 * Compiles the text of a Fortran-style format into a flat vector of descriptors and answers which
 * data descriptor serves each item. Parser reads the text once with a single cursor, emitting one
 * Descriptor per edit descriptor; a parenthesized group becomes a GroupOpen and a GroupClose that
 * hold each other's index in link, and the last group at the outer level becomes the reversion
 * point. summarize_groups then marks the groups that hold data and folds each group of moves alone
 * into one Moves value, built with Moves::then and Moves::repeated. data_kinds and data_kind walk
 * the compiled format with a Walker, reverting whenever it runs off the end.
 */
#include "format/format.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "format/walker.h"

namespace pelmoran::fmt {

// Holds only while every data kind is declared no later than Q in Kind and every other kind after
// it.
bool is_data(Kind k) { return k <= Kind::Q; }

namespace {

// parse_group rejects depth + 1 > 9, so groups may nest nine deep inside the format's own
// parentheses.
constexpr int kMaxDepth = 9;  // nested groups inside the outer parentheses
constexpr int kMaxRepeat = 32767;
constexpr int kMaxShift = 127;     // nX, TLc, TRc and |k| of kP
constexpr int kMaxColumn = 32767;  // Tc
// number() stops accumulating once this is reached, so a long run of digits can neither overflow a
// long nor slip under a range check.
constexpr long kTooBig = 1000000;  // beyond every limit, and far from overflow

// Used for error messages and by describe; the "?" return is reached only for a value outside the
// enumerators.
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::I: return "I";
    case Kind::F: return "F";
    case Kind::E: return "E";
    case Kind::EN: return "EN";
    case Kind::ES: return "ES";
    case Kind::D: return "D";
    case Kind::G: return "G";
    case Kind::L: return "L";
    case Kind::A: return "A";
    case Kind::O: return "O";
    case Kind::Z: return "Z";
    case Kind::B: return "B";
    case Kind::Q: return "Q";
    case Kind::X: return "X";
    case Kind::T: return "T";
    case Kind::TL: return "TL";
    case Kind::TR: return "TR";
    case Kind::Slash: return "/";
    case Kind::Colon: return ":";
    case Kind::Dollar: return "$";
    case Kind::Backslash: return "\\";
    case Kind::P: return "P";
    case Kind::BN: return "BN";
    case Kind::BZ: return "BZ";
    case Kind::S: return "S";
    case Kind::SP: return "SP";
    case Kind::SS: return "SS";
    case Kind::Text: return "'";
    case Kind::GroupOpen: return "(";
    case Kind::GroupClose: return ")";
  }
  return "?";
}

// A number as it appears in the text: its value (capped at kTooBig) and the
// column where it starts.
struct Number {
  // False when no digit was found; value then stays 0 and column 0.
  bool present = false;
  long value = 0;
  int column = 0;
};

// Reads the text left to right with i_; every check either advances i_ or throws FormatError with
// a 1-based column.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // The text must open with '(' after any blanks; parsing stops at its matching ')', so text after
  // it is not read. reversion is written only when a group sits at the outer level.
  void parse(std::vector<Descriptor>& out, int& reversion) {
    out_ = &out;
    reversion_ = &reversion;
    if (!skip_blanks()) fail("empty format");
    if (s_[i_] != '(') unexpected();
    ++i_;
    parse_body(0);
  }

 private:
  [[noreturn]] void fail(const std::string& what) { throw FormatError(what); }
  [[noreturn]] void fail_at(const std::string& what, int column) {
    fail(what + " at column " + std::to_string(column));
  }
  [[noreturn]] void unexpected() {
    // Running off the end of the text is always reported as a missing ')'.
    if (i_ >= s_.size()) fail_at("missing ')'", column());
    fail_at(std::string("unexpected '") + s_[i_] + "'", column());
  }

  int column() const { return static_cast<int>(i_) + 1; }

  // Moves past blanks; false at the end of the text.
  bool skip_blanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    return i_ < s_.size();
  }
  // Returns the next nonblank character uppercased, so descriptor letters are case-blind; '\0'
  // stands for the end of the text.
  char peek() {
    if (!skip_blanks()) return '\0';
    return static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_])));
  }
  bool accept(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Digits, blanks between them ignored; the value stops growing at kTooBig
  // so that no count can overflow.
  Number number() {
    Number n;
    if (!is_digit(peek())) return n;
    n.present = true;
    n.column = column();
    while (is_digit(peek())) {
      // Blanks inside a number are skipped by peek, so "1 2X" is 12X. Example: the digits 1234567
      // reach 1234567, not below kTooBig, and throw "number too big".
      if (n.value < kTooBig) n.value = n.value * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (n.value >= kTooBig) fail_at("number too big", n.column);
    return n;
  }

  static void check_range(const char* what, const Number& n, long lo, long hi) {
    if (n.value < lo || n.value > hi) {
      throw FormatError(std::string(what) + " " + std::to_string(n.value) +
                        " out of range at column " + std::to_string(n.column));
    }
  }

  // The returned reference dies at the next emplace_back; parse_group therefore keeps indices, not
  // references, to link its pair.
  Descriptor& emit(Kind k) {
    Descriptor& d = out_->emplace_back();
    d.kind = k;
    return d;
  }

  // The items of a group up to and including its ")". depth 0 is the
  // format's own parentheses.
  void parse_body(int depth) {
    // The caller has already consumed the '(', hence the minus one.
    const int open_column = column() - 1;
    bool first = true;
    for (;;) {
      const char c = peek();
      if (c == ')') {
        // "()" is rejected only inside a nested group; "()" as the whole format compiles to no
        // descriptors.
        if (first && depth > 0) fail_at("empty group", open_column);
        ++i_;
        return;
      }
      // Commas are optional between items, but a comma right before ')', as in "(I3,)", and a
      // leading comma, as in "(,I3)", are errors.
      if (!first && c == ',') {
        ++i_;
        if (peek() == ')') unexpected();
      }
      const bool data = parse_item(depth);
      first = false;
      // Only data descriptors need a separator after them: "(I3 F4.1)" fails, while "(3X I3)" and
      // "(2(I3)F4.1)" pass.
      if (data) require_separator();
    }
  }

  void require_separator() {
    switch (peek()) {
      case ',':
      case ')':
      case '/':
      case ':':
      case '$':
      case '\\': return;
      default: unexpected();
    }
  }

  // One item, with its count if any. Returns true for a data descriptor.
  bool parse_item(int depth) {
    const int start = column();
    int sign = 0;
    // A sign is allowed only for a scale factor, so "-2P" passes and "+3X" fails with "sign not
    // followed by P".
    const char first = peek();
    if (first == '+' || first == '-') {
      sign = first == '-' ? -1 : 1;
      ++i_;
      if (!is_digit(peek())) unexpected();
    }
    const Number count = number();
    const char c = peek();
    if (sign != 0 && c != 'P') fail_at("sign not followed by P", start);
    if (c == '\0') unexpected();

    switch (c) {
      case '(': return parse_group(count, depth);
      case 'P': {
        if (!count.present) unexpected();
        ++i_;
        Number k = count;
        // Range errors for a signed factor point at the sign, not at the first digit.
        k.column = start;  // the sign belongs to the number
        if (sign < 0) k.value = -k.value;
        check_range("scale factor", k, -kMaxShift, kMaxShift);
        emit(Kind::P).repeat = static_cast<int>(k.value);
        return false;
      }
      case 'X': {
        ++i_;
        // nX is limited to 1..127; a bare X means 1X.
        if (count.present) check_range("count", count, 1, kMaxShift);
        emit(Kind::X).repeat = count.present ? static_cast<int>(count.value) : 1;
        return false;
      }
      case 'H': {
        if (!count.present) unexpected();
        ++i_;
        parse_hollerith(count);
        return false;
      }
      case '/': {
        ++i_;
        if (count.present) check_range("repeat count", count, 1, kMaxRepeat);
        emit(Kind::Slash).repeat = count.present ? static_cast<int>(count.value) : 1;
        return false;
      }
      default: break;
    }
    // Rejects counts on text, colon, dollar, backslash, tabs and sign modes, e.g. "2:" or "3'ab'".
    if (count.present && !takes_repeat(c)) fail_at("count not allowed here", count.column);
    if (count.present) check_range("repeat count", count, 1, kMaxRepeat);
    const int repeat = count.present ? static_cast<int>(count.value) : 1;

    switch (c) {
      case '\'':
      case '"': parse_quoted(); return false;
      case ':':
        ++i_;
        emit(Kind::Colon);
        return false;
      case '$':
        ++i_;
        emit(Kind::Dollar);
        return false;
      case '\\':
        ++i_;
        emit(Kind::Backslash);
        return false;
      case 'T': parse_tab(); return false;
      case 'S':
        ++i_;
        // "SP" and "SS" are tried before the plain S; the S itself has already been consumed.
        emit(accept('P') ? Kind::SP : accept('S') ? Kind::SS : Kind::S);
        return false;
      case 'B':
        ++i_;
        if (accept('N')) {
          emit(Kind::BN);
          return false;
        }
        if (accept('Z')) {
          emit(Kind::BZ);
          return false;
        }
        // A B not followed by N or Z is the binary data descriptor and reads its width like the
        // others.
        parse_data(Kind::B, repeat);
        return true;
      case 'E':
        ++i_;
        // EN and ES are told apart from E by the letter right after it.
        parse_data(accept('N') ? Kind::EN : accept('S') ? Kind::ES : Kind::E, repeat);
        return true;
      case 'I':
        ++i_;
        parse_data(Kind::I, repeat);
        return true;
      case 'F':
        ++i_;
        parse_data(Kind::F, repeat);
        return true;
      case 'D':
        ++i_;
        parse_data(Kind::D, repeat);
        return true;
      case 'G':
        ++i_;
        parse_data(Kind::G, repeat);
        return true;
      case 'L':
        ++i_;
        parse_data(Kind::L, repeat);
        return true;
      case 'A':
        ++i_;
        parse_data(Kind::A, repeat);
        return true;
      case 'O':
        ++i_;
        parse_data(Kind::O, repeat);
        return true;
      case 'Z':
        ++i_;
        parse_data(Kind::Z, repeat);
        return true;
      case 'Q':
        ++i_;
        parse_data(Kind::Q, repeat);
        return true;
      default: unexpected();
    }
  }

  // Letters that may carry a repeat count; the B of BN and BZ is checked
  // after the fact.
  bool takes_repeat(char c) const {
    switch (c) {
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'G':
      case 'L':
      case 'A':
      case 'O':
      case 'Z':
      case 'Q': return true;
      case 'B': {
        // i_ still points at the B, since peek does not advance; the scan looks past it and past
        // blanks without moving the cursor, so a count on BN or BZ is refused here.
        std::size_t j = i_ + 1;
        while (j < s_.size() && s_[j] == ' ') ++j;
        const char next = j < s_.size()
                              ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[j])))
                              : '\0';
        return next != 'N' && next != 'Z';
      }
      default: return false;
    }
  }

  // Groups return false, so no separator is needed after ')'. Each outer-level group overwrites
  // reversion, so the last one wins: in "(I3,(F5.1),2(A4))" the descriptors are I3, (, F5.1, ),
  // 2(, A4, ) and reversion becomes 4.
  bool parse_group(const Number& count, int depth) {
    if (count.present) check_range("repeat count", count, 1, kMaxRepeat);
    if (depth + 1 > kMaxDepth) fail_at("more than nine nested groups", column());
    ++i_;
    const int open = static_cast<int>(out_->size());
    emit(Kind::GroupOpen).repeat = count.present ? static_cast<int>(count.value) : 1;
    parse_body(depth + 1);
    const int close = static_cast<int>(out_->size());
    emit(Kind::GroupClose).link = open;
    (*out_)[open].link = close;
    if (depth == 0) *reversion_ = open;
    return false;
  }

  // T needs a column 1..32767; TL and TR need a count 1..127.
  void parse_tab() {
    ++i_;
    Kind k = Kind::T;
    if (accept('L')) k = Kind::TL;
    else if (accept('R')) k = Kind::TR;
    const Number n = number();
    if (!n.present) fail_at(std::string("missing count for ") + kind_name(k), column());
    check_range(k == Kind::T ? "column" : "count", n, 1, k == Kind::T ? kMaxColumn : kMaxShift);
    emit(k).repeat = static_cast<int>(n.value);
  }

  // The width and decimals that follow a data letter.
  void parse_data(Kind k, int repeat) {
    Descriptor& d = emit(k);
    d.repeat = repeat;
    if (k == Kind::Q) return;
    const std::string name = kind_name(k);
    const Number w = number();
    if (!w.present) {
      if (k == Kind::A) return;
      fail_at("missing width for " + name, column());
    }
    check_range("width", w, 1, kMaxWidth);
    d.w = static_cast<int>(w.value);
    const bool needs_d = k == Kind::F || k == Kind::E || k == Kind::EN || k == Kind::ES ||
                         k == Kind::D || k == Kind::G;
    const bool may_have_d = needs_d || k == Kind::I;
    if (may_have_d && accept('.')) {
      const Number dd = number();
      if (!dd.present) fail_at("missing decimal count for " + name, column());
      check_range("decimal count", dd, 0, kMaxWidth);
      d.d = static_cast<int>(dd.value);
    } else if (needs_d) {
      fail_at("missing decimal count for " + name, column());
    }
    if (needs_d && k != Kind::F && accept('E')) {
      const Number e = number();
      if (!e.present) fail_at("missing exponent digits for " + name, column());
      check_range("exponent digits", e, 1, kMaxWidth);
      d.e = static_cast<int>(e.value);
    }
  }

  // A doubled quote of the opening kind stands for one quote, so 'it''s' yields it's; the other
  // quote character is kept as it is.
  void parse_quoted() {
    const int open = column();
    const char quote = s_[i_++];
    std::string text;
    for (;;) {
      if (i_ >= s_.size()) fail_at("unterminated string", open);
      const char c = s_[i_++];
      if (c == quote) {
        if (i_ < s_.size() && s_[i_] == quote) {
          text += quote;
          ++i_;
          continue;
        }
        break;
      }
      text += c;
    }
    emit(Kind::Text).text = std::move(text);
  }

  // Exactly n characters after the H are taken verbatim, blanks and quotes included, with no
  // closing delimiter; "3Habc" yields abc.
  void parse_hollerith(const Number& n) {
    if (n.value < 1) fail_at("empty H string", n.column);
    if (s_.size() - i_ < static_cast<std::size_t>(n.value)) {
      fail_at("unterminated H string", n.column);
    }
    emit(Kind::Text).text = std::string(s_.substr(i_, static_cast<std::size_t>(n.value)));
    i_ += static_cast<std::size_t>(n.value);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<Descriptor>* out_ = nullptr;
  int* reversion_ = nullptr;
};

// Keeps sums of positions within plus or minus kFar, so composing many large moves cannot
// overflow.
long long saturated(long long v) { return std::clamp(v, -Moves::kFar, Moves::kFar); }

// The moves of one descriptor; false if it does more than move or set a
// mode (data, strings, slashes, and groups that do not collapse).
bool moves_of(const Descriptor& d, Moves& m) {
  m = Moves{};
  switch (d.kind) {
    case Kind::X:
    case Kind::TR:
      m.add = d.repeat;
      m.floor = d.repeat;
      return true;
    case Kind::TL: m.add = -d.repeat; return true;
    case Kind::T:
      m.absolute = true;
      m.floor = d.repeat - 1;
      return true;
    case Kind::BN: m.blanks = 0; return true;
    case Kind::BZ: m.blanks = 1; return true;
    case Kind::SP: m.plus = 1; return true;
    case Kind::S:
    case Kind::SS: m.plus = 0; return true;
    case Kind::P:
      m.scale_set = true;
      m.scale = d.repeat;
      return true;
    case Kind::Colon: m.colon = true; return true;
    case Kind::Dollar:
    case Kind::Backslash: return true;
    case Kind::GroupOpen:
      if (!d.collapsed) return false;
      m = d.moves;
      return true;
    default: return false;
  }
}

// Marks each group that holds a data descriptor, and collapses each group
// of moves alone into its net effect. Inner groups close first, so their
// marks are there when the group around them is summed up.
void summarize_groups(std::vector<Descriptor>& d) {
  // Closes are visited in index order, so each inner group's close, which precedes its outer
  // close, has already been summarized when the outer group is scanned.
  for (std::size_t close = 0; close < d.size(); ++close) {
    if (d[close].kind != Kind::GroupClose) continue;
    const std::size_t first = static_cast<std::size_t>(d[close].link);
    Moves pass;
    bool collapses = true;
    bool has_data = false;
    for (std::size_t i = first + 1; i < close; ++i) {
      const Descriptor& x = d[i];
      // An inner group with data counts as data, and since moves_of refuses an uncollapsed group,
      // the outer group does not collapse either.
      has_data = has_data || is_data(x.kind) || (x.kind == Kind::GroupOpen && x.has_data);
      Moves m;
      if (moves_of(x, m)) pass = pass.then(m);
      else collapses = false;
      // Jumps to the inner group's close, so the inner group's contents are not summed a second
      // time; the loop's ++i then steps past it.
      if (x.kind == Kind::GroupOpen) i = static_cast<std::size_t>(x.link);
    }
    Descriptor& open = d[first];
    open.has_data = has_data;
    if (collapses) {
      open.collapsed = true;
      // The group's repeat count multiplies its net effect; for example, 2(3X) folds to one move
      // with add 6.
      open.moves = pass.repeated(open.repeat);
    }
  }
}

}  // namespace

// An absolute move ignores pos; a relative one adds add and is held at least at floor. Example:
// pos 10 with 3X gives max(13, 3) = 13.
long long Moves::apply(long long pos) const {
  if (absolute) return floor;
  return std::max(saturated(pos + add), floor);
}

// Composes this pass followed by next. A relative next shifts the earlier floor by its add, since
// max(max(pos+a1, f1)+a2, f2) equals max(pos+a1+a2, f1+a2, f2). Example: T5 then 3X stays absolute
// with floor max(4+3, 3) = 7. Modes that next sets override earlier ones, and a colon anywhere
// sticks.
Moves Moves::then(const Moves& next) const {
  Moves m = next;
  if (!next.absolute) {
    m.absolute = absolute;
    m.add = saturated(add + next.add);
    m.floor = std::max(saturated(floor + next.add), next.floor);
  }
  if (next.blanks < 0) m.blanks = blanks;
  if (next.plus < 0) m.plus = plus;
  if (!next.scale_set) {
    m.scale_set = scale_set;
    m.scale = scale;
  }
  m.colon = colon || next.colon;
  return m;
}

// A count of 0 or less returns a default Moves. Example: count 5 (binary 101) composes power once,
// then squares it twice and composes p⁴, giving p followed by p⁴.
Moves Moves::repeated(long long count) const {
  // By squaring: passes compose associatively.
  Moves result;
  Moves power = *this;
  for (; count > 0; count >>= 1) {
    if (count & 1) result = result.then(power);
    power = power.then(power);
  }
  return result;
}

// Renders a descriptor for messages: P and X put the count first, as in 2P or 3X; tabs put it
// after, as in T5; other kinds print w, .d and Ee only when each is not negative.
std::string describe(const Descriptor& d) {
  // Built by appending: GCC 12 warns falsely on "literal" + std::string.
  std::string s;
  switch (d.kind) {
    case Kind::Text: s.append(1, '\'').append(d.text).append(1, '\''); return s;
    case Kind::P:
    case Kind::X: return s.append(std::to_string(d.repeat)).append(kind_name(d.kind));
    case Kind::T:
    case Kind::TL:
    case Kind::TR: return s.append(kind_name(d.kind)).append(std::to_string(d.repeat));
    default: break;
  }
  s.append(kind_name(d.kind));
  if (d.w >= 0) s.append(std::to_string(d.w));
  if (d.d >= 0) s.append(1, '.').append(std::to_string(d.d));
  if (d.e >= 0) s.append(1, 'E').append(std::to_string(d.e));
  return s;
}

// Any FormatError from parsing leaves the call before groups are summarized.
Format Format::compile(std::string_view text) {
  Format f;
  Parser(text).parse(f.d_, f.reversion_);
  summarize_groups(f.d_);
  return f;
}

// A null from the walker means the end of the format was reached; revert resumes at the reversion
// point and the loop goes on until count data kinds are collected. A count of zero or less returns
// an empty vector.
std::vector<Kind> Format::data_kinds(int count) const {
  std::vector<Kind> kinds;
  if (count <= 0) return kinds;
  kinds.reserve(static_cast<std::size_t>(count));
  Walker walk(*this, Walker::Mode::Items);
  while (static_cast<int>(kinds.size()) < count) {
    const Descriptor* d = walk.next();
    if (d == nullptr) {
      walk.revert();
    } else if (is_data(d->kind)) {
      kinds.push_back(d->kind);
    }
  }
  return kinds;
}

// item is 1-based and values below 1 are treated as 1; data descriptors are counted in the order
// the walker yields them, across reversions.
Kind Format::data_kind(int item) const {
  item = std::max(item, 1);
  Walker walk(*this, Walker::Mode::Items);
  for (int taken = 0;;) {
    const Descriptor* d = walk.next();
    if (d == nullptr) {
      walk.revert();
    } else if (is_data(d->kind) && ++taken == item) {
      return d->kind;
    }
  }
}

}  // namespace pelmoran::fmt
