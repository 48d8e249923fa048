#include "format/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "base/errors.h"
#include "base/files.h"
#include "format/walker.h"

namespace pelmoran::fmt {

namespace {

constexpr long long kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr long long kIntMax = std::numeric_limits<std::int32_t>::max();
// Exponents beyond this over- or underflow whatever the digits, and keep
// the arithmetic on them far from overflow.
constexpr long kExponentCap = 100000;
// The longest numeric text handled. Every field fits (its characters and
// the blanks that pad it make its width at most); a list-directed value
// with more digits is refused as out of range. Every buffer below is sized
// by it.
constexpr int kLongestNumber = 512;
static_assert(kMaxWidth <= kLongestNumber);

// Why a value was refused.
enum class Fault : std::uint8_t { None, BadChar, NoDigits, Range };
struct Parsed {
  Fault fault = Fault::None;
  char bad = '\0';
};

// The characters of a numeric input field after blank handling: leading
// blanks dropped, later blanks dropped (BN) or read as zeros (BZ), including
// the blanks that pad a short record.
class Compact {
 public:
  Compact(std::string_view chars, int pad, bool zero_blanks) {
    for (const char c : chars) add(c, zero_blanks);
    if (zero_blanks && n_ > 0) {
      for (int k = 0; k < pad && n_ < kLongestNumber; ++k) buf_[n_++] = '0';
    }
  }
  std::string_view view() const { return {buf_, static_cast<std::size_t>(n_)}; }

 private:
  void add(char c, bool zero_blanks) {
    if (c == ' ') {
      if (!zero_blanks || n_ == 0) return;
      c = '0';
    }
    if (n_ < kLongestNumber) buf_[n_++] = c;
  }
  char buf_[kLongestNumber];
  int n_ = 0;
};

int digit_value(char c, int base) {
  int v = 99;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  return v < base ? v : -1;
}

// An optionally signed integer in `base`; an empty text is 0.
Parsed parse_integer(std::string_view s, int base, long long& out) {
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    ++i;
    if (i == s.size()) return {Fault::NoDigits};
  }
  long long v = 0;
  bool too_big = false;
  for (; i < s.size(); ++i) {
    const int d = digit_value(s[i], base);
    if (d < 0) return {Fault::BadChar, s[i]};
    if (v <= kIntMax + 1) v = v * base + d;
    else too_big = true;
  }
  if (negative) v = -v;
  if (too_big || v < kIntMin || v > kIntMax) return {Fault::Range};
  out = v;
  return {};
}

// Sign, digits with an optional point, optional exponent ("E" or "D" with
// an optional sign, or a sign alone). Without a point the last `d` digits
// are decimals; `scale` (kP) divides by 10^k when there is no exponent.
// The result is the correctly rounded double of the decimal value.
Parsed parse_real(std::string_view s, int d, int scale, double& out) {
  if (s.empty()) {
    out = 0.0;
    return {};
  }
  char digits[kLongestNumber];
  int nd = 0;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    ++i;
  }
  bool point = false;
  int decimals = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (nd == kLongestNumber) return {Fault::Range};
      digits[nd++] = c;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (nd == 0)
    return i < s.size() && s[i] != '.' ? Parsed{Fault::BadChar, s[i]} : Parsed{Fault::NoDigits};

  long exponent = 0;
  bool has_exponent = false;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
    } else if (c != '+' && c != '-') {
      return {Fault::BadChar, c};
    }
    has_exponent = true;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i == s.size()) return {Fault::NoDigits};
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return {Fault::BadChar, s[i]};
      if (exponent < kExponentCap) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  long shift = exponent - (point ? decimals : d) - (has_exponent ? 0 : scale);

  // digits "e" shift, handed to the correctly rounding conversion: room for
  // a sign, the digits, the 'e', a signed long and the terminator.
  char text[1 + kLongestNumber + 1 + std::numeric_limits<long>::digits10 + 2 + 1];
  char* p = text;
  if (negative) *p++ = '-';
  std::copy(digits, digits + nd, p);
  p += nd;
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text - 1, shift).ptr;
  *p = '\0';
  double v = 0.0;
  const auto r = std::from_chars(text, p, v);
  if (r.ec == std::errc::result_out_of_range) {
    v = std::strtod(text, nullptr);  // underflow gives 0 or a subnormal
  }
  if (std::isinf(v)) return {Fault::Range};
  out = v;
  return {};
}

