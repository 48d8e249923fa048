#include "format/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "format/sink.h"
#include "format/walker.h"
#include "format/writer_impl.h"

namespace pelmoran::fmt {

namespace {

// The exact decimal expansion of any double fits: up to 309 integer digits
// with 1074 decimals, or 767 significant digits in scientific form.
constexpr int kExactDecimals = 1074;
constexpr int kExactSignificant = 800;
using ExactBuffer = std::array<char, 1500>;

constexpr double kPow10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
constexpr int kFastDecimals = 17;
constexpr int kMaxDecimals = 1000;  // far beyond any field of a format
// Below 2^43 the product a*10^d is off the exact value by at most 2^-11, so
// when its fraction is further than 2^-9 from one half it rounds the same
// way as the exact value would.
constexpr double kFastLimit = 0x1p43;
constexpr double kTieMargin = 0x1p-9;

// Adds one in the last place of a digit run (a '.' inside is stepped over).
// The caller keeps a leading '0' so that the carry always has room.
void increment_digits(char* first, char* last) {
  for (char* p = last; p != first;) {
    --p;
    if (*p == '.') continue;
    if (*p != '9') {
      ++*p;
      return;
    }
    *p = '0';
  }
}

// Sign slot, integer digits (at least "0"), ".", d decimals of a magnitude,
// rounded half away from zero.
class FixedBody {
 public:
  FixedBody(double a, int d) {
    if (d <= kFastDecimals) {
      const double x = a * kPow10[d];
      if (x < kFastLimit) {
        const double whole = std::floor(x);
        const double frac = x - whole;
        if (std::fabs(frac - 0.5) > kTieMargin) {
          from_scaled(static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0), d);
          return;
        }
      }
    }
    from_exact(a, d);
  }

  bool zero() const { return zero_; }
  // The digits with `sign` ('\0' for none) in front; the "0" before the
  // point is left out when `drop_zero`.
  std::string_view text(char sign, bool drop_zero) {
    char* first = buf_ + begin_;
    if (drop_zero && end_ - begin_ > 1 && *first == '0') ++first;
    if (sign != '\0') *--first = sign;
    return std::string_view(first, static_cast<std::size_t>(buf_ + end_ - first));
  }
  int length() const { return end_ - begin_; }

 private:
  void from_scaled(std::uint64_t n, int d) {
    char digits[24];
    const int nd = static_cast<int>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    begin_ = 2;
    char* p = buf_ + begin_;
    if (nd <= d) {
      *p++ = '0';
      *p++ = '.';
      for (int k = nd; k < d; ++k) *p++ = '0';
      std::memcpy(p, digits, static_cast<std::size_t>(nd));
      p += nd;
    } else {
      std::memcpy(p, digits, static_cast<std::size_t>(nd - d));
      p += nd - d;
      *p++ = '.';
      std::memcpy(p, digits + nd - d, static_cast<std::size_t>(d));
      p += d;
    }
    end_ = static_cast<int>(p - buf_);
    zero_ = n == 0;
  }

  // Cut the exact expansion at d decimals and round up when the first digit
  // cut off is 5 or more: since nothing was rounded before, this is exactly
  // half away from zero.
  void from_exact(double a, int d) {
    ExactBuffer exact;
    const char* end = std::to_chars(exact.data(), exact.data() + exact.size(), a,
                                    std::chars_format::fixed, kExactDecimals)
                          .ptr;
    const char* point = std::find(static_cast<const char*>(exact.data()), end, '.');
    const int int_len = static_cast<int>(point - exact.data());
    const int kept = d < kExactDecimals ? d : kExactDecimals;
    char* p = buf_ + 1;  // buf_[0] stays free for the sign
    *p++ = '0';          // guard digit for the carry
    std::memcpy(p, exact.data(), static_cast<std::size_t>(int_len));
    p += int_len;
    *p++ = '.';
    std::memcpy(p, point + 1, static_cast<std::size_t>(kept));
    p += kept;
    for (int k = kept; k < d; ++k) *p++ = '0';
    if (d < kExactDecimals && point[1 + d] >= '5') increment_digits(buf_ + 1, p);
    begin_ = buf_[1] == '0' ? 2 : 1;
    end_ = static_cast<int>(p - buf_);
    zero_ = std::find_if(buf_ + begin_, p, [](char c) { return c >= '1' && c <= '9'; }) == p;
  }

