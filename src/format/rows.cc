#include "format/rows.h"

#include <algorithm>

#include "base/errors.h"
#include "format/walker.h"

namespace pelmoran::fmt {

namespace {

bool is_real(Kind k) {
  return k == Kind::F || k == Kind::E || k == Kind::EN || k == Kind::ES || k == Kind::D ||
         k == Kind::G;
}

}  // namespace

NumberedRows::NumberedRows(std::string_view text) : format_(Format::compile(text)) {
  Walker walk(format_);
  // Records mode yields a repeated descriptor once per repetition, so 30F8.3 reaches add thirty
  // times.
  for (const Descriptor* d = walk.next(); d != nullptr; d = walk.next()) add(*d);
  // Leading fields alone give per_record_ of zero, which would leave the writer and reader no room
  // for values.
  if (per_record_ == 0) {
    throw FormatError("no real descriptor in the numbered-row format " + std::string(text));
  }
}

void NumberedRows::add(const Descriptor& d) {
  const auto width = static_cast<std::size_t>(std::max(d.w, 0));
  if (per_record_ == 0 && d.kind == Kind::I) {
    leading_.push_back({values_column_, width, describe(d)});
    values_column_ += width;
  } else if (per_record_ == 0 && d.kind == Kind::X) {
    values_column_ += static_cast<std::size_t>(d.repeat);
  } else if (is_real(d.kind) && (per_record_ == 0 || width == value_width_)) {
    // Every real after the first must match its width, because values_in divides the record by one
    // width.
    value_width_ = width;
    ++per_record_;
  } else {
    throw FormatError(describe(d) + " in a numbered-row format");
  }
}

std::size_t NumberedRows::values_in(std::string_view record) const {
  // Trailing blanks are ignored, and an all-blank record gives end 0.
  const std::size_t end = record.find_last_not_of(' ') + 1;  // npos + 1 is 0
  if (end <= values_column_) return 0;
  // Ceiling division counts a partial last field. Taking values_column_ 4 and width 8, a trimmed
  // length of 23 gives (19+7)/8 = 3.
  return (end - values_column_ + value_width_ - 1) / value_width_;
}

void write_numbered(Sink& sink, const NumberedRows& rows, const std::vector<OutItem>& leading,
                    const std::vector<double>& values) {
  const auto per_record = static_cast<std::size_t>(rows.per_record());
  std::vector<OutItem> items;
  std::size_t next = 0;
  // An empty values vector still writes one record holding only the leading items.
  do {
    const std::size_t end = std::min(values.size(), next + per_record);
    items = leading;
    for (std::size_t i = next; i < end; ++i) items.emplace_back(values[i]);
    // A short last chunk ends the write at the first real left without an item.
    write(sink, rows.format(), items);
    next = end;
  } while (next < values.size());
}

namespace {

// The record just read must show the leading numbers expected.
void check_leading(const InputFile& file, const NumberedRows& rows,
                   std::span<const std::optional<std::int32_t>> shown,
                   std::span<const std::int32_t> expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // An empty shown value, meaning the field was not taken as a number, is accepted.
    if (!shown[i] || *shown[i] == expected[i]) continue;
    const NumberedRows::Field& f = rows.leading()[i];
    const std::string_view record = file.last_record();
    // A record shorter than the field's column reports empty text.
    const std::string text(f.column < record.size() ? record.substr(f.column, f.width) : "");
    throw IoError(file.name(), file.line_number(),
                  "'" + text + "' in field " + f.name + " where " + std::to_string(expected[i]) +
                      " was expected");
  }
}

// Reads one record of `count` values into `values`.
void read_one_record(InputFile& file, const NumberedRows& rows,
                     std::span<const std::int32_t> leading, std::size_t count,
                     std::vector<std::optional<double>>& values) {
  std::vector<std::optional<std::int32_t>> shown(leading.size());
  const std::size_t first = values.size();
  // This record's values go after those already read, starting at first.
  values.resize(first + count);
  std::vector<InItem> items;
  for (auto& n : shown) items.push_back(in(n));
  for (std::size_t i = first; i < values.size(); ++i) items.push_back(in(values[i]));
  file.read_formatted(rows.format(), items);
  check_leading(file, rows, shown, leading);
  // The count comes from the record's text, so surplus or missing trailing values raise an error.
  const std::size_t held = rows.values_in(file.last_record());
  if (held != count) {
    throw IoError(
        file.name(), file.line_number(),
        std::to_string(held) + " values where " + std::to_string(count) + " were expected");
  }
}

}  // namespace

std::vector<std::optional<double>> read_numbered(InputFile& file, const NumberedRows& rows,
                                                 std::span<const std::int32_t> leading,
                                                 std::size_t count) {
  if (leading.size() != rows.leading().size()) {
    throw FormatError(std::to_string(leading.size()) + " leading numbers for a format with " +
                      std::to_string(rows.leading().size()));
  }
  std::vector<std::optional<double>> values;
  const auto per_record = static_cast<std::size_t>(rows.per_record());
  do {
    // Taking per_record 30 and count 70 gives records of 30, 30 and 10. A count of 0 reads one
    // record that must hold no values.
    read_one_record(file, rows, leading, std::min(per_record, count - values.size()), values);
  } while (values.size() < count);
  return values;
}

}  // namespace pelmoran::fmt
