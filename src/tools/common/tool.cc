#include "tools/common/tool.h"

#include <CLI/CLI.hpp>
#include <csv.h>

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

std::string shown_name(std::string_view name, std::size_t most) {
  // A character starts at every byte that does not continue one.
  auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  std::size_t characters = 0, cut = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!starts(name[i])) continue;
    if (characters + 1 == most) cut = i;
    if (++characters > most) return std::string(name.substr(0, cut)) + "\u2026";
  }
  return std::string(name);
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
