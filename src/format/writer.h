// Output editing: formatted records (I, F, A, X, strings, "/", ":", SP/S/SS,
// reversion) and list-directed records. Records carry no line end; the
// channel adds it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/format.h"

namespace pelmoran::fmt {

// One output item. int8_t is the 8-bit response type (I5 when list-directed).
using OutItem = std::variant<std::int32_t, std::int8_t, double, std::string_view>;

// Field editors, each right-justified in exactly w columns, w asterisks when
// the value does not fit (or is not finite, for reals).
// Fw.d rounds the exact binary value to d decimals, halves away from zero;
// a leading "0" only where there is room; no minus sign on a value that
// rounds to zero. d above 1000 is refused (asterisks).
void edit_I(std::string& out, long long v, int w, bool plus = false);
void edit_F(std::string& out, double v, int w, int d, bool plus = false);
std::string edit_I(long long v, int w);
std::string edit_F(double v, int w, int d);
// The 25-column list-directed real: G25.15 with exponent letter D and a
// three-digit exponent.
std::string edit_list_real(double v);

// Appends the records of one formatted write of `items` under `f`.
void format_records(const Format& f, std::span<const OutItem> items,
                    std::vector<std::string>& records);

// One list-directed record (no leading blank): characters as they are,
// 32-bit integers as I12, 8-bit integers as I5, reals in 25 columns.
std::string list_record(std::span<const OutItem> items);

}  // namespace pelmoran::fmt
