// Small text helpers that every layer, the companion programs included,
// shares: trimming, numbers as short text, and the pieces of a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmoran {

// Which ends of a text lose their blanks.
enum class Ends : unsigned char { Both, Right };

// `s` without the characters of `blanks` at `ends`. File names and titles
// padded to their field lose only the blanks behind them, since a blank
// in front is part of the name; values for messages lose both ends.
std::string_view trimmed(std::string_view s, Ends ends = Ends::Both, std::string_view blanks = " ");

// `s` with blanks before it to fill `width` columns.
std::string right_aligned(std::string_view s, std::size_t width);

// The shortest decimal text that reads back as exactly `v` ("0.714", "2",
// "1e-07", "inf").
std::string shortest(double v);

// A value as a message shows it: in single quotes, cut after 40
// characters ('abc...'), so that a long line cannot swamp the message.
std::string quoted_value(std::string_view s);

// Text as a terminal may be shown it: every control byte (C0, DEL, and
// the C1 controls that UTF-8 writes as two bytes) as \xHH, so that a NUL
// cannot cut it short nor an escape sequence act. Text from a data file,
// a results file or the command line passes here before it is shown.
std::string printable(std::string_view text);
// The same for text of several lines: each line printable, its line feed
// kept.
std::string printable_lines(std::string_view text);

// "FILE: line N: what", without the line when `line` is 0 (no line
// applies): where a message about a file says the file and line.
std::string located(std::string_view file, long line, std::string_view what);

}  // namespace pelmoran
