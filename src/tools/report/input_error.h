// Bad input to the report: one line naming the file, the line where one
// applies and the field at fault; the program exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace pelmoran::report_tool {

class InputError : public std::runtime_error {
 public:
  InputError(const std::string& file, long line, const std::string& what)
      : std::runtime_error(file + ": " + (line > 0 ? "line " + std::to_string(line) + ": " : "") +
                           what) {}
};

}  // namespace pelmoran::report_tool