// Joins message pieces (GCC 12 warns falsely on "literal" + std::string).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (const std::string_view p : parts) s.append(p);
  return s;
}

std::string quote_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 32 && u < 127) return cat({"'", std::string_view(&c, 1), "'"});
  return cat({"code ", std::to_string(u)});
}

// The message for a refused value: `field` names the field of a formatted
// read ("field I3"); a list-directed value is named by its own text.
std::string fault_message(const Parsed& p, std::string_view text, const std::string& field) {
  const std::string value = quoted_value(trimmed(text));
  const std::string in_field = field.empty() ? "" : cat({" in ", field});
  switch (p.fault) {
    case Fault::BadChar:
      return cat({"invalid character ", quote_char(p.bad), " in ",
                  field.empty() ? cat({"value ", value}) : field});
    case Fault::Range: return cat({"value ", value, " out of range", in_field});
    case Fault::NoDigits:
    case Fault::None: break;
  }
  return cat({"invalid value ", value, in_field});
}

void store_integer(const InItem& item, long long v) {
  if (item.type == InItem::Type::Int32) {
    *static_cast<std::int32_t*>(item.target) = static_cast<std::int32_t>(v);
  } else if (item.type == InItem::Type::Int8) {
    // the low eight bits; the caller checks ranges on 32-bit reads
    *static_cast<std::int8_t*>(item.target) =
        static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF));
  }
}

bool is_integer(const InItem& item) {
  return item.type == InItem::Type::Int32 || item.type == InItem::Type::Int8;
}

const char* type_name(const InItem& item) {
  switch (item.type) {
    case InItem::Type::Int32:
    case InItem::Type::Int8:
    case InItem::Type::MaybeInt32: return "an integer item";
    case InItem::Type::Real:
    case InItem::Type::MaybeReal: return "a real item";
    case InItem::Type::Text: return "a character item";
  }
  return "an item";
}

// The text of a character item: its fixed length, blank-padded.
void store_text(const InItem& item, std::string_view chars) {
  std::string& s = *static_cast<std::string*>(item.target);
  const std::size_t length = item.length > 0 ? static_cast<std::size_t>(item.length) : 0;
  s.assign(chars.substr(0, std::min(chars.size(), length)));
  s.resize(length, ' ');
}

bool is_maybe(const InItem& item) {
  return item.type == InItem::Type::MaybeInt32 || item.type == InItem::Type::MaybeReal;
}

// Reads a Maybe item through `read`, which takes the plain item of its type.
template <typename Read>
void read_present(const InItem& item, Read&& read) {
  if (item.type == InItem::Type::MaybeInt32) {
    std::int32_t v = 0;
    read(in(v));
    *static_cast<std::optional<std::int32_t>*>(item.target) = v;
  } else {
    double v = 0.0;
    read(in(v));
    *static_cast<std::optional<double>*>(item.target) = v;
  }
}

void store_none(const InItem& item) {
  if (item.type == InItem::Type::MaybeInt32) {
    static_cast<std::optional<std::int32_t>*>(item.target)->reset();
  } else {
    static_cast<std::optional<double>*>(item.target)->reset();
  }
}

}  // namespace

