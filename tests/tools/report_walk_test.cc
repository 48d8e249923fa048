// The whole walk a user takes: a CSV file with a byte-order mark, CR LF
// line ends, quoted names, empty cells and NA through pelmoran-prepare,
// pelmoran and pelmoran-report. The parameters table must hold exactly the
// numbers of BASE.json, and the scores table one row per record, with the
// record's id, also past record 9,999 where the score file's own record
// number no longer fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "run_program.h"
#include "tools/report/inputs.h"

namespace pelmoran::test {
namespace {

using report_tool::CsvTable;
using report_tool::read_csv;

constexpr int kRecords = 10050;

std::string id_of(int r) {
  return std::string(r % 1000 == 0 ? "R," : "R").append(std::to_string(r));
}

// Six items of four categories from a bi-factor model (items 1-3 and 4-6
// share a specific factor); every 53rd answer is an empty cell and every
// 61st is NA.
std::string data_file() {
  std::mt19937 gen(20261213);
  auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0; };
  auto normal = [&uniform] {
    return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0);
  };
  std::string csv = "\xEF\xBB\xBFid,Q1,\"Q2, reversed\",Q3,Q4,\"Q5 \"\"new\"\"\",Q6\r\n";
  for (int r = 1; r <= kRecords; ++r) {
    const double general = normal(), specific[2] = {normal(), normal()};
    csv += r % 1000 == 0 ? std::string("\"").append(id_of(r)).append("\"") : id_of(r);
    for (int j = 1; j <= 6; ++j) {
      const double latent = 0.7 * general + 0.5 * specific[(j - 1) / 3] + 0.6 * normal();
      const int category = 1 + (latent > -0.9) + (latent > 0.1) + (latent > 1.0);
      csv += ",";
      if ((r * 7 + j) % 53 == 0) continue;
      csv += (r * 11 + j) % 61 == 0 ? "NA" : std::to_string(category);
    }
    csv += "\r\n";
  }
  return csv;
}

Outcome run(const ScratchDir& dir, const std::string& exe, const std::string& args) {
  return run_pelmoran(dir, args, exe.c_str());
}

std::map<std::string, std::size_t> columns(const CsvTable& t) {
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < t.header.size(); ++i) at[t.header[i]] = i;
  return at;
}

// The table's text for a JSON number: the same double, or empty for null.
bool same_number(const std::string& cell, const nlohmann::json& value) {
  if (value.is_null()) return cell.empty();
  return !cell.empty() && std::strtod(cell.c_str(), nullptr) == value.get<double>();
}

class Walk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("report_walk");
    spit(*dir_ / "answers.csv", data_file());
    prepare_ = run(*dir_, PELMORAN_PREPARE_EXE,
                   "answers.csv -o walk --id id --subset A=Q1-Q3 --subset B=Q4-Q6 --missing NA "
                   "--scores --cycles 5");
    fit_ = run(*dir_, PELMORAN_EXE, "walk");
    report_ = run(*dir_, PELMORAN_REPORT_EXE, "walk");
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    ASSERT_EQ(prepare_.status, 0) << prepare_.err;
    ASSERT_EQ(fit_.status, 0) << fit_.err;
    ASSERT_EQ(report_.status, 0) << report_.err;
  }
  static ScratchDir* dir_;
  static Outcome prepare_, fit_, report_;
};
ScratchDir* Walk::dir_ = nullptr;
Outcome Walk::prepare_, Walk::fit_, Walk::report_;

TEST_F(Walk, ParametersTableHoldsTheResultsFileExactly) {
  const auto results = nlohmann::json::parse(slurp(*dir_ / "walk.json"));
  const CsvTable t = read_csv(*dir_ / "walk.parameters.csv");
  auto at = columns(t);
  // Every row found in the results file, and every value of the results file in a row.
  const std::map<std::string, std::string> field = {
      {"threshold", "thresholds"}, {"loading", "loadings"}, {"intercept", "B"}, {"slope", "A"}};
  std::size_t expected_rows = 0;
  for (const auto& item : results["items"]) {
    for (const auto& [kind, key] : field) expected_rows += item[key].size();
  }
  ASSERT_EQ(t.rows.size(), expected_rows);
  for (const auto& row : t.rows) {
    const int item = std::stoi(row[at["item"]]);
    const auto& json_item = results["items"][static_cast<std::size_t>(item - 1)];
    const std::string& key = field.at(row[at["parameter"]]);
    const auto k = static_cast<std::size_t>(std::stoi(row[at["index"]]) - 1);
    EXPECT_TRUE(same_number(row[at["estimate"]], json_item[key][k]))
        << item << " " << key << " " << k;
    EXPECT_TRUE(same_number(row[at["se"]], json_item[key + "_se"][k]))
        << item << " " << key << "_se " << k;
  }
  // Names from the prepared items file, quotes and commas intact.
  for (const auto& row : t.rows) {
    if (row[at["item"]] == "2") {
      EXPECT_EQ(row[at["name"]], "Q2, reversed");
    } else if (row[at["item"]] == "5") {
      EXPECT_EQ(row[at["name"]], "Q5 \"new\"");
    }
  }
}

TEST_F(Walk, ScoresTableHasEveryRecordWithItsId) {
  const CsvTable t = read_csv(*dir_ / "walk.scores.csv");
  // The specific dimensions' columns take the names of their --subset.
  EXPECT_EQ(t.header, (std::vector<std::string>{"record", "id", "primary", "primary_sd", "A",
                                                "A_sd", "B", "B_sd"}));
  auto at = columns(t);
  ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(kRecords));
  for (int r = 1; r <= kRecords; ++r) {
    const auto& row = t.rows[static_cast<std::size_t>(r - 1)];
    ASSERT_EQ(row[at["record"]], std::to_string(r));
    ASSERT_EQ(row[at["id"]], id_of(r));
  }
  // The last record's scores are those of the score file's last two lines,
  // whose record number shows as asterisks.
  const std::string scr = slurp(*dir_ / "walk.SCR");
  const auto last_two = scr.rfind("****", scr.rfind("****") - 1);
  ASSERT_NE(last_two, std::string::npos);
  std::istringstream tail(scr.substr(last_two));
  std::string stars;
  double primary = 0, a = 0, b = 0, primary_sd = 0;
  tail >> stars >> primary >> a >> b >> stars >> primary_sd;
  const auto& last = t.rows.back();
  EXPECT_EQ(std::stod(last[at["primary"]]), primary);
  EXPECT_EQ(std::stod(last[at["B"]]), b);
  EXPECT_EQ(std::stod(last[at["primary_sd"]]), primary_sd);
}

}  // namespace
}  // namespace pelmoran::test
