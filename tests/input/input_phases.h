// The input phases run in memory on a problem held in a string.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "run/run_files.h"
#include "run/run_state.h"
#include "input/problem.h"
#include "input/responses.h"

namespace pelmoran::testing {

// Phases 3 to 8 on a problem text; the output file goes to `out`, the
// screen to /dev/null.
class InputPhases {
  // First member, so it outlives the screen that writes to it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> null_{std::fopen("/dev/null", "w"),
                                                       &std::fclose};

 public:
  InputPhases(const std::string& text, const std::filesystem::path& out) {
    F.DEF = fmt::input_from_string("T.DEF", text);
    F.OUT.open(out.string());
    F.screen = fmt::Screen(null_.get());
    read_control(S, F);
    read_prior(S, F);
    read_subsets(S, F);
    const fmt::Format data = read_format_and_categories(S, F);
    read_responses(S, F, data);
    F.OUT.close();
  }

  RunState S;
  RunFiles F;
};

}  // namespace pelmoran::testing
