// The format compiler and the formatted reader on arbitrary bytes. The
// input is a format on its first line, item types on the second (i: a
// 32-bit integer, b: an 8-bit one, r: a real, anything else a character
// item of that byte's length modulo 8), and the records after them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "format/format.h"
#include "format/reader.h"

namespace {

constexpr std::size_t kMaxItems = 64;

std::string_view take_line(std::string_view& s) {
  const std::size_t end = s.find('\n');
  const std::string_view line = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view format_text = take_line(in);
  const std::string_view types = take_line(in).substr(0, kMaxItems);

  fmt::Format f;
  try {
    f = fmt::Format::compile(format_text);
  } catch (const FormatError&) {
    return 0;
  }
  std::vector<std::int32_t> ints(types.size());
  std::vector<std::int8_t> bytes(types.size());
  std::vector<double> reals(types.size());
  std::vector<std::string> texts(types.size());
  std::vector<fmt::InItem> items;
  for (std::size_t i = 0; i < types.size(); ++i) {
    switch (types[i]) {
      case 'i': items.push_back(fmt::in(ints[i])); break;
      case 'b': items.push_back(fmt::in(bytes[i])); break;
      case 'r': items.push_back(fmt::in(reals[i])); break;
      default: items.push_back(fmt::in(texts[i], static_cast<unsigned char>(types[i]) % 8));
    }
  }
  try {
    (void)f.data_kinds(static_cast<int>(items.size()) + 1);
  } catch (const FormatError&) {
  }
  fmt::InputFile file = fmt::input_from_string("F.DEF", std::string(in));
  try {
    // Twice: the second read starts on the record after the first one's.
    file.read_formatted(f, items);
    file.read_formatted(f, items);
  } catch (const IoError&) {
  }
  return 0;
}
