/*
 * Reads a delimited text file into a compact CsvTable using libcsv. parse feeds the text to libcsv
 * one physical line at a time, first telling CsvBuilder the line number, and libcsv calls
 * CsvBuilder back for each cell and each row end. The builder takes the first row as the header
 * and checks it; for each later row it appends every cell to one pool string, records where the
 * cell ends, and checks the row's cell count. Offsets stores those ends, and each row's line, in
 * 32-bit pieces. detect_delimiter chooses the delimiter from the header line before parsing
 * starts.
 */
#include "tools/prepare/csv_table.h"

#include <csv.h>

#include <algorithm>
#include <charconv>

#include "tools/common/tool.h"

namespace pelmoran::tools {

// Collects what libcsv reports, keeping count of lines so that every
// message can say where.
class CsvBuilder {
 public:
  explicit CsvBuilder(CsvTable& t) : t_(t) {}

  // These match libcsv's callback signatures; self is the CsvBuilder passed as the last argument
  // to csv_parse and csv_fini.
  static void on_cell(void* data, std::size_t size, void* self) {
    static_cast<CsvBuilder*>(self)->cell(std::string_view(static_cast<const char*>(data), size));
  }
  static void on_row_end(int, void* self) { static_cast<CsvBuilder*>(self)->row_end(); }

  void set_line(long line) {
    line_ = line;
    // row_start_ moves only while no row is open, so a quoted cell spanning several lines keeps
    // the line where its row began.
    if (!in_row_) row_start_ = line;
  }
  void finish() {
    // Reached when no row ever ended with a cell, e.g. for empty text.
    if (!header_done_) fail(1, "the file is empty: the first line must name the columns");
    // The empty name is popped only at the end: while reading, cells past it still count as extra,
    // and afterwards names_.size() equals the cells stored per row, which is the stride cell()
    // uses.
    if (trailing_empty_) t_.names_.pop_back();
  }

 private:
  [[noreturn]] void fail(long line, const std::string& what) const {
    throw ToolError(t_.file_ + ": line " + std::to_string(line) + ": " + what);
  }

  void cell(std::string_view s) {
    // A row opens on its first cell; row ends seen with no cell, as on blank lines, are ignored by
    // row_end.
    if (!in_row_) {
      in_row_ = true;
      cells_ = 0;
    }
    ++cells_;
    if (!header_done_) {
      t_.names_.emplace_back(s);
      return;
    }
    // Checked against names_.size(), which still includes a dropped last column, so a row may end
    // in one extra delimiter but not two.
    if (cells_ > t_.names_.size()) {
      fail(row_start_, "column " + std::to_string(cells_) + " has no name: the header names " +
                           std::to_string(named()) + " columns");
    }
    // A cell in the dropped column must be empty; any value there means the header left a real
    // column unnamed.
    if (trailing_empty_ && cells_ == t_.names_.size()) {
      if (!s.empty()) {
        fail(row_start_, "column " + std::to_string(cells_) +
                             " has no name in the header but holds '" + std::string(s) +
                             "' (name the column in the header)");
      }
      return;  // the dropped column keeps no cells
    }
    // Cells are stored end to end with no separators; cell k spans pool_ from ends_[k-1] to
    // ends_[k].
    t_.pool_.append(s);
    t_.ends_.push_back(t_.pool_.size());
  }

  void row_end() {
    if (!in_row_) return;
    in_row_ = false;
    if (!header_done_) {
      header_done_ = true;
      check_header();
    } else if (cells_ < named()) {
      // cells_ is also the 0-based index of the first missing column: with five names and a
      // three-cell row, the message names column 4.
      fail(row_start_, "the row ends after column " + std::to_string(cells_) + "; " +
                           t_.describe_column(cells_) + " is missing (a row needs " +
                           std::to_string(named()) + " cells)");
    } else {  // a row that stops before a dropped last column lacks nothing
      // Only complete rows get a line entry, so rows() counts the accepted data rows.
      t_.row_line_.push_back(static_cast<std::size_t>(row_start_));
    }
    // A provisional start, corrected by set_line when the next line is fed.
    row_start_ = line_ + 1;
  }

  static bool is_number(std::string_view s) {
    double v = 0.0;
    return parse_number(s, v);
  }

  // How many columns have a name: all but a dropped empty last one.
  std::size_t named() const { return t_.names_.size() - (trailing_empty_ ? 1 : 0); }

  void check_header() {
    // Only a header of two or more names can drop its last one; a lone empty name is reported as a
    // nameless column 1.
    trailing_empty_ = t_.names_.size() > 1 && t_.names_.back().empty();
    bool all_numbers = true;
    for (std::size_t c = 0; c < named(); ++c) {
      const std::string& name = t_.names_[c];
      // A header made only of numbers is taken for a data row, so a file without a header is
      // refused; a single non-number name is enough to accept it.
      all_numbers = all_numbers && is_number(name);
      if (name.empty())
        fail(row_start_, "column " + std::to_string(c + 1) + " has no name in the header");
      // emplace keeps the existing entry, so at points to the first column with that name: for
      // A,B,A, column 3 is reported as repeating column 1.
      const auto [at, added] = t_.column_of_.emplace(name, c);
      if (!added) {
        fail(row_start_, "column " + std::to_string(c + 1) + " repeats the name '" + name +
                             "' of column " + std::to_string(at->second + 1));
      }
      t_.most_commas_ = std::max<std::size_t>(
          t_.most_commas_, static_cast<std::size_t>(std::count(name.begin(), name.end(), ',')));
      t_.longest_name_ = std::max(t_.longest_name_, name.size());
    }
    if (all_numbers) {
      fail(row_start_,
           "column 1 holds '" + t_.names_[0] +
               "' and the whole row numbers: the first line must be a header row naming "
               "the columns");
    }
  }