// ---------------------------------------------------------------- records

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  switch (read_regular_file(path_, text_)) {
    case ReadFault::none: break;
    case ReadFault::cannot_open: throw IoError(path_, 0, "cannot open problem file");
    case ReadFault::not_regular: throw IoError(path_, 0, "problem file is not a regular file");
    case ReadFault::cannot_read: throw IoError(path_, 0, "cannot read problem file");
  }
  open_ = true;
}

InputFile input_from_string(std::string name, std::string text) {
  InputFile f;
  f.path_ = std::move(name);
  f.text_ = std::move(text);
  f.open_ = true;
  return f;
}

bool InputFile::next_record(std::string_view& record) {
  if (pos_ >= text_.size()) return false;
  const char* begin = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  const char* p = begin;
  while (p != end && *p != '\r' && *p != '\n') ++p;
  record = std::string_view(begin, static_cast<std::size_t>(p - begin));
  std::size_t next = static_cast<std::size_t>(p - text_.data());
  if (p != end) next += *p == '\r' ? 2 : 1;  // the byte after a CR is its LF
  next = std::min(next, text_.size());
  ++record_;
  last_ = {pos_, record.size()};
  line_ = next_line_;
  // Only a line feed starts a new line for an editor.
  next_line_ += std::count(p, static_cast<const char*>(text_.data() + next), '\n');
  pos_ = next;
  return true;
}

void InputFile::fail(const std::string& what) const { throw IoError(path_, line_, what); }

void InputFile::fail_at_end() const {
  // The line after the last one an editor shows.
  long lines = static_cast<long>(std::count(text_.begin(), text_.end(), '\n'));
  if (!text_.empty() && text_.back() != '\n') ++lines;
  throw IoError(path_, lines + 1, "end of file during read");
}

long InputFile::records_left_bound() const {
  long ends = 1;
  for (std::size_t i = pos_; i < text_.size(); ++i) ends += text_[i] == '\n' || text_[i] == '\r';
  return ends;
}

void InputFile::rewind() {
  pos_ = 0;
  record_ = 0;
  line_ = 0;
  last_ = {0, 0};
  next_line_ = 1;
}

void InputFile::end_read() {
  if (observer_ == nullptr || pending_.empty()) return;
  observer_->on_read(pending_.back());
  pending_.clear();
}

void InputFile::close() {
  open_ = false;
  last_ = {0, 0};
  text_.clear();
  text_.shrink_to_fit();
  pos_ = 0;
}

// -------------------------------------------------------- formatted input

class FormattedRead {
 public:
  explicit FormattedRead(InputFile& file) : file_(file) {}

  void run(const Format& f, std::span<const InItem> items) {
    if (!file_.open_) throw IoError(file_.path_, 0, "read failed: file is not open");
    if (file_.traces() != nullptr) file_.traces()->push_back({true, file_.tag_, {}});
    new_record();
    for (const Descriptor& d : f.descriptors()) {
      if (d.kind == Kind::Text)
        fail(cat({"string ", describe(d), " in a format used for reading"}));
    }
    try {
      interpret(f, items);
    } catch (const FormatError& e) {
      fail(e.what());
    }
    close_reach();
    file_.end_read();
  }

 private:
  [[noreturn]] void fail(const std::string& what) { file_.fail(what); }

  void new_record() {
    close_reach();
    if (!file_.next_record(rec_)) file_.fail_at_end();
    pos_ = 0;
    furthest_ = 0;
    if (file_.traces() != nullptr) file_.traces()->back().records.push_back({file_.line_, rec_, 0});
  }

  // The furthest column of the record left: moves back do not shorten it.
  void close_reach() {
    if (file_.traces() == nullptr || file_.traces()->back().records.empty()) return;
    file_.traces()->back().records.back().columns = std::max(furthest_, pos_);
  }

