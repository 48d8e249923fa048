// The input phases run in memory on a problem held in a string.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "run/run_files.h"
#include "run/run_state.h"
#include "input/read_input.h"

namespace pelmoran::test {

// The input steps on a problem text, without the result files; the output
// file goes to `out`, the screen to /dev/null. `between` runs where the
// driver opens the result files.
class InputPhases {
  // First member, so it outlives the screen that writes to it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> null_{std::fopen("/dev/null", "w"), &std::fclose};

 public:
  InputPhases(const std::string& text, const std::filesystem::path& out,
              const std::function<void(RunState&, RunFiles&)>& between = {}) {
    F.DEF = fmt::input_from_string("T.DEF", text);
    F.OUT.open(out.string());
    F.screen = fmt::Screen(null_.get());
    read_head(S, F);
    if (between) between(S, F);
    read_items_and_responses(S, F);
    F.OUT.close();
  }

  RunState S;
  RunFiles F;
};

}  // namespace pelmoran::test
