#include "format/rows.h"

#include <algorithm>

namespace pelmoran::fmt {

void write_numbered(Sink& sink, const Format& format, int per_record,
                    const std::vector<OutItem>& leading, const std::vector<double>& values) {
  std::vector<OutItem> items;
  std::size_t next = 0;
  do {
    const std::size_t end = std::min(values.size(), next + static_cast<std::size_t>(per_record));
    items = leading;
    for (std::size_t i = next; i < end; ++i) items.emplace_back(values[i]);
    write(sink, format, items);
    next = end;
  } while (next < values.size());
}

}  // namespace pelmoran::fmt
