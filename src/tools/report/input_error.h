// Bad input to the report: one line naming the file, the line where one
// applies and the field at fault; the program exits with status 2.
#pragma once

#include <string>

#include "tools/common/tool.h"

namespace pelmoran::report_tool {

class InputError : public tools::ToolError {
 public:
  InputError(const std::string& file, long line, const std::string& what)
      : tools::ToolError(located(file, line, what)) {}
};

}  // namespace pelmoran::report_tool
