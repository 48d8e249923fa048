// pelmoran-prepare: a ready-to-run problem file from a delimited data file.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "base/files.h"
#include "tools/common/tool.h"
#include "tools/prepare/command_line.h"
#include "tools/prepare/prepare.h"

namespace {

int prepare_files(const pelmoran::tools::PrepareRequest& r) {
  using namespace pelmoran::tools;
  const std::string& base = r.base;
  check_output_base(base);
  const pelmoran::BaseLock lock(base);
  // The identifier file is among them: without --id an earlier one goes.
  const std::string structure = pelmoran::structure_file_name(base);
  pelmoran::refuse_outputs_over_inputs(
      {base + ".DEF", base + ".items.csv", base + ".ids.csv", structure}, {r.data});
  const Prepared p = prepare_data(r, read_input_file(r.data, "cannot open the data file"));
  std::vector<std::pair<std::string, std::string>> files{{base + ".items.csv", items_csv(p)}};
  if (!p.ids.empty()) files.emplace_back(base + ".ids.csv", ids_csv(p));
  if (p.structure)
    files.emplace_back(structure, pelmoran::structure_file_json(*p.structure).dump(1) + "\n");
  // Without --model the run fits what BASE.DEF says: a structure file of an
  // earlier prepare would make it fit another model. It goes first, so
  // that a failed write leaves no stale one beside the new BASE.DEF.
  std::error_code ignored;
  if (!p.structure) std::filesystem::remove(structure, ignored);
  files.emplace_back(base + ".DEF",
                     problem_text(p.problem));  // last: it appears only when all else has
  write_files(files);
  // An identifier file of an earlier run would name other records.
  if (p.ids.empty()) std::filesystem::remove(base + ".ids.csv", ignored);

  std::cout << printable_lines("pelmoran-prepare: wrote " + base + ".DEF, " + base + ".items.csv" +
                               (p.ids.empty() ? "" : ", " + base + ".ids.csv") +
                               (p.structure ? ", " + structure : "") + "\n" + summary(p) +
                               "Run it with: " + run_command(base) + "\n");
  std::cout.flush();
  for (const std::string& w : p.warnings)
    std::cerr << "pelmoran-prepare: warning: " << printable(w) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"", "pelmoran-prepare"};
  const pelmoran::tools::PrepareCommandLine command(app);
  app.footer(pelmoran::tools::help_footer(
      "Files go where -o BASE says: BASE.DEF, BASE.items.csv, BASE.ids.csv and (with --model) "
      "BASE.structure.json, beside BASE (BASE "
      "may name a folder: -o runs/survey writes runs/survey.DEF), each whole or not at all."));
  return pelmoran::tools::run_tool(app, argc, argv,
                                   [&] { return prepare_files(command.request()); });
}
