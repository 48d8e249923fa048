// pelmoran-report on an arbitrary score file: the first line chooses the
// run (u: unidimensional, four items; a digit d: bi-factor with d specific
// subsets of two items, 1..9; anything else 3), its results file made as
// the tests make one; then BASE.SCR and, after a line %% (see
// tool_inputs.h), BASE.ids.csv. The tables and the page are made in
// memory. A ToolError or an IoError is the program refusing the input;
// anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "tool_inputs.h"
#include "tools/report/report.h"
#include "tools/report/results_json.h"
#include "tools/results_fixture.h"

namespace {

using namespace pelmoran;

// A scored run of the shape the line names: 0 for unidimensional, else
// its specific subsets.
report_tool::Results scored_run(int subsets) {
  nlohmann::json doc = test::results_file(subsets == 0 ? 4 : 2 * subsets, test::FitFields::Full);
  if (subsets > 0) test::make_bifactor(doc, subsets);
  const int dimensions = doc["problem"]["dimensions"].get<int>();
  doc["problem"]["options"]["ISCR"] = 1;
  const nlohmann::json column(static_cast<std::size_t>(dimensions), 0.5);
  doc["scores"] = {{"cases", 500},         {"mean", column}, {"sd", column},
                   {"variance", column},   {"rms", column},  {"posterior_variance", column},
                   {"reliability", column}};
  return report_tool::read_results("F.json", doc.dump());
}

int subsets_named(std::string_view line) {
  if (line == "u") return 0;
  if (line.size() == 1 && line[0] >= '1' && line[0] <= '9') return line[0] - '0';
  return 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::map<int, report_tool::Results> runs;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const int subsets = subsets_named(fuzz::take_line(in));
  if (!runs.contains(subsets)) runs.emplace(subsets, scored_run(subsets));
  const std::vector<std::string> files = fuzz::files_of(in, 2);
  const report_tool::FileSource beside =
      [&](const std::string& path) -> std::optional<std::string> {
    if (path == "F.SCR") return files[0];
    if (path == "F.ids.csv" && files.size() > 1) return files[1];
    return std::nullopt;
  };
  try {
    const report_tool::Run run = report_tool::read_run("F", runs.at(subsets), beside);
    std::size_t bytes = 0;
    for (const auto& [name, text] : report_tool::report_files("F", run)) bytes += text.size();
    fuzz::require_in_proportion(bytes, size);
  } catch (const tools::ToolError&) {
  } catch (const IoError&) {
  }
  return 0;
}
