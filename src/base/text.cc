#include "base/text.h"

#include <charconv>

namespace pelmoran {

std::string_view trimmed(std::string_view s, Ends ends, std::string_view blanks) {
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
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string quoted_value(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string q(1, '\'');
  q.append(s.substr(0, kShown));
  return q.append(s.size() > kShown ? "...'" : "'");
}

std::string located(std::string_view file, long line, std::string_view what) {
  std::string s(file);
  s += ": ";
  if (line > 0) s.append("line ").append(std::to_string(line)).append(": ");
  return s.append(what);
}

}  // namespace pelmoran
