// pelmoran-prepare: a ready-to-run problem file from a delimited data file.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/files.h"
#include "tools/common/tool.h"
#include "tools/prepare/prepare.h"

namespace {

char delimiter_of(const std::string& given) {
  if (given == "tab" || given == "\\t") return '\t';
  if (given.size() != 1 || given == "\"") {
    throw pelmoran::tools::ToolError("--delimiter takes one character (or 'tab'), not '" + given +
                                     "'");
  }
  return given[0];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmoran::tools;
  CLI::App app{
      "Writes BASE.DEF, ready for `pelmoran BASE`, from a delimited data file whose first line "
      "names the columns. Each item's answers are recoded to categories 1..K in numeric order "
      "(K..1 for the items of --reverse); BASE.items.csv keeps the item names and the original "
      "value of each category, BASE.ids.csv (with --id) the identifier of each record. Empty "
      "cells are missing answers; other missing-answer codes (NA, -9, 99) must be named with "
      "--missing, since answers must be whole numbers near the item's other codes. Column lists "
      "are names and ranges FIRST-LAST in header order, separated by commas: --subset "
      "Agree=A1-A5,C3. Without --items, --subset or --primary-only every column but --id and "
      "--weight is an item; without --subset the model has one dimension. The delimiter (comma, "
      "semicolon or tab) is found from the header unless --delimiter is given. The problem asks "
      "for at most --cycles EM cycles; `pelmoran --tolerance T BASE` stops sooner, once the "
      "largest change is at most T.",
      "pelmoran-prepare"};
  PrepareOptions o;
  std::string data, base, missing, delimiter;
  app.add_option("DATA", data, "the data file (CSV with a header row)")->required();
  app.add_option("-o,--output", base, "write BASE.DEF, BASE.items.csv and BASE.ids.csv")
      ->required()
      ->option_text("BASE");
  app.add_option("--items", o.items, "item columns (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("LIST");
  app.add_option("--subset", o.subsets, "a specific subset and its items (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("NAME=LIST");
  app.add_option("--primary-only", o.primary_only, "items in no subset (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("LIST");
  app.add_option("--reverse", o.reverse,
                 "reverse-keyed items, recoded so that their highest code is category 1 "
                 "(repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("LIST");
  app.add_flag("--unidimensional", o.unidimensional,
               "one dimension (the default without --subset)");
  app.add_flag("--rating-scale", o.rating,
               "the rating-scale model (every item with the same number of categories)");
  app.add_option("--cycles", o.cycles,
                 "the most EM cycles (the run stops sooner under pelmoran --tolerance)")
      ->capture_default_str();
  app.add_flag("--scores", o.scores, "ask for person scores");
  app.add_option("--weight", o.weight, "column of frequency weights")->option_text("COLUMN");
  app.add_option("--id", o.id, "column of record identifiers, kept in BASE.ids.csv")
      ->option_text("COLUMN");
  app.add_option("--missing", missing,
                 "further values that mark a missing answer, separated by commas (NA,-9)")
      ->option_text("TOKENS");
  app.add_option("--prior", o.prior,
                 "slope prior in the loading metric: MEAN SD, or PRIMARY_MEAN SPECIFIC_MEAN "
                 "PRIMARY_SD SPECIFIC_SD")
      ->expected(2, 4)
      ->option_text("M [M] S [S]");
  app.add_option("--title", o.title, "first title line (60 characters at most)");
  app.add_option("--title2", o.title2, "second title line (60 characters at most)");
  app.add_option("--delimiter", delimiter,
                 "the character between cells, or 'tab' (default: found from the header)");

  app.footer(help_footer(
      "Files go where -o BASE says: BASE.DEF, BASE.items.csv and BASE.ids.csv, beside BASE (BASE "
      "may name a folder: -o runs/survey writes runs/survey.DEF), each whole or not at all."));
  return run_tool(app, argc, argv, [&] {
    if (!missing.empty()) {
      std::stringstream list(missing);
      for (std::string token; std::getline(list, token, ',');) o.missing.push_back(token);
    }
    check_output_base(base);
    const pelmoran::BaseLock lock(base);
    // The identifier file is among them: without --id an earlier one goes.
    pelmoran::refuse_outputs_over_inputs({base + ".DEF", base + ".items.csv", base + ".ids.csv"},
                                         {data});
    o.delimiter_detected = delimiter.empty();
    // The file's text and its table are let go once the problem is made,
    // before its files are: the memory stays a few times the file's size.
    const Prepared p = [&] {
      const CsvTable table = [&] {
        const std::string text = read_input_file(data, "cannot open the data file");
        const char d =
            delimiter.empty() ? CsvTable::detect_delimiter(text) : delimiter_of(delimiter);
        return CsvTable::parse(data, text, d);
      }();
      return prepare(table, o);
    }();
    std::vector<std::pair<std::string, std::string>> files{{base + ".items.csv", items_csv(p)}};
    if (!p.ids.empty()) files.emplace_back(base + ".ids.csv", ids_csv(p));
    files.emplace_back(base + ".DEF",
                       problem_text(p.problem));  // last: it appears only when all else has
    write_files(files);
    // An identifier file of an earlier run would name other records.
    std::error_code ignored;
    if (p.ids.empty()) std::filesystem::remove(base + ".ids.csv", ignored);

    std::cout << printable_lines("pelmoran-prepare: wrote " + base + ".DEF, " + base +
                                 ".items.csv" + (p.ids.empty() ? "" : ", " + base + ".ids.csv") +
                                 "\n" + summary(p) + "Run it with: " + run_command(base) + "\n");
    std::cout.flush();
    for (const std::string& w : p.warnings)
      std::cerr << "pelmoran-prepare: warning: " << printable(w) << "\n";
    return 0;
  });
}
