#include "tools/common/tool.h"

#include <CLI/CLI.hpp>
#include <csv.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/errors.h"
#include "base/files.h"
#include "base/standard_streams.h"
#include "base/version.h"

namespace pelmoran::tools {

std::string version_line(const std::string& program) { return program + " " + kProgramVersion; }

std::string help_footer(const std::string& where) {
  return where +
         "\nCompanion programs: pelmoran (the analysis of BASE.DEF), pelmoran-prepare (a problem "
         "file from a CSV file), pelmoran-check (what pelmoran would take silently but is a "
         "mistake), pelmoran-simulate (a problem simulated from a known model), pelmoran-report "
         "(tables and a page from the results), pelmoran-compare (fits side by side).";
}

namespace {

// Help that opens with the usage line, as command-line programs' help
// does, and then says what the program does.
class UsageFirst : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return CLI::Formatter::make_usage(app, name) + CLI::Formatter::make_description(app);
  }
};

// The parser checks for missing arguments before words it does not know,
// so "pelmoran-report --quite" would hear only that BASE is missing: an
// unknown option is named first, whatever else is wrong.
std::string parse_error_text(const CLI::App& app, const CLI::ParseError& e) {
  const bool required = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
  const bool extra = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
  if (required || extra) {
    double number = 0;
    for (const std::string& word : app.remaining()) {
      if (word.size() > 1 && word[0] == '-' && !parse_number(word, number))
        return "unknown option '" + word + "'";
    }
  }
  return e.what();
}

int parse_and_run(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  app.set_version_flag("--version", version_line(app.get_name()));
  app.formatter(std::make_shared<UsageFirst>());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << app.get_name() << ": " << printable(parse_error_text(app, e)) << " (see "
              << app.get_name() << " --help)\n";
    return 2;
  }
  try {
    return body();
  } catch (const ToolError& e) {
    std::cout.flush();
    std::cerr << app.get_name() << ": " << printable(e.what()) << '\n';
  } catch (const IoError& e) {
    std::cout.flush();
    std::cerr << app.get_name() << ": " << printable(e.where_and_what()) << '\n';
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

bool parse_number(std::string_view s, double& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

namespace {

// What a spreadsheet takes for the start of a formula: the ASCII four, a
// tab or a carriage return, and the full-width forms of the four (U+FF1D,
// U+FF0B, U+FF0D, U+FF20).
constexpr std::string_view kFormulaStarts[] = {
    "=", "+", "-", "@", "\t", "\r", "\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"};

bool needs_apostrophe(std::string_view text) {
  if (text.starts_with('\'')) return true;
  double ignored = 0.0;
  for (const std::string_view start : kFormulaStarts) {
    if (text.starts_with(start)) return !parse_number(text, ignored);
  }
  return false;
}

}  // namespace

std::string inert_cell(std::string_view text) {
  return needs_apostrophe(text) ? "'" + std::string(text) : std::string(text);
}

std::string_view cell_text(std::string_view cell) {
  return cell.starts_with('\'') && needs_apostrophe(cell.substr(1)) ? cell.substr(1) : cell;
}

std::string shell_quoted(std::string_view word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%_+=:,./-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos)
    return std::string(word);
  std::string q = "'";
  for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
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

std::string csv_text(std::string_view cell) { return csv_quoted(inert_cell(cell)); }

std::string csv_record(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += cells[i];
  }
  return line + "\n";
}

}  // namespace pelmoran::tools
