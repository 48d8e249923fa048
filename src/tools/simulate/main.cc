// pelmoran-simulate: a ready-to-run problem file from a known model.
#include <CLI/CLI.hpp>
#include <filesystem>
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
  std::vector<std::pair<std::string, std::string>> files{
      {base + ".true.tsv", true_parameters_tsv(model)}};
  const std::string structure = pelmoran::structure_file_name(base);
  if (const auto f = structure_file(model))
    files.emplace_back(structure, pelmoran::structure_file_json(*f).dump(1) + "\n");
  // An earlier structure file would make the run fit another model; it
  // goes first, so that a failed write leaves none beside the new BASE.DEF.
  std::error_code ignored;
  if (r.options.structure == Structure::BiFactor) std::filesystem::remove(structure, ignored);
  files.emplace_back(base + ".DEF", problem_text(problem));  // last, as the run's trigger
  write_files(files);
  std::cout << printable_lines(
      "pelmoran-simulate: wrote " + base + ".DEF (" + std::to_string(problem.items()) + " items, " +
      std::to_string(problem.records()) + " records) and " + base + ".true.tsv\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"", "pelmoran-simulate"};
  const pelmoran::tools::SimulateCommandLine command(app);
  app.footer(
      pelmoran::tools::help_footer("Files go where -o BASE says: BASE.DEF, BASE.true.tsv and with "
                                   "--model BASE.structure.json, beside BASE (BASE may name a "
                                   "folder), each whole or not at all."));
  return pelmoran::tools::run_tool(app, argc, argv, [&] { return simulate(command.request()); });
}
