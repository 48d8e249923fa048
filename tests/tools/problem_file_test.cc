// The companion programs' checks of a problem file they are about to
// write: a prior is refused exactly when the program would stop on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/problem_writer.h"
#include "tools/common/problem_file.h"
#include "tools/common/tool.h"
#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

// Three items of two categories, one subset, one cycle: a problem that
// runs in a moment once its prior passes.
ProblemFile small_problem(bool unidimensional, const std::vector<double>& prior) {
  ProblemFile p;
  p.title1 = "prior";
  p.title2 = "three items";
  p.categories = {2, 2, 2};
  p.subsets = {{1, 2, 3}};
  p.unidimensional = unidimensional;
  p.cycles = 1;
  p.prior = prior;
  p.responses = {1, 2, 1, 2, 1, 2, 2, 2, 1, 1, 1, 2};
  return p;
}

bool refused(const std::vector<double>& prior, bool unidimensional) {
  try {
    check_prior(prior, unidimensional);
    return false;
  } catch (const ToolError&) {
    return true;
  }
}

TEST(ProblemFile, APriorIsRefusedExactlyWhenTheProgramStopsOnIt) {
  const struct {
    bool unidimensional;
    std::vector<double> prior;
  } cases[] = {
      {true, {0.5, 0.4}},
      {true, {0.989949498, 0.1}},  // above 0.98, below the bound as the program holds it
      {true, {0.99, 0.1}},
      {true, {0.5, 0.0}},
      {true, {0.5, 1e-150}},
      {true, {0.5, 1e-160}},  // its square in the slope metric is subnormal
      {true, {0.5, 1e154}},
      {true, {0.5, 1e155}},  // its square overflows
      {false, {0.7, 0.7, 0.1, 0.1}},
      {false, {0.5, 0.3, 0.5, 1e200}},
      {false, {0.5, 0.3, 0.0, 0.5}},
  };
  for (const auto& c : cases) {
    ScratchDir dir("prior_agrees");
    spit(dir / "T.DEF", problem_text(small_problem(c.unidimensional, c.prior)));
    const Outcome run = run_pelmoran(dir, "T");
    const bool stopped = run.status == 1 && run.out.find("BAD PRIOR") != std::string::npos;
    EXPECT_TRUE(stopped || run.status == 0) << run.err;
    EXPECT_EQ(refused(c.prior, c.unidimensional), stopped)
        << c.prior[0] << " " << c.prior[1] << ": status " << run.status;
  }
  // A negative standard deviation, which the program squares away: a
  // mistake all the same.
  EXPECT_TRUE(refused({0.5, -0.4}, true));
}

}  // namespace
}  // namespace pelmoran::tools
