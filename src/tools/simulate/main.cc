// pelmoran-simulate: a ready-to-run problem file from a known model.
#include <CLI/CLI.hpp>
#include <iostream>

#include "base/files.h"
#include "tools/common/tool.h"
#include "tools/simulate/command_line.h"
#include "tools/simulate/simulate.h"

namespace {

int simulate(const pelmoran::tools::SimulationRequest& r) {
  using namespace pelmoran::tools;
  const std::string& base = r.base;
  check_output_base(base);
  const pelmoran::BaseLock lock(base);
  const TrueModel model = make_true_model(r.options);
  const pelmoran::ProblemFile problem = simulate_problem(r.options, model);
  write_files(
      {{base + ".true.tsv", true_parameters_tsv(model)}, {base + ".DEF", problem_text(problem)}});
  std::cout << printable_lines(
      "pelmoran-simulate: wrote " + base + ".DEF (" + std::to_string(problem.items()) + " items, " +
      std::to_string(problem.records()) + " records) and " + base + ".true.tsv\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"", "pelmoran-simulate"};
  const pelmoran::tools::SimulateCommandLine command(app);
  app.footer(pelmoran::tools::help_footer(
      "Files go where -o BASE says: BASE.DEF and BASE.true.tsv, beside BASE (BASE may name a "
      "folder), each whole or not at all."));
  return pelmoran::tools::run_tool(app, argc, argv, [&] { return simulate(command.request()); });
}
