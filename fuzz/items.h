// Items for the reader targets, typed by the characters of a line: i a
// 32-bit integer, b an 8-bit one, r a real, anything else a character item
// of that byte's value modulo 8 as its length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/reader.h"

namespace pelmoran::fuzz {

class Items {
 public:
  explicit Items(std::string_view types)
      : ints_(types.size()), bytes_(types.size()), reals_(types.size()), texts_(types.size()) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      switch (types[i]) {
        case 'i': items_.push_back(fmt::in(ints_[i])); break;
        case 'b': items_.push_back(fmt::in(bytes_[i])); break;
        case 'r': items_.push_back(fmt::in(reals_[i])); break;
        default: items_.push_back(fmt::in(texts_[i], static_cast<unsigned char>(types[i]) % 8));
      }
    }
  }
  const std::vector<fmt::InItem>& list() const { return items_; }

 private:
  std::vector<std::int32_t> ints_;
  std::vector<std::int8_t> bytes_;
  std::vector<double> reals_;
  std::vector<std::string> texts_;
  std::vector<fmt::InItem> items_;
};

// The first line of `in`, taken off it.
inline std::string_view take_line(std::string_view& in) {
  const std::size_t end = in.find('\n');
  const std::string_view line = in.substr(0, end);
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  return line;
}

}  // namespace pelmoran::fuzz
