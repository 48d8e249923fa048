#include "tools/common/tool.h"

#include <CLI/CLI.hpp>
#include <csv.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "base/version.h"

namespace pelmoran::tools {

std::string version_line(const std::string& program) { return program + " " + kProgramVersion; }

int run_tool(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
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
    return 2;
  }
}

namespace {

void write_whole(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  f.close();
  if (!f) throw ToolError(path.string() + ": cannot write the file");
}

}  // namespace

void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  namespace fs = std::filesystem;
  std::vector<fs::path> temporary;
  auto discard = [&temporary] {
    std::error_code ignored;
    for (const fs::path& t : temporary) fs::remove(t, ignored);
  };
  try {
    for (const auto& [path, contents] : files) {
      temporary.emplace_back(path + ".partial");
      write_whole(temporary.back(), contents);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::error_code ec;
      fs::rename(temporary[i], files[i].first, ec);
      if (ec) throw ToolError(files[i].first + ": cannot write the file: " + ec.message());
    }
  } catch (...) {
    discard();
    throw;
  }
}

std::string csv_quoted(std::string_view cell) {
  std::string out(2 * cell.size() + 2, '\0');
  out.resize(csv_write(out.data(), out.size(), cell.data(), cell.size()));
  return out;
}

namespace {

bool is_number(std::string_view cell) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  return ec == std::errc() && end == cell.data() + cell.size();
}

}  // namespace

std::string csv_text(std::string_view cell) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  const bool live = !cell.empty() && kFormulaStarts.find(cell.front()) != std::string_view::npos;
  return live && !is_number(cell) ? csv_quoted("'" + std::string(cell)) : csv_quoted(cell);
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
