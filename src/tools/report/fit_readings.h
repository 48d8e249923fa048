// The conventional readings of the fit indices, in a short phrase, shared by
// the page and the fit table so that both say the same. They are rules of
// thumb from the literature, not tests: the page says whose they are.
#pragma once

#include <optional>
#include <string>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// Below this an item's S-X2 is flagged.
constexpr double kItemFitAlpha = 0.01;

// RMSEA <= .05 close, <= .08 acceptable (Browne and Cudeck 1993; for the
// RMSEA of M2, Maydeu-Olivares and Joe 2014).
std::string rmsea_reading(double rmsea);
// SRMSR <= .05 good, <= .08 acceptable.
std::string srmsr_reading(double srmsr);
// CFI and TLI >= .95 good (Hu and Bentler 1999).
std::string incremental_reading(double index);
// The test of exact fit, with the reminder that a large sample rejects
// misfit too small to matter.
std::string p_reading(double p);

// Whether an item's S-X2 is flagged; false without a p-value.
bool item_flagged(const ItemFit& f);

// Whether the results speak of item fit at all (older files do not).
bool has_item_fit(const Results& r);

// The items with a p-value, and those of them flagged.
struct ItemFitCount {
  long tested = 0, flagged = 0;
};
ItemFitCount count_item_fit(const Results& r);

}  // namespace pelmoran::report_tool
