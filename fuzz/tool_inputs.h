// What the companion programs' targets share: a command line and files cut
// from the fuzzer's bytes, and the check that what a program makes stays
// in proportion to what it was given.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "items.h"
#include "tools/common/tool.h"

namespace pelmoran::fuzz {

// The program's name, then one argument a line of `text`; nothing when
// there are more than `most` arguments (a long command line adds time,
// not paths).
inline std::vector<std::string> argument_lines(std::string_view program, std::string_view text,
                                               std::size_t most = 48) {
  std::vector<std::string> args{std::string(program)};
  while (!text.empty()) {
    if (args.size() > most) return {};
    args.emplace_back(take_line(text));
  }
  return args;
}

// Parses `args` as the program does; false for a command line that the
// program refuses as a usage error, or that only asks for the help.
inline bool parsed(CLI::App& app, std::vector<std::string> args) {
  if (args.empty()) return false;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    (void)tools::printable(e.what());  // the message the program shows
    return false;
  }
  return true;
}

// The files of one input, separated by lines that hold just %%: the
// first file, then those after it; a file with no separator before it
// is absent.
inline std::vector<std::string> files_of(std::string_view in, std::size_t most) {
  constexpr std::string_view kSeparator = "\n%%\n";
  std::vector<std::string> files;
  while (files.size() + 1 < most) {
    const std::size_t at = in.find(kSeparator);
    if (at == std::string_view::npos) break;
    files.emplace_back(in.substr(0, at));
    in.remove_prefix(at + kSeparator.size());
  }
  files.emplace_back(in);
  return files;
}

// What a program makes from an input of `given` bytes must stay in
// proportion to it: a name repeated on every row once made a table of
// hundreds of megabytes from a megabyte. The bound is far above what any
// table or page needs per byte of input.
inline void require_in_proportion(std::size_t made, std::size_t given) {
  constexpr std::size_t kPerByte = 1000, kAllowance = std::size_t{1} << 20;
  if (made > kPerByte * given + kAllowance) std::abort();
}

}  // namespace pelmoran::fuzz
