// Pieces of text that every section of the page writes the same way.
#pragma once

#include <optional>
#include <string>

#include "tools/report/results.h"
#include "tools/report/svg.h"

namespace pelmoran::report_tool {

// The value with `decimals` decimals and a true minus sign, or a dash for
// no value; ready for HTML.
std::string fixed(std::optional<double> v, int decimals);

// "p = 0.034", or "p < 0.001" where three decimals would show 0.
std::string p_text(double p);

// "Item 3", or "3. name" when the items file names it (raw text).
std::string item_label(const Item& it);
// The same for item number J of the run, found by its place.
std::string item_label(const Results& r, int J);

// "subset 2", or the subset's name when the items file gives one (raw
// text); "primary only" for subset 0.
std::string subset_label(const Results& r, int subset);

// The plot in a <figure> of that id, with its caption (HTML).
std::string figure(const std::string& id, const Plot& p, const std::string& caption);

}  // namespace pelmoran::report_tool
