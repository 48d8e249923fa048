// The format compiler and the formatted reader on arbitrary bytes: a format
// on the first line, the item types on the second (see items.h), the
// records after them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "format/format.h"
#include "format/reader.h"
#include "items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  constexpr std::size_t kMaxItems = 64;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view format_text = fuzz::take_line(in);
  const fuzz::Items items(fuzz::take_line(in).substr(0, kMaxItems));

  fmt::Format f;
  try {
    f = fmt::Format::compile(format_text);
  } catch (const FormatError&) {
    return 0;
  }
  try {
    (void)f.data_kinds(static_cast<int>(items.list().size()) + 1);
  } catch (const FormatError&) {
  }
  fmt::InputFile file = fmt::input_from_string("F.DEF", std::string(in));
  try {
    // Twice: the second read starts on the record after the first one's.
    file.read_formatted(f, items.list());
    file.read_formatted(f, items.list());
  } catch (const IoError&) {
  }
  return 0;
}
