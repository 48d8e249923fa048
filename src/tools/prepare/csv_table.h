// A delimited text file with a header row, read whole with libcsv:
// RFC 4180 quoting, a UTF-8 byte-order mark, CR LF or LF line ends. A
// spreadsheet that ends every line with the delimiter leaves a nameless,
// empty last column; it is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmoran::tools {

// Non-decreasing offsets (or line numbers) in 4 bytes each: their low 32
// bits, and where each further 2^32 begins. A data file has a cell every
// two bytes or so, and 8 bytes a cell would hold four times the file.
class Offsets {
 public:
  void reserve(std::size_t n) { low_.reserve(n); }
  void push_back(std::size_t v) {
    while ((v >> 32) > wraps_.size()) wraps_.push_back(low_.size());
    low_.push_back(static_cast<std::uint32_t>(v));
  }
  std::size_t operator[](std::size_t k) const;
  std::size_t size() const { return low_.size(); }
  std::size_t back() const { return (*this)[size() - 1]; }

 private:
  std::vector<std::uint32_t> low_;
  std::vector<std::size_t> wraps_;  // [b]: the first index whose value is (b + 1) * 2^32 or more
};

class CsvTable {
 public:
  // Parses `text`, the contents of `file` (named in messages). Throws
  // ToolError naming the line (and the column where one applies) for a
  // malformed file, a missing header row, a row with more or fewer cells
  // than the header names, or a header with an empty or repeated name.
  static CsvTable parse(const std::string& file, std::string_view text, char delimiter);

  // The delimiter a header line uses: of comma, semicolon and tab, the one
  // found most often outside quotes; a comma when there is none (one column)
  // or on a tie, as a comma is what most files use.
  static char detect_delimiter(std::string_view text);

  const std::string& file() const { return file_; }
  char delimiter() const { return delimiter_; }
  const std::vector<std::string>& names() const { return names_; }
  std::size_t columns() const { return names_.size(); }
  std::size_t rows() const { return row_line_.size(); }
  // The cell of data row r (0-based, header excluded) and column c.
  std::string_view cell(std::size_t r, std::size_t c) const;
  // The line of the file on which data row r starts, counted from 1.
  long line(std::size_t r) const { return static_cast<long>(row_line_[r]); }
  // The column named `name`, or columns() when there is none.
  std::size_t find(std::string_view name) const;
  // The most commas in one column name, and the longest name: how many
  // pieces of a comma-separated list, and how much of a range, can name
  // one column.
  std::size_t most_commas_in_a_name() const { return most_commas_; }
  std::size_t longest_name() const { return longest_name_; }

  // "column 3 (A2)" for messages.
  std::string describe_column(std::size_t c) const;

 private:
  friend class CsvBuilder;
  std::string file_;
  char delimiter_ = ',';
  std::vector<std::string> names_;
  // Each name's column, so that a header of any width is checked and
  // searched in time proportional to it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> column_of_;
  std::size_t most_commas_ = 0, longest_name_ = 0;
  std::string pool_;  // every data cell, end to end
  Offsets ends_;      // where each cell ends in pool_
  Offsets row_line_;
};

}  // namespace pelmoran::tools
