// A screen stand-in for tests: keeps every record it is given, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/channel.h"

namespace pelmoran {

class RecordingSink : public fmt::Sink {
 public:
  void put(std::string_view record) override { records.emplace_back(record); }
  void put_list(std::string_view record) override {
    std::string shown(1, ' ');
    shown.append(record);
    records.push_back(shown);
  }
  std::vector<std::string> records;
};

}  // namespace pelmoran
