// Readers of the files beside the results file: the score file of the run,
// and the item and identifier tables written by the preparer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// A delimited file with a header row, read with RFC 4180 quoting; a UTF-8
// byte-order mark and CR LF or LF line ends are accepted.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // row i is on line i + 2
};
CsvTable read_csv(const std::filesystem::path& file);
// The same from `text`, the file's contents; `file` names it in messages.
// So for each reader below.
CsvTable read_csv(const std::string& file, std::string text);

// Names, subsets, original category codes and reverse keying of the items,
// matched to the results by item number; text cells as the preparer wrote
// them for spreadsheets (tools::inert_cell) give back the text. Files from before the `reversed`
// column are read as having no reversed item.
void read_item_names(const std::filesystem::path& file, Results& results);
void read_item_names(const std::string& file, std::string text, Results& results);

// Identifier of every record, indexed by record number - 1; records the
// file does not name get an empty identifier. Only the `records` records
// of the score file can be named: a number past them is an error, so that
// no file sizes the list by a number alone.
std::vector<std::string> read_record_ids(const std::filesystem::path& file, std::size_t records);
std::vector<std::string> read_record_ids(const std::string& file, std::string text,
                                         std::size_t records);

// Every scored record, read under the layout the program writes it with
// (fmt::score_rows): per record the scores of the dimensions and their
// posterior standard deviations, two rows of `dimensions` values in the
// bi-factor model, one row of score and SD in the unidimensional model. A
// value that did not fit its field is none.
std::vector<ScoreRow> read_score_file(const std::filesystem::path& file, int dimensions,
                                      bool unidimensional);
std::vector<ScoreRow> read_score_file(const std::string& file, std::string text, int dimensions,
                                      bool unidimensional);

}  // namespace pelmoran::report_tool
