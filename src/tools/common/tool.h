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

// The closing lines of every program's --help: where its files go
// (`where`), then the programs of the suite.
std::string help_footer(const std::string& where);

// Adds --version to `app`, parses the command line and runs `body`, whose
// return value is the exit status. --help and --version print to standard
// output and give 0; a command-line error, a ToolError or an IoError prints
// one line, "NAME: message", on standard error and gives 2, and so does
// standard output that could not be written, whatever was asked. The
// message shows its control characters as \xHH, since it may quote the data.
int run_tool(CLI::App& app, int argc, char** argv, const std::function<int()>& body);

// The program's name and version, as --version prints them.
std::string version_line(const std::string& program);

// Replaces each (path, contents) whole, all of them or none
// (pelmoran::replace_files); a ToolError names the file that failed.
void write_files(const std::vector<std::pair<std::string, std::string>>& files);

// A decimal number, the whole of `s`, finite ("-2", "+0.5", "1e3"); its
// value in `v`.
bool parse_number(std::string_view s, double& v);

// A text cell that a spreadsheet shows and never evaluates. Text that
// would start a formula (=, +, -, @, a tab or a carriage return first, or
// the full-width =, +, - or @ that some spreadsheets take as well) gets an
// apostrophe in front, as does text that starts with an apostrophe, so
// that cell_text gives back exactly what was written. A number stays as
// it is: -1 is a number, not a formula.
std::string inert_cell(std::string_view text);
// The text that inert_cell wrote into `cell`.
std::string_view cell_text(std::string_view cell);

// The whole of an input file, which must be a regular file. A ToolError
// names the file; `cannot_open` says what went wrong when it cannot be
// opened (it is missing, or unreadable).
std::string read_input_file(const std::string& path, const std::string& cannot_open);

// A CSV cell quoted whole, its quotes doubled: "say ""hi""".
std::string csv_quoted(std::string_view cell);
// A text cell, quoted, that a spreadsheet shows and never evaluates
// (inert_cell).
std::string csv_text(std::string_view cell);
// One CSV record: the cells as given, separated by commas, then a line end.
std::string csv_record(const std::vector<std::string>& cells);

// A word for a POSIX shell, in single quotes unless it needs none, so that
// a command shown to the user runs what it says: 'my data', 'it'\''s'.
std::string shell_quoted(std::string_view word);

// The most characters of a name (an item's, a subset's) that the tables,
// the page and the screen show: a name shown on every row of a table must
// not make the table grow with the square of the data.
constexpr std::size_t kLongestShownName = 100;

// `name` as shown: whole up to `most` characters (UTF-8 characters, not
// bytes), else its first most - 1 characters and "\u2026".
std::string shown_name(std::string_view name, std::size_t most = kLongestShownName);

// The core's text helpers (base/text.h), under the tools' names too.
using pelmoran::printable;
using pelmoran::printable_lines;
using pelmoran::right_aligned;
using pelmoran::shortest;

}  // namespace pelmoran::tools
