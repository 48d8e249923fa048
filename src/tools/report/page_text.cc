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

std::string item_label(const Results& r, int J) {
  const auto at = static_cast<std::size_t>(J - 1);
  if (J >= 1 && at < r.item.size() && r.item[at].number == J) return item_label(r.item[at]);
  return "Item " + std::to_string(J);
}

}  // namespace pelmoran::report_tool
