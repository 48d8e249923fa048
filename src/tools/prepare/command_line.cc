/*
 * Declares pelmoran-prepare's options on a CLI11 App, binding each one to a field of the
 * PrepareRequest that PrepareCommandLine holds. After parsing, request() copies that request and
 * completes it by splitting the --missing text and noting whether the delimiter is to be detected.
 * prepare_data then parses the data file's text into a CsvTable, using the given or detected
 * delimiter, and passes it with the options to prepare. The App keeps pointers into the
 * command-line object, so that object must stay where it is until parsing is done.
 */
#include "tools/prepare/command_line.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "tools/common/tool.h"
#include "tools/prepare/csv_table.h"

namespace pelmoran::tools {

PrepareCommandLine::PrepareCommandLine(CLI::App& app) {
  app.description(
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
      "largest change is at most T. --model asks for a structure beyond the bi-factor model "
      "(correlated: each subset a correlated factor; second-order: one factor above the subsets, "
      "3 subsets or more; two-tier: the subsets of --primaries are correlated primary dimensions, "
      "the others specific ones, and an item may stand in one of each), written to "
      "BASE.structure.json beside BASE.DEF, which pelmoran then fits; without --model an earlier "
      "BASE.structure.json goes.");
  // o refers to r_.options, so every option bound through it lands in the request that request()
  // copies.
  PrepareOptions& o = r_.options;
  app.add_option("DATA", r_.data, "the data file (CSV with a header row)")->required();
  app.add_option("-o,--output", r_.base, "write BASE.DEF, BASE.items.csv and BASE.ids.csv")
      ->required()
      ->option_text("BASE");
  // expected(1) with TakeAll lets the option repeat, each occurrence adding one value to the
  // vector, instead of one occurrence swallowing several arguments.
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
  app.add_option("--model", o.model,
                 "correlated, second-order or two-tier: the structure to fit (default: the "
                 "bi-factor model, or one dimension)")
      ->option_text("MODEL");
  app.add_option("--primaries", o.primaries,
                 "two-tier: the subsets that are primary dimensions, separated by commas")
      ->option_text("NAME,...");
  app.add_option("--cross-loading", o.cross_loadings,
                 "correlated or two-tier: ITEM loads on primary SUBSET too (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("ITEM=SUBSET");
  // capture_default_str shows the field's initial value as the default in the help text.
  app.add_option("--cycles", o.cycles,
                 "the most EM cycles (the run stops sooner under pelmoran --tolerance)")
      ->capture_default_str();
  app.add_flag("--scores", o.scores, "ask for person scores");
  app.add_option("--weight", o.weight, "column of frequency weights")->option_text("COLUMN");
  app.add_option("--id", o.id, "column of record identifiers, kept in BASE.ids.csv")
      ->option_text("COLUMN");
  // Bound to a plain string rather than to the request, since it arrives as one comma-separated
  // list that request() splits.
  app.add_option("--missing", missing_,
                 "further values that mark a missing answer, separated by commas (NA,-9)")
      ->option_text("TOKENS");
  app.add_option("--prior", o.prior,
                 "slope prior in the loading metric: MEAN SD, or PRIMARY_MEAN SPECIFIC_MEAN "
                 "PRIMARY_SD SPECIFIC_SD")
      ->expected(2, 4)
      ->option_text("M [M] S [S]");
  app.add_option("--title", o.title, "first title line (60 characters at most)");
  app.add_option("--title2", o.title2, "second title line (60 characters at most)");
  app.add_option("--delimiter", r_.delimiter,
                 "the character between cells, or 'tab' (default: found from the header)");
}

PrepareRequest PrepareCommandLine::request() const {
  // Working on a copy keeps request() const, and repeated calls give the same result.
  PrepareRequest r = r_;
  std::stringstream list(missing_);
  // "NA,-9" gives "NA" and "-9"; an empty string gives no tokens, and a trailing comma adds no
  // empty token, though ",," in the middle does.
  for (std::string token; std::getline(list, token, ',');) r.options.missing.push_back(token);
  // Recorded so that the later steps know the delimiter was found rather than given.
  r.options.delimiter_detected = r.delimiter.empty();
  return r;
}

namespace {

char delimiter_of(const std::string& given) {
  // Both the word and the two-character escape, as it may be typed in a shell, stand for a tab.
  if (given == "tab" || given == "\\t") return '\t';
  // A quotation mark is refused because it is the quoting character the parser uses; an empty or
  // longer value also throws, e.g. "--delimiter ;;".
  if (given.size() != 1 || given == "\"") {
    throw ToolError("--delimiter takes one character (or 'tab'), not '" + given + "'");
  }
  return given[0];
}

}  // namespace

Prepared prepare_data(const PrepareRequest& r, std::string text) {
  // The text is let go once its table is read, and the table once the
  // problem is made, before its files are written: the memory stays a few
  // times the file's size.
  const CsvTable table = [&] {
    // whole is a local of the lambda called in place, so the text it took over is destroyed when
    // the lambda returns the table.
    const std::string whole = std::move(text);
    return CsvTable::parse(
        r.data, whole,
        r.delimiter.empty() ? CsvTable::detect_delimiter(whole) : delimiter_of(r.delimiter));
  }();
  // The table lives until prepare_data returns, so it is released before the caller writes any
  // file.
  return prepare(table, r.options);
}

}  // namespace pelmoran::tools
