// The results file's general_factor object: every field the schema page
// lists, sized by the grid, the estimated items and their categories, and
// the records it covers adding up to the data's.
#include "report/general_factor_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "estimation/estep_fixture.h"
#include "estimation/final_statistics.h"
#include "report/results_json.h"

namespace pelmoran::test {
namespace {

using nlohmann::json;

const std::vector<std::string> kCurves = {"theta", "trace_lines", "information", "standard_error"};

void expect_curves(const json& c, std::size_t points, const std::vector<int>& items,
                   const RunState& S) {
  for (const std::string& f : kCurves) ASSERT_TRUE(c.contains(f)) << f;
  EXPECT_EQ(c["theta"].size(), points);
  EXPECT_EQ(c["information"].size(), points);
  EXPECT_EQ(c["standard_error"].size(), points);
  ASSERT_EQ(c["trace_lines"].size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json& line = c["trace_lines"][i];
    EXPECT_EQ(line["item"], items[i]);
    ASSERT_EQ(line["probabilities"].size(), points);
    for (const json& row : line["probabilities"]) {
      ASSERT_EQ(row.size(), static_cast<std::size_t>(S.NCAT(items[i])));
      double sum = 0.0;
      for (const json& p : row) sum += p.get<double>();
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
  }
  for (const json& se : c["standard_error"]) EXPECT_GT(se.get<double>(), 0.0);
}

// A bi-factor problem with an excluded item (3): it has no trace line and
// adds nothing to the summed score.
TEST(ResultsGeneralFactor, FieldsSizedByTheGridAndTheEstimatedItems) {
  ProblemShape p;
  p.N = 5;
  p.subsets = {{1, 4}, {2, 5}};
  p.NOR = 150;
  RunState S = make_problem(p);
  S.NS(1) = 0;
  RunResults r;
  r.statistics = final_statistics(S, ItemPlaces(S));
  const json j = results_json(S, r);
  ASSERT_TRUE(j.contains("general_factor"));
  const json& g = j["general_factor"];
  SCOPED_TRACE(g.dump());
  const std::vector<int> items = {1, 2, 4, 5};
  expect_curves(g, static_cast<std::size_t>(S.M), items, S);
  for (int Q = 1; Q <= S.M; ++Q) EXPECT_EQ(g["theta"][Q - 1].get<double>(), S.X(Q));
  ASSERT_TRUE(g.contains("fine_grid"));
  const json& fine = g["fine_grid"];
  EXPECT_FALSE(fine.contains("trace_lines"));
  for (const char* f : {"theta", "information", "standard_error"})
    EXPECT_EQ(fine[f].size(), 81u) << f;

  const json& summed = g["summed_scores"];
  for (const char* f : {"table", "records_covered", "records_not_covered", "note"})
    ASSERT_TRUE(summed.contains(f)) << f;
  const json& table = summed["table"];
  ASSERT_EQ(table.size(), 4u * 2u + 1u);
  double total = 0.0;
  for (std::size_t s = 0; s < table.size(); ++s) {
    EXPECT_EQ(table[s]["score"], static_cast<int>(s));
    total += table[s]["probability"].get<double>();
    EXPECT_TRUE(table[s]["eap"].is_number());
    EXPECT_GT(table[s]["sd"].get<double>(), 0.0);
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(
      summed["records_covered"].get<double>() + summed["records_not_covered"].get<double>(),
      total_frequency(S));
  EXPECT_GT(summed["records_not_covered"].get<double>(), 0.0);
  EXPECT_FALSE(summed["note"].get<std::string>().empty());
}

}  // namespace
}  // namespace pelmoran::test
