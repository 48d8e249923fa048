// The run driver: command line, run files, the phase sequence and the one
// place where every early end is turned into a message and an exit status.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmoran {

int run_program(int argc, char** argv);

// The longest base name the program takes; a longer one stops the run
// with "  FILE NAME TOO LONG".
inline constexpr std::size_t kLongestBase = 43;

// Why `base`, given as the program's one argument, would not make it open
// `base`.DEF, or nothing when it would: for a program that tells the user
// how to run a problem file it has written.
std::optional<std::string> base_name_fault(std::string_view base);

}  // namespace pelmoran
