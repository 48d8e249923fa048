// Tidy CSV tables of a run for other programs: a header row, one row per
// observation, "." as decimal mark, an empty cell for a missing value,
// numbers in their shortest form that reads back to the same double.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// The file names the tables are written under, BASE.<name>.csv.
struct TableFiles {
  std::vector<std::filesystem::path> written;
};

std::string number_text(std::optional<double> v);
// A text cell, quoted, with its quotes doubled.
std::string text_cell(const std::string& s);

std::string parameters_table(const Results& r);
std::string fit_table(const Results& r);
std::string iterations_table(const Results& r);
std::string proportions_table(const Results& r);
std::string scores_table(const Results& r, const std::vector<ScoreRow>& scores);
std::string curves_table(const Results& r);
std::string information_table(const Results& r);

// Writes every table that has content under BASE.<table>.csv; returns the
// files written, in order.
std::vector<std::filesystem::path> write_tables(const std::filesystem::path& base, const Results& r,
                                                const std::vector<ScoreRow>& scores);

// Writes the text to a temporary name beside the file, then renames it, so
// that no half-written file is left behind.
void write_file(const std::filesystem::path& file, const std::string& text);

}  // namespace pelmoran::report_tool
