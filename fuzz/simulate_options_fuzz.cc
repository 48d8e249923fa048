// pelmoran-simulate on an arbitrary command line, one argument a line
// (--output among them). The options are checked as the program checks
// them, sizes no machine holds refused by its memory check; a problem
// that passes is drawn and laid out in memory when it is small, for a
// legal problem of millions of answers would only add time. A usage error
// or a ToolError is the program refusing the command line; anything else
// is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tool_inputs.h"
#include "tools/common/problem_file.h"
#include "tools/simulate/command_line.h"

namespace {

// The most answers and items drawn; the checks see every size.
constexpr double kMostAnswers = 20000, kMostItems = 2000;

bool small(const pelmoran::tools::SimulationOptions& o) {
  return o.items <= kMostItems && static_cast<double>(o.items) * o.records <= kMostAnswers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  CLI::App app{"", "pelmoran-simulate"};
  const tools::SimulateCommandLine command(app);
  if (!fuzz::parsed(app, fuzz::argument_lines("pelmoran-simulate", in))) return 0;
  try {
    const tools::SimulationRequest r = command.request();
    tools::check_output_base(r.base);
    tools::check_simulation(r.options);
    if (!small(r.options)) return 0;
    const tools::TrueModel model = tools::make_true_model(r.options);
    const ProblemFile problem = tools::simulate_problem(r.options, model);
    (void)tools::true_parameters_tsv(model);
    (void)problem_text(problem);
  } catch (const tools::ToolError&) {
  }
  return 0;
}
