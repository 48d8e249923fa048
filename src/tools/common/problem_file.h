// The companion programs' checks of what they are asked to write into a
// problem file; the file itself is written by the core's writer
// (input/problem_writer.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/problem_writer.h"

namespace pelmoran::tools {

// The most categories an item may have in a file the companion programs
// write: two columns per answer at most.
inline constexpr int kMostWrittenCategories = 99;

// Refuses text that would break the line it is written on, or act on the
// terminal that shows it: a ToolError naming `field`, showing the text
// with its control characters as \xHH.
void refuse_control_characters(std::string_view text, const std::string& field);

// Refuses the base name of the files to write (`given` as --output, a
// path): the program, given its last part as its argument, could not open
// the problem file by that name, or a command that runs it could not be
// shown as it is.
void check_output_base(const std::string& given);

// The command that runs the problem written under `base` (--output): into
// its folder, then the program on its base name, each word quoted for a
// POSIX shell where it must be.
std::string run_command(const std::string& base);

// A title line: `given`, which must fit the columns of the one line the
// program reads and hold no control character (else a ToolError naming
// `option`), or without one `made`, its control characters shown as \xHH
// and cut to fit.
std::string title_line(const std::string& given, const std::string& made, const char* option);

// Refuses a prior the program would stop on, with the program's message:
// it takes 2 values (MEAN SD) for one dimension and 4 (the primary and
// specific means, then the standard deviations) for the bi-factor model.
// A negative standard deviation, which the program squares away, is
// refused too. Empty: none.
void check_prior(const std::vector<double>& prior, bool unidimensional);

}  // namespace pelmoran::tools