  void interpret(const Format& f, std::span<const InItem> items) {
    Walker walk(f);
    std::size_t next = 0;
    for (;;) {
      const Descriptor* d = walk.next();
      if (d == nullptr) {
        if (next == items.size()) return;
        walk.revert();
        new_record();
        continue;
      }
      if (is_data(d->kind)) {
        if (next == items.size()) return;
        read_item(*d, items[next++]);
        continue;
      }
      switch (d->kind) {
        case Kind::X:
        case Kind::TR: pos_ += static_cast<std::size_t>(d->repeat); break;
        case Kind::TL:
          furthest_ = std::max(furthest_, pos_);
          pos_ -= std::min(pos_, static_cast<std::size_t>(d->repeat));
          break;
        case Kind::T:
          furthest_ = std::max(furthest_, pos_);
          pos_ = static_cast<std::size_t>(d->repeat - 1);
          break;
        case Kind::Slash: new_record(); break;
        case Kind::Colon:
          if (next == items.size()) return;
          break;
        case Kind::BN: zero_blanks_ = false; break;
        case Kind::BZ: zero_blanks_ = true; break;
        case Kind::P: scale_ = d->repeat; break;
        case Kind::GroupOpen:
          if (d->moves.colon && next == items.size()) return;
          apply(d->moves);
          break;
        default: break;  // S, SP, SS, $ and \ mean nothing on input
      }
    }
  }

  // A collapsed group's passes, all at once.
  void apply(const Moves& m) {
    furthest_ = std::max(furthest_, pos_);
    pos_ = static_cast<std::size_t>(m.apply(static_cast<long long>(pos_)));
    if (m.blanks >= 0) zero_blanks_ = m.blanks == 1;
    if (m.scale_set) scale_ = m.scale;
  }

  // The next w columns (blanks beyond the end of the record). A comma ends
  // a numeric field early and is consumed with it.
  std::string_view take(int w, bool numeric, int& pad) {
    const std::size_t width = static_cast<std::size_t>(w);
    std::string_view chars;
    if (pos_ < rec_.size()) chars = rec_.substr(pos_, width);
    if (numeric) {
      const std::size_t comma = chars.find(',');
      if (comma != std::string_view::npos) {
        pos_ += comma + 1;
        pad = 0;
        return chars.substr(0, comma);
      }
    }
    pos_ += width;
    pad = static_cast<int>(width - chars.size());
    return chars;
  }

  [[noreturn]] void refuse(const Descriptor& d, const InItem& item) {
    fail(cat({describe(d), " cannot read ", type_name(item)}));
  }

  void read_item(const Descriptor& d, const InItem& item) {
    if (is_maybe(item)) return read_maybe(d, item);
    switch (d.kind) {
      case Kind::I:
        if (item.type == InItem::Type::Text) refuse(d, item);
        return read_integer(d, item, 10);
      case Kind::O: return read_integer_only(d, item, 8);
      case Kind::Z: return read_integer_only(d, item, 16);
      case Kind::B: return read_integer_only(d, item, 2);
      case Kind::G:
        if (is_integer(item)) return read_integer(d, item, 10);
        [[fallthrough]];
      case Kind::F:
      case Kind::E:
      case Kind::EN:
      case Kind::ES:
      case Kind::D:
        if (item.type != InItem::Type::Real) refuse(d, item);
        return read_real(d, item);
      case Kind::A:
        if (item.type != InItem::Type::Text) refuse(d, item);
        return read_text(d, item);
      case Kind::Q:
        if (!is_integer(item)) refuse(d, item);
        return store_integer(item,
                             pos_ < rec_.size() ? static_cast<long long>(rec_.size() - pos_) : 0);
      default: refuse(d, item);  // L: no logical items here
    }
  }

  // Only a field of asterisks across its whole width is no value: that is
  // what the writer leaves, and anything less is a fault to be named.
  void read_maybe(const Descriptor& d, const InItem& item) {
    const auto width = static_cast<std::size_t>(std::max(d.w, 0));
    const std::string_view field = pos_ < rec_.size() ? rec_.substr(pos_, width) : "";
    if (width > 0 && field.size() == width &&
        field.find_first_not_of('*') == std::string_view::npos) {
      pos_ += width;
      return store_none(item);
    }
    read_present(item, [&](const InItem& plain) { read_item(d, plain); });
  }

