// Which fits of the structures beyond the bi-factor model are nested in
// which, decided from their dimensions' items whatever their names or
// order, and the test of a nested pair with its boundary warning.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/compare/pairs.h"

namespace pelmoran::tools {
namespace {

using report_tool::Results;
using report_tool::StructureResults;

// Six items of three categories; `primary` and `specific` give each item's
// dimension (1-based, 0 for none), named by `prefix` and the number.
Results base_fit(bool unidimensional, std::vector<int> subsets = {0, 0, 0, 0, 0, 0}) {
  // A fit with no structure. unidimensional true stands for the unidimensional model; false with
  // non-zero subsets stands for a bi-factor fit, each item's subset read from `subsets`.
  Results r;
  r.unidimensional = unidimensional;
  for (std::size_t j = 0; j < subsets.size(); ++j) {
    report_tool::Item it;
    it.number = static_cast<int>(j) + 1;
    it.subset = subsets[j];
    // Three categories for every item, the same in every fit, so only the structures differ
    // between the fits of a pair.
    it.categories = 3;
    r.item.push_back(it);
  }
  return r;
}

// Groups item numbers by their 1-based dimension in `of`, where 0 leaves the item out. kThree
// {1,1,2,2,3,3} with "F" gives F1 {1,2}, F2 {3,4} and F3 {5,6}.
std::vector<StructureResults::Dimension> dimensions(const std::vector<int>& of,
                                                    const char* prefix) {
  std::vector<StructureResults::Dimension> out;
  for (std::size_t j = 0; j < of.size(); ++j) {
    if (of[j] == 0) continue;
    // The list grows to the highest number seen. A number no item uses keeps an entry with no name
    // and no items.
    if (out.size() < static_cast<std::size_t>(of[j])) out.resize(static_cast<std::size_t>(of[j]));
    StructureResults::Dimension& d = out[static_cast<std::size_t>(of[j] - 1)];
    d.name = prefix + std::to_string(of[j]);
    d.items.push_back(static_cast<int>(j) + 1);
  }
  return out;
}

Results structured(const std::string& model, const std::vector<int>& primary,
                   const std::vector<int>& specific,
                   std::vector<StructureResults::CrossLoading> cross = {}) {
  Results r = base_fit(false);
  StructureResults st;
  st.model = model;
  // A second-order primary is named G1, others F1, F2 and so on. Nesting must come from the items
  // alone, so these names cannot decide it.
  st.primary = dimensions(primary, model == "second-order" ? "G" : "F");
  st.specific = dimensions(specific, "S");
  st.primaries = static_cast<int>(st.primary.size());
  st.cross_loadings = std::move(cross);
  r.structure = st;
  return r;
}

// kThreeRenamed puts the same three pairs of items under other numbers, so it has the same
// dimensions as kThree.
const std::vector<int> kOne = {1, 1, 1, 1, 1, 1}, kNone = {0, 0, 0, 0, 0, 0};
const std::vector<int> kThree = {1, 1, 2, 2, 3, 3}, kThreeRenamed = {3, 3, 1, 1, 2, 2};

// Each case is tried in both argument orders. The relation must not depend on order, and
// first_within_second reports which fit was given first.
TEST(CompareStructures, NestingFollowsTheDimensionsItems) {
  const struct {
    const char* what;
    Results small, big;
    // Both the relation and the refusal text are checked word for word. why_not is checked only
    // when no restriction is found.
    const char* relation;  // empty: not nested
    const char* why_not;
    // True where the smaller model fixes correlations between factors at 1, which puts the test on
    // the boundary.
    bool boundary;
  } cases[] = {
      {"unidimensional within second-order", base_fit(true),
       structured("second-order", kOne, kThree), "unidimensional within second-order", "", false},
      {"second-order within bi-factor, subsets numbered otherwise",
       structured("second-order", kOne, kThree), base_fit(false, kThreeRenamed),
       "second-order within bi-factor", "", false},
      {"second-order within bi-factor of other subsets", structured("second-order", kOne, kThree),
       base_fit(false, {1, 1, 1, 2, 3, 3}), "",
       "neither structure is the other with parameters fixed", false},
      {"second-order within correlated", structured("second-order", kOne, kThree),
       structured("correlated", kThreeRenamed, kNone), "second-order within correlated", "", false},
      {"second-order and correlated with a cross-loading", structured("second-order", kOne, kThree),
       structured("correlated", kThree, kNone, {{1, "F2"}}), "",
       "neither structure is the other with parameters fixed", false},
      {"unidimensional within correlated, on the boundary", base_fit(true),
       structured("correlated", kThree, kNone), "unidimensional within correlated", "", true},
      {"correlated within two-tier", structured("correlated", {1, 1, 1, 2, 2, 2}, kNone),
       structured("two-tier", {2, 2, 2, 1, 1, 1}, {1, 0, 0, 1, 0, 0}), "correlated within two-tier",
       "", false},
      {"correlated within two-tier of other primaries", structured("correlated", kThree, kNone),
       structured("two-tier", {1, 1, 1, 2, 2, 2}, {1, 0, 0, 1, 0, 0}), "",
       "neither structure is the other with parameters fixed", false},
      {"bi-factor within two-tier, on the boundary", base_fit(false, {1, 0, 0, 1, 0, 2}),
       structured("two-tier", {1, 1, 1, 2, 2, 2}, {1, 0, 0, 1, 0, 2}), "bi-factor within two-tier",
       "", true},
      {"bi-factor within two-tier of one primary", base_fit(false, {1, 0, 0, 1, 0, 2}),
       structured("two-tier", kOne, {1, 0, 0, 1, 0, 2}), "bi-factor within two-tier", "", false},
      {"the same correlated model", structured("correlated", kThree, kNone),
       structured("correlated", kThreeRenamed, kNone), "", "the same model", false},
      {"a rating-scale fit",
       [] {
         Results r = base_fit(true);
         r.rating_scale = true;
         return r;
       }(),
       structured("correlated", kThree, kNone), "",
       "the structures are fitted in the graded model, and one fit is rating-scale", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool swapped : {false, true}) {
      const compare_tool::Nesting n =
          swapped ? compare_tool::nesting(c.big, c.small) : compare_tool::nesting(c.small, c.big);
      ASSERT_EQ(n.restriction.has_value(), std::string(c.relation) != "") << n.why_not;
      if (n.restriction) {
        EXPECT_EQ(compare_tool::relation_text(*n.restriction), c.relation);
        EXPECT_EQ(n.first_within_second, !swapped);
        EXPECT_EQ(n.restriction->correlations_at_one, c.boundary);
      } else {
        EXPECT_EQ(n.why_not, c.why_not);
      }
    }
  }
}

// A converged fit with its final log-likelihood and parameter count, which are what the
// likelihood-ratio test needs.
compare_tool::FitFile fit_file(const std::string& name, Results r, double loglik, long k) {
  r.fit.log_likelihood_final = loglik;
  r.fit.parameters = k;
  r.fit.converged = true;
  return {name, name + ".json", "0123456789abcdef", std::move(r)};
}

TEST(CompareStructures, TheTestOfANestedPairAndItsBoundaryWarning) {
  // Three fits give three pairs, in the order (uni, corr), (uni, second), (corr, second).
  const std::vector<compare_tool::FitFile> fits = {
      fit_file("uni", base_fit(true), -1000.0, 18),
      fit_file("corr", structured("correlated", kThree, kNone), -995.0, 21),
      fit_file("second", structured("second-order", kOne, kThree), -995.0, 21)};
  const auto pairs = compare_tool::compare_pairs(fits);
  ASSERT_EQ(pairs.size(), 3u);
  // uni within correlated: LR = 10 on 3 df; the upper tail of chi-square(3)
  // at x is erfc(sqrt(x/2)) + sqrt(2x/pi) exp(-x/2).
  const auto& uc = pairs[0];
  ASSERT_TRUE(uc.restriction);
  // LR = 2 * (-995 - (-1000)) = 10, on df = 21 - 18 = 3 parameters.
  EXPECT_DOUBLE_EQ(*uc.lr, 10.0);
  EXPECT_EQ(*uc.df, 3);
  // At x = 10, x/2 = 5 and 2x/pi = 20/pi, which gives the p expected here.
  EXPECT_NEAR(*uc.p, std::erfc(std::sqrt(5.0)) + std::sqrt(20.0 / M_PI) * std::exp(-5.0), 1e-12);
  ASSERT_EQ(uc.warnings.size(), 1u);
  // Correlations fixed at 1 lie on the edge of their range, and the pair carries the one boundary
  // note.
  EXPECT_EQ(uc.warnings[0], compare_tool::kCorrelationBoundaryNote);
  // uni within second-order: no boundary.
  EXPECT_TRUE(pairs[1].restriction);
  EXPECT_TRUE(pairs[1].warnings.empty());
  // Three first-order factors: as many parameters as the correlated model,
  // the same model, no test.
  EXPECT_FALSE(pairs[2].restriction);
  EXPECT_EQ(pairs[2].why_not,
            "equivalent models: second-order within correlated fixes no parameter here");
}

}  // namespace
}  // namespace pelmoran::tools
