// Results files made in the test, in the layout pelmoran writes them: a
// unidimensional graded run of `items` items of three categories with the
// local dependence of every pair, and, on request, the fit statistics over
// all items and of every item, whole or with figures missing for a reason;
// the run made bi-factor; its dimensionality indices; and its general
// factor.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace pelmoran::test {

enum class FitFields { None, Full, Missing };

// The standardized local dependence of pair (I, J): spread over -3..21 so
// that some pairs are above 10, the direction alternating.
inline double pair_statistic(int I, int J) { return (I * 7 + J * 3) % 25 - 3.0; }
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
  doc["fit"]["item_fit"] = {{"statistic", "S-X2"},
                            {"records_used", 480.0},
                            {"records_left_out", 20.0},
                            {"collapse_rule", "neighbouring scores pooled to expected counts of 1"},
                            {"reason", nullptr}};
  for (auto& it : doc["items"]) {
    const int J = it["item"].get<int>();
    it["s_x2"] = 20.0 + J;
    it["s_x2_df"] = 10 + J;
    it["s_x2_p"] = J == 2 || J == 5 ? 0.0009 * J : 0.25 + 0.01 * J;
    it["s_x2_reason"] = nullptr;
  }
}

// Too few complete records for M2* and its indices; the SRMSR needs no
// covariance of the moments and is given. Item 1 has too few df.
inline void add_missing_fit(nlohmann::json& doc) {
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
    it["s_x2"] = first ? nlohmann::json() : nlohmann::json(15.5);
    it["s_x2_df"] = first ? nlohmann::json() : nlohmann::json(9);
    it["s_x2_p"] = first ? nlohmann::json() : nlohmann::json(0.08);
    it["s_x2_reason"] =
        first ? nlohmann::json("no degrees of freedom left after pooling") : nlohmann::json();
  }
}

// Items cut into `subsets` consecutive specific subsets (the last may be
// shorter), each item with a specific slope of its own.
inline void make_bifactor(nlohmann::json& doc, int subsets) {
  const int items = doc["problem"]["items"].get<int>(), size = (items + subsets - 1) / subsets;
  doc["problem"]["bifactor"] = true;
  doc["problem"]["dimensions"] = 1 + subsets;
  doc["problem"]["options"]["UNI"] = 0;
  doc["problem"]["subsets"] = {{{"dimension", 1}, {"items", nlohmann::json::array()}}};
  for (int s = 1; s <= subsets; ++s)
    doc["problem"]["subsets"].push_back({{"dimension", s + 1}, {"items", nlohmann::json::array()}});
  for (auto& it : doc["items"]) {
    const int J = it["item"].get<int>(), S = 2 + (J - 1) / size;
    doc["problem"]["subsets"][S - 1]["items"].push_back(J);
    it["dimension"] = S;
    const double a = it["A"][0].get<double>(), c = 0.5 + 0.05 * S;
    const double root = std::sqrt(1 + a * a + c * c);
    nlohmann::json A(1 + subsets, 0.0), A_se(1 + subsets, nullptr), L(1 + subsets, 0.0),
        L_se(1 + subsets, nullptr);
    A[0] = a, A[S - 1] = c, A_se[0] = 0.05, A_se[S - 1] = 0.06;
    L[0] = a / root, L[S - 1] = c / root, L_se[0] = 0.02, L_se[S - 1] = 0.03;
    it["A"] = A, it["A_se"] = A_se, it["loadings"] = L, it["loadings_se"] = L_se;
  }
}

// An index as the results file gives it: the value, its standard error and
// the 95% Wald interval; no standard error and no interval when se < 0.
inline nlohmann::json index_json(double value, double se) {
  if (se < 0) return {{"value", value}, {"se", nullptr}, {"ci95", nullptr}};
  return {{"value", value}, {"se", se}, {"ci95", {value - 1.96 * se, value + 1.96 * se}}};
}

// The subsets' indices: subset 1's specific variance is small, that of the
// others large enough to be reported, its omega-HS interval spanning .50.
inline nlohmann::json fixture_subset_indices(const nlohmann::json& problem, double se) {
  auto subsets = nlohmann::json::array();
  for (const auto& s : problem["subsets"]) {
    const int S = s["dimension"].get<int>();
    if (S < 2) continue;
    const bool small = S == 2;
    subsets.push_back({{"dimension", S},
                       {"items", s["items"]},
                       {"ecv", index_json(small ? 0.06 : 0.2, se)},
                       {"ecv_within", index_json(small ? 0.21 : 0.55, se)},
                       {"omega_s", index_json(small ? 0.82 : 0.85, se)},
                       {"omega_hs", index_json(small ? 0.17 : 0.55, 5 * se)},
                       {"h", index_json(small ? 0.34 : 0.85, se)},
                       {"determinacy", index_json(small ? 0.62 : 0.93, se)}});
  }
  return subsets;
}

