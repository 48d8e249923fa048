// What pelmoran-report reads of a finished run and what it makes of it,
// apart from the files themselves: the program reads them from the run's
// folder, a test or a fuzz target hands their text over.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

struct Run {
  Results results;
  std::vector<ScoreRow> scores;  // of a scored run with a score file; each with its id where known
};

// The contents of the file at `path`, or nothing when there is none.
using FileSource = std::function<std::optional<std::string>(const std::string& path)>;

// The run of BASE.json, read into `results`, with the files beside it that
// `beside` gives: BASE.items.csv, and for a scored run BASE.SCR and
// BASE.ids.csv.
Run read_run(const std::string& base, Results results, const FileSource& beside);

// Every file the report writes as (path, text): the tables, then the page
// BASE.html, so that the page appears last.
std::vector<std::pair<std::string, std::string>> report_files(const std::string& base,
                                                              const Run& run);

}  // namespace pelmoran::report_tool
