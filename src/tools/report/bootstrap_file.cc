#include "tools/report/bootstrap_file.h"

#include <nlohmann/json.hpp>

#include "tools/report/input_error.h"
#include "tools/report/page_text.h"
#include "tools/report/svg.h"

namespace pelmoran::report_tool {

namespace {

using json = nlohmann::json;

class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}
  [[noreturn]] void fail(const std::string& field, const std::string& what) const {
    throw InputError(file_, 0, "'" + field + "' " + what);
  }
  const json& member(const json& j, const std::string& key, const std::string& at) const {
    if (!j.is_object() || !j.contains(key)) fail(at + key, "is missing");
    return j.at(key);
  }
  long whole(const json& j, const std::string& key, const std::string& at) const {
    const json& v = member(j, key, at);
    if (!v.is_number_integer() || v.get<long long>() < 0) fail(at + key, "is not a count");
    return static_cast<long>(v.get<long long>());
  }
  std::string text(const json& j, const std::string& key, const std::string& at) const {
    const json& v = member(j, key, at);
    if (!v.is_string()) fail(at + key, "is not text");
    return v.get<std::string>();
  }
  std::optional<double> number(const json& j, const std::string& key, const std::string& at) const {
    const json& v = member(j, key, at);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) fail(at + key, "is not a number");
    return v.get<double>();
  }
  void interval(const json& j, const std::string& key, const std::string& at,
                std::optional<double>& lower, std::optional<double>& upper) const {
    const json& v = member(j, key, at);
    if (v.is_null()) return;
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number() ||
        v[0].get<double>() > v[1].get<double>())
      fail(at + key, "does not hold a lower and an upper bound");
    lower = v[0].get<double>();
    upper = v[1].get<double>();
  }

 private:
  std::string file_;
};

std::string index_name(const std::string& index) {
  static const std::pair<const char*, const char*> names[] = {{"ecv", "ECV"},
                                                              {"ecv_within", "ECV within"},
                                                              {"omega", "omega"},
                                                              {"omega_h", "omega-H"},
                                                              {"omega_s", "omega-S"},
                                                              {"omega_hs", "omega-HS"},
                                                              {"h", "H"},
                                                              {"determinacy", "factor determinacy"},
                                                              {"iecv", "IECV"}};
  for (const auto& [key, name] : names)
    if (index == key) return name;
  return index;
}

std::string row_label(const Results& r, const BootstrapIndex& x) {
  if (x.group == "primary") return "general factor";
  if (x.group == "summed_score") return "summed score";
  if (x.group == "subset") return subset_label(r, x.number - 1);
  return item_label(r, x.number);
}

std::string interval_cell(const std::optional<double>& a, const std::optional<double>& b) {
  return "<td>" + (a && b ? fixed(a, 3) + " to " + fixed(b, 3) : std::string("&#8212;")) + "</td>";
}

}  // namespace

std::optional<IndexValue> index_of(const Dimensionality& d, const std::string& group, int number,
                                   const std::string& index) {
  if (group == "primary") {
    for (const auto& [key, x] : {std::pair{"ecv", &d.ecv},
                                 {"omega", &d.omega},
                                 {"omega_h", &d.omega_h},
                                 {"h", &d.h},
                                 {"determinacy", &d.determinacy}})
      if (index == key) return *x;
  } else if (group == "summed_score") {
    if (index == "omega") return d.summed_omega;
    if (index == "omega_h") return d.summed_omega_h;
  } else if (group == "subset") {
    for (const SubsetIndices& s : d.subsets) {
      if (s.dimension != number) continue;
      for (const auto& [key, x] : {std::pair{"ecv", &s.ecv},
                                   {"ecv_within", &s.ecv_within},
                                   {"omega_s", &s.omega_s},
                                   {"omega_hs", &s.omega_hs},
                                   {"h", &s.h},
                                   {"determinacy", &s.determinacy}})
        if (index == key) return *x;
    }
  } else if (group == "item" && index == "iecv") {
    for (const auto& [J, x] : d.iecv)
      if (J == number) return x;
  }
  return std::nullopt;
}

