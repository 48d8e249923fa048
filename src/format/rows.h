// Numbered rows such as (I4,40F7.3) and (I4,30F8.3): more values than one
// record holds continue on further records, each starting with the same
// leading numbers again, so that no value is dropped and no I field meets
// a real. Read back under the same layout, a row gives its values again at
// the precision they were written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/channel.h"
#include "format/reader.h"

namespace pelmoran::fmt {

// A numbered-row format: integer fields (blanks between them allowed), then
// one real descriptor repeated, as many times as a record holds values.
class NumberedRows {
 public:
  // Throws FormatError when `text` is not of that shape.
  explicit NumberedRows(std::string_view text);

  const Format& format() const { return format_; }
  int per_record() const { return per_record_; }

  // Where a leading integer field lies in its record, 0-based.
  struct Field {
    std::size_t column;
    std::size_t width;
    std::string name;  // "I4"
  };
  const std::vector<Field>& leading() const { return leading_; }
  // How many values `record` holds: its fields after the leading ones that
  // are not all blank, a partial last field counted.
  std::size_t values_in(std::string_view record) const;

 private:
  void add(const Descriptor& d);

  Format format_;
  std::vector<Field> leading_;
  std::size_t values_column_ = 0;  // where the first value starts
  std::size_t value_width_ = 0;
  int per_record_ = 0;
};

void write_numbered(Sink& sink, const NumberedRows& rows, const std::vector<OutItem>& leading,
                    const std::vector<double>& values);

inline void write_numbered(Sink& sink, const NumberedRows& rows, int number,
                           const std::vector<double>& values) {
  write_numbered(sink, rows, std::vector<OutItem>{static_cast<std::int32_t>(number)}, values);
}

// Reads back one row that write_numbered wrote: `count` values over as many
// records as they need, each record starting with the numbers `leading`.
// A value written as asterisks (too wide for its field) is none; a leading
// field of asterisks is taken for the number expected, which did not fit.
// Throws IoError naming the line, and the field where one is at fault, when
// a record shows other leading numbers, holds more or fewer values than its
// share, or has a field that cannot be read.
std::vector<std::optional<double>> read_numbered(InputFile& file, const NumberedRows& rows,
                                                 std::span<const std::int32_t> leading,
                                                 std::size_t count);

inline std::vector<std::optional<double>> read_numbered(InputFile& file, const NumberedRows& rows,
                                                        std::int32_t number, std::size_t count) {
  return read_numbered(file, rows, std::span<const std::int32_t>(&number, 1), count);
}

}  // namespace pelmoran::fmt
