// pelmoran-simulate's command line: its options, declared on the program's
// parser, and the simulation they ask for once it has parsed them.
#pragma once

#include <string>
#include <vector>

#include "tools/simulate/simulate.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pelmoran::tools {

struct SimulationRequest {
  SimulationOptions options;
  std::string base;  // of BASE.DEF and BASE.true.tsv, a .DEF the user gave taken off
};

class SimulateCommandLine {
 public:
  // Declares the program's help and options on `app`, which keeps pointers
  // into this object: it stays where it is while `app` parses.
  explicit SimulateCommandLine(CLI::App& app);
  SimulateCommandLine(const SimulateCommandLine&) = delete;
  SimulateCommandLine& operator=(const SimulateCommandLine&) = delete;

  // What the parsed command line asks for. Options taken as text are read
  // here: a seed outside 0..2^64-1 is a ToolError naming its option. The
  // options themselves are checked when the model is drawn.
  SimulationRequest request() const;

 private:
  SimulationOptions o_;
  std::string base_;
  std::vector<double> primary_, specific_;
  std::string weights_ = "none";
  std::string model_ = "bifactor";
  // Read as text: the option parser would wrap -1 or saturate 2^64 silently.
  std::string seed_ = "1", model_seed_;
  const CLI::Option* model_seed_option_ = nullptr;
};

}  // namespace pelmoran::tools
