/*
 * Checks the simulation options, draws a model's item parameters, then draws respondents and their
 * answers. It lays these out as a problem file, a table of true parameters and, for correlated and
 * two-tier models, a structure file. make_true_model runs every check before any draw and must
 * precede simulate_problem, which reads the model's primaries, correlations and items. Parameters
 * come from the model seed, or else from the seed. Persons, answers, missing answers and weights
 * each draw from a stream of their own, so adding missing answers or weights leaves the answers
 * unchanged.
 */
#include "tools/simulate/simulate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "base/errors.h"
#include "run/run_state.h"
#include "tools/common/tool.h"
#include "tools/simulate/random.h"

namespace pelmoran::tools {

namespace {

// Each kind of draw has a stream of its own, so that asking for missing
// answers or weights leaves the answers themselves unchanged.
enum Stream : std::uint64_t { kParameters = 1, kPersons, kAnswers, kMissing, kWeights };

void require(bool ok, const std::string& what) {
  if (!ok) throw ToolError(what);
}

void check_structure(const SimulationOptions& o) {
  require(o.items >= 1, "--items must be at least 1");
  require(o.subsets >= 1,
          "--subsets must be at least 1 (the program needs two dimensions or more, "
          "also for --unidimensional)");
  // This is checked before the subset count below, which uses items - primary_only: with 12 items
  // and 3 primary-only, at most 9 subsets pass.
  require(o.primary_only >= 0 && o.primary_only < o.items,
          "--primary-only must lie in 0.." + std::to_string(o.items - 1));
  require(o.items - o.primary_only >= o.subsets, "too few items for " + std::to_string(o.subsets) +
                                                     " subsets: lower --subsets or --primary-only");
  require(o.categories >= 2 && o.categories <= kMostWrittenCategories,
          "--categories must lie in 2.." + std::to_string(kMostWrittenCategories));
  require(o.min_categories == 0 || (o.min_categories >= 2 && o.min_categories <= o.categories),
          "--min-categories must lie in 2..--categories");
  require(!o.rating || o.min_categories == 0 || o.min_categories == o.categories,
          "--rating-scale needs the same number of categories for every item");
  require(o.records >= 1, "--records must be at least 1");
  require(o.cycles >= 1, "--cycles must be at least 1");
  require(o.missing >= 0.0 && o.missing < 1.0, "--missing must lie in [0, 1)");
}

int primaries_of(const SimulationOptions& o) {
  // Bi-factor and unidimensional models have one primary, which keeps the correlation matrix 1 x 1
  // and its pair loop empty.
  switch (o.structure) {
    case Structure::Correlated: return o.subsets;
    case Structure::TwoTier: return o.primaries;
    case Structure::BiFactor: break;
  }
  return 1;
}

// The P x P correlation matrix of the options, unchecked.
std::vector<std::vector<double>> correlation_matrix(const SimulationOptions& o) {
  const auto P = static_cast<std::size_t>(primaries_of(o));
  std::vector<std::vector<double>> R(P, std::vector<double>(P, 1.0));
  // k walks the upper triangle row by row, as the options list it: for P = 3, the pairs (1,2),
  // (1,3) and (2,3) take k = 0, 1 and 2. A single value fills every pair.
  std::size_t k = 0;
  for (std::size_t a = 0; a < P; ++a) {
    for (std::size_t b = a + 1; b < P; ++b, ++k) {
      const double r = o.correlations.size() == 1 ? o.correlations[0] : o.correlations[k];
      R[a][b] = R[b][a] = r;
    }
  }
  return R;
}

// The lower Cholesky factor of R, empty when R is not positive definite.
// Plain loops of basic operations and sqrt, correctly rounded everywhere,
// so that the simulated values are the same bits on every machine.
std::vector<std::vector<double>> cholesky(const std::vector<std::vector<double>>& R) {
  const std::size_t n = R.size();
  std::vector<std::vector<double>> L(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double v = R[i][j];
      for (std::size_t k = 0; k < j; ++k) v -= L[i][k] * L[j][k];
      if (i == j) {
        // !(v > 1e-10) also turns down NaN. For P = 2 and r = 0.6 the pivots are 1 and 1 - 0.36 =
        // 0.64, which gives L = [[1, 0], [0.6, 0.8]].
        if (!(v > 1e-10)) return {};
        L[i][i] = std::sqrt(v);
      } else {
        L[i][j] = v / L[j][j];
      }
    }
  }
  return L;
}

// A structure is graded, its items all in subsets, its correlations a
// proper correlation matrix.
void check_latent_structure(const SimulationOptions& o) {
  if (o.structure == Structure::BiFactor) {
    // This branch returns before the correlation checks: P is 1 here, so there are no pairs.
    require(o.correlations.empty(), "--correlation needs --model correlated or two-tier");
    require(o.primaries == 0, "--primaries needs --model two-tier");
    return;
  }
  const std::string model =
      o.structure == Structure::Correlated ? "--model correlated" : "--model two-tier";
  require(!o.unidimensional && !o.rating && o.prior.empty(),
          model +
              " is graded without a slope prior: drop --unidimensional, --rating-scale and "
              "--prior");
  require(o.primary_only == 0, model + " puts every item in a subset: drop --primary-only");
  require(!o.exclude_unlisted, model + " leaves no item out: drop --exclude-unlisted");
  if (o.structure == Structure::Correlated) {
    require(o.primaries == 0,
            "--primaries needs --model two-tier (in --model correlated "
            "each subset is a primary)");
    require(o.subsets >= 2, "--model correlated needs --subsets 2 or more, one per factor");
  } else {
    require(
        o.primaries >= 1 && o.primaries <= o.subsets,
        "--model two-tier needs --primaries in 1..--subsets (" + std::to_string(o.subsets) + ")");
  }
  const int P = primaries_of(o);
  const std::size_t pairs = static_cast<std::size_t>(P) * static_cast<std::size_t>(P - 1) / 2;
  // pairs is P(P-1)/2, so 6 for P = 4. A two-tier model with one primary has no pairs, and the
  // count is then not checked.
  require(pairs == 0 || o.correlations.size() == 1 || o.correlations.size() == pairs,
          "--correlation takes one value or " + std::to_string(pairs) + " (r12, r13, ... for " +
              std::to_string(P) + " primaries), not " + std::to_string(o.correlations.size()));
  for (double r : o.correlations)
    require(r > -1.0 && r < 1.0, "--correlation values must lie strictly between -1 and 1");
  // Values that each lie in (-1, 1) can still fail together. Three primaries all at -0.6 fail,
  // since equal correlations of P primaries must exceed -1/(P-1), here -0.5. A factor of full size
  // P shows the matrix is positive definite, and draw_answers factors this same matrix.
  require(cholesky(correlation_matrix(o)).size() == static_cast<std::size_t>(P),
          "--correlation values form no positive-definite correlation matrix");
}

// A problem that pelmoran would refuse for want of memory is refused here
// as well, before the simulator itself fills arrays of that size: a code
// per answer and the text of the file, a few bytes more per answer.
void check_size(const SimulationOptions& o) {
  RunState S;
  S.N = o.items;
  S.T = o.categories;
  // Capped at INT_MAX so that adding one cannot overflow.
  S.H = o.subsets < INT_MAX ? o.subsets + 1 : INT_MAX;
  S.ISCR = o.scores ? 1 : 0;
  // Taken as a double, since records times items can exceed an int.
  const double answers = static_cast<double>(o.records) * o.items;
  try {
    require_memory(S.bytes_needed(o.records) + 4.0 * answers,
                   "--items " + std::to_string(o.items) + ", --categories " +
                       std::to_string(o.categories) + ", --subsets " + std::to_string(o.subsets) +
                       " and --records " + std::to_string(o.records));
  } catch (const MemoryError& e) {
    // The MemoryError becomes a ToolError, so it is reported like any other fault in the options.
    throw ToolError(std::string(e.what()) + " (pelmoran could not run the problem either)");
  }
}

void check_model(const SimulationOptions& o) {
  for (const auto& [name, lo, hi] :
       {std::tuple{"--primary-loadings", o.primary_low, o.primary_high},
        std::tuple{"--specific-loadings", o.specific_low, o.specific_high}}) {
    // One loop gives both loading ranges the same check; LOW = HIGH is allowed.
    require(0.0 <= lo && lo <= hi && hi < 1.0, std::string(name) + " needs 0 <= LOW <= HIGH < 1");
  }
  // Only the upper bounds matter, since the largest loadings give the smallest root in draw_item.
  // The 0.95 limit keeps 1 - l1^2 - l2^2 at 0.05 or more; the defaults give 0.5625 + 0.3025 =
  // 0.865. Models that draw no specific loading count it as 0.
  const double specific =
      o.unidimensional || o.structure == Structure::Correlated ? 0.0 : o.specific_high;
  require(o.primary_high * o.primary_high + specific * specific <= 0.95,
          "loadings too large: the squared upper bounds must add up to 0.95 at most");
  check_prior(o.prior, o.unidimensional);
}

// 0.4567 becomes 0.457; halves round away from zero, as std::round does.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Items 1..n in subsets of consecutive items, as equal as can be, the
// larger first; the primary-only items follow.
std::vector<int> subset_of_items(const SimulationOptions& o) {
  // Example: 10 items, 1 primary-only and 4 subsets leave 9 listed items, and 9 / 4 = 2 remainder
  // 1. That gives subsets of 3, 2, 2 and 2 items, and item 10 keeps subset 0.
  std::vector<int> subset(static_cast<std::size_t>(o.items), 0);
  const int listed = o.items - o.primary_only;
  std::size_t j = 0;
  for (int s = 1; s <= o.subsets; ++s) {
    const int size = listed / o.subsets + (s <= listed % o.subsets ? 1 : 0);
    for (int k = 0; k < size; ++k) subset[j++] = s;
  }
  return subset;
}

// Rating scale: category parameters evenly spread over -1.5..1.5 and
// symmetric, so their mean is zero as the program keeps it.
std::vector<double> shared_categories(int T) {
  const int m = T - 1;
  std::vector<double> d(static_cast<std::size_t>(m), 0.0);
  if (m == 1) return d;
  // T = 5 (m = 4) gives -1.5, -0.5, 0.5, 1.5, and m = 3 gives -1.5, 0, 1.5.
  for (int k = 0; k < m; ++k) d[static_cast<std::size_t>(k)] = round3(-1.5 + 3.0 * k / (m - 1));
  // Overwriting the upper half with the negated lower half makes the pairs exact opposites after
  // rounding, so they sum to exactly zero.
  for (int k = 0; k < m / 2; ++k)
    d[static_cast<std::size_t>(m - 1 - k)] = -d[static_cast<std::size_t>(k)];
  return d;
}

// Graded thresholds: evenly spaced over 2.4 around a random centre, each
// moved by up to a quarter step, so they always increase.
std::vector<double> graded_thresholds(Random& rng, int m) {
  // The centre is drawn first, then one shift per threshold, so m thresholds use m + 1 uniforms,
  // or one when m = 1.
  const double centre = rng.uniform(-0.6, 0.6);
  if (m == 1) return {round3(centre)};
  const double step = 2.4 / (m - 1);
  std::vector<double> g;
  for (int k = 0; k < m; ++k)
    g.push_back(round3(centre - 1.2 + k * step + rng.uniform(-0.25, 0.25) * step));
  return g;
}

TrueItem draw_item(const SimulationOptions& o, Random& rng, int subset, int categories,
                   const std::vector<double>& shared) {
  TrueItem t;
  t.subset = subset;
  t.categories = categories;
  t.loading1 = round3(rng.uniform(o.primary_low, o.primary_high));
  // Only bi-factor and two-tier models that are not unidimensional draw a specific loading, and
  // only for items in a subset. Any other item uses one draw fewer, which shifts the parameters of
  // every later item.
  if (!o.unidimensional && o.structure != Structure::Correlated && subset > 0)
    t.loading2 = round3(rng.uniform(o.specific_low, o.specific_high));
  // root is the square root of the variance the two loadings leave over, at least sqrt(0.05) after
  // check_model. Loadings 0.6 and 0.48 give root 0.64 and slopes 0.9375 and 0.75.
  const double root = std::sqrt(1.0 - t.loading1 * t.loading1 - t.loading2 * t.loading2);
  t.slope1 = t.loading1 / root;
  t.slope2 = t.loading2 / root;
  if (o.rating) {
    // The item's location is drawn on the intercept scale and shifts the shared category
    // parameters, so every item keeps the same gaps between intercepts. Thresholds are the
    // intercepts times root.
    const double location = round3(rng.uniform(-0.5, 0.5) / root);
    for (double d : shared) {
      t.intercepts.push_back(location + d);
      t.thresholds.push_back(t.intercepts.back() * root);
    }
  } else {
    t.thresholds = graded_thresholds(rng, categories - 1);
    // Graded items draw their thresholds first, and dividing by root gives the intercepts.
    for (double g : t.thresholds) t.intercepts.push_back(g / root);
  }
  return t;
}

std::string describe(const SimulationOptions& o) {
  if (o.structure == Structure::Correlated) return "correlated-factors graded";
  if (o.structure == Structure::TwoTier) return "two-tier graded";
  return std::string(o.unidimensional ? "unidimensional" : "bi-factor") +
         (o.rating ? " rating-scale" : " graded");
}

// The answer of one respondent to one item: the number of boundaries
// below e - eta, plus one, with e a standard normal deviate.
std::int8_t answer(const TrueItem& t, double e, double x1, double x2) {
  // Items without a specific slope skip the second term.
  const double eta = t.slope2 != 0.0 ? x1 * t.slope1 + x2 * t.slope2 : x1 * t.slope1;
  const double z = e - eta;
  int category = 1;
  // With intercepts -1, 0 and 1 and z = 0.5, two lie below z, so the answer is 3. A larger eta
  // lowers z and so the category.
  for (double b : t.intercepts) category += b < z ? 1 : 0;
  return static_cast<std::int8_t>(category);
}

std::vector<std::int8_t> draw_answers(const SimulationOptions& o, const TrueModel& m) {
  Random persons(o.seed, kPersons), answers(o.seed, kAnswers), missing(o.seed, kMissing);
  const std::size_t n = m.items.size();
  std::vector<std::int8_t> codes(static_cast<std::size_t>(o.records) * n);
  // The primaries, then the specifics; the primaries correlated through the
  // Cholesky factor (the identity of the bi-factor model leaves them as drawn).
  const auto P = static_cast<std::size_t>(m.primaries);
  const std::vector<std::vector<double>> L = cholesky(m.correlations);
  // x holds the P primaries, then one specific value per subset. z keeps the uncorrelated
  // primaries while x is overwritten in place.
  std::vector<double> x(P + static_cast<std::size_t>(m.subsets)), z(P);
  for (std::size_t r = 0; r < static_cast<std::size_t>(o.records); ++r) {
    // All P + K values are drawn for every respondent, used or not, so each record takes the same
    // count of deviates from the persons stream.
    for (double& v : x) v = persons.normal();
    if (P > 1) {
      for (std::size_t a = 0; a < P; ++a) z[a] = x[a];
      for (std::size_t a = 0; a < P; ++a) {
        double v = 0.0;
        // L is lower triangular, so primary a mixes z[0..a]. For P = 2 and r = 0.6, x[1] = 0.6
        // z[0] + 0.8 z[1].
        for (std::size_t b = 0; b <= a; ++b) v += L[a][b] * z[b];
        x[a] = v;
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      const TrueItem& t = m.items[j];
      // One deviate is drawn per item even when the answer will be marked missing, so --missing
      // leaves the other answers unchanged.
      const double e = answers.normal();
      // Items in no subset point at x[0]; their slope2 is 0, so answer leaves it out.
      const std::size_t specific = t.subset > 0 ? P + static_cast<std::size_t>(t.subset) - 1 : 0;
      codes[r * n + j] = answer(t, e, x[static_cast<std::size_t>(t.primary) - 1], x[specific]);
      // Code 0 marks a missing answer. The missing stream is drawn only when a rate is set.
      if (o.missing > 0.0 && missing.uniform() < o.missing) codes[r * n + j] = 0;
    }
  }
  return codes;
}

// Identical answer patterns become one record each, in ascending order,
// weighted by their count.
void merge_patterns(ProblemFile& p) {
  const std::size_t n = p.categories.size();
  // The map orders patterns lexicographically, which gives the ascending output. Rows (1,2),
  // (2,1), (1,2) become (1,2) with weight 2 and (2,1) with weight 1.
  std::map<std::vector<std::int8_t>, double> count;
  for (std::size_t r = 0; r < p.responses.size(); r += n) {
    count[std::vector<std::int8_t>(p.responses.begin() + static_cast<std::ptrdiff_t>(r),
                                   p.responses.begin() + static_cast<std::ptrdiff_t>(r + n))] +=
        1.0;
  }
  p.responses.clear();
  for (const auto& [pattern, c] : count) {
    p.responses.insert(p.responses.end(), pattern.begin(), pattern.end());
    p.weights.push_back(c);
  }
}

// The primary of an item of subset s: in the correlated model the subset
// itself; in the two-tier model the block of consecutive subsets it falls
// in, the blocks as equal as can be, the larger first.
int primary_of_subset(const SimulationOptions& o, int s) {
  if (o.structure == Structure::Correlated) return s;
  if (o.structure == Structure::BiFactor) return 1;
  // With 5 subsets and 2 primaries the blocks hold 3 and 2 subsets, and first reaches 4, then 6.
  // Subsets 1-3 get primary 1 and subsets 4-5 get primary 2.
  int first = 1;
  for (int p = 1; p <= o.primaries; ++p) {
    first += o.subsets / o.primaries + (p <= o.subsets % o.primaries ? 1 : 0);
    if (s < first) return p;
  }
  return o.primaries;
}

// F1, S2, ...: built by appending, which GCC 12's -Wrestrict does not
// misread as it does "F" + std::to_string(k).
std::string numbered(const char* letter, int k) {
  std::string name(letter);
  name += std::to_string(k);
  return name;
}

std::vector<std::string> primary_names(const TrueModel& m) {
  std::vector<std::string> names;
  for (int p = 1; p <= m.primaries; ++p) names.push_back(numbered("F", p));
  return names;
}

std::vector<std::string> specific_names(const TrueModel& m) {
  std::vector<std::string> names;
  // The correlated model gets no specific columns.
  if (m.structure == Structure::TwoTier)
    for (int s = 1; s <= m.subsets; ++s) names.push_back(numbered("S", s));
  return names;
}

std::string structure_parameters_tsv(const TrueModel& m) {
  std::size_t thresholds = 0;
  // The widest item sets the number of threshold columns, since --min-categories lets items
  // differ. Shorter rows get empty cells.
  for (const TrueItem& t : m.items) thresholds = std::max(thresholds, t.thresholds.size());
  const std::vector<std::string> primaries = primary_names(m), specifics = specific_names(m);
  std::string s = "item\tprimary\tspecific\tcategories";
  for (const std::string& name : primaries) s += "\tloading_" + name;
  for (const std::string& name : specifics) s += "\tloading_" + name;
  for (std::size_t k = 1; k <= thresholds; ++k) s += "\tthreshold_" + std::to_string(k);
  s += '\n';
  for (std::size_t j = 0; j < m.items.size(); ++j) {
    const TrueItem& t = m.items[j];
    const int specific = specifics.empty() ? 0 : t.subset;
    // The tab is appended to to_string's temporary before the result joins s.
    for (int v : {static_cast<int>(j) + 1, t.primary, specific}) s += std::to_string(v) += '\t';
    s += std::to_string(t.categories);
    for (int p = 1; p <= m.primaries; ++p)
      (s += '\t') += shortest(p == t.primary ? t.loading1 : 0.0);
    for (std::size_t k = 1; k <= specifics.size(); ++k)
      (s += '\t') += shortest(static_cast<int>(k) == specific ? t.loading2 : 0.0);
    for (std::size_t k = 0; k < thresholds; ++k) {
      s += '\t';
      if (k < t.thresholds.size()) s += shortest(t.thresholds[k]);
    }
    s += '\n';
  }
  s += "\nfactor_1\tfactor_2\tcorrelation\n";
  // One row per pair of the upper triangle, in the same order --correlation takes them.
  for (std::size_t a = 0; a < primaries.size(); ++a) {
    for (std::size_t b = a + 1; b < primaries.size(); ++b)
      (((((s += primaries[a]) += '\t') += primaries[b]) += '\t') +=
       shortest(m.correlations[a][b])) += '\n';
  }
  return s;
}

}  // namespace

std::optional<StructureFile> structure_file(const TrueModel& m) {
  if (m.structure == Structure::BiFactor) return std::nullopt;
  StructureFile f;
  StructureDesign& s = f.design;
  s.model =
      m.structure == Structure::Correlated ? StructureModel::correlated : StructureModel::two_tier;
  s.primary_names = primary_names(m);
  s.specific_names = specific_names(m);
  const std::size_t n = m.items.size();
  // Indexed by item number from 1, so slot 0 stays empty and each vector has n + 1 entries.
  s.loads_on.assign(n + 1, {});
  s.specific.assign(n + 1, 0);
  f.own_primary.assign(n + 1, 0);
  for (std::size_t J = 1; J <= n; ++J) {
    const TrueItem& t = m.items[J - 1];
    s.loads_on[J] = {t.primary};
    f.own_primary[J] = t.primary;
    // Filled only in the two-tier model, which has specific names; otherwise it stays 0.
    if (!s.specific_names.empty()) s.specific[J] = t.subset;
    f.item_names.push_back(numbered("item", static_cast<int>(J)));
  }
  return f;
}

std::uint64_t parse_seed(const std::string& text, const std::string& option) {
  std::uint64_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, seed);
  // Only text that starts with a digit passes. from_chars reports a value above 2^64-1 as out of
  // range instead of wrapping it, and ptr != end catches trailing text such as 12x.
  const bool digits = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
  if (!digits || ec != std::errc() || ptr != end) {
    throw ToolError(option + " must be a whole number in 0..18446744073709551615, not " +
                    quoted_value(text));
  }
  return seed;
}

