#include "tools/report/fit_readings.h"

#include <algorithm>

namespace pelmoran::report_tool {

std::string rmsea_reading(double rmsea) {
  if (rmsea <= 0.05) return "close fit (at most .05)";
  if (rmsea <= 0.08) return "acceptable fit (at most .08)";
  return "poor fit (above .08)";
}

std::string srmsr_reading(double srmsr) {
  if (srmsr <= 0.05) return "good fit (at most .05)";
  if (srmsr <= 0.08) return "acceptable fit (at most .08)";
  return "poor fit (above .08)";
}

std::string incremental_reading(double index) {
  return index >= 0.95 ? "good fit (at least .95)" : "short of good fit (below .95)";
}

std::string p_reading(double p) {
  return p < 0.05 ? "exact fit rejected at .05; with many records even small misfit is rejected, "
                    "so judge its size by RMSEA and SRMSR"
                  : "exact fit not rejected at .05";
}

bool item_flagged(const ItemFit& f) { return f.p && *f.p < kItemFitAlpha; }

bool has_item_fit(const Results& r) {
  return r.fit.item_fit ||
         std::any_of(r.item.begin(), r.item.end(), [](const Item& it) { return it.fit; });
}

ItemFitCount count_item_fit(const Results& r) {
  ItemFitCount n;
  for (const Item& it : r.item) {
    n.tested += it.fit && it.fit->p ? 1 : 0;
    n.flagged += it.fit && item_flagged(*it.fit) ? 1 : 0;
  }
  return n;
}

}  // namespace pelmoran::report_tool
