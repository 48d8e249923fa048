// What the companion programs share: one-line errors with exit status 2,
// --help and --version, and files that appear whole or not at all.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace CLI {
class App;
}

namespace pelmoran::tools {

// Input or usage that a companion program cannot take. The message names
// the file, line and column where one applies and, where it can, the fix.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// Adds --version to `app`, parses the command line and runs `body`, whose
// return value is the exit status. --help and --version print to standard
// output and give 0; a command-line error or a ToolError prints one line,
// "NAME: message", on standard error and gives 2.
int run_tool(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

// The program's name and version, as --version prints them.
std::string version_line(const std::string& program);

// Writes each (path, contents) under a temporary name and renames them into
// place, in order, only once all are written: a failure while writing
// leaves none of them behind, and no file is ever seen half written.
void write_files(const std::vector<std::pair<std::string, std::string>>& files);

// A CSV cell quoted whole, its quotes doubled: "say ""hi""".
std::string csv_quoted(std::string_view cell);
// One CSV record: the cells as given, separated by commas, then a line end.
std::string csv_record(const std::vector<std::string>& cells);

// The most characters of a name (an item's, a subset's) that the tables,
// the page and the screen show: a name shown on every row of a table must
// not make the table grow with the square of the data.
constexpr std::size_t kLongestShownName = 100;

// `name` as shown: whole up to `most` characters (UTF-8 characters, not
// bytes), else its first most - 1 characters and "\u2026".
std::string shown_name(std::string_view name, std::size_t most = kLongestShownName);

// The core's text helpers (base/text.h), under the tools' names too.
using pelmoran::right_aligned;
using pelmoran::shortest;

}  // namespace pelmoran::tools