void check_simulation(const SimulationOptions& o) {
  // Later checks read values that earlier ones have bounded, and the memory estimate comes last,
  // from options already accepted.
  check_structure(o);
  check_latent_structure(o);
  check_model(o);
  check_size(o);
}

TrueModel make_true_model(const SimulationOptions& o) {
  check_simulation(o);
  TrueModel m;
  m.subsets = o.subsets;
  m.structure = o.structure;
  m.primaries = primaries_of(o);
  m.correlations = correlation_matrix(o);
  if (o.rating) m.shared = shared_categories(o.categories);
  // Items are drawn in order from this one stream, so each item's values depend on all the draws
  // before it.
  Random rng(o.model_seed.value_or(o.seed), kParameters);
  const int low = o.min_categories == 0 ? o.categories : o.min_categories;
  // Category counts cycle down from categories to low: 5 categories with a minimum of 3 give span
  // 3 and counts 5, 4, 3, 5, 4, 3. With no minimum, span is 1 and every item gets the full count.
  const int span = o.categories - low + 1;
  const std::vector<int> subset = subset_of_items(o);
  for (int j = 0; j < o.items; ++j) {
    m.items.push_back(
        draw_item(o, rng, subset[static_cast<std::size_t>(j)], o.categories - j % span, m.shared));
    // The primary is set after the draw, which leaves it at its default.
    m.items.back().primary = primary_of_subset(o, subset[static_cast<std::size_t>(j)]);
  }
  return m;
}

