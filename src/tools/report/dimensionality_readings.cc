#include "tools/report/dimensionality_readings.h"

namespace pelmoran::report_tool {

const Convention kEcv{0.70, true,
                      "the general factor holds most of the common variance (above .70)",
                      "the specific factors hold much of the common variance (.70 or below)"};
const Convention kPuc{0.70, true, "most item pairs share only the general factor (above .70)",
                      "many item pairs share a specific factor too (.70 or below)"};
const Convention kOmegaH{0.80, true,
                         "the total score reflects mainly the general factor (above .80)",
                         "the total score reflects the specific factors too (.80 or below)"};
const Convention kOmega{0.80, false, "a reliable total score (at least .80)",
                        "a total score short of .80 reliability"};
const Convention kOmegaS{0.80, false,
                         "a reliable subscale score, general factor included (at least .80)",
                         "a subscale score short of .80 reliability"};
const Convention kH{0.80, false, "a well-defined latent variable (at least .80)",
                    "a latent variable its items define poorly (below .80)"};
const Convention kDeterminacy{0.90, false,
                              "scores usable as estimates of the dimension (at least .90)",
                              "scores are poor estimates of the dimension (below .90)"};
const Convention kOmegaHS{
    0.50, false, "reliable specific variance beyond the general factor (at least .50)",
    "little reliable specific variance beyond the general factor (below .50)"};
const Convention kEcvWithin{
    0.50, true,
    "its items share more with one another than with the general factor "
    "(above .50)",
    "its items' common variance is mostly the general factor's (.50 or below)"};
const Convention kIecv{0.80, false, "mostly the general factor (at least .80)",
                       "shares much with its subset (below .80)"};

namespace {

bool above(const Convention& c, double v) { return c.strictly_above ? v > c.cut : v >= c.cut; }

}  // namespace

std::string index_reading(const Convention& c, const IndexValue& x) {
  if (!x.value) return "";
  std::string s = above(c, *x.value) ? c.above : c.below;
  if (x.lower && x.upper && above(c, *x.lower) != above(c, *x.upper))
    s += "; its 95% interval reaches the other side";
  return s;
}

std::string row_reading(const IndexRow& row) {
  if (!row.value.value) return "";
  return row.convention ? index_reading(*row.convention, row.value)
                        : "a share of the common variance, with no conventional cut-off";
}

// With one dimension, ECV and PUC are 1 and omega-H is omega: they say
// nothing a reader could use.
std::vector<IndexRow> primary_rows(const Dimensionality& d) {
  if (!d.bifactor) {
    return {{"omega", "omega", d.omega, &kOmega},
            {"h", "H", d.h, &kH},
            {"determinacy", "factor determinacy", d.determinacy, &kDeterminacy}};
  }
  return {{"ecv", "ECV", d.ecv, &kEcv},
          {"puc", "PUC", IndexValue{d.puc, std::nullopt, std::nullopt, std::nullopt}, &kPuc, false},
          {"omega", "omega", d.omega, &kOmega},
          {"omega_h", "omega-H", d.omega_h, &kOmegaH},
          {"h", "H", d.h, &kH},
          {"determinacy", "factor determinacy", d.determinacy, &kDeterminacy}};
}

std::vector<IndexRow> summed_score_rows(const Dimensionality& d) {
  std::vector<IndexRow> rows = {{"summed_score_omega", "omega", d.summed_omega, &kOmega}};
  if (d.bifactor) rows.push_back({"summed_score_omega_h", "omega-H", d.summed_omega_h, &kOmegaH});
  return rows;
}

std::vector<IndexRow> subset_rows(const SubsetIndices& s) {
  return {{"ecv", "ECV", s.ecv, nullptr},
          {"ecv_within", "ECV within", s.ecv_within, &kEcvWithin},
          {"omega_s", "omega-S", s.omega_s, &kOmegaS},
          {"omega_hs", "omega-HS", s.omega_hs, &kOmegaHS},
          {"h", "H", s.h, &kH},
          {"determinacy", "factor determinacy", s.determinacy, &kDeterminacy}};
}

IndexRow item_row(const IndexValue& iecv) { return {"iecv", "IECV", iecv, &kIecv}; }

std::optional<bool> essentially_unidimensional(const Dimensionality& d) {
  if (!d.ecv.value || !d.puc || !d.omega_h.value) return std::nullopt;
  return above(kEcv, *d.ecv.value) && above(kPuc, *d.puc) && above(kOmegaH, *d.omega_h.value);
}

}  // namespace pelmoran::report_tool
