// Whole runs that end short of convergence say why, on standard error and
// in BASE.json, and a run that converges says nothing of the kind. The
// problems are simulated two-category bi-factor ones (1,000 records, 12
// items in 3 subsets of 4) fitted with --accelerate, 100 cycles at most,
// tolerance 0.0001: with specific loadings drawn from 0..0.6, seed 1 gives
// fits whose subsets 2 and 3 each rest on one item, seed 29 a communality
// near 1 (its accelerated fit gets there in about 140 cycles); with the
// simulator's default loadings seed 1 converges.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/problem_writer.h"
#include "run_program.h"
#include "tools/simulate/simulate.h"

namespace pelmoran::test {
namespace {

using json = nlohmann::json;

struct Case {
  const char* what;
  std::uint64_t seed;
  double specific_low, specific_high;
  std::set<std::string> reasons;  // found among others; empty: converges, no finding
};

std::vector<std::string> warnings_of(const std::string& err, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

class Diagnosis : public ::testing::TestWithParam<Case> {};

TEST_P(Diagnosis, ARunShortOfConvergenceSaysWhyOnStandardErrorAndInItsResults) {
  const Case& c = GetParam();
  tools::SimulationOptions o;
  o.categories = 2;
  o.cycles = 100;
  o.scores = false;
  o.seed = c.seed;
  o.specific_low = c.specific_low;
  o.specific_high = c.specific_high;
  ScratchDir dir("diagnosis_" + std::to_string(c.seed));
  spit(dir / "b.DEF", problem_text(tools::simulate_problem(o, tools::make_true_model(o))));
  const Outcome run = run_pelmoran(dir, "--quiet --threads 1 --accelerate --tolerance 0.0001 b");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const json fit = json::parse(slurp(dir / "b.json")).at("fit");
  const json& findings = fit.at("convergence_diagnosis");
  ASSERT_TRUE(findings.is_array());
  const std::vector<std::string> lines = warnings_of(run.err, "PELMORAN: warning: not converged: ");
  if (c.reasons.empty()) {
    EXPECT_TRUE(fit.at("converged").get<bool>());
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(run.err.find("not converged"), std::string::npos) << run.err;
    return;
  }
  EXPECT_FALSE(fit.at("converged").get<bool>());
  std::set<std::string> reasons;
  for (const json& f : findings) reasons.insert(f.at("reason").get<std::string>());
  // The finding the problem was made for; others may come with it (the
  // one item carrying a subset also nears a communality of 1).
  for (const std::string& reason : c.reasons) EXPECT_EQ(reasons.count(reason), 1u) << reason;
  // One line per finding, carrying its text and its remedy.
  ASSERT_EQ(lines.size(), findings.size()) << run.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(findings[i].at("text").get<std::string>() + "; " +
                            findings[i].at("remedy").get<std::string>()),
              std::string::npos)
        << lines[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Simulated, Diagnosis,
    ::testing::Values(Case{"subsets resting on one item", 1, 0.0, 0.6, {"single_item_subset"}},
                      Case{"a communality near 1", 29, 0.0, 0.6, {"communality_near_one"}},
                      Case{"a fit that converges", 1, 0.25, 0.55, {}}),
    [](const ::testing::TestParamInfo<Case>& param) {
      std::string name = param.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace pelmoran::test
