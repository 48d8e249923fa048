/*
 * Trims, pads and formats text for messages, and makes bytes from files or the command line fit
 * for a terminal. printable writes C0 controls, DEL and two-byte C1 controls as \xHH, and
 * printable_lines applies it line by line so that line feeds survive.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>

namespace pelmoran {

std::string_view trimmed(std::string_view s, Ends ends, std::string_view blanks) {
  // Seeking the last non-blank first lets an empty or all-blank s return empty; with Ends::Right,
  // first stays 0. Example: "  ab " gives last 3 and first 2, so "ab".
  const std::size_t last = s.find_last_not_of(blanks);
  if (last == std::string_view::npos) return {};
  const std::size_t first = ends == Ends::Both ? s.find_first_not_of(blanks) : 0;
  return s.substr(first, last - first + 1);
}

std::string right_aligned(std::string_view s, std::size_t width) {
  std::string out;
  if (s.size() < width) out.assign(width - s.size(), ' ');
  return out.append(s);
}

std::string shortest(double v) {
  char buf[32];
  // With no precision given, to_chars writes the shortest text that reads back exactly.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string quoted_value(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string q(1, '\'');
  q.append(s.substr(0, kShown));
  return q.append(s.size() > kShown ? "...'" : "'");
}

namespace {

void append_hex(std::string& s, unsigned char u) {
  static constexpr char kHex[] = "0123456789abcdef";
  s.append("\\x").append(1, kHex[u >> 4]).append(1, kHex[u & 15]);
}

bool is_control(unsigned char u) { return u < 0x20 || u == 0x7f; }

// A C1 control as UTF-8 writes it: 0xC2 then 0x80..0x9F. Some terminals
// take U+009B as the start of an escape sequence, as they take ESC [.
bool is_c1_at(std::string_view text, std::size_t i) {
  // The i + 1 check keeps text[i + 1] in range; a lone 0xC2 at the end is copied as it is.
  return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (is_c1_at(text, i)) {
      append_hex(s, u);
      // ++i consumes the second byte so the loop does not look at it again.
      append_hex(s, static_cast<unsigned char>(text[++i]));
    } else if (is_control(u)) {
      append_hex(s, u);
    } else {
      s += text[i];
    }
  }
  return s;
}

std::string printable_lines(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // A missing line feed gives npos, cut to the text's size, so the last line is taken whole and
    // gets no added line feed.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    s += printable(text.substr(at, end - at));
    if (end < text.size()) s += '\n';
    at = end + 1;
  }
  return s;
}

std::string located(std::string_view file, long line, std::string_view what) {
  std::string s(file);
  s += ": ";
  // Any line of 0 or less drops the line part: ("A.DEF", 0, "x") gives "A.DEF: x".
  if (line > 0) s.append("line ").append(std::to_string(line)).append(": ");
  return s.append(what);
}

}  // namespace pelmoran
