// A bi-factor problem whose one subset is too large for the observed
// information: the run still ends normally, and the standard errors are
// left out with the reason on standard error and in the results file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "input/problem_writer.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

TEST(InformationLimit, OneLargeSubsetLeavesOutTheStandardErrorsAndSaysWhy) {
  // 102 items in one specific subset: 5151 pairs, past 50 per item.
  const int items = 102, records = 20;
  ProblemFile p;
  p.title1 = "one large subset";
  p.categories.assign(items, 2);
  p.subsets.emplace_back();
  for (int J = 1; J <= items; ++J) p.subsets[0].push_back(J);
  p.cycles = 1;
  for (int C = 0; C < records; ++C)
    for (int J = 0; J < items; ++J)
      p.responses.push_back(static_cast<std::int8_t>(1 + (C * 7 + J * 3 + C * J) % 2));
  ScratchDir dir("information_limit");
  spit(dir / "big.DEF", problem_text(p));
  const Outcome o = run_pelmoran(dir, "big");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string reason = "not computed: 5151 item pairs within specific subsets";
  EXPECT_NE(
      o.err.find("PELMORAN: warning: standard errors left out: the information was " + reason),
      std::string::npos)
      << o.err;
  const nlohmann::json r = nlohmann::json::parse(slurp(dir / "big.json"));
  EXPECT_FALSE(r["information"]["positive_definite"].get<bool>());
  EXPECT_EQ(r["information"]["reason"].get<std::string>().rfind(reason, 0), 0u)
      << r["information"]["reason"];
}

}  // namespace
}  // namespace pelmoran::test