  void read_integer_only(const Descriptor& d, const InItem& item, int base) {
    if (!is_integer(item)) refuse(d, item);
    read_integer(d, item, base);
  }

  // An integer field; a real item keeps its value (the field is still
  // checked).
  void read_integer(const Descriptor& d, const InItem& item, int base) {
    int pad = 0;
    const std::string_view chars = take(d.w, true, pad);
    long long v = 0;
    Parsed p;
    if (chars.size() == 1 && chars[0] >= '0' && chars[0] <= '9' && (pad == 0 || !zero_blanks_)) {
      v = chars[0] - '0';  // the common one-digit response field
      if (v >= base) p = {Fault::BadChar, chars[0]};
    } else {
      const Compact c(chars, pad, zero_blanks_);
      p = parse_integer(c.view(), base, v);
    }
    if (p.fault != Fault::None) fail(fault_message(p, chars, cat({"field ", describe(d)})));
    store_integer(item, v);
  }

  void read_real(const Descriptor& d, const InItem& item) {
    int pad = 0;
    const std::string_view chars = take(d.w, true, pad);
    const Compact c(chars, pad, zero_blanks_);
    double v = 0.0;
    const Parsed p = parse_real(c.view(), d.d, scale_, v);
    if (p.fault != Fault::None) fail(fault_message(p, chars, cat({"field ", describe(d)})));
    *static_cast<double*>(item.target) = v;
  }

  // Aw: a narrower field is placed left and blank-padded, a wider one
  // gives its rightmost characters.
  void read_text(const Descriptor& d, const InItem& item) {
    const int length = std::max(item.length, 0);
    const int w = d.w < 0 ? length : d.w;
    int pad = 0;
    const std::string_view chars = take(w, false, pad);
    if (w <= length) return store_text(item, chars);
    std::string field(chars);
    field.resize(static_cast<std::size_t>(w), ' ');
    store_text(item, std::string_view(field).substr(static_cast<std::size_t>(w - length)));
  }

  InputFile& file_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  std::size_t furthest_ = 0;  // of the current record, before pos_ last moved back
  bool zero_blanks_ = false;
  int scale_ = 0;
};

void InputFile::read_formatted(const Format& f, std::span<const InItem> items) {
  FormattedRead(*this).run(f, items);
}

void InputFile::read_formatted(const Format& f, std::initializer_list<InItem> items) {
  read_formatted(f, std::span<const InItem>(items.begin(), items.size()));
}

// ------------------------------------------------------ list-directed input

class ListRead {
 public:
  explicit ListRead(InputFile& file) : file_(file) {}

  void run(std::span<const InItem> items) {
    if (!file_.open_) throw IoError(file_.path_, 0, "read failed: file is not open");
    if (file_.traces() != nullptr) file_.traces()->push_back({false, file_.tag_, {}});
    new_record();
    std::size_t next = 0;
    bool after_value = false;  // a value was read and no comma has followed it yet
    while (next < items.size()) {
      while (pos_ < rec_.size() && (rec_[pos_] == ' ' || rec_[pos_] == '\t')) ++pos_;
      if (pos_ >= rec_.size()) {  // a record end is one more blank
        new_record();
        continue;
      }
      const char c = rec_[pos_];
      if (c == '/') {  // the items left keep their values; the rest is passed over on purpose
        close_reach(rec_.size());
        file_.end_read();
        return;
      }
      if (c == ',') {
        ++pos_;
        if (!after_value) ++next;  // null value
        after_value = false;
        continue;
      }
      next = read_value(items, next);
      after_value = true;
    }
    close_reach(pos_);
    file_.end_read();
  }

