// The list-directed reader on arbitrary bytes: item types on the first
// line (i: a 32-bit integer, b: an 8-bit one, r: a real, anything else a
// character item of that byte's length modulo 8), the records after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "format/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  constexpr std::size_t kMaxItems = 64;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t end = in.find('\n');
  const std::string_view types = in.substr(0, std::min(end, kMaxItems));
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);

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
  fmt::InputFile file = fmt::input_from_string("L.DEF", std::string(in));
  try {
    file.read_list(items);
    file.read_list(items);
  } catch (const IoError&) {
  }
  return 0;
}
