#include "tools/report/inputs.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <map>

#include "base/errors.h"
#include "format/reader.h"
#include "format/run_file_formats.h"
#include "tools/report/input_error.h"

namespace pelmoran::report_tool {

namespace fs = std::filesystem;

namespace {

std::string read_whole(const fs::path& file) {
  return tools::read_input_file(file.string(), "cannot be opened");
}

struct CsvCollector {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> current;
};

void on_field(void* text, std::size_t length, void* data) {
  auto* c = static_cast<CsvCollector*>(data);
  c->current.emplace_back(static_cast<const char*>(text), length);
}

void on_record(int, void* data) {
  auto* c = static_cast<CsvCollector*>(data);
  c->records.push_back(std::move(c->current));
  c->current.clear();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

// The position of a named column; the name is matched without regard to case.
std::size_t column(const CsvTable& t, const std::string& file, const std::string& name) {
  for (std::size_t i = 0; i < t.header.size(); ++i) {
    if (lower(t.header[i]) == name) return i;
  }
  throw InputError(file, 1, "no column '" + name + "' in the header");
}

long whole_number(const std::string& text, const std::string& file, long line,
                  const std::string& field) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw InputError(file, line, field + ": '" + text + "' is not a whole number");
  }
  return value;
}

const std::string& cell(const CsvTable& t, const std::string& file, std::size_t row,
                        std::size_t col) {
  if (col >= t.rows[row].size()) {
    throw InputError(file, static_cast<long>(row) + 2, "column '" + t.header[col] + "' is missing");
  }
  return t.rows[row][col];
}

std::optional<std::size_t> optional_column(const CsvTable& t, const std::string& name) {
  for (std::size_t i = 0; i < t.header.size(); ++i) {
    if (lower(t.header[i]) == name) return i;
  }
  return std::nullopt;
}

// A 1/0 cell; a short row or an empty cell is 0.
bool flag(const CsvTable& t, const std::string& file, std::size_t row, std::size_t col,
          const std::string& field) {
  const std::string text = col < t.rows[row].size() ? t.rows[row][col] : std::string();
  if (text.empty() || text == "0") return false;
  if (text == "1") return true;
  throw InputError(file, static_cast<long>(row) + 2, field + ": '" + text + "' is neither 1 nor 0");
}

}  // namespace

CsvTable read_csv(const fs::path& file) { return read_csv(file.string(), read_whole(file)); }

CsvTable read_csv(const std::string& file, std::string text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
    throw InputError(file, 0, "cannot start the CSV reader");
  }
  CsvCollector collected;
  const std::size_t used =
      csv_parse(&parser, text.data(), text.size(), on_field, on_record, &collected);
  const bool complete =
      used == text.size() && csv_fini(&parser, on_field, on_record, &collected) == 0;
  const int error = csv_error(&parser);
  csv_free(&parser);
  if (!complete) {
    const long line = 1 + static_cast<long>(std::count(
                              text.begin(), text.begin() + static_cast<long>(used), '\n'));
    throw InputError(file, line, csv_strerror(error));
  }
  if (collected.records.empty()) throw InputError(file, 1, "no header row");
  CsvTable t;
  t.header = std::move(collected.records.front());
  t.rows.assign(std::make_move_iterator(collected.records.begin() + 1),
                std::make_move_iterator(collected.records.end()));
  return t;
}

void read_item_names(const fs::path& file, Results& results) {
  read_item_names(file.string(), read_whole(file), results);
}