void read_bootstrap(const std::string& file, const std::string& text, Results& results) {
  const Reader rd(file);
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw InputError(file, 0, "is not a JSON object");
  Bootstrap b;
  b.replications = rd.whole(doc, "replications", "");
  b.seed = rd.text(doc, "seed", "");
  const json& refits = rd.member(doc, "refits", "");
  b.used = rd.whole(refits, "used", "refits.");
  b.stopped = rd.whole(refits, "stopped", "refits.");
  b.not_converged = rd.whole(refits, "not_converged", "refits.");
  const json& indices = rd.member(doc, "indices", "");
  if (!indices.is_array()) rd.fail("indices", "is not a list");
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::string at = "indices[" + std::to_string(i) + "].";
    const json& j = indices[i];
    BootstrapIndex x;
    x.group = rd.text(j, "group", at);
    const json& number = rd.member(j, "number", at);
    if (!number.is_null()) {
      if (!number.is_number_integer() || number.get<long long>() < 1 ||
          number.get<long long>() > 1000000)
        rd.fail(at + "number", "is not an item or dimension number");
      x.number = static_cast<int>(number.get<long long>());
    }
    x.index = rd.text(j, "index", at);
    x.estimate = rd.number(j, "estimate", at);
    x.used = rd.whole(j, "replications_used", at);
    rd.interval(j, "percentile95", at, x.percentile_lower, x.percentile_upper);
    rd.interval(j, "bias_corrected95", at, x.bc_lower, x.bc_upper);
    if (j.contains("basic95")) rd.interval(j, "basic95", at, x.basic_lower, x.basic_upper);
    if (j.contains("studentized95")) rd.interval(j, "studentized95", at, x.t_lower, x.t_upper);
    b.indices.push_back(x);
  }
  for (const BootstrapIndex& x : b.indices) {
    const std::optional<IndexValue> now =
        results.dimensionality ? index_of(*results.dimensionality, x.group, x.number, x.index)
                               : std::nullopt;
    if (!now || now->value != x.estimate) {
      b.stale =
          "its estimates are not those of this fit (it was made from an earlier run); run "
          "pelmoran-study bootstrap again";
      break;
    }
  }
  results.bootstrap = std::move(b);
}

std::string bootstrap_section(const Results& r) {
  if (!r.bootstrap || !r.dimensionality) return "";
  const Bootstrap& b = *r.bootstrap;
  std::string s = "<h3 id=\"bootstrap\">Bootstrap intervals</h3>\n";
  if (!b.stale.empty())
    return s +
           "<p class=\"verdict warn\">The bootstrap file is not shown: " + escape_html(b.stale) +
           ".</p>\n";
  s += "<p>A parametric bootstrap: " + std::to_string(b.replications) +
       " data sets drawn from the fitted model, with the data's records, weights and missing "
       "answers, each refitted (seed " +
       escape_html(b.seed) + "); " + std::to_string(b.used) + " refits converged and are used";
  if (b.stopped + b.not_converged > 0) {
    s += ", " + std::to_string(b.stopped) + " stopped and " + std::to_string(b.not_converged) +
         " did not converge";
  }
  s += ". The percentile interval takes the middle 95% of the refits' values; the "
       "bias-corrected one moves it by how far the refits fall above or below the estimate "
       "(Efron and Tibshirani 1993), which matters for H and determinacy, biased upward in "
       "finite samples. The basic one (Davison and Hinkley 1997) reflects the refits' spread "
       "about the estimate on the logit scale, so that an upward bias moves it down by as much; "
       "the studentized one (bootstrap-t, DiCiccio and Efron 1996) divides each refit's "
       "distance from the estimate, on the logit scale, by that refit's own delta-method "
       "standard error. The delta-method interval is the one of the table above.</p>\n"
       "<div class=\"scroll\"><table id=\"bootstrap-intervals\"><tr><th class=\"l\">of</th>"
       "<th class=\"l\">index</th><th>value</th><th>delta method</th><th>bootstrap "
       "percentile</th><th>bias-corrected</th><th>basic</th><th>studentized</th><th>refits</th></"
       "tr>\n";
  for (const BootstrapIndex& x : b.indices) {
    const IndexValue v = index_of(*r.dimensionality, x.group, x.number, x.index).value();
    s += "<tr><td class=\"l\">" + escape_html(row_label(r, x)) + "</td><td class=\"l\">" +
         index_name(x.index) + "</td><td>" + fixed(v.value, 3) + "</td>" +
         interval_cell(v.lower, v.upper) + interval_cell(x.percentile_lower, x.percentile_upper) +
         interval_cell(x.bc_lower, x.bc_upper) + interval_cell(x.basic_lower, x.basic_upper) +
         interval_cell(x.t_lower, x.t_upper) + "<td>" + std::to_string(x.used) + "</td></tr>\n";
  }
  return s + "</table></div>\n";
}

}  // namespace pelmoran::report_tool
