// The three ways a run ends early. Each travels as an exception to the one
// handler in the driver, which prints, closes the files and picks the status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text.h"

namespace pelmoran {

// A stop with a message of the program's own ("ERROR IN UNI", a validation
// stop): the message is shown verbatim on a line of its own, exit status 1.
class StopError : public std::runtime_error {
 public:
  explicit StopError(const std::string& message) : std::runtime_error(printable(message)) {}
};

// A singular matrix in the general inversion. Its message records have
// already been written to the screen; exit status 1.
class SingularStop : public std::runtime_error {
 public:
  SingularStop() : std::runtime_error("singular matrix") {}
};

// A failed open, read or write, or input that does not fit its field.
// Shown as "PELMORAN: FILE: line N: what" on standard error, exit status 2.
// N is the line of the file as an editor numbers it (from 1); the stop
// messages' "RECORD n" counts response records instead, hence the other word.
class IoError : public std::runtime_error {
 public:
  IoError(std::string file, long line, std::string what)
      : std::runtime_error(compose(file, line, what)),
        file_(std::move(file)),
        line_(line),
        what_(std::move(what)) {}

  const std::string& file() const { return file_; }
  long line() const { return line_; }  // 0 when no line applies
  const std::string& detail() const { return what_; }
  // "FILE: line N: what" without the program's name, for a program that
  // shows the error under its own.
  std::string where_and_what() const { return located(printable(file_), line_, printable(what_)); }

 private:
  static std::string compose(const std::string& file, long line, const std::string& what) {
    return "PELMORAN: " + located(printable(file), line, printable(what));
  }
  std::string file_;
  long line_;
  std::string what_;
};

// A problem whose arrays the machine cannot hold, refused before any of
// them is filled. Shown as "PELMORAN: what" on standard error, exit status 2;
// the message names the sizes and the memory they need.
class MemoryError : public std::runtime_error {
 public:
  explicit MemoryError(const std::string& message) : std::runtime_error(printable(message)) {}
};

// An error in a format specification or in a field being read. The reader
// that knows the file and record turns it into an IoError.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(printable(message)) {}
};

}  // namespace pelmoran
