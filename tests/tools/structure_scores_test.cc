// The person scores of a structure run, end to end: prepare a tiny
// questionnaire of two correlated factors with an id column, run it, and
// recompute every record's posterior mean and SD by brute force over a
// fine rectangular grid from the estimates in BASE.json; the summary in
// BASE.json from the file's own columns; and no file when none is asked
// for.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tool_runs.h"

namespace pelmoran::test {
namespace {

using nlohmann::json;

constexpr int kRecords = 60;

// Six items of three categories, a1-a3 on one factor and b1-b3 on
// another, correlated 0.5, drawn from a fixed seed (the raw mt19937
// stream and Box-Muller, the same on every platform). The id of record 7
// needs quotes.
std::string questionnaire() {
  std::mt19937 rng(17);
  const auto uniform = [&rng] { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
  const auto normal = [&uniform] {
    return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
  };
  std::string csv = "id,a1,a2,a3,b1,b2,b3\n";
  for (int r = 1; r <= kRecords; ++r) {
    const double f = normal(), g = 0.5 * f + std::sqrt(0.75) * normal();
    if (r == 7) csv.append("\"Smith, J\"");
    else csv.append("p").append(std::to_string(r));
    for (int j = 0; j < 6; ++j) {
      const double latent = 0.7 * (j < 3 ? f : g) + std::sqrt(0.51) * normal();
      csv.append(",").append(latent < -0.5 ? "1" : latent < 0.5 ? "2" : "3");
    }
    csv.push_back('\n');
  }
  return csv;
}

std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell += c;
      }
    }
    cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// P(answer = k) of an item with P(category <= k) = PHI(b_k + a x).
double probability(const json& item, int answer, double x) {
  const double a = item.at("slopes")[0].get<double>();
  const json& b = item.at("intercepts");
  const auto below = [&](int k) {
    if (k <= 0) return 0.0;
    if (k >= static_cast<int>(b.size()) + 1) return 1.0;
    return normal_cdf(b[static_cast<std::size_t>(k - 1)].get<double>() + a * x);
  };
  return below(answer) - below(answer - 1);
}

struct Posterior {
  double mean[2], sd[2];
};

// Over [-7, 7]^2 in steps of 0.05 under the bivariate normal of
// correlation r.
Posterior brute_force(const json& items, double r, const std::vector<int>& answers) {
  double like = 0, m[2] = {0, 0}, s[2] = {0, 0};
  for (int i = -140; i <= 140; ++i) {
    const double x = i * 0.05;
    double fx = 1.0;
    for (int J = 0; J < 3; ++J) fx *= probability(items[J], answers[J], x);
    for (int k = -140; k <= 140; ++k) {
      const double y = k * 0.05;
      const double density = std::exp(-(x * x - 2 * r * x * y + y * y) / (2 * (1 - r * r)));
      double f = fx * density;
      for (int J = 3; J < 6; ++J) f *= probability(items[J], answers[J], y);
      like += f;
      m[0] += f * x, m[1] += f * y;
      s[0] += f * x * x, s[1] += f * y * y;
    }
  }
  Posterior p{};
  for (int d = 0; d < 2; ++d) {
    p.mean[d] = m[d] / like;
    p.sd[d] = std::sqrt(s[d] / like - p.mean[d] * p.mean[d]);
  }
  return p;
}

Outcome prepare(const ScratchDir& dir, const std::string& options) {
  spit(dir / "q.csv", questionnaire());
  return run_pelmoran(
      dir, "q.csv -o q --id id --subset A=a1-a3 --subset B=b1-b3 --model correlated " + options,
      PELMORAN_PREPARE_EXE);
}

TEST(StructureScores, EachRecordsPosteriorAgreesWithABruteForceOne) {
  ScratchDir dir("structure_scores");
  const Outcome p = prepare(dir, "--scores");
  ASSERT_EQ(p.status, 0) << p.err;
  const Outcome o = run_pelmoran(dir, "--quiet --tolerance 0.00001 q");
  ASSERT_EQ(o.status, 0) << o.err;
  // Converged or not, the scores are the posterior at the estimates the
  // results file gives, which is what the brute force takes.
  const json results = json::parse(slurp(dir / "q.json"));
  const json& st = results.at("structure");
  const double r = st.at("correlations")[0][1].get<double>();
  const auto table = rows_of(slurp(dir / "q.structure-scores.csv"));
  const auto data = rows_of(questionnaire());
  ASSERT_EQ(table.size(), kRecords + 1u);
  EXPECT_EQ(table[0], (std::vector<std::string>{"record", "id", "A", "A_sd", "B", "B_sd"}));
  for (std::size_t i = 1; i < table.size(); ++i) {
    const auto& row = table[i];
    ASSERT_EQ(row.size(), 6u) << i;
    EXPECT_EQ(row[0], std::to_string(i));
    EXPECT_EQ(row[1], data[i][0]) << "the id as the data file writes it";
    std::vector<int> answers;
    for (std::size_t c = 1; c <= 6; ++c) answers.push_back(std::stoi(data[i][c]));
    const Posterior b = brute_force(st.at("items"), r, answers);
    // A higher score for higher categories: the engine's direction turned.
    EXPECT_NEAR(std::stod(row[2]), -b.mean[0], 2e-3) << "record " << i;
    EXPECT_NEAR(std::stod(row[3]), b.sd[0], 2e-3) << "record " << i;
    EXPECT_NEAR(std::stod(row[4]), -b.mean[1], 2e-3) << "record " << i;
    EXPECT_NEAR(std::stod(row[5]), b.sd[1], 2e-3) << "record " << i;
  }
  // The summary, from the file's columns (six decimals).
  const json& scores = st.at("scores");
  EXPECT_EQ(scores.at("file"), "q.structure-scores.csv");
  EXPECT_EQ(scores.at("records"), kRecords);
  for (std::size_t d = 0; d < 2; ++d) {
    double sum = 0, squares = 0, posterior = 0;
    for (std::size_t i = 1; i < table.size(); ++i) sum += std::stod(table[i][2 + 2 * d]);
    const double mean = sum / kRecords;
    for (std::size_t i = 1; i < table.size(); ++i) {
      squares += std::pow(std::stod(table[i][2 + 2 * d]) - mean, 2);
      posterior += std::pow(std::stod(table[i][3 + 2 * d]), 2);
    }
    const double var = squares / kRecords, post = posterior / kRecords;
    const json& dim = scores.at("dimensions")[d];
    EXPECT_EQ(dim.at("name"), d == 0 ? "A" : "B");
    EXPECT_NEAR(dim.at("mean").get<double>(), mean, 1e-5);
    EXPECT_NEAR(dim.at("sd").get<double>(), std::sqrt(var), 1e-5);
    EXPECT_NEAR(dim.at("reliability").get<double>(), var / (var + post), 1e-4);
  }
  EXPECT_NE(
      slurp(dir / "q.OUT").find("person scores (EAP) of 60 records in q.structure-scores.csv"),
      std::string::npos);
}

TEST(StructureScores, AnEarlierRunsFileGoesWhenNoneIsWritten) {
  ScratchDir dir("structure_no_scores");
  ASSERT_EQ(prepare(dir, "").status, 0);
  spit(dir / "q.structure-scores.csv", "from an earlier run\n");
  const Outcome o = run_pelmoran(dir, "--quiet q");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(dir.has("q.structure-scores.csv"));
  EXPECT_TRUE(json::parse(slurp(dir / "q.json")).at("structure").at("scores").is_null());
  // Nor after a run of the specified model of the same base.
  spit(dir / "q.structure-scores.csv", "from an earlier run\n");
  std::filesystem::remove(dir / "q.structure.json");
  ASSERT_EQ(run_pelmoran(dir, "--quiet q").status, 0);
  EXPECT_FALSE(dir.has("q.structure-scores.csv"));
}

TEST(StructureScores, AnIdsFileOfAnotherRecordIsNamed) {
  ScratchDir dir("structure_bad_ids");
  ASSERT_EQ(prepare(dir, "--scores").status, 0);
  spit(dir / "q.ids.csv", "record,id\n1,p1\n61,p61\n");
  const Outcome o = run_pelmoran(dir, "--quiet q");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("q.ids.csv"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("line 3"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace pelmoran::test
