// Results files made in the test, in the layout pelmoran writes them: a
// unidimensional graded run of `items` items of three categories with the
// local dependence of every pair, and, on request, the fit statistics over
// all items and of every item, whole or with figures missing for a reason.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace pelmoran::test {

// Picks what results_file adds under "fit" and to each item: None adds nothing beyond the base
// run, Full calls add_full_fit, Missing calls add_missing_fit.
enum class FitFields { None, Full, Missing };

// The standardized local dependence of pair (I, J): spread over -3..21 so
// that some pairs are above 10, the direction alternating.
inline double pair_statistic(int I, int J) { return (I * 7 + J * 3) % 25 - 3.0; }
// True when I + J is even, so the direction flips between neighbouring pairs: (1,2) agrees less,
// (1,3) agrees more.
inline bool pair_agrees_more(int I, int J) { return (I + J) % 2 == 0; }

inline nlohmann::json fixture_item(int J) {
  const double a = 1.0 + 0.02 * J, b[2] = {-0.5 + 0.01 * J, 0.8}, root = std::sqrt(1 + a * a);
  return {{"item", J},
          {"categories", 3},
          {"excluded", false},
          {"dimension", 1},
          {"B", {b[0], b[1]}},
          {"B_se", {0.1, 0.1}},
          {"A", {a}},
          {"A_se", {0.05}},
          {"thresholds", {b[0] / root, b[1] / root}},
          {"thresholds_se", {0.05, 0.05}},
          {"loadings", {a / root}},
          {"loadings_se", {0.02}},
          {"respondents", 500.0},
          {"observed_proportions", {0.3, 0.4, 0.3}},
          {"expected_proportions", {0.31, 0.39, 0.3}}};
}

// Lists each unordered pair once, with I < J, row by row, giving items·(items−1)/2 entries. x2 = 4
// + z·sqrt(8) sits z standard deviations from the mean of a chi-square with 4 df, so it agrees
// with "standardized". A pair is flagged only when z is strictly above 10: pair (1,2) has z = 10
// and is not flagged, while (2,3) has z = 20 and is.
inline nlohmann::json fixture_pairs(int items) {
  auto pairs = nlohmann::json::array();
  for (int I = 1; I <= items; ++I) {
    for (int J = I + 1; J <= items; ++J) {
      const double z = pair_statistic(I, J);
      pairs.push_back({{"items", {I, J}},
                       {"x2", 4.0 + z * std::sqrt(8.0)},
                       {"df", 4},
                       {"standardized", z},
                       {"agrees_more", pair_agrees_more(I, J)},
                       {"records", 500.0},
                       {"flagged", z > 10}});
    }
  }
  return pairs;
}

// Every figure given; items 2 and 5 (when there) misfit at p < .01.
inline void add_full_fit(nlohmann::json& doc) {
  // Every figure is a number and "reason" is null, the case where nothing is held back.
  doc["fit"]["limited_information"] = {{"statistic", "M2*"},
                                       {"value", 123.456},
                                       {"df", 60},
                                       {"p", 0.0042},
                                       {"rmsea", 0.0324},
                                       {"rmsea_90", {0.0241, 0.0415}},
                                       {"srmsr", 0.061},
                                       {"cfi", 0.981},
                                       {"tli", 0.9412},
                                       {"independence", {{"value", 4567.8}, {"df", 105}}},
                                       {"moments", 165},
                                       {"records_used", 480.0},
                                       {"records_left_out", 20.0},
                                       {"reason", nullptr}};
  // Uses the same 480 used and 20 left out as the limited-information block, so both parts count
  // the same records.
  doc["fit"]["item_fit"] = {{"statistic", "S-X2"},
                            {"records_used", 480.0},
                            {"records_left_out", 20.0},
                            {"collapse_rule", "neighbouring scores pooled to expected counts of 1"},
                            {"reason", nullptr}};
  for (auto& it : doc["items"]) {
    const int J = it["item"].get<int>();
    it["s_x2"] = 20.0 + J;
    it["s_x2_df"] = 10 + J;
    // Items 2 and 5 get p = 0.0018 and 0.0045, below .01. Every other item gets 0.25 + 0.01·J, for
    // example 0.26 for item 1, well above it.
    it["s_x2_p"] = J == 2 || J == 5 ? 0.0009 * J : 0.25 + 0.01 * J;
    it["s_x2_reason"] = nullptr;
  }
}

