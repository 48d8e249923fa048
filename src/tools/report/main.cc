// pelmoran-report BASE: tables and a page of figures from a finished run.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "base/version.h"
#include "tools/report/input_error.h"
#include "tools/report/inputs.h"
#include "tools/report/page.h"
#include "tools/report/results_json.h"
#include "tools/report/tables.h"

namespace fs = std::filesystem;
using namespace pelmoran::report_tool;

namespace {

constexpr const char* kName = "pelmoran-report";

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
    if (fs::exists(base + ".ids.csv")) ids = read_record_ids(base + ".ids.csv");
    for (ScoreRow& row : f.scores) {
      const auto at = static_cast<std::size_t>(row.record - 1);
      if (at < ids.size()) row.id = ids[at];
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Writes tidy CSV tables and a self-contained HTML page (BASE.html) from a finished pelmoran run:\n"
      "reads BASE.json, and BASE.SCR, BASE.items.csv, BASE.ids.csv when present.",
      kName};
  std::string base;
  bool quiet = false;
  app.add_option("BASE", base, "base name of the run (the problem file was BASE.DEF)")->required();
  app.add_flag("-q,--quiet", quiet, "print nothing on success");
  app.set_version_flag("--version", std::string(kName) + " " + std::string(pelmoran::kProgramVersion));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << kName << ": " << e.what() << " (try --help)\n";
    return 2;
  }
  try {
    if (base.size() > 5 && base.substr(base.size() - 5) == ".json") base.resize(base.size() - 5);
    const Found f = gather(base);
    std::vector<fs::path> written = write_tables(base, f.results, f.scores);
    const fs::path page = base + ".html";
    write_file(page, report_page(fs::path(base).filename().string(), f.results, f.scores));
    written.push_back(page);
    if (!quiet) {
      const fs::path folder = fs::absolute(page).parent_path();
      std::cout << kName << ": wrote " << written.size() << " files in " << folder.string() << "/\n";
      for (const auto& w : written) std::cout << "  " << w.filename().string() << "\n";
    }
    return 0;
  } catch (const InputError& e) {
    std::cerr << kName << ": " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << kName << ": " << e.what() << "\n";
    return 2;
  }
}
