/*
 * Tags each part's reads before reading that part. read_head must come first, because
 * read_items_and_responses goes on from where the prior ends, and the data format it compiles is
 * the one used to read the records.
 */
#include "input/read_input.h"

#include "input/problem.h"
#include "input/responses.h"

namespace pelmoran {

namespace {

void tag(RunFiles& F, ProblemPart part) { F.DEF->tag_reads(static_cast<int>(part)); }

}  // namespace

void read_head(RunState& S, RunFiles& F) {
  tag(F, ProblemPart::head);
  read_control(S, F);
  tag(F, ProblemPart::prior);
  read_prior(S, F);
}

void read_items_and_responses(RunState& S, RunFiles& F, Arrays arrays) {
  tag(F, ProblemPart::subsets);
  read_subsets(S, F);
  tag(F, ProblemPart::data_format);
  const fmt::Format data = read_format_and_categories(S, F);
  tag(F, ProblemPart::records);
  read_responses(S, F, data, arrays == Arrays::estimation);
}

}  // namespace pelmoran