// Too few complete records for M2* and its indices; the SRMSR needs no
// covariance of the moments and is given. Item 1 has too few df.
inline void add_missing_fit(nlohmann::json& doc) {
  // The statistic is named M2 rather than M2*, and every figure that needs it is null with a
  // reason given. "srmsr" and "moments" stay numbers.
  doc["fit"]["limited_information"] = {{"statistic", "M2"},
                                       {"value", nullptr},
                                       {"df", nullptr},
                                       {"p", nullptr},
                                       {"rmsea", nullptr},
                                       {"rmsea_90", nullptr},
                                       {"srmsr", 0.047},
                                       {"cfi", nullptr},
                                       {"tli", nullptr},
                                       {"independence", {{"value", nullptr}, {"df", nullptr}}},
                                       {"moments", 20},
                                       {"records_used", 60.0},
                                       {"records_left_out", 440.0},
                                       {"reason", "fewer than 100 complete records"}};
  doc["fit"]["item_fit"] = {{"statistic", "S-X2"},
                            {"records_used", 60.0},
                            {"records_left_out", 440.0},
                            {"collapse_rule", "neighbouring scores pooled to expected counts of 1"},
                            {"reason", nullptr}};
  for (auto& it : doc["items"]) {
    const bool first = it["item"].get<int>() == 1;
    // nlohmann::json() is JSON null. Item 1 has null figures and a reason, while the other items
    // have numbers and a null reason, so exactly one of the two is present for each item.
    it["s_x2"] = first ? nlohmann::json() : nlohmann::json(15.5);
    it["s_x2_df"] = first ? nlohmann::json() : nlohmann::json(9);
    it["s_x2_p"] = first ? nlohmann::json() : nlohmann::json(0.08);
    it["s_x2_reason"] =
        first ? nlohmann::json("no degrees of freedom left after pooling") : nlohmann::json();
  }
}

// Builds the unidimensional graded run first, then appends the items and derived parts.
// "free_parameters" is 3·items, matching each item's one slope and two intercepts. With
// FitFields::None, "fit" keeps only its overall fields.
inline nlohmann::json results_file(int items, FitFields fit) {
  nlohmann::json doc = {
      {"schema", "pelmoran-results"},
      {"schema_version", 1},
      {"program", {{"name", "pelmoran"}, {"version", "test"}}},
      {"problem",
       {{"base", "fixture"},
        {"titles", {"Fixture <run> & co", ""}},
        {"items", items},
        {"max_categories", 3},
        {"dimensions", 1},
        {"records", 500},
        {"cycles", 2},
        {"total_frequency", 500.0},
        {"model", "graded"},
        {"bifactor", false},
        {"options", {{"UNI", 1}, {"ISCR", 0}, {"IFREQ", 0}}},
        {"prior", nullptr},
        {"subsets", nlohmann::json::array()},
        {"excluded_items", nlohmann::json::array()}}},
      {"iterations",
       {{{"cycle", 1}, {"log_likelihood", -1500.5}, {"largest_change", 0.2}, {"ridge", 0.0}},
        {{"cycle", 2}, {"log_likelihood", -1490.25}, {"largest_change", 0.00005}, {"ridge", 0.0}}}},
      {"items", nlohmann::json::array()},
      {"D", nullptr},
      {"fit",
       {{"chi_square", 300.5},
        {"df", 280},
        {"log_likelihood", -1490.0},
        {"free_parameters", 3 * items},
        {"largest_change", 0.00005},
        {"converged", true}}},
      {"scores", nullptr}};
  // Collects item numbers 1..items so the single subset on dimension 1 lists every item.
  nlohmann::json all = nlohmann::json::array();
  for (int J = 1; J <= items; ++J) {
    doc["items"].push_back(fixture_item(J));
    all.push_back(J);
  }
  doc["problem"]["subsets"].push_back({{"dimension", 1}, {"items", all}});
  // Pairs are always added, whatever the fit option, and they are built from the same item count
  // as the items array.
  doc["local_dependence"] = fixture_pairs(items);
  // Full and Missing are exclusive, so at most one of these calls writes "limited_information" and
  // "item_fit".
  if (fit == FitFields::Full) add_full_fit(doc);
  if (fit == FitFields::Missing) add_missing_fit(doc);
  return doc;
}

}  // namespace pelmoran::test
