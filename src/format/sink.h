// Where finished records go: a file, the screen, or a test's recorder.
#pragma once

#include <string_view>

namespace pelmoran::fmt {

class Sink {
 public:
  virtual ~Sink() = default;
  // A record built under a format (on the screen its first character is
  // printer control).
  virtual void put(std::string_view record) = 0;
  // A list-directed record (on the screen it is preceded by a blank
  // control character, so it shows as it stands).
  virtual void put_list(std::string_view record) = 0;
};

}  // namespace pelmoran::fmt
