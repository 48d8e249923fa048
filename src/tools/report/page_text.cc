#include "tools/report/page_text.h"

#include <cmath>
#include <cstdio>

namespace pelmoran::report_tool {

std::string fixed(std::optional<double> v, int decimals) {
  if (!v || !std::isfinite(*v)) return "&#8212;";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, *v);
  std::string s = buf;
  if (s[0] == '-') s = "&#8722;" + s.substr(1);
  return s;
}

std::string p_text(double p) { return p < 0.0005 ? "p &lt; 0.001" : "p = " + fixed(p, 3); }

std::string item_label(const Item& it) {
  return it.name.empty() ? "Item " + std::to_string(it.number)
                         : std::to_string(it.number) + ". " + it.name;
}

}  // namespace pelmoran::report_tool