  CsvTable& t_;
  long line_ = 1;
  long row_start_ = 1;
  bool in_row_ = false;
  bool header_done_ = false;
  bool trailing_empty_ = false;  // the header ends in the delimiter
  std::size_t cells_ = 0;
};

namespace {

// libcsv's parser, released however the reading ends.
class Parser {
 public:
  explicit Parser(char delimiter) {
    // CSV_STRICT makes libcsv stop at a quotation mark out of place, returning fewer bytes than it
    // was given; CSV_STRICT_FINI makes csv_fini fail on an unclosed quote.
    csv_init(&p_, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_delim(&p_, static_cast<unsigned char>(delimiter));
  }
  ~Parser() { csv_free(&p_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  csv_parser* get() { return &p_; }

 private:
  csv_parser p_{};
};

// The length of the line starting at `text`, its end included: LF, CR LF
// or a lone CR.
std::size_t line_length(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return i + 1;
    // A CR LF counts as one line end; a CR as the very last byte gives length i + 1.
    if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
  }
  // A last line without a line end runs to the end of the text.
  return text.size();
}

}  // namespace

std::size_t Offsets::operator[](std::size_t k) const {
  // high counts the wrap points at or before k, which is how many times the value has passed 2^32.
  // With wraps_ {5}, index 7 gives high 1 and a value of 2^32 + low_[7], while index 4 gives high
  // 0.
  const auto high = std::upper_bound(wraps_.begin(), wraps_.end(), k) - wraps_.begin();
  return (static_cast<std::size_t>(high) << 32) | low_[k];
}

CsvTable CsvTable::parse(const std::string& file, std::string_view text, char delimiter) {
  // The byte-order mark is skipped so that it does not become part of the first column's name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvTable t;
  t.file_ = file;
  t.delimiter_ = delimiter;
  // Room for every cell and row at once, counted from the delimiters and
  // line ends (quoted ones too, so a little more than needed): grown by
  // doubling, the cells' offsets would need up to twice their size, and a
  // copy besides while they move.
  const auto line_ends = static_cast<std::size_t>(std::max(
      std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r')));
  const auto delimiters = static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter));
  t.pool_.reserve(text.size());
  // One end per delimiter and per line end, plus one for a last line with no line end.
  t.ends_.reserve(delimiters + line_ends + 1);
  t.row_line_.reserve(line_ends + 1);
  CsvBuilder b(t);
  Parser parser(delimiter);
  // One line at a time, so that the line of every cell and row is known.
  long line = 1;
  for (std::size_t at = 0; at < text.size(); ++line) {
    const std::string_view piece = text.substr(at, line_length(text.substr(at)));
    b.set_line(line);
    const std::size_t done = csv_parse(parser.get(), piece.data(), piece.size(),
                                       CsvBuilder::on_cell, CsvBuilder::on_row_end, &b);
    // libcsv stops at the byte it refuses, so done + 1 is that byte's 1-based position within this
    // line.
    if (done < piece.size()) {
      throw ToolError(
          file + ": line " + std::to_string(line) + ", character " + std::to_string(done + 1) +
          ": a quotation mark out of place (a quoted cell must be quoted whole, and a quote "
          "inside it doubled)");
    }
    at += piece.size();
  }
  // csv_fini flushes the last cell and row when the text lacks a final line end; line - 1 is the
  // last line fed, since the loop advanced line once more.
  if (csv_fini(parser.get(), CsvBuilder::on_cell, CsvBuilder::on_row_end, &b) != 0) {
    throw ToolError(file + ": line " + std::to_string(line - 1) +
                    ": the file ends inside a quoted cell");
  }
  // Runs after every row, including one flushed by csv_fini.
  b.finish();
  return t;
}

char CsvTable::detect_delimiter(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (const char ch : text) {
    // A doubled quote toggles twice and leaves the state unchanged; line ends inside quotes are
    // skipped, so the count covers the whole header row even when a quoted name spans lines.
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '\n' || ch == '\r') break;
    commas += ch == ',' ? 1 : 0;
    semicolons += ch == ';' ? 1 : 0;
    tabs += ch == '\t' ? 1 : 0;
  }
  // With 3 semicolons, 2 commas and 3 tabs, the semicolon wins its tie with the tab; with 2 tabs
  // and 2 commas, the comma wins.
  if (semicolons > commas && semicolons >= tabs) return ';';
  return tabs > commas && tabs > semicolons ? '\t' : ',';
}

std::string_view CsvTable::cell(std::size_t r, std::size_t c) const {
  // Each row stores names_.size() cells, the stride that holds once finish has dropped any empty
  // last name.
  const std::size_t k = r * names_.size() + c;
  const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
  return std::string_view(pool_).substr(begin, ends_[k] - begin);
}

std::size_t CsvTable::find(std::string_view name) const {
  const auto at = column_of_.find(name);
  // An unknown name gives names_.size(), one past the last column, which callers compare with
  // columns().
  return at == column_of_.end() ? names_.size() : at->second;
}

std::string CsvTable::describe_column(std::size_t c) const {
  return "column " + std::to_string(c + 1) + " (" + names_[c] + ")";
}

}  // namespace pelmoran::tools