 private:
  [[noreturn]] void fail(const std::string& what) { file_.fail(what); }

  void new_record() {
    close_reach(rec_.size());  // a record end is part of the read
    if (!file_.next_record(rec_)) file_.fail_at_end();
    pos_ = 0;
    if (file_.traces() != nullptr) file_.traces()->back().records.push_back({file_.line_, rec_, 0});
  }

  void close_reach(std::size_t columns) {
    if (file_.traces() == nullptr || file_.traces()->back().records.empty()) return;
    file_.traces()->back().records.back().columns = columns;
  }

  static bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

  // One value, "c", "r*c" or "r*"; returns the index of the next item.
  std::size_t read_value(std::span<const InItem> items, std::size_t next) {
    if ((rec_[pos_] == '\'' || rec_[pos_] == '"') && items[next].type == InItem::Type::Text) {
      store_text(items[next], quoted());
      return next + 1;
    }
    const std::size_t start = pos_;
    while (pos_ < rec_.size() && !is_separator(rec_[pos_])) ++pos_;
    const std::string_view token = rec_.substr(start, pos_ - start);
    const std::size_t star = token.find('*');
    if (star == std::string_view::npos) {
      assign(items[next], token, token);
      return next + 1;
    }
    long long r = 0;
    const std::string_view count = token.substr(0, star);
    const Parsed p = count.empty() || count[0] == '+' || count[0] == '-'
                         ? Parsed{Fault::BadChar, count.empty() ? '*' : count[0]}
                         : parse_integer(count, 10, r);
    if (p.fault != Fault::None || r < 1) {
      fail(p.fault == Fault::BadChar ? fault_message(p, token, "")
                                     : cat({"invalid repeat count in value '", token, "'"}));
    }
    const std::string_view value = token.substr(star + 1);
    const std::size_t last = std::min(items.size(), next + static_cast<std::size_t>(r));
    for (; next < last; ++next) {
      if (!value.empty()) assign(items[next], value, token);
    }
    return next;
  }

  // A string in apostrophes or quotation marks, a doubled quote standing
  // for one; it must be followed by a separator.
  std::string quoted() {
    const char quote = rec_[pos_++];
    std::string s;
    for (;;) {
      if (pos_ >= rec_.size()) fail("unterminated string");
      const char c = rec_[pos_++];
      if (c != quote) {
        s += c;
      } else if (pos_ < rec_.size() && rec_[pos_] == quote) {
        s += quote;
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ < rec_.size() && !is_separator(rec_[pos_])) {
      fail(cat({"invalid character ", quote_char(rec_[pos_]), " after string"}));
    }
    return s;
  }

  void assign(const InItem& item, std::string_view value, std::string_view token) {
    const std::string where;  // a list value is named by its own text
    switch (item.type) {
      case InItem::Type::Int32:
      case InItem::Type::Int8: {
        long long v = 0;
        const Parsed p = parse_integer(value, 10, v);
        if (p.fault != Fault::None) fail(fault_message(p, token, where));
        return store_integer(item, v);
      }
      case InItem::Type::Real: {
        double v = 0.0;
        const Parsed p = parse_real(value, 0, 0, v);
        if (p.fault != Fault::None) fail(fault_message(p, token, where));
        *static_cast<double*>(item.target) = v;
        return;
      }
      case InItem::Type::Text: return store_text(item, value);
      case InItem::Type::MaybeInt32:
      case InItem::Type::MaybeReal:
        return read_present(item, [&](const InItem& plain) { assign(plain, value, token); });
    }
  }

  InputFile& file_;
  std::string_view rec_;
  std::size_t pos_ = 0;
};

void InputFile::read_list(std::span<const InItem> items) { ListRead(*this).run(items); }

void InputFile::read_list(std::initializer_list<InItem> items) {
  read_list(std::span<const InItem>(items.begin(), items.size()));
}

}  // namespace pelmoran::fmt
