// pelmoran-prepare on arbitrary bytes: its command line, one argument a
// line up to the first empty line (the data file's name and --output
// among them), then the data file. The problem file, the item and
// identifier tables and the screen are made in memory. A usage error or a
// ToolError is the program refusing the input; anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tool_inputs.h"
#include "tools/common/problem_file.h"
#include "tools/prepare/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmoran;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t blank = in.find("\n\n");
  const std::string_view options = in.substr(0, blank);
  const std::string_view file = blank == std::string_view::npos ? "" : in.substr(blank + 2);

  CLI::App app{"", "pelmoran-prepare"};
  const tools::PrepareCommandLine command(app);
  if (!fuzz::parsed(app, fuzz::argument_lines("pelmoran-prepare", options))) return 0;
  try {
    const tools::PrepareRequest r = command.request();
    tools::check_output_base(r.base);
    const tools::Prepared p = tools::prepare_data(r, std::string(file));
    const std::string made[] = {tools::items_csv(p), tools::ids_csv(p), problem_text(p.problem),
                                tools::printable_lines(tools::summary(p)),
                                tools::run_command(r.base)};
    std::size_t bytes = 0;
    for (const std::string& m : made) bytes += m.size();
    for (const std::string& w : p.warnings) bytes += tools::printable(w).size();
    fuzz::require_in_proportion(bytes, size);
  } catch (const tools::ToolError&) {
  }
  return 0;
}