// The indices of a run made bi-factor (every item with a specific slope,
// each item's IECV 0.5 + 0.07 J), or of a unidimensional run, where ECV and
// PUC are 1 and omega-H is omega. Without standard errors, the reason is
// given.
inline void add_dimensionality(nlohmann::json& doc, bool standard_errors) {
  const double se = standard_errors ? 0.02 : -1;
  const bool bifactor = doc["problem"]["bifactor"].get<bool>();
  nlohmann::json d = {
      {"bifactor", bifactor},
      {"standard_errors_reason", standard_errors
                                     ? nlohmann::json()
                                     : nlohmann::json("the information is not positive definite")},
      {"primary",
       {{"ecv", index_json(bifactor ? 0.75 : 1.0, bifactor ? se : 0.0)},
        {"omega", index_json(0.93, se)},
        {"omega_h", index_json(bifactor ? 0.857 : 0.93, se)},
        {"h", index_json(0.916, se)},
        {"determinacy", index_json(0.937, se)}}},
      {"puc", bifactor ? 0.8 : 1.0},
      {"subsets", fixture_subset_indices(doc["problem"], se)},
      {"items", nlohmann::json::array()},
      {"summed_score",
       {{"omega", index_json(0.91, se)}, {"omega_h", index_json(bifactor ? 0.84 : 0.91, se)}}}};
  if (bifactor) {
    for (const auto& it : doc["items"]) {
      const int J = it["item"].get<int>();
      d["items"].push_back({{"item", J}, {"iecv", index_json(0.5 + 0.07 * J, se)}});
    }
  }
  doc["dimensionality"] = d;
}

// The general factor in the file's metric, where a larger value means
// lower categories: 20 nodes from -5 to 5, the information 5 + x (0 at the
// lowest node, whose standard error is null), and for every summed score
// s of 0..2N the probability C(2N, s) / 4^N, the EAP -(s - N) / sqrt(N)
// and the SD 0.5 - 0.001 s; the highest score has probability 0 and no EAP.
inline double fixture_node(int q) { return -5.0 + 10.0 * q / 19.0; }

inline void add_general_factor(nlohmann::json& doc) {
  const int items = doc["problem"]["items"].get<int>();
  nlohmann::json theta, info, se, traces = nlohmann::json::array(), table;
  for (int q = 0; q < 20; ++q) {
    theta.push_back(fixture_node(q));
    info.push_back(5.0 + fixture_node(q));
    se.push_back(q == 0 ? nlohmann::json() : nlohmann::json(1 / std::sqrt(5.0 + fixture_node(q))));
  }
  for (int J = 1; J <= items; ++J) {
    nlohmann::json rows;
    for (int q = 0; q < 20; ++q) rows.push_back({0.3, 0.4, 0.3});
    traces.push_back({{"item", J}, {"probabilities", rows}});
  }
  double choose = 1.0;  // C(2N, s)
  for (int s = 0; s <= 2 * items; ++s) {
    const bool last = s == 2 * items;
    table.push_back(
        {{"score", s},
         {"probability", last ? 0.0 : choose / std::pow(4.0, items)},
         {"eap", last ? nlohmann::json() : nlohmann::json(-(s - items) / std::sqrt(items))},
         {"sd", last ? nlohmann::json() : nlohmann::json(0.5 - 0.001 * s)}});
    choose = choose * (2 * items - s) / (s + 1);
  }
  doc["general_factor"] = {{"theta", theta},
                           {"trace_lines", traces},
                           {"information", info},
                           {"standard_error", se},
                           {"summed_scores",
                            {{"table", table},
                             {"records_covered", 480.0},
                             {"records_not_covered", 20.0},
                             {"note", "20 records with a missing answer have no summed score"}}},
                           {"fine_grid", {{"theta", {-4.0, 4.0}}}}};
}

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
  nlohmann::json all = nlohmann::json::array();
  for (int J = 1; J <= items; ++J) {
    doc["items"].push_back(fixture_item(J));
    all.push_back(J);
  }
  doc["problem"]["subsets"].push_back({{"dimension", 1}, {"items", all}});
  doc["local_dependence"] = fixture_pairs(items);
  if (fit == FitFields::Full) add_full_fit(doc);
  if (fit == FitFields::Missing) add_missing_fit(doc);
  return doc;
}

}  // namespace pelmoran::test
