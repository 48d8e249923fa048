// The problem file's layout, shared by its reader (problem.cc) and its
// writer (problem_writer.cc): the widths and limits the reader enforces and
// the order of the control record. A change to the layout is made here and
// reaches both sides at once.
#pragma once

#include <array>

namespace pelmoran {

// Each title line is read as A60.
inline constexpr int kTitleWidth = 60;
// The data format is read as A100.
inline constexpr int kFormatWidth = 100;
// Every response code fits 8 bits, so no category above this can be seen.
inline constexpr int kMostCategories = 127;
// The squared prior means add up to this at most. It is the
// single-precision 0.98 (0.9800000190734863), compared in double.
inline constexpr float kPriorBound = 0.98f;

// The control record is N T H, then the H-1 specific subset sizes
// NS(2..H), then the options below, in this order. `Control` is the run
// state or the writer's ProblemControl, which name the values alike.
template <class Control>
constexpr auto control_sizes(Control& c) {
  return std::array{&c.N, &c.T, &c.H};
}
template <class Control>
constexpr auto control_options(Control& c) {
  return std::array{&c.NOR,   &c.NIT,    &c.UNI,    &c.ISCR, &c.IFREQ,
                    &c.IZERO, &c.IPRIOR, &c.RATING, &c.IMISS};
}

}  // namespace pelmoran