ProblemFile simulate_problem(const SimulationOptions& o, const TrueModel& m) {
  ProblemFile p;
  const std::string seed = std::to_string(o.seed);
  p.title1 = title_line(
      o.title1, "Simulated " + describe(o) + " responses, " + std::to_string(o.items) + " items",
      "--title");
  p.title2 = title_line(o.title2,
                        std::to_string(o.records) + " respondents, " + std::to_string(o.subsets) +
                            (o.subsets == 1 ? " subset" : " subsets") + ", seed " + seed,
                        "--title2");
  for (const TrueItem& t : m.items) p.categories.push_back(t.categories);
  // Subset lists hold item numbers from 1; primary-only items appear in none.
  p.subsets.resize(static_cast<std::size_t>(m.subsets));
  for (std::size_t j = 0; j < m.items.size(); ++j) {
    const int s = m.items[j].subset;
    if (s > 0) p.subsets[static_cast<std::size_t>(s - 1)].push_back(static_cast<int>(j) + 1);
  }
  p.cycles = o.cycles;
  p.unidimensional = o.unidimensional;
  p.scores = o.scores;
  p.rating = o.rating;
  p.zero_based = o.zero_based;
  p.exclude_unlisted = o.exclude_unlisted;
  if (!o.prior.empty()) p.prior = o.prior;
  p.responses = draw_answers(o, m);
  // Pattern weighting replaces the rows with one row per distinct pattern. With None the weights
  // stay empty.
  if (o.weights == Weights::Pattern) merge_patterns(p);
  if (o.weights == Weights::Random) {
    Random rng(o.seed, kWeights);
    // below(151) gives 0..150, so weights run from 0.50 to 2.00 in steps of 0.01, drawn after the
    // answers from a stream of their own.
    for (int r = 0; r < o.records; ++r)
      p.weights.push_back(static_cast<double>(50 + rng.below(151)) / 100.0);
  }
  return p;
}

std::string true_parameters_tsv(const TrueModel& m) {
  // Structure models use the other layout, with one loading column per named dimension.
  if (m.structure != Structure::BiFactor) return structure_parameters_tsv(m);
  std::size_t thresholds = 0;
  for (const TrueItem& t : m.items) thresholds = std::max(thresholds, t.thresholds.size());
  std::string s = "item\tsubset\tcategories\tloading_primary\tloading_specific";
  for (std::size_t k = 1; k <= thresholds; ++k) s += "\tthreshold_" + std::to_string(k);
  s += '\n';
  for (std::size_t j = 0; j < m.items.size(); ++j) {
    const TrueItem& t = m.items[j];
    s += std::to_string(j + 1) + '\t' + std::to_string(t.subset) + '\t' +
         std::to_string(t.categories) + '\t' + shortest(t.loading1) + '\t' + shortest(t.loading2);
    for (std::size_t k = 0; k < thresholds; ++k) {
      // Cells beyond an item's own thresholds stay empty, so every row has the same number of
      // columns.
      s += '\t';
      if (k < t.thresholds.size()) s += shortest(t.thresholds[k]);
    }
    s += '\n';
  }
  return s;
}

}  // namespace pelmoran::tools
