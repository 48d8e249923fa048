// pelmoran-prepare's command line: its options, declared on the program's
// parser, what they ask for once it has parsed them, and the problem made
// from the data file's text as they ask.
#pragma once

#include <string>

#include "tools/prepare/prepare.h"

namespace CLI {
class App;
}

namespace pelmoran::tools {

struct PrepareRequest {
  PrepareOptions options;
  std::string data;       // the data file
  std::string base;       // of BASE.DEF, BASE.items.csv and BASE.ids.csv
  std::string delimiter;  // as given; empty: found from the header
};

class PrepareCommandLine {
 public:
  // Declares the program's help and options on `app`, which keeps pointers
  // into this object: it stays where it is while `app` parses.
  explicit PrepareCommandLine(CLI::App& app);
  PrepareCommandLine(const PrepareCommandLine&) = delete;
  PrepareCommandLine& operator=(const PrepareCommandLine&) = delete;

  // What the parsed command line asks for, the --missing list split into
  // its tokens.
  PrepareRequest request() const;

 private:
  PrepareRequest r_;
  std::string missing_;
};

// The problem made from `text`, the contents of the data file r.data, read
// with the delimiter given (one character, or 'tab') or else the one its
// header uses. Throws ToolError naming the option, or the line and column.
Prepared prepare_data(const PrepareRequest& r, std::string text);

}  // namespace pelmoran::tools
