/*
 * Merges records that give the same responses into patterns to form the likelihood-ratio
 * statistic, and gathers every statistic that follows the fit into one struct. The RunState
 * overload builds a FittedModel once and hands it to the FittedModel overload. That overload takes
 * the final likelihood first, because its per-record probabilities feed the pattern statistic. It
 * forms the observed information before the standard errors and the dimensionality, which both
 * read it.
 */
#include "estimation/final_statistics.h"

#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>

namespace pelmoran {

namespace {

// One response pattern: its records' summed weight and its probability.
struct PatternCount {
  double weight = 0.0;
  double PROB = 0.0;
};

// One byte per item holding the record's response ORTH(C,J), so two records share a key exactly
// when all N responses match.
std::string pattern_key(const RunState& S, int C) {
  std::string key(static_cast<std::size_t>(S.N), '\0');
  for (int J = 1; J <= S.N; ++J)
    key[static_cast<std::size_t>(J - 1)] = static_cast<char>(S.ORTH(C, J));
  return key;
}

}  // namespace

PatternChiSquare pattern_chi_square(const RunState& S, const std::vector<double>& PROB,
                                    int free_parameters) {
  // log(PROB) - shift is used below as the log of the pattern's probability.
  const double shift = log_scale(S);
  const double TOTAL = total_frequency(S);
  // Ordered by first appearance, so the sum runs in record order.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<PatternCount> patterns;
  for (int C = 1; C <= S.NOR; ++C) {
    const auto [it, added] = index.try_emplace(pattern_key(S, C), patterns.size());
    // A pattern's probability is the one of its first record; later records of the pattern only
    // add their weight R(C).
    if (added) patterns.push_back({0.0, PROB[static_cast<std::size_t>(C - 1)]});
    patterns[it->second].weight += S.R(C);
  }
  PatternChiSquare x;
  x.patterns = static_cast<long long>(patterns.size());
  for (const PatternCount& p : patterns) {
    // The test is on total weight, so a pattern of weight 0.6, or of exactly 1.0, counts as seen
    // once.
    if (p.weight <= 1.0) ++x.seen_once;
    // A zero-weight pattern is skipped as contributing nothing, and a nonpositive probability is
    // skipped because its log does not exist.
    if (p.weight != 0.0 && p.PROB > 0.0)
      x.G2 += p.weight * (std::log(p.weight / TOTAL) - (std::log(p.PROB) - shift));
  }
  x.G2 = 2.0 * x.G2;
  // For example, 50 patterns and 20 free parameters give 29; many parameters can make it zero or
  // negative.
  x.df = x.patterns - free_parameters - 1;
  // With 10 patterns, 5 seen once is usable and 6 is not.
  x.usable = 2 * x.seen_once <= x.patterns;
  return x;
}

FinalStatistics final_statistics(const RunState& S, const ItemPlaces& places) {
  return final_statistics(FittedModel(S, places));
}

FinalStatistics final_statistics(const FittedModel& model) {
  const RunState& S = model.state();
  const ItemPlaces& places = model.places();
  FinalStatistics f;
  const FinalLikelihood final = final_likelihood(S, places);
  f.log_likelihood = final.RLOGL;
  f.left_out = final.left_out;
  f.layout = model.layout();
  f.patterns = pattern_chi_square(S, final.PROB, f.layout.free);
  f.information = observed_information(model);
  f.errors = standard_errors(model, f.information);
  f.local_dependence = local_dependence(model);
  f.limited_information = limited_information(model);
  f.dimensionality = dimensionality(model, f.information);
  f.item_fit = item_fit(model);
  f.general_factor = general_factor(model);
  f.descriptives = describe_items(S, places);
  return f;
}

}  // namespace pelmoran
