// The channels of one run: the problem file, the four output files named
// after the problem, and the screen. Every record that goes to both the
// screen and the output file passes through the helpers here.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "format/channel.h"
#include "format/reader.h"

namespace pelmoran {

struct RunFiles {
  std::array<std::string, 6> FNAME;  // 1..5 used: DEF, OUT, SCR, ICC, PRM
  std::optional<fmt::InputFile> DEF;
  fmt::OutFile OUT, SCR, ICC, PRM;
  fmt::Screen screen;

  // A formatted record to the screen under `on_screen` (whose first
  // character is printer control), then to the output file under `in_file`.
  void both(const fmt::Format& on_screen, const fmt::Format& in_file,
            std::span<const fmt::OutItem> items);
  void both(const fmt::Format& on_screen, const fmt::Format& in_file,
            std::initializer_list<fmt::OutItem> items);
  // The same list-directed records to the screen first, then the file.
  void both_list_block(std::initializer_list<std::string_view> records);
};

}  // namespace pelmoran
