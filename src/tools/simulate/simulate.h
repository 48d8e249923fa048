// Responses simulated from a known normal-ogive model, bi-factor or
// unidimensional, graded or rating-scale, or a correlated-factors or
// two-tier structure (graded), written as a ready-to-run problem file with
// the true parameters beside it.
//
// The latent values x1 (primary) and one specific value per subset are
// independent standard normal; the probability of a response in category
// k or lower is PHI(b_k + a1*x1 + a2*x2), with a2 and x2 those of the
// item's own subset (no specific term for primary-only items or in the
// unidimensional model). A larger latent value gives lower categories.
// In a structure x1 is the item's own primary, the primaries drawn with
// the asked correlations; the correlated-factors model has no specific
// dimensions, each subset being a primary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/structure_file.h"
#include "tools/common/problem_file.h"

namespace pelmoran::tools {

enum class Weights : std::uint8_t {
  None,     // one record per respondent
  Pattern,  // identical patterns merged, their count as the weight
  Random,   // one record per respondent, a weight from 0.50..2.00
};

enum class Structure : std::uint8_t {
  BiFactor,    // what the problem file says: bi-factor or unidimensional
  Correlated,  // each subset a primary, their correlations free
  TwoTier,     // correlated primaries over consecutive blocks of subsets, the subsets specific
};

struct SimulationOptions {
  int items = 12;
  int subsets = 3;       // specific subsets of consecutive items
  int primary_only = 0;  // further items in no subset, at the end
  int categories = 4;
  int min_categories = 0;  // with 2 <= c < categories, counts cycle T, T-1, ..., c
  int records = 1000;      // respondents
  int cycles = 50;
  bool unidimensional = false;
  bool rating = false;
  bool scores = true;
  bool zero_based = false;
  bool exclude_unlisted = false;
  double missing = 0.0;  // probability that an answer is missing
  Weights weights = Weights::None;
  std::vector<double> prior{};  // empty, or the means then the standard deviations
  double primary_low = 0.45, primary_high = 0.75;
  double specific_low = 0.25, specific_high = 0.55;
  Structure structure = Structure::BiFactor;
  int primaries = 0;  // two-tier: primaries over consecutive blocks of subsets
  // The primaries' correlations: one for all, or the upper triangle row by
  // row, r12, r13, ..., r23, ...
  std::vector<double> correlations{};
  std::uint64_t seed = 1;
  // The seed of the generating parameters alone, when they are to stay
  // the same while --seed draws new respondents; none: --seed.
  std::optional<std::uint64_t> model_seed{};
  std::string title1{}, title2{};  // empty: describe the problem
};

// The generating parameters of one item, in both metrics: loadings and
// thresholds (the report's), slopes and intercepts (the model's).
struct TrueItem {
  int subset = 0;   // 1..K, or 0 for primary-only
  int primary = 1;  // 1..P
  int categories = 0;
  double loading1 = 0.0, loading2 = 0.0;
  std::vector<double> thresholds;
  double slope1 = 0.0, slope2 = 0.0;
  std::vector<double> intercepts;
};

struct TrueModel {
  std::vector<TrueItem> items;
  int subsets = 0;
  std::vector<double> shared;  // rating scale: D(1..T-1); empty for graded
  Structure structure = Structure::BiFactor;
  int primaries = 1;
  std::vector<std::vector<double>> correlations;  // P x P, 1 on the diagonal
};

// A seed as given on the command line: a whole number in 0..2^64-1,
// digits only. Anything else is a ToolError naming `option`: a seed that
// wrapped or saturated would give the file of another seed.
std::uint64_t parse_seed(const std::string& text, const std::string& option);

// Checks the options: a ToolError names the option at fault. Sizes whose
// problem the machine could not hold in pelmoran are refused with the
// memory they need.
void check_simulation(const SimulationOptions& o);

// Checks the options (check_simulation) and draws the parameters.
TrueModel make_true_model(const SimulationOptions& o);

// Draws the respondents and their answers and lays them out as a problem.
ProblemFile simulate_problem(const SimulationOptions& o, const TrueModel& m);

// The true thresholds and loadings, one row per item, tab-separated with a
// header: item, subset, categories, loading_primary, loading_specific,
// threshold_1 .. threshold_{T-1} (empty beyond the item's own).
// A structure's file has the columns item, primary, specific, categories,
// one loading_NAME per dimension (the structure file's names), the
// thresholds; after an empty line the correlations, one row per pair:
// factor_1, factor_2, correlation.
std::string true_parameters_tsv(const TrueModel& m);

// The structure file of a structure's problem; none for the bi-factor
// model.
std::optional<StructureFile> structure_file(const TrueModel& m);

}  // namespace pelmoran::tools
