// Whole structure runs on the shipped bi-factor example: the correlated
// factors and the second-order model over the same three groups of items
// are the same model (three first-order factors have as many second-order
// loadings as correlations), so both reach the same maximum, and each
// correlation is the product of two second-order loadings; then the report
// and compare read the two fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/tool_runs.h"

namespace pelmoran::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kBifactor = fs::path(PELMORAN_SOURCE_DIR) / "examples" / "bifactor" / "bifactor.DEF";

std::string groups(const char* kind, const char* prefix) {
  return std::string("\"") + kind + "\": [{\"name\": \"" + prefix +
         "1\", \"items\": [1, 2, 3, 4]}, " + "{\"name\": \"" + prefix +
         "2\", \"items\": [5, 6, 7, 8]}, {\"name\": \"" + prefix +
         "3\", \"items\": [9, 10, 11, 12, 13, 14, 15]}]";
}

std::string structure_file(const char* model) {
  const bool second = std::string(model) == "second-order";
  const std::string head =
      std::string(R"({"format": "pelmoran-structure", "format_version": 1, "model": ")") + model +
      "\", ";
  if (second) {
    return head +
           R"("primaries": [{"name": "second-order", "items": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}], )" +
           groups("specifics", "S") + R"(, "cross_loadings": [], "proportional": true})";
  }
  return head + groups("primaries", "F") +
         R"(, "specifics": [], "cross_loadings": [], "proportional": false})";
}

// The example with up to 500 cycles in place of its 20.
std::string problem_with_more_cycles() {
  std::string def = test::slurp(kBifactor);
  const std::size_t at = def.find(" 1000 20 2 ");
  EXPECT_NE(at, std::string::npos);
  def.replace(at, 11, " 1000 500 2 ");
  return def;
}

json run_structure(const test::ScratchDir& dir, const std::string& base, const char* model) {
  test::spit(dir / (base + ".DEF"), problem_with_more_cycles());
  test::spit(dir / (base + ".structure.json"), structure_file(model));
  const Outcome o = run_pelmoran(dir, "--accelerate --tolerance 0.00001 --quiet " + base);
  EXPECT_EQ(o.status, 0) << o.err;
  return json::parse(test::slurp(dir / (base + ".json")));
}

TEST(StructureEndToEnd, CorrelatedAndSecondOrderOverThreeGroupsAreOneModel) {
  test::ScratchDir dir("structure_end_to_end");
  const json corr = run_structure(dir, "corr", "correlated");
  const json so = run_structure(dir, "so", "second-order");
  for (const json* r : {&corr, &so}) {
    const json& fit = r->at("fit");
    ASSERT_TRUE(fit.at("converged").get<bool>()) << fit.dump();
    // Per item its slope and its intercepts, then three correlations or
    // three ratios.
    int k = 3;
    for (const json& item : r->at("items")) k += 1 + item.at("categories").get<int>() - 1;
    EXPECT_EQ(fit.at("free_parameters").get<int>(), k);
    const double L = fit.at("log_likelihood").get<double>(),
                 n = r->at("problem").at("total_frequency").get<double>();
    EXPECT_NEAR(fit.at("aic").get<double>(), -2.0 * L + 2.0 * k, 1e-9 * std::abs(L));
    EXPECT_NEAR(fit.at("bic").get<double>(), -2.0 * L + k * std::log(n), 1e-9 * std::abs(L));
    EXPECT_EQ(r->at("problem").at("data_digest"), corr.at("problem").at("data_digest"));
  }
  // The same maximum, up to the quadrature: the correlated model sums over
  // a product grid of fewer points per dimension than the second-order
  // model's one primary and its specifics (half a unit of log-likelihood
  // here, of 19,000).
  EXPECT_NEAR(corr.at("fit").at("log_likelihood").get<double>(),
              so.at("fit").at("log_likelihood").get<double>(), 1.0);
  // r_pq = lambda_p lambda_q, lambda_s = 1/sqrt(1 + c_s^2).
  const json& ratios = so.at("structure").at("ratios");
  const json& R = corr.at("structure").at("correlations");
  for (int p = 0; p < 3; ++p) {
    for (int q = p + 1; q < 3; ++q) {
      const double cp = ratios[p].get<double>(), cq = ratios[q].get<double>();
      EXPECT_NEAR(R[p][q].get<double>(), 1.0 / std::sqrt((1.0 + cp * cp) * (1.0 + cq * cq)), 0.01)
          << p << "," << q;
    }
  }
  for (const char* gone : {"corr.PRM", "corr.ICC", "corr.SCR", "quad"}) EXPECT_FALSE(dir.has(gone));

  const Outcome report = run_pelmoran(dir, "--quiet corr", PELMORAN_REPORT_EXE);
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string correlations = test::slurp(dir / "corr.correlations.csv");
  EXPECT_EQ(std::count(correlations.begin(), correlations.end(), '\n'), 4) << correlations;
  EXPECT_TRUE(dir.has("corr.loadings.csv"));

  const Outcome compare = run_pelmoran(dir, "corr so", PELMORAN_COMPARE_EXE);
  ASSERT_EQ(compare.status, 0) << compare.err;
  EXPECT_NE(
      compare.out.find("equivalent models: second-order within correlated fixes no parameter"),
      std::string::npos)
      << compare.out;
}

}  // namespace
}  // namespace pelmoran::tools
