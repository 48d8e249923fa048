// pelmoran-report on arbitrary files of a run: BASE.json, then
// BASE.items.csv, BASE.SCR and BASE.ids.csv, each after a line %% (see
// tool_inputs.h; a file with no line before it is not there). The tables
// and the page are made in memory. A ToolError or an IoError is the
// program refusing the input; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "tool_inputs.h"
#include "tools/report/report.h"
#include "tools/report/results_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  const std::vector<std::string> files =
      fuzz::files_of(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  const std::string suffixes[] = {".items.csv", ".SCR", ".ids.csv"};
  const report_tool::FileSource beside =
      [&](const std::string& path) -> std::optional<std::string> {
    for (std::size_t k = 1; k < files.size(); ++k) {
      if (path == "F" + suffixes[k - 1]) return files[k];
    }
    return std::nullopt;
  };
  try {
    const report_tool::Run run =
        report_tool::read_run("F", report_tool::read_results("F.json", files[0]), beside);
    std::size_t bytes = 0;
    for (const auto& [name, text] : report_tool::report_files("F", run)) bytes += text.size();
    fuzz::require_in_proportion(bytes, size);
  } catch (const tools::ToolError&) {
  } catch (const IoError&) {
  }
  return 0;
}
