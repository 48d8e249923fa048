// The list-directed reader on arbitrary bytes: the item types on the first
// line (see items.h), the records after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "format/reader.h"
#include "items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  constexpr std::size_t kMaxItems = 64;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const fuzz::Items items(fuzz::take_line(in).substr(0, kMaxItems));
  fmt::InputFile file = fmt::input_from_string("L.DEF", std::string(in));
  try {
    file.read_list(items.list());
    file.read_list(items.list());
  } catch (const IoError&) {
  }
  return 0;
}
