#include "tools/report/page_text.h"

#include <cmath>

#include "tools/report/svg.h"

namespace pelmoran::report_tool {

std::string fixed(std::optional<double> v, int decimals) {
  if (!v || !std::isfinite(*v)) return "&#8212;";
  std::string s = decimals_text(*v, decimals);
  if (s[0] == '-') s = "&#8722;" + s.substr(1);
  return s;
}

std::string p_text(double p) { return p < 0.0005 ? "p &lt; 0.001" : "p = " + fixed(p, 3); }

std::string item_label(const Item& it) {
  return it.name.empty() ? "Item " + std::to_string(it.number)
                         : std::to_string(it.number) + ". " + it.name;
}

std::string subset_label(const Results& r, int subset) {
  if (subset <= 0) return "primary only";
  const auto at = static_cast<std::size_t>(subset - 1);
  if (at < r.subset_names.size() && !r.subset_names[at].empty()) return r.subset_names[at];
  return std::string("subset ").append(std::to_string(subset));
}

std::string figure(const std::string& id, const Plot& p, const std::string& caption) {
  return "<figure id=\"" + id + "\">" + render(p) + "<figcaption>" + caption +
         "</figcaption></figure>\n";
}

std::string item_label(const Results& r, int J) {
  const auto at = static_cast<std::size_t>(J - 1);
  if (J >= 1 && at < r.item.size() && r.item[at].number == J) return item_label(r.item[at]);
  return "Item " + std::to_string(J);
}

}  // namespace pelmoran::report_tool
