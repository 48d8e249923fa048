#include "run/run_files.h"

namespace pelmoran {

void RunFiles::both(const fmt::Format& on_screen, const fmt::Format& in_file,
                    std::span<const fmt::OutItem> items) {
  fmt::write(screen, on_screen, items);
  fmt::write(OUT, in_file, items);
}

void RunFiles::both(const fmt::Format& on_screen, const fmt::Format& in_file,
                    std::initializer_list<fmt::OutItem> items) {
  both(on_screen, in_file, std::span<const fmt::OutItem>(items.begin(), items.size()));
}

void RunFiles::both_list_block(std::initializer_list<std::string_view> records) {
  for (std::string_view r : records) fmt::write_list(screen, {r});
  for (std::string_view r : records) fmt::write_list(OUT, {r});
}

}  // namespace pelmoran
