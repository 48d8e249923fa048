#include "tools/common/tool.h"

#include <CLI/CLI.hpp>
#include <csv.h>

#include <iostream>

#include "base/errors.h"
#include "base/files.h"
#include "base/standard_streams.h"
#include "base/version.h"

namespace pelmoran::tools {

std::string version_line(const std::string& program) { return program + " " + kProgramVersion; }

namespace {

int parse_and_run(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  app.set_version_flag("--version", version_line(app.get_name()));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << app.get_name() << ": " << e.what() << " (see " << app.get_name() << " --help)\n";
    return 2;
  }
  try {
    return body();
  } catch (const ToolError& e) {
    std::cout.flush();
    std::cerr << app.get_name() << ": " << e.what() << '\n';
  } catch (const IoError& e) {
    std::cout.flush();
    std::cerr << app.get_name() << ": " << e.where_and_what() << '\n';
  }
  return 2;
}

}  // namespace

int run_tool(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  const int status = parse_and_run(app, argc, argv, body);
  if (standard_output_kept() || status == 2) return status;
  std::cerr << app.get_name() << ": standard output: write failed\n";
  return 2;
}

void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<FileText> texts;
  texts.reserve(files.size());
  for (const auto& [path, contents] : files) texts.push_back({path, contents});
  try {
    replace_files(texts);
  } catch (const IoError& e) {
    throw ToolError(e.where_and_what());
  }
}

std::string read_input_file(const std::string& path, const std::string& cannot_open) {
  std::string text;
  switch (read_regular_file(path, text)) {
    case ReadFault::none: return text;
    case ReadFault::cannot_open: throw ToolError(located(path, 0, cannot_open));
    case ReadFault::not_regular:
      throw ToolError(located(path, 0, "not a regular file (a folder, a FIFO or a device)"));
    case ReadFault::cannot_read: break;
  }
  throw ToolError(located(path, 0, "cannot be read"));
}

std::string csv_quoted(std::string_view cell) {
  std::string out(2 * cell.size() + 2, '\0');
  out.resize(csv_write(out.data(), out.size(), cell.data(), cell.size()));
  return out;
}

std::string csv_record(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += cells[i];
  }
  return line + "\n";
}

}  // namespace pelmoran::tools
