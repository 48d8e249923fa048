#include "tools/compare/compare.h"

#include <algorithm>
#include <cmath>

#include "tools/common/tool.h"
#include "tools/report/svg.h"

namespace pelmoran::compare_tool {

Comparison compare(const std::vector<std::string>& runs) {
  if (runs.size() < 2) throw tools::ToolError("give at least two runs to compare");
  std::vector<FitFile> fits;
  for (const std::string& run : runs) fits.push_back(read_fit(run));
  return compare_fits(std::move(fits));
}

Comparison compare_fits(std::vector<FitFile> fits) {
  Comparison c;
  c.fits = std::move(fits);
  require_same_data(c.fits);
  c.pairs = compare_pairs(c.fits);
  c.bias = loading_bias(c.fits);
  return c;
}

const BiasTable* bias_of(const Comparison& c, const PairComparison& pair) {
  for (const BiasTable& t : c.bias) {
    if (t.unidimensional == pair.first && t.bifactor == pair.second) return &t;
  }
  return nullptr;
}

std::string model_text(const Results& r) {
  if (r.structure) return "graded, " + r.structure->model;
  return std::string(r.rating_scale ? "rating-scale" : "graded") + ", " +
         (r.unidimensional ? "unidimensional" : "bi-factor");
}

std::string title_of(const FitFile& f) {
  const auto& t = f.results.titles;
  return t.empty() ? std::string() : t[0];
}

std::string item_text(const Results& r, int J) {
  const auto at = static_cast<std::size_t>(J - 1);
  const std::string number = std::to_string(J);
  if (J < 1 || at >= r.item.size() || r.item[at].name.empty()) return number;
  return number + " " + r.item[at].name;
}

namespace {

bool bifactor(const FitFile& f) {
  return f.results.dimensionality && f.results.dimensionality->bifactor;
}

std::string percent(std::optional<double> v) {
  return v && std::isfinite(*v) ? report_tool::decimals_text(100.0 * *v, 1) + "%" : "null";
}

}  // namespace

std::optional<double> omega_h_of(const FitFile& f) {
  return bifactor(f) ? f.results.dimensionality->omega_h.value : std::nullopt;
}

std::optional<double> ecv_of(const FitFile& f) {
  return bifactor(f) ? f.results.dimensionality->ecv.value : std::nullopt;
}

std::string bias_item_text(const Comparison& c, const BiasTable& b, int J) {
  const std::string named = item_text(c.fits[b.bifactor].results, J);
  return named != std::to_string(J) ? named : item_text(c.fits[b.unidimensional].results, J);
}

std::string arpb_text(const BiasTable& b) {
  return "ARPB = " + percent(b.arpb_salient) + " over the " + std::to_string(b.items_salient) +
         " items whose bi-factor primary loading is clearly away from 0 (at least .30 in size "
         "and beyond two standard errors); over all " +
         std::to_string(b.items_averaged) + " items " + percent(b.arpb) +
         ", median absolute relative bias " + percent(b.median);
}

std::optional<double> lowest(const Comparison& c, std::optional<double> report_tool::Fit::*which) {
  std::optional<double> low;
  for (const FitFile& f : c.fits) {
    const std::optional<double>& v = f.results.fit.*which;
    if (v && (!low || *v < *low)) low = v;
  }
  return low;
}

}  // namespace pelmoran::compare_tool
