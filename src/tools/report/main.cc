// pelmoran-report BASE: tables and a page of figures from a finished run.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "base/files.h"
#include "tools/common/tool.h"
#include "tools/report/inputs.h"
#include "tools/report/page.h"
#include "tools/report/results_json.h"
#include "tools/report/tables.h"

namespace fs = std::filesystem;
using namespace pelmoran::report_tool;

namespace {

// The run files that are read when they are there.
struct Found {
  Results results;
  std::vector<ScoreRow> scores;
};

Found gather(const std::string& base) {
  Found f{read_results(base + ".json"), {}};
  if (fs::exists(base + ".items.csv")) read_item_names(base + ".items.csv", f.results);
  if (f.results.scored && fs::exists(base + ".SCR")) {
    f.scores = read_score_file(base + ".SCR", f.results.dimensions, f.results.unidimensional);
    std::vector<std::string> ids;
    if (fs::exists(base + ".ids.csv")) ids = read_record_ids(base + ".ids.csv", f.scores.size());
    for (ScoreRow& row : f.scores) {
      const auto at = static_cast<std::size_t>(row.record - 1);
      if (at < ids.size()) row.id = ids[at];
    }
  }
  return f;
}

// Every file a run leaves that the report may read.
std::vector<std::string> run_files(const std::string& base) {
  return {base + ".json", base + ".SCR", base + ".items.csv", base + ".ids.csv"};
}

// Every file appears whole or not at all, the page last; none is written
// while pelmoran is still writing the run's files.
int report(std::string base, bool quiet) {
  if (base.size() > 5 && base.substr(base.size() - 5) == ".json") base.resize(base.size() - 5);
  const pelmoran::BaseLock lock(base);
  const Found f = gather(base);
  auto files = tables(base, f.results, f.scores);
  files.emplace_back(base + ".html",
                     report_page(fs::path(base).filename().string(), f.results, f.scores));
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  pelmoran::refuse_outputs_over_inputs(names, run_files(base));
  pelmoran::tools::write_files(files);
  if (!quiet) {
    std::string shown = "pelmoran-report: wrote " + std::to_string(files.size()) + " files in " +
                        fs::absolute(files.back().first).parent_path().string() + "/\n";
    for (const auto& [name, text] : files)
      shown += "  " + fs::path(name).filename().string() + "\n";
    std::cout << pelmoran::tools::printable_lines(shown);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes tidy CSV tables and a self-contained HTML page (BASE.html) from a finished pelmoran "
      "run:\n"
      "reads BASE.json, and BASE.SCR, BASE.items.csv, BASE.ids.csv when present.",
      "pelmoran-report"};
  std::string base;
  bool quiet = false;
  app.add_option("BASE", base, "base name of the run (the problem file was BASE.DEF)")->required();
  app.add_flag("-q,--quiet", quiet, "print nothing on success");
  app.footer(pelmoran::tools::help_footer(
      "Files go beside BASE.json: BASE.*.csv and BASE.html (BASE may name a folder), each whole "
      "or not at all."));
  return pelmoran::tools::run_tool(app, argc, argv, [&] { return report(base, quiet); });
}