void read_item_names(const std::string& file, std::string text, Results& results) {
  const CsvTable t = read_csv(file, std::move(text));
  const std::size_t item_col = column(t, file, "item"), name_col = column(t, file, "name");
  std::optional<std::size_t> subset_name_col;
  for (std::size_t i = 0; i < t.header.size(); ++i) {
    if (lower(t.header[i]) == "subset_name") subset_name_col = i;
  }
  const std::optional<std::size_t> reversed_col = optional_column(t, "reversed");
  // The original codes of the categories, in category order, when the file has them.
  std::vector<std::size_t> value_cols;
  for (std::size_t i = 0; i < t.header.size(); ++i) {
    if (lower(t.header[i]).rfind("value", 0) == 0) value_cols.push_back(i);
  }
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const long line = static_cast<long>(r) + 2;
    const long number = whole_number(cell(t, file, r, item_col), file, line, "item");
    if (number < 1 || number > static_cast<long>(results.item.size())) {
      throw InputError(file, line,
                       "item: " + std::to_string(number) + " is not an item of this run (1.." +
                           std::to_string(results.item.size()) + ")");
    }
    Item& item = results.item[static_cast<std::size_t>(number - 1)];
    const std::string& name = cell(t, file, r, name_col);
    item.name = tools::shown_name(tools::cell_text(name));
    item.name_cut = item.name != tools::cell_text(name);
    // The preparer names each specific subset after its --subset option.
    if (subset_name_col && item.subset > 0 && *subset_name_col < t.rows[r].size()) {
      const auto s = static_cast<std::size_t>(item.subset);
      if (results.subset_names.size() < s) results.subset_names.resize(s);
      if (results.subset_names[s - 1].empty())
        results.subset_names[s - 1] =
            tools::shown_name(tools::cell_text(t.rows[r][*subset_name_col]));
    }
    if (reversed_col) item.reversed = flag(t, file, r, *reversed_col, "reversed");
    item.category_values.clear();
    for (std::size_t c : value_cols) {
      if (c < t.rows[r].size() && !t.rows[r][c].empty())
        item.category_values.emplace_back(tools::cell_text(t.rows[r][c]));
    }
  }
}

std::vector<std::string> read_record_ids(const fs::path& file, std::size_t records) {
  return read_record_ids(file.string(), read_whole(file), records);
}

std::vector<std::string> read_record_ids(const std::string& file, std::string text,
                                         std::size_t records) {
  const CsvTable t = read_csv(file, std::move(text));
  const std::size_t record_col = column(t, file, "record"), id_col = column(t, file, "id");
  std::vector<std::string> ids;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const long line = static_cast<long>(r) + 2;
    const long record = whole_number(cell(t, file, r, record_col), file, line, "record");
    if (record < 1 || static_cast<std::size_t>(record) > records) {
      throw InputError(file, line,
                       "record: " + std::to_string(record) +
                           " is not a record of the score file (1.." + std::to_string(records) +
                           ")");
    }
    const auto index = static_cast<std::size_t>(record - 1);
    if (index >= ids.size()) ids.resize(index + 1);
    ids[index] = tools::cell_text(cell(t, file, r, id_col));
  }
  return ids;
}

namespace {

// The score file's rows of one record: numbered by the record, though
// from 10,000 on the number does not fit its field and shows as asterisks,
// so that records are then known by their order alone.
ScoreRow read_score_record(fmt::InputFile& in, long record, std::size_t dimensions,
                           bool unidimensional) {
  const auto number = static_cast<std::int32_t>(record);
  ScoreRow row;
  row.record = record;
  if (unidimensional) {
    const auto both = fmt::read_numbered(in, fmt::score_rows(), number, 2);
    row.score = {both[0]};
    row.sd = {both[1]};
  } else {
    row.score = fmt::read_numbered(in, fmt::score_rows(), number, dimensions);
    row.sd = fmt::read_numbered(in, fmt::score_rows(), number, dimensions);
  }
  return row;
}

}  // namespace

std::vector<ScoreRow> read_score_file(const fs::path& file, int dimensions, bool unidimensional) {
  return read_score_file(file.string(), read_whole(file), dimensions, unidimensional);
}

std::vector<ScoreRow> read_score_file(const std::string& file, std::string text, int dimensions,
                                      bool unidimensional) {
  fmt::InputFile in = fmt::input_from_string(file, std::move(text));
  std::vector<ScoreRow> rows;
  try {
    for (long record = 1; !in.at_end(); ++record) {
      rows.push_back(
          read_score_record(in, record, static_cast<std::size_t>(dimensions), unidimensional));
    }
  } catch (const IoError& e) {
    throw InputError(file, e.line(), e.detail());
  }
  return rows;
}

}  // namespace pelmoran::report_tool
