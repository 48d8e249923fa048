#include "input/read_input.h"

#include "input/problem.h"
#include "input/responses.h"

namespace pelmoran {

void read_input(RunState& S, RunFiles& F, const OpenResultFiles& open_result_files) {
  read_control(S, F);
  read_prior(S, F);
  if (open_result_files) open_result_files(S, F);
  read_subsets(S, F);
  const fmt::Format data = read_format_and_categories(S, F);
  read_responses(S, F, data);
}

}  // namespace pelmoran
