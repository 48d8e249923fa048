// A problem file read the way the program reads it, looking for what the
// program accepts without a word but is almost always a mistake: text it
// never reads (a subset line with more values than its NS, lines after the
// NOR records, data beyond the columns of the data format, a title past
// column 60, values after the control record or the prior) and an item
// whose category count exceeds every code in the data.
#pragma once

#include <string>
#include <vector>

namespace pelmoran::tools {

struct Finding {
  long line;  // of the problem file, from 1
  std::string message;
};

// Reads `path`, and the structure file beside it when there is one.
// Throws ToolError, naming the line or the field, when the program itself
// would refuse either (a stop or an input error).
std::vector<Finding> check_problem(const std::string& path);

// "FILE: line N: message", one per line.
std::string report(const std::string& path, const std::vector<Finding>& findings);

}  // namespace pelmoran::tools
