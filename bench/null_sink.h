// A channel that drops every record, for timing code that writes.
#pragma once

#include <string_view>

#include "format/channel.h"

namespace pelmoran {

class NullSink final : public fmt::Sink {
 public:
  void put(std::string_view) override {}
  void put_list(std::string_view) override {}
};

}  // namespace pelmoran
