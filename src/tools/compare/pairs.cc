#include "tools/compare/pairs.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <map>

namespace pelmoran::compare_tool {

namespace {

// Empty when both fits estimate the same items with the same categories.
std::string item_difference(const Results& a, const Results& b) {
  if (a.item.size() != b.item.size()) return "different numbers of items";
  for (std::size_t j = 0; j < a.item.size(); ++j) {
    const report_tool::Item &x = a.item[j], &y = b.item[j];
    const std::string item = "item " + std::to_string(j + 1);
    if (x.excluded != y.excluded) return item + " is excluded from one fit only";
    if (!x.excluded && x.categories != y.categories) {
      return item + " has " + std::to_string(x.categories) + " categories in one fit and " +
             std::to_string(y.categories) + " in the other";
    }
  }
  return "";
}

// Each item's specific dimension, 0 for none (primary only, excluded, or
// any item of a unidimensional fit). The dimensions are numbered by their
// first item, so that the same subsets listed in another order compare
// equal.
std::vector<int> specific_groups(const Results& r) {
  std::vector<int> out(r.item.size(), 0);
  if (r.unidimensional) return out;
  std::map<int, int> renumbered;
  for (std::size_t j = 0; j < r.item.size(); ++j) {
    const report_tool::Item& it = r.item[j];
    if (it.excluded || it.subset <= 0) continue;
    out[j] = renumbered.emplace(it.subset, static_cast<int>(renumbered.size()) + 1).first->second;
  }
  return out;
}

bool has_specific_slopes(const std::vector<int>& groups) {
  return std::any_of(groups.begin(), groups.end(), [](int g) { return g > 0; });
}

// How two fits differ in one respect: not at all, or the first or the
// second being the restricted one.
enum class Simpler { Neither, First, Second };

// A fit's latent structure, whichever program option made it: each item's
// primary and specific dimension numbered by their first item (0 for
// none), so that the same dimensions listed in another order compare equal.
enum class Kind { unidimensional, bifactor, correlated, second_order, two_tier };
struct Shape {
  Kind kind = Kind::unidimensional;
  int primaries = 1;
  std::vector<int> primary, specific;
  std::vector<std::pair<int, int>> cross;  // item, renumbered primary
};

std::vector<int> grouped(const std::vector<report_tool::StructureResults::Dimension>& dims,
                         std::size_t items) {
  std::vector<int> raw(items, 0);
  for (std::size_t d = 0; d < dims.size(); ++d)
    for (int j : dims[d].items) raw[static_cast<std::size_t>(j - 1)] = static_cast<int>(d) + 1;
  std::map<int, int> renumbered;
  std::vector<int> out(items, 0);
  for (std::size_t j = 0; j < items; ++j) {
    if (raw[j] > 0)
      out[j] = renumbered.emplace(raw[j], static_cast<int>(renumbered.size()) + 1).first->second;
  }
  return out;
}

Shape shape_of(const Results& r) {
  Shape s;
  const std::size_t n = r.item.size();
  if (!r.structure) {
    s.kind = r.unidimensional ? Kind::unidimensional : Kind::bifactor;
    s.primary.assign(n, 1);
    s.specific = specific_groups(r);
    if (!has_specific_slopes(s.specific)) s.kind = Kind::unidimensional;
    return s;
  }
  const report_tool::StructureResults& st = *r.structure;
  s.kind = st.model == "correlated"     ? Kind::correlated
           : st.model == "second-order" ? Kind::second_order
                                        : Kind::two_tier;
  s.primaries = st.primaries;
  s.primary = grouped(st.primary, n);
  s.specific = grouped(st.specific, n);
  for (const auto& c : st.cross_loadings) {
    for (std::size_t d = 0; d < st.primary.size(); ++d) {
      if (st.primary[d].name != c.primary || st.primary[d].items.empty()) continue;
      const int group = s.primary[static_cast<std::size_t>(st.primary[d].items.front() - 1)];
      s.cross.emplace_back(c.item, group);
    }
  }
  std::sort(s.cross.begin(), s.cross.end());
  return s;
}

bool every_item_in_a_specific(const Shape& s) {
  return std::all_of(s.specific.begin(), s.specific.end(), [](int g) { return g > 0; });
}

// Whether `small` is `big` with parameters fixed, and how.
std::optional<Restriction> structure_within(const Shape& small, const Shape& big) {
  auto restriction = [](const char* words, bool boundary) {
    Restriction r;
    r.structures = words;
    r.correlations_at_one = boundary;
    return std::optional<Restriction>(r);
  };
  switch (big.kind) {
    case Kind::second_order:
      // Every ratio 0: one dimension.
      if (small.kind == Kind::unidimensional)
        return restriction("unidimensional within second-order", false);
      break;
    case Kind::bifactor:
      // Specific slopes held proportional to the primary ones.
      if (small.kind == Kind::second_order && small.specific == big.specific)
        return restriction("second-order within bi-factor", false);
      break;
    case Kind::correlated:
      if (small.kind == Kind::unidimensional)
        return restriction("unidimensional within correlated", true);
      // The correlations of the first-order factors made the products of
      // their second-order loadings; with three factors these are as many
      // as the correlations, and the two are the same model.
      if (small.kind == Kind::second_order && small.specific == big.primary && big.cross.empty() &&
          every_item_in_a_specific(small))
        return restriction("second-order within correlated", false);
      break;
    case Kind::two_tier:
      if (small.kind == Kind::correlated && small.primary == big.primary &&
          small.cross == big.cross)
        return restriction("correlated within two-tier", false);
      if (small.kind == Kind::bifactor && small.specific == big.specific && big.cross.empty())
        return restriction("bi-factor within two-tier", big.primaries > 1);
      if (small.kind == Kind::unidimensional)
        return restriction("unidimensional within two-tier", big.primaries > 1);
      break;
    case Kind::unidimensional: break;
  }
  return std::nullopt;
}

// Nesting where either fit is of a structure beyond the bi-factor model.
Nesting structure_nesting(const Results& first, const Results& second) {
  if (first.rating_scale || second.rating_scale) {
    return {std::nullopt, true,
            "the structures are fitted in the graded model, and one fit is rating-scale"};
  }
  const Shape a = shape_of(first), b = shape_of(second);
  if (a.kind == b.kind && a.primary == b.primary && a.specific == b.specific && a.cross == b.cross)
    return {std::nullopt, true, "the same model"};
  if (auto r = structure_within(a, b)) return {r, true, ""};
  if (auto r = structure_within(b, a)) return {r, false, ""};
  return {std::nullopt, true, "neither structure is the other with parameters fixed"};
}

}  // namespace

const char* const kCorrelationBoundaryNote =
    "the smaller model sets factor correlations at 1, on the boundary of the parameter space: "
    "the statistic follows a mixture of chi-squares, so the p-value from chi-square(df) is "
    "conservative (Self & Liang 1987)";

Nesting nesting(const Results& first, const Results& second) {
  if (std::string d = item_difference(first, second); !d.empty()) return {std::nullopt, true, d};
  if (first.structure || second.structure) return structure_nesting(first, second);
  const std::vector<int> g1 = specific_groups(first), g2 = specific_groups(second);
  Simpler structure = Simpler::Neither;
  if (g1 != g2) {
    if (has_specific_slopes(g1) && has_specific_slopes(g2))
      return {std::nullopt, true, "different specific subsets"};
    structure = has_specific_slopes(g1) ? Simpler::Second : Simpler::First;
  }
  Simpler items = Simpler::Neither;
  if (first.rating_scale != second.rating_scale)
    items = first.rating_scale ? Simpler::First : Simpler::Second;
  if (structure == Simpler::Neither && items == Simpler::Neither)
    return {std::nullopt, true, "the same model"};
  if (structure != Simpler::Neither && items != Simpler::Neither && structure != items) {
    return {std::nullopt, true,
            "neither is the other restricted: the unidimensional fit is graded and the bi-factor "
            "fit rating-scale"};
  }
  const Restriction r{structure != Simpler::Neither, items != Simpler::Neither};
  const Simpler smaller = structure != Simpler::Neither ? structure : items;
  return {r, smaller == Simpler::First, ""};
}

std::string relation_text(const Restriction& r) {
  if (!r.structures.empty()) return r.structures;
  if (r.specific_slopes_zero && r.shared_categories)
    return "unidimensional rating-scale within bi-factor graded";
  return r.specific_slopes_zero ? "unidimensional within bi-factor" : "rating-scale within graded";
}

double chi_square_upper_tail(double x, long df) {
  const boost::math::chi_squared_distribution<double> chi(static_cast<double>(df));
  return boost::math::cdf(boost::math::complement(chi, x));
}

std::optional<bool> converged(const FitFile& f) { return f.results.fit.converged; }

bool salient(const report_tool::Estimate& loading) {
  if (!loading.value || !std::isfinite(*loading.value)) return false;
  const double size = std::abs(*loading.value);
  return size >= kSalientLoading && (!loading.se || size > 2.0 * *loading.se);
}

namespace {

std::optional<double> difference(std::optional<double> second, std::optional<double> first) {
  if (!second || !first) return std::nullopt;
  return *second - *first;
}

// What makes the test less than it says, fit by fit.
void fit_warnings(const FitFile& f, std::vector<std::string>& out) {
  if (converged(f) == false) {
    out.push_back(f.name +
                  " has not converged: its log-likelihood may be short of its maximum, and the "
                  "test with it");
  }
  if (f.results.prior) {
    out.push_back(f.name +
                  " was fitted with a slope prior: its estimates maximise the posterior, not "
                  "the likelihood, so the test is approximate");
  }
  if (!f.results.fit.log_likelihood_final) {
    out.push_back("no log-likelihood for " + f.name +
                  (f.results.fit.log_likelihood_note.empty()
                       ? std::string()
                       : ": " + f.results.fit.log_likelihood_note));
  }
}

// The test of a nested pair: LR = 2 (logL of the larger - logL of the
// smaller) on the difference of their free parameters.
void likelihood_ratio_test(const FitFile& small, const FitFile& big, PairComparison& c) {
  const report_tool::Fit &s = small.results.fit, &b = big.results.fit;
  if (!s.parameters || !b.parameters) {
    c.warnings.push_back("the free parameters are not in both files");
    return;
  }
  c.df = *b.parameters - *s.parameters;
  if (*c.df <= 0) {
    c.why_not = "equivalent models: " + relation_text(*c.restriction) + " fixes no parameter here";
    c.restriction.reset();
    c.df.reset();
    return;
  }
  fit_warnings(small, c.warnings);
  fit_warnings(big, c.warnings);
  if (c.restriction->correlations_at_one) c.warnings.push_back(kCorrelationBoundaryNote);
  if (!s.log_likelihood_final || !b.log_likelihood_final) return;
  c.lr = 2.0 * (*b.log_likelihood_final - *s.log_likelihood_final);
  if (!std::isfinite(*c.lr)) return;
  c.p = chi_square_upper_tail(std::max(*c.lr, 0.0), *c.df);
  if (*c.lr < 0.0) {
    c.warnings.push_back(
        "the larger model has the lower log-likelihood, so the two are not both at their "
        "maximum: run them to convergence");
  }
}

PairComparison compare_pair(const std::vector<FitFile>& fits, std::size_t i, std::size_t j) {
  PairComparison c;
  const Nesting n = nesting(fits[i].results, fits[j].results);
  c.first = n.first_within_second ? i : j;
  c.second = n.first_within_second ? j : i;
  c.restriction = n.restriction;
  c.why_not = n.why_not;
  const report_tool::Fit &a = fits[c.first].results.fit, &b = fits[c.second].results.fit;
  c.delta_aic = difference(b.aic, a.aic);
  c.delta_bic = difference(b.bic, a.bic);
  c.delta_sabic = difference(b.sample_adjusted_bic, a.sample_adjusted_bic);
  if (c.restriction) likelihood_ratio_test(fits[c.first], fits[c.second], c);
  return c;
}

std::optional<double> primary_loading(const report_tool::Item& it) {
  if (it.loadings.empty()) return std::nullopt;
  return it.loadings[0].value;
}

std::optional<double> median_of(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

BiasTable bias_table(const FitFile& uni, const FitFile& bifactor, std::size_t u, std::size_t b) {
  BiasTable t{u, b, {}, std::nullopt, 0, std::nullopt, std::nullopt, 0};
  double sum = 0.0, sum_salient = 0.0;
  std::vector<double> sizes;
  for (std::size_t j = 0; j < uni.results.item.size(); ++j) {
    if (uni.results.item[j].excluded) continue;
    const report_tool::Item& big = bifactor.results.item[j];
    LoadingBias row{static_cast<int>(j) + 1, !big.loadings.empty() && salient(big.loadings[0]),
                    primary_loading(uni.results.item[j]), primary_loading(big), std::nullopt};
    if (row.unidimensional && row.bifactor && *row.bifactor != 0.0)
      row.relative_bias = (*row.unidimensional - *row.bifactor) / *row.bifactor;
    if (row.relative_bias && std::isfinite(*row.relative_bias)) {
      sum += std::abs(*row.relative_bias);
      sizes.push_back(std::abs(*row.relative_bias));
      ++t.items_averaged;
      if (row.salient) {
        sum_salient += std::abs(*row.relative_bias);
        ++t.items_salient;
      }
    }
    t.items.push_back(row);
  }
  if (t.items_averaged > 0) t.arpb = sum / t.items_averaged;
  if (t.items_salient > 0) t.arpb_salient = sum_salient / t.items_salient;
  t.median = median_of(sizes);
  return t;
}

}  // namespace

std::vector<PairComparison> compare_pairs(const std::vector<FitFile>& fits) {
  std::vector<PairComparison> out;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    for (std::size_t j = i + 1; j < fits.size(); ++j) out.push_back(compare_pair(fits, i, j));
  }
  return out;
}

// The pairs of a unidimensional and a bi-factor fit of the same items under
// the same item model, in the order given.
std::vector<BiasTable> loading_bias(const std::vector<FitFile>& fits) {
  std::vector<BiasTable> out;
  for (std::size_t i = 0; i < fits.size(); ++i) {
    for (std::size_t j = i + 1; j < fits.size(); ++j) {
      const Nesting n = nesting(fits[i].results, fits[j].results);
      if (!n.restriction || !n.restriction->specific_slopes_zero ||
          n.restriction->shared_categories)
        continue;
      const std::size_t u = n.first_within_second ? i : j, b = n.first_within_second ? j : i;
      out.push_back(bias_table(fits[u], fits[b], u, b));
    }
  }
  return out;
}

}  // namespace pelmoran::compare_tool