  // Spare places in front for the sign and the carry's guard digit.
  char buf_[2 + 310 + 1 + kMaxDecimals];
  int begin_ = 0;
  int end_ = 0;
  bool zero_ = true;
};

void fill_asterisks(std::string& out, int w) {
  if (w > 0) out.append(static_cast<std::size_t>(w), '*');
}

const char* item_type(const OutItem& item) {
  if (std::holds_alternative<double>(item)) return "a real item";
  if (std::holds_alternative<std::string_view>(item)) return "a character item";
  return "an integer item";
}

[[noreturn]] void cannot_write(const Descriptor& d, const OutItem& item) {
  throw FormatError(describe(d) + " cannot write " + item_type(item));
}

void edit_A(std::string& out, std::string_view s, int w) {
  if (w < 0 || static_cast<std::size_t>(w) == s.size()) {
    out.append(s);
  } else if (static_cast<std::size_t>(w) > s.size()) {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
  } else {
    out.append(s.substr(0, static_cast<std::size_t>(w)));
  }
}

// Appends the field of one data item.
void edit_item(std::string& out, const Descriptor& d, const OutItem& item, bool plus) {
  switch (d.kind) {
    case Kind::I:
      if (const auto* v = std::get_if<std::int32_t>(&item))
        return put_integer(out, *v, d.w, d.d, plus);
      if (const auto* v = std::get_if<std::int8_t>(&item))
        return put_integer(out, *v, d.w, d.d, plus);
      cannot_write(d, item);
    case Kind::F:
      if (const auto* v = std::get_if<double>(&item)) return edit_F(out, *v, d.w, d.d, plus);
      cannot_write(d, item);
    case Kind::A:
      if (const auto* v = std::get_if<std::string_view>(&item)) return edit_A(out, *v, d.w);
      cannot_write(d, item);
    default: throw FormatError(describe(d) + " is not available for output");
  }
}

// Writes `field` at column `pos` (0-based) of the record, filling a gap with
// blanks and overwriting whatever a tab moved back over.
void place(std::string& rec, std::size_t pos, std::string_view field) {
  if (pos > rec.size()) rec.append(pos - rec.size(), ' ');
  if (pos == rec.size()) {
    rec.append(field);
  } else {
    rec.replace(pos, std::min(field.size(), rec.size() - pos), field);
  }
}

// One record under construction: its text and the column where the next
// field goes (which may lie beyond the text after nX or Tc).
struct Record {
  // The buffers of the last write on this thread are reused, so that a
  // long run of rows does not allocate for every row.
  Record() : text(std::move(spare_text)), scratch(std::move(spare_scratch)) { text.clear(); }
  ~Record() {
    spare_text = std::move(text);
    spare_scratch = std::move(scratch);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  static thread_local std::string spare_text;
  static thread_local std::string spare_scratch;
  std::string text;
  std::size_t pos = 0;
  std::string scratch;

  void data(const Descriptor& d, const OutItem& item, bool plus) {
    if (pos == text.size()) {
      edit_item(text, d, item, plus);
      pos = text.size();
      return;
    }
    scratch.clear();
    edit_item(scratch, d, item, plus);
    place(text, pos, scratch);
    pos += scratch.size();
  }
  void literal(std::string_view s) {
    place(text, pos, s);
    pos += s.size();
  }
  void end(Sink& sink) {
    sink.put(text);
    text.clear();
    pos = 0;
  }
};

thread_local std::string Record::spare_text;
thread_local std::string Record::spare_scratch;

}  // namespace

void put_padded(std::string& out, int w, std::string_view body) {
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
  if (body.size() > width) {
    out.append(width, '*');
    return;
  }
  out.append(width - body.size(), ' ');
  out.append(body);
}

void put_integer(std::string& out, long long v, int w, int m, bool plus) {
  const unsigned long long mag =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char digits[24];
  int nd = static_cast<int>(std::to_chars(digits, digits + sizeof digits, mag).ptr - digits);
  if (m == 0 && mag == 0) nd = 0;  // Iw.0 writes a zero as blanks only
  const int zeros = m > nd ? m - nd : 0;
  if (w <= 0 || nd + zeros + (v < 0 || plus ? 1 : 0) > w) return fill_asterisks(out, w);
  char buf[300];
  char* p = buf;
  if (v < 0) *p++ = '-';
  else if (plus) *p++ = '+';
  std::memset(p, '0', static_cast<std::size_t>(zeros));
  p += zeros;
  std::memcpy(p, digits, static_cast<std::size_t>(nd));
  p += nd;
  put_padded(out, w, std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

void edit_I(std::string& out, long long v, int w, bool plus) { put_integer(out, v, w, -1, plus); }

void edit_F(std::string& out, double v, int w, int d, bool plus) {
  if (!std::isfinite(v) || w <= 0 || d < 0 || d >= w || d > kMaxDecimals) {
    return fill_asterisks(out, w);
  }
  FixedBody body(std::fabs(v), d);
  // A negative value that rounds to zero is shown as zero: "-0.000" would
  // claim a sign that the printed digits no longer carry, and a table's
  // zero must read the same whichever side it came from.
  const char sign = std::signbit(v) && !body.zero() ? '-' : plus ? '+' : '\0';
  // The "0" before the point is the first thing to go in a narrow field.
  const bool drop_zero = body.length() + (sign != '\0' ? 1 : 0) > w;
  put_padded(out, w, body.text(sign, drop_zero));
}

std::string edit_I(long long v, int w) {
  std::string s;
  edit_I(s, v, w);
  return s;
}

std::string edit_F(double v, int w, int d) {
  std::string s;
  edit_F(s, v, w, d);
  return s;
}

std::string edit_list_real(double v) {
  constexpr int kWidth = 25;
  constexpr int kDigits = 15;
  if (!std::isfinite(v)) return std::string(kWidth, '*');
  if (v == 0.0) return "   0.000000000000000     ";

  // 15 significant digits of the exact expansion, rounded half away from
  // zero; `exp10` makes the value 0.ddd... x 10^exp10.
  ExactBuffer exact;
  const char* end = std::to_chars(exact.data(), exact.data() + exact.size(), std::fabs(v),
                                  std::chars_format::scientific, kExactSignificant)
                        .ptr;
  char digits[kDigits + 1];
  digits[0] = '0';
  digits[1] = exact[0];
  std::memcpy(digits + 2, exact.data() + 2, kDigits - 1);
  const char* e = std::find(static_cast<const char*>(exact.data()), end, 'e');
  int exp10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp10);
  exp10 += 1;
  if (exact[2 + kDigits - 1] >= '5') increment_digits(digits, digits + kDigits + 1);
  const char* sig = digits + 1;
  if (digits[0] == '1') {
    sig = digits;
    exp10 += 1;
  }

  std::string body;
  if (std::signbit(v)) body += '-';
  if (exp10 >= 0 && exp10 <= kDigits) {
    // Fixed notation in 20 columns, then 5 blanks where the exponent would go.
    if (exp10 == 0) body += '0';
    body.append(sig, static_cast<std::size_t>(exp10));
    body += '.';
    body.append(sig + exp10, static_cast<std::size_t>(kDigits - exp10));
    std::string out;
    put_padded(out, kWidth - 5, body);
    out.append(5, ' ');
    return out;
  }
  body += "0.";
  body.append(sig, kDigits);
  body += exp10 < 0 ? "D-" : "D+";
  char e3[4];
  const int mag = exp10 < 0 ? -exp10 : exp10;
  e3[0] = static_cast<char>('0' + mag / 100);
  e3[1] = static_cast<char>('0' + mag / 10 % 10);
  e3[2] = static_cast<char>('0' + mag % 10);
  body.append(e3, 3);
  std::string out;
  put_padded(out, kWidth, body);
  return out;
}

void run_write(const Format& f, std::span<const OutItem> items, Sink& sink) {
  Walker walk(f);
  Record rec;
  bool plus = false;
  std::size_t next = 0;
  for (;;) {
    const Descriptor* d = walk.next();
    if (d == nullptr) {
      if (next == items.size()) break;
      walk.revert();
      rec.end(sink);
      continue;
    }
    if (is_data(d->kind)) {
      if (next == items.size()) break;
      rec.data(*d, items[next++], plus);
      continue;
    }
    switch (d->kind) {
      case Kind::Text: rec.literal(d->text); break;
      case Kind::X:
      case Kind::TR: rec.pos += static_cast<std::size_t>(d->repeat); break;
      case Kind::TL: rec.pos -= std::min(rec.pos, static_cast<std::size_t>(d->repeat)); break;
      case Kind::T: rec.pos = static_cast<std::size_t>(d->repeat - 1); break;
      case Kind::Slash: rec.end(sink); break;
      case Kind::Colon:
        if (next == items.size()) {
          rec.end(sink);
          return;
        }
        break;
      case Kind::SP: plus = true; break;
      case Kind::S:
      case Kind::SS: plus = false; break;
      case Kind::P:
        if (d->repeat != 0) throw FormatError(describe(*d) + " is not available for output");
        break;
      case Kind::GroupOpen: {  // a collapsed group's passes, all at once
        const Moves& m = d->moves;
        if (m.colon && next == items.size()) {
          rec.end(sink);
          return;
        }
        if (m.scale_set && m.scale != 0) {
          throw FormatError(std::to_string(m.scale) + "P is not available for output");
        }
        rec.pos = static_cast<std::size_t>(m.apply(static_cast<long long>(rec.pos)));
        if (m.plus >= 0) plus = m.plus == 1;
        break;
      }
      default: break;  // $, \, BN and BZ change nothing in a file record
    }
  }
  rec.end(sink);
}

namespace {

class RecordList final : public Sink {
 public:
  explicit RecordList(std::vector<std::string>& out) : out_(out) {}
  void put(std::string_view record) override { out_.emplace_back(record); }
  void put_list(std::string_view record) override { out_.emplace_back(record); }

 private:
  std::vector<std::string>& out_;
};

}  // namespace

void format_records(const Format& f, std::span<const OutItem> items,
                    std::vector<std::string>& records) {
  RecordList sink(records);
  run_write(f, items, sink);
}

std::string list_record(std::span<const OutItem> items) {
  std::string rec;
  for (const OutItem& item : items) {
    if (const auto* s = std::get_if<std::string_view>(&item)) {
      rec.append(*s);
    } else if (const auto* i = std::get_if<std::int32_t>(&item)) {
      edit_I(rec, *i, 12);
    } else if (const auto* b = std::get_if<std::int8_t>(&item)) {
      edit_I(rec, *b, 5);
    } else {
      rec.append(edit_list_real(std::get<double>(item)));
    }
  }
  return rec;
}

}  // namespace pelmoran::fmt
