#include "tools/report/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/report/curves.h"
#include "tools/report/descriptives_page.h"
#include "tools/report/dimensionality_page.h"
#include "tools/report/fit_page.h"
#include "tools/report/general_factor_page.h"
#include "tools/report/heat_map.h"
#include "tools/report/keying_page.h"
#include "tools/report/bootstrap_file.h"
#include "tools/report/page_text.h"
#include "tools/report/structure_page.h"
#include "tools/report/svg.h"

namespace pelmoran::report_tool {

namespace {

// The largest change below which a run is taken to have converged.
constexpr double kConvergedChange = 1e-4;
// Local dependence pairs listed on the page; the table file has them all.
constexpr std::size_t kPairsListed = 15;

std::string dimension_label(const Results& r, std::size_t d) {
  if (d == 0) return "Primary";
  std::string s = subset_label(r, static_cast<int>(d));
  if (s.rfind("subset ", 0) == 0) s[0] = 'S';
  return s;
}

const char* kStyle = R"(
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#1a1a1a;max-width:1180px;margin:0 auto;padding:16px 24px 48px}
h1{font-size:1.5em;margin:.3em 0 .1em}h2{font-size:1.2em;margin:1.6em 0 .4em;border-bottom:1px solid #bbb;padding-bottom:.15em}
.sub{color:#444;margin:0 0 .8em}
table{border-collapse:collapse;margin:.4em 0}th,td{padding:2px 8px;text-align:right;border-bottom:1px solid #ddd}
th{background:#f2f2f2}td.l,th.l{text-align:left}
dl.sum{display:grid;grid-template-columns:max-content auto;gap:2px 16px}dl.sum dt{font-weight:600}dl.sum dd{margin:0}
.se{color:#555;font-size:.85em}
.verdict{display:inline-block;padding:3px 10px;border:2px solid;border-radius:4px;font-weight:600}
.ok{border-color:#1b7837;color:#1b7837}.warn{border-color:#b35806;color:#b35806}
.alarm{background:#fde0dd;border:2px solid #b2182b;color:#67000d;padding:8px 12px;margin:.6em 0;border-radius:4px}
.note{color:#333;font-style:italic}
.grid{display:flex;flex-wrap:wrap;gap:8px}
figure{margin:0 0 8px;border:1px solid #ddd;padding:4px;display:inline-block;vertical-align:top;max-width:100%;box-sizing:border-box;overflow-x:auto}figcaption{font-size:.85em;color:#333;max-width:330px}
svg.plot{display:block;font-size:10px}
svg .frame{fill:none;stroke:#444;stroke-width:1}svg .tick{stroke:#444}
svg .tl{fill:#333}svg .al{fill:#111;font-size:11px}svg .lg{fill:#111}
svg polyline{fill:none;stroke:currentColor;stroke-width:1.8}svg .key{stroke:currentColor;stroke-width:1.8}
svg circle.mk{fill:currentColor;stroke:none}
.c1{color:#08306b}.c2{color:#2171b5;stroke-dasharray:6 3}.c3{color:#6baed6;stroke-dasharray:2 2}
.c4{color:#b35806;stroke-dasharray:8 2 2 2}.c5{color:#000;stroke-dasharray:1 3}
.c6{color:#7f3b08;stroke-dasharray:10 4}.c7{color:#8c510a;stroke-dasharray:3 5}.c8{color:#555}
.obs{color:#b35806;stroke-dasharray:4 3}.exp{color:#08306b}
svg circle{stroke-dasharray:none}
svg path.bars{fill:#9ecae1;stroke:#08306b;stroke-width:.6}
h3{font-size:1.05em;margin:1.1em 0 .3em}
tr.flag td{background:#fde0dd}#overall-fit td:nth-child(2){white-space:nowrap}
.side{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
figure.heat{max-width:100%;box-sizing:border-box}figure.heat figcaption{max-width:420px}
svg.heat{display:block;max-width:100%;height:auto;font-size:10px}
svg.heat rect.cell,svg.heat rect.key{stroke:#fff;stroke-width:.5}svg.heat rect.key{stroke:#999}
svg.heat rect.flag{stroke:#111;stroke-width:1.5}svg.heat .gl{font-size:12px;font-weight:700}
.tall{max-height:30em;overflow-y:auto;display:inline-block}.tall th{position:sticky;top:0}#dimensionality-subsets .se{white-space:nowrap}
body{overflow-wrap:anywhere}table{overflow-wrap:normal}.scroll{overflow-x:auto;max-width:100%}
.side>*{min-width:0;max-width:100%}
.heat-key{font-size:12px;line-height:1.6;margin:6px 0 4px 34px;white-space:nowrap}.heat-key .lg{display:inline-block;width:15em}
.heat-key .sw,.heat-key .st{display:inline-block;width:22px;height:14px;margin-right:2px;vertical-align:middle;box-sizing:border-box}
.heat-key .sw{border:1px solid #999}.heat-key .sw.flag{border:2px solid #111}.heat-key .st{height:auto;text-align:center;font-size:11px}
@media (max-width:600px){body{padding:8px 10px 32px}.heat-key{margin-left:0}
#overall-fit tr{display:grid;grid-template-columns:auto auto}#overall-fit td:nth-child(2){white-space:normal}
#overall-fit td:nth-child(3),#overall-fit th:nth-child(3){grid-column:1/-1;padding-left:20px;border-bottom:1px solid #ddd}
#overall-fit td:nth-child(-n+2),#overall-fit th:nth-child(-n+2){border-bottom:none}}
@media print{body{max-width:none}figure{break-inside:avoid}.tall{max-height:none;overflow:visible}}
)";

std::string curve_style(std::size_t k) {
  return std::string("c").append(std::to_string(k % 8 + 1));
}

std::string summary_section(const std::string& base, const Results& r) {
  std::string s = "<h2 id=\"model\">Model and data</h2>\n<dl class=\"sum\">\n";
  auto row = [&s](const std::string& term, const std::string& value) {
    s += "<dt>" + term + "</dt><dd>" + value + "</dd>\n";
  };
  row("Run",
      escape_html(base) + (r.version.empty() ? "" : " (pelmoran " + escape_html(r.version) + ")"));
  row("Model", std::string(r.unidimensional ? "unidimensional" : "bi-factor") + ", " +
                   (r.rating_scale ? "rating-scale" : "graded") + " normal-ogive items");
  int excluded = 0;
  for (const Item& it : r.item) excluded += it.excluded ? 1 : 0;
  row("Items", std::to_string(r.items) +
                   (excluded > 0 ? " (" + std::to_string(excluded) + " excluded)" : "") +
                   ", at most " + std::to_string(r.max_categories) + " categories");
  if (!r.unidimensional) {
    std::string subsets;
    for (std::size_t s2 = 0; s2 < r.subsets.size(); ++s2) {
      subsets += s2 > 0 ? "; " : "";
      subsets += escape_html(subset_label(r, static_cast<int>(s2 + 1))) + ":";
      for (int j : r.subsets[s2]) subsets.append(" ").append(std::to_string(j));
    }
    row("Specific subsets", subsets.empty() ? "none" : subsets);
  }
  row("Records", std::to_string(r.records) + (r.weighted ? ", with frequency weights" : ""));
  row("EM cycles", std::to_string(r.cycles.size()));
  if (r.prior) {
    row("Slope prior",
        "primary mean " + fixed(r.prior->primary_mean, 3) + ", S.D. " +
            fixed(r.prior->primary_sd, 3) +
            (r.unidimensional ? std::string()
                              : "; specific mean " + fixed(r.prior->specific_mean, 3) + ", S.D. " +
                                    fixed(r.prior->specific_sd, 3)) +
            " (slope metric)");
  }
  row("Person scores", r.scored ? "computed" : "not asked for");
  return s + "</dl>\n";
}

// At the top of the page: figures that are not those of the data must not
// be read before the reader knows it.
std::string invalid_fit_banner(const Results& r) {
  const Fit& f = r.fit;
  if (f.records_left_out <= 0) return "";
  return "<div class=\"alarm\" role=\"alert\"><strong>These results are not valid.</strong> " +
         std::to_string(f.records_left_out) + " record" + (f.records_left_out == 1 ? "" : "s") +
         (f.weight_left_out ? " (total weight " + fixed(f.weight_left_out, 2) + ")" : "") +
         " have probability 0 under the estimates and are left out of the log-likelihood, so the "
         "log-likelihood, AIC, BIC and the chi-square describe other data than yours. Check the "
         "items whose thresholds are extreme or whose categories are almost never chosen, recode "
         "reverse-keyed items (<code>pelmoran-prepare --reverse</code>), and run the analysis "
         "again.</div>\n";
}

std::string not_converged_advice(const Fit& f) {
  return f.stopped_at_tolerance
             ? ": raise the most cycles (NIT, or <code>pelmoran-prepare --cycles</code>) before "
               "relying on the estimates."
             : ": run more cycles (NIT, or <code>pelmoran-prepare --cycles</code>) and let the run "
               "stop at convergence with <code>pelmoran --accelerate --tolerance 0.0001 "
               "BASE</code> before "
               "relying on the estimates.";
}

// A change within the criterion that is still no convergence: records
// left out, or what the results file says (estimates that are not numbers,
// whose change is 0).
std::string within_but_not_converged(const Fit& f) {
  if (f.records_left_out > 0 || f.convergence_note.empty())
    return ", but records are left out of the log-likelihood (see above).";
  return ", but " + escape_html(f.convergence_note) + ".";
}

std::string patterns_row(const Fit::Patterns& x) {
  std::string value = fixed(x.chi_square, 2) + (x.df ? " on " + std::to_string(*x.df) + " df" : "");
  if (x.patterns) value += ", " + std::to_string(*x.patterns) + " patterns";
  if (x.share_seen_once) value += ", " + fixed(*x.share_seen_once * 100.0, 0) + "% seen once";
  return value;
}

std::string fit_section(const Results& r) {
  const Fit& f = r.fit;
  std::string s = "<h2 id=\"fit\">Fit</h2>\n";
  const auto change = f.largest_change
                          ? f.largest_change
                          : (r.cycles.empty() ? std::nullopt : r.cycles.back().largest_change);
  const double criterion = f.convergence_criterion.value_or(kConvergedChange);
  const bool within = change && *change <= criterion;
  const bool converged = f.converged ? *f.converged : within;
  s += std::string("<p><span class=\"verdict ") +
       (converged ? "ok\">Converged" : "warn\">Not converged") +
       "</span> The largest change in the last cycle was " + fixed(change, 5) +
       (converged ? ", within "
        : within  ? ", within "
                  : ", above ") +
       fixed(criterion, 4) +
       (converged ? "."
        : within  ? within_but_not_converged(f)
                  : not_converged_advice(f)) +
       (!converged && !f.diagnosis.empty()
            ? " More cycles may not be enough: <a href=\"#iterations\">Convergence</a> says why."
            : "") +
       "</p>\n";
  if (f.information_positive_definite && !*f.information_positive_definite) {
    s += "<p class=\"verdict warn\">No standard errors: " + escape_html(f.information_note) +
         "</p>\n";
  }
  if (f.limited_information) s += limited_information_part(r);
  s += std::string(f.limited_information ? "<h3 id=\"likelihood\">Likelihood</h3>\n" : "") +
       "<div class=\"scroll\"><table><tr><th class=\"l\">statistic</th><th>value</th></tr>\n";
  auto row = [&s](const std::string& name, const std::string& value) {
    s += "<tr><td class=\"l\">" + name + "</td><td>" + value + "</td></tr>\n";
  };
  row("log-likelihood, last cycle", fixed(f.log_likelihood_last_cycle, 3));
  row("log-likelihood at the final estimates", fixed(f.log_likelihood_final, 3));
  row("free parameters", f.parameters ? std::to_string(*f.parameters) : "&#8212;");
  row("AIC", fixed(f.aic, 2));
  row("BIC", fixed(f.bic, 2));
  row("sample-size-adjusted BIC", fixed(f.sample_adjusted_bic, 2));
  row("likelihood-ratio chi-square over records",
      fixed(f.chi_square, 2) + (f.df ? " on " + std::to_string(*f.df) + " df" : std::string()));
  if (f.patterns)
    row("likelihood-ratio chi-square over response patterns", patterns_row(*f.patterns));
  s += "</table></div>\n";
  if (f.patterns && !f.patterns->usable) {
    s += "<p class=\"note\">Most response patterns are seen only once, so neither "
         "likelihood-ratio statistic follows a chi-square distribution: they are not usable as "
         "tests of fit here.</p>\n";
  }
  if (!f.log_likelihood_note.empty())
    s += "<p class=\"verdict warn\">No log-likelihood: " + escape_html(f.log_likelihood_note) +
         "</p>\n";
  return s;
}

std::string pair_label(const Results& r, int J) { return escape_html(item_label(r, J)); }

std::string local_dependence_figure(const Results& r) {
  return "<figure id=\"fig-local-dependence\" class=\"heat\">" + local_dependence_map(r) +
         local_dependence_key() +
         "<figcaption>Standardized local dependence of every item pair (row item &amp; column "
         "item): red where the pair agrees more than the model says, blue where it agrees less, "
         "deeper for larger values; outlined above 10. Items of one specific subset sit "
         "together, their pairs framed. Point at a cell for its figures.</figcaption></figure>\n";
}

// The size of a pair's dependence: its residual correlation, apart from
// its sign; a pair without one ranks last.
double dependence_size(const PairDependence& d) {
  return d.residual_correlation ? std::abs(*d.residual_correlation) : -1.0;
}

// The pairs in order of size, largest first; ties by Cramer's V, then by
// item numbers, so the order never depends on the sort.
std::vector<const PairDependence*> ranked_pairs(const Results& r) {
  std::vector<const PairDependence*> ranked;
  for (const PairDependence& d : r.local_dependence) ranked.push_back(&d);
  std::sort(ranked.begin(), ranked.end(), [](const PairDependence* a, const PairDependence* b) {
    const double sa = dependence_size(*a), sb = dependence_size(*b);
    if (sa != sb) return sa > sb;
    const double va = a->cramers_v.value_or(-1.0), vb = b->cramers_v.value_or(-1.0);
    if (va != vb) return va > vb;
    return std::make_pair(a->I, a->J) < std::make_pair(b->I, b->J);
  });
  return ranked;
}

// For a results file without sizes: the pairs above the flag, largest
// statistic first.
std::string flagged_pairs_table(const Results& r) {
  std::vector<const PairDependence*> flagged;
  for (const PairDependence& d : r.local_dependence)
    if (d.flagged) flagged.push_back(&d);
  std::sort(flagged.begin(), flagged.end(), [](const PairDependence* a, const PairDependence* b) {
    return a->standardized.value_or(0.0) > b->standardized.value_or(0.0);
  });
  if (flagged.empty()) return "</div>\n";
  std::string s =
      "<div class=\"scroll\"><table><tr><th class=\"l\">items</th><th>X2</th><th>df</th>"
      "<th>standardized</th><th class=\"l\">the pair agrees</th></tr>\n";
  for (const PairDependence* d : flagged) {
    s += "<tr><td class=\"l\">" + pair_label(r, d->I) + " &amp; " + pair_label(r, d->J) +
         "</td><td>" + fixed(d->x2, 1) + "</td><td>" + std::to_string(d->df) + "</td><td>" +
         fixed(d->standardized, 1) + "</td><td class=\"l\">" +
         (d->agrees_more ? "more than the model says" : "less than the model says") +
         "</td></tr>\n";
  }
  return s + "</table></div>\n</div>\n";
}

std::string pair_row(const Results& r, const PairDependence& d) {
  std::string s = "<tr><td class=\"l\">" + pair_label(r, d.I) + " &amp; " + pair_label(r, d.J) +
                  "</td><td>" + fixed(d.residual_correlation, 3) + "</td><td>" +
                  fixed(d.cramers_v, 3) + "</td><td>" + fixed(d.standardized, 1) +
                  (d.flagged ? " *" : "") + "</td><td class=\"l\">";
  if (!d.x2) return s + escape_html(d.reason.empty() ? "no value" : d.reason) + "</td></tr>\n";
  // The direction beside a residual correlation is its sign.
  const bool more = d.residual_correlation ? *d.residual_correlation > 0.0 : d.agrees_more;
  s += more ? "more than the model says" : "less than the model says";
  if (!d.reason.empty()) s += " (" + escape_html(d.reason) + ")";
  return s + "</td></tr>\n";
}

// The largest pairs by size beside the map of every pair; all of them are
// in the table file.
std::string local_dependence_section(const Results& r) {
  if (r.local_dependence.empty()) return "";
  long flagged = 0;
  bool sized = false;
  for (const PairDependence& d : r.local_dependence) {
    flagged += d.flagged ? 1 : 0;
    sized = sized || d.residual_correlation.has_value();
  }
  const std::vector<const PairDependence*> ranked = ranked_pairs(r);
  const std::size_t shown = std::min<std::size_t>(ranked.size(), kPairsListed);
  std::string s =
      "<h2 id=\"local-dependence\">Local dependence</h2>\n<p>For every pair of items, the "
      "standardized local dependence chi-square (Chen and Thissen 1997), (X2 &#8722; df) / "
      "&#8730;(2 df), from the records that answer both items. Above 10, the pair shares "
      "something the model leaves out (similar wording, one item answered from the other, a "
      "missing specific dimension). " +
      std::to_string(flagged) + " of " + std::to_string(r.local_dependence.size()) +
      " pairs are above 10 (marked *). The statistic grows with the records; its size does "
      "not: the <em>residual correlation</em> is the observed correlation of the two items' "
      "scores less the correlation the model implies for them, and <em>Cram&#233;r's V</em> of the "
      "residual table, &#8730;(X2 / (n (min(categories) &#8722; 1))), is 0 at the model's table "
      "and grows with the departure, not with the records.";
  s += sized ? " The pairs below are the " + std::to_string(shown) +
                   " of largest residual "
                   "correlation, either sign; every pair is in the local dependence table "
                   "(the file ending <code>.local_dependence.csv</code>).</p>\n"
             : " This results file gives no residual correlations: the pairs above 10 are "
               "listed by the statistic.</p>\n";
  s += "<div class=\"side\">\n" + local_dependence_figure(r);
  if (!sized) return s + flagged_pairs_table(r);
  s += "<div class=\"scroll\"><table><tr><th class=\"l\">items</th><th>residual r</th>"
       "<th>Cram&#233;r's V</th><th>standardized</th><th class=\"l\">the pair agrees</th></tr>\n";
  for (std::size_t k = 0; k < shown; ++k) s += pair_row(r, *ranked[k]);
  return s + "</table></div>\n</div>\n";
}

// Darker for a larger loading, so that the pattern shows also in grey.
std::string shade(std::optional<double> v) {
  if (!v) return "";
  const double size = std::min(1.0, std::abs(*v));
  char buf[64];
  std::snprintf(buf, sizeof buf, " style=\"background:hsl(210,55%%,%.0f%%)\"", 98.0 - 42.0 * size);
  return buf;
}

std::string estimate_cell(const Estimate& e, bool shaded) {
  std::string s = "<td" + (shaded ? shade(e.value) : std::string()) + ">" + fixed(e.value, 3);
  if (e.se) s += " <span class=\"se\">(" + fixed(e.se, 3) + ")</span>";
  return s + "</td>";
}

std::string keying_cell(const Results& r, const Item& it) {
  std::string mark;
  if (it.reversed) mark = "reversed";
  if (keying_suspected(r, it.number))
    mark = it.reversed ? "reversed, yet loads against its subset" : "possibly reverse-keyed";
  return "<td class=\"l\">" + mark + "</td>";
}

// The item's first cells: its number, its name when the items file names
// any item, and in the bi-factor model its subset (in the unidimensional
// model every item is in the one declared subset, which says nothing, so
// only an excluded item says so beside its number).
std::string item_cells(const Results& r, const Item& it, bool named) {
  const bool marked = r.unidimensional && it.excluded;
  std::string s = "<td>" + std::to_string(it.number) +
                  (marked ? " <span class=\"se\">excluded</span>" : "") + "</td>";
  if (named) s += "<td class=\"l\">" + escape_html(it.name) + "</td>";
  if (!r.unidimensional) {
    s += "<td class=\"l\">" +
         (it.excluded ? std::string("excluded") : escape_html(subset_label(r, it.subset))) +
         "</td>";
  }
  return s;
}

std::string item_heads(const Results& r, bool named) {
  return std::string("<th>item</th>") + (named ? "<th class=\"l\">name</th>" : "") +
         (r.unidimensional ? "" : "<th class=\"l\">subset</th>");
}

bool any_named(const Results& r) {
  return std::any_of(r.item.begin(), r.item.end(), [](const Item& it) { return !it.name.empty(); });
}

std::string loadings_table(const Results& r) {
  const std::size_t dims = r.unidimensional ? 1 : static_cast<std::size_t>(r.dimensions);
  const bool named = any_named(r);
  const bool keying = std::any_of(r.item.begin(), r.item.end(), [&r](const Item& it) {
    return it.reversed || keying_suspected(r, it.number);
  });
  std::string s = "<div class=\"scroll\"><table id=\"loadings-table\"><tr>" + item_heads(r, named);
  for (std::size_t d = 0; d < dims; ++d) s += "<th>" + escape_html(dimension_label(r, d)) + "</th>";
  s += keying ? "<th class=\"l\">keying</th></tr>\n" : "</tr>\n";
  for (const Item& it : r.item) {
    s += "<tr>" + item_cells(r, it, named);
    for (std::size_t d = 0; d < dims; ++d) {
      const bool own = d == 0 || static_cast<int>(d) == it.subset;
      s += own && d < it.loadings.size() ? estimate_cell(it.loadings[d], true) : "<td></td>";
    }
    s += (keying ? keying_cell(r, it) : std::string()) + "</tr>\n";
  }
  return s + "</table></div>\n";
}

// One column per category boundary, each threshold with its standard error.
std::string thresholds_table(const Results& r, const std::string& out_file) {
  const bool named = any_named(r);
  std::size_t columns = 0;
  for (const Item& it : r.item) columns = std::max(columns, it.thresholds.size());
  std::string s =
      "<h3 id=\"thresholds\">Thresholds</h3>\n<p>The standardized thresholds of "
      "<code>" +
      escape_html(out_file) +
      "</code>'s threshold table, between category k and k + 1, with their "
      "standard errors in brackets.</p>\n<div class=\"scroll\"><table "
      "id=\"thresholds-table\"><tr>" +
      item_heads(r, named);
  for (std::size_t k = 1; k <= columns; ++k)
    s += "<th>" + std::to_string(k) + "&#8211;" + std::to_string(k + 1) + "</th>";
  s += "</tr>\n";
  for (const Item& it : r.item) {
    s += "<tr>" + item_cells(r, it, named);
    for (std::size_t k = 0; k < columns; ++k)
      s += k < it.thresholds.size() ? estimate_cell(it.thresholds[k], false) : "<td></td>";
    s += "</tr>\n";
  }
  return s + "</table></div>\n";
}

// The rating-scale model's category parameters, one set for every item.
std::string category_parameters_table(const Results& r) {
  if (!r.rating_scale || r.category_parameters.empty()) return "";
  std::string s =
      "<h3 id=\"category-parameters\">Shared category parameters</h3>\n<p>In the rating-scale "
      "model every item has the same category parameters D(k), centred to mean 0; an item's "
      "intercept at boundary k is its own location plus D(k). Standard errors in "
      "brackets.</p>\n<div class=\"scroll\"><table id=\"category-parameters-table\"><tr>"
      "<th>boundary</th><th>D</th></tr>\n";
  for (std::size_t k = 0; k < r.category_parameters.size(); ++k) {
    s += "<tr><td>" + std::to_string(k + 1) + "&#8211;" + std::to_string(k + 2) + "</td>" +
         estimate_cell(r.category_parameters[k], false) + "</tr>\n";
  }
  return s + "</table></div>\n";
}

std::string loadings_section(const Results& r, const std::string& out_file) {
  return "<h2 id=\"loadings\">Loadings and thresholds</h2>\n"
         "<p>Standard errors in brackets; cells are darker for larger loadings.</p>\n" +
         loadings_table(r) + thresholds_table(r, out_file) + category_parameters_table(r);
}

Plot small_plot(const std::string& title) {
  Plot p;
  p.title = title;
  p.width = 250;
  p.height = 180;
  return p;
}

std::string item_curves_section(const Results& r) {
  std::string s =
      "<h2 id=\"curves\">Category response curves</h2>\n"
      "<p>Probability of each category along the primary dimension, specific dimensions at 0; "
      "higher values go with higher categories, as in the scores.</p>\n<div class=\"grid\">\n";
  const std::vector<double> grid = theta_grid();
  for (const Item& it : r.item) {
    Plot p = small_plot("Category response curves, " + item_label(it));
    p.x = {-4, 4, "Primary dimension", false};
    p.y = {0, 1, "Probability", false};
    p.series.resize(static_cast<std::size_t>(std::max(0, it.categories)));
    for (double theta : grid) {
      const auto probs = category_probabilities(it, theta);
      for (std::size_t k = 0; k < probs.size() && k < p.series.size(); ++k) {
        p.series[k].points.emplace_back(theta, probs[k]);
      }
    }
    for (std::size_t k = 0; k < p.series.size(); ++k) {
      p.series[k].style = curve_style(k);
      const std::string value =
          k < it.category_values.size() ? it.category_values[k] : std::to_string(k + 1);
      p.series[k].label = value;
    }
    if (p.series.size() > 6) {
      for (auto& ser : p.series) ser.label.clear();
    }
    s += figure("curves-item-" + std::to_string(it.number), p,
                escape_html(item_label(it)) + (it.excluded ? " (excluded)" : ""));
  }
  return s + "</div>\n";
}

// Beside the convergence plot: why a run that has not converged may never
// do so, one finding to an item with its remedy.
std::string diagnosis_part(const Fit& f) {
  if (f.diagnosis.empty()) return "";
  std::string s =
      "<p class=\"verdict warn\">Why the run may not converge</p>\n<ul class=\"diagnosis\">\n";
  for (const Fit::Finding& x : f.diagnosis) {
    std::string text = x.text;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 32);
    s += "<li>" + escape_html(text) + ". <em>Remedy:</em> " + escape_html(x.remedy) + ".</li>\n";
  }
  return s + "</ul>\n";
}

std::string iterations_section(const Results& r) {
  Plot p;
  p.title = "Log-likelihood and largest change by cycle";
  p.width = 560;
  p.height = 300;
  Series ll{{}, "c1", "log-likelihood", Series::Shape::Line, true, false};
  Series change{{}, "c4", "largest change", Series::Shape::Line, true, true};
  Series jumped{{}, "c5", "started from an extrapolated point", Series::Shape::Points};
  double lo = INFINITY, hi = -INFINITY, c_lo = INFINITY, c_hi = -INFINITY;
  for (const Cycle& c : r.cycles) {
    // A refused point's log-likelihood belongs to no iterate of the run.
    if (c.start == "refused") continue;
    if (c.log_likelihood && std::isfinite(*c.log_likelihood)) {
      ll.points.emplace_back(c.number, *c.log_likelihood);
      if (c.start == "extrapolated") jumped.points.emplace_back(c.number, *c.log_likelihood);
      lo = std::min(lo, *c.log_likelihood);
      hi = std::max(hi, *c.log_likelihood);
    }
    if (c.largest_change && *c.largest_change > 0 && std::isfinite(*c.largest_change)) {
      change.points.emplace_back(c.number, *c.largest_change);
      c_lo = std::min(c_lo, *c.largest_change);
      c_hi = std::max(c_hi, *c.largest_change);
    }
  }
  const double last = r.cycles.empty() ? 1 : r.cycles.back().number;
  p.x = {r.cycles.size() > 1 ? 1.0 : 0.0, std::max(2.0, last), "EM cycle", false, true};
  const double pad = hi > lo ? (hi - lo) * 0.05 : 1.0;
  p.y = {std::isfinite(lo) ? lo - pad : 0, std::isfinite(hi) ? hi + pad : 1, "Log-likelihood",
         false};
  if (std::isfinite(c_lo)) {
    p.y_right =
        Axis{std::pow(10.0, std::floor(std::log10(std::min(c_lo, kConvergedChange)))),
             std::pow(10.0, std::ceil(std::log10(c_hi))), "Largest change (log scale)", true};
  }
  p.series = {ll};
  if (p.y_right) p.series.push_back(change);
  if (!jumped.points.empty()) p.series.push_back(jumped);
  std::size_t refused = 0;
  for (const Cycle& c : r.cycles) refused += c.start == "refused" ? 1 : 0;
  const bool accelerated = !r.cycles.empty() && !r.cycles.front().start.empty();
  return "<h2 id=\"iterations\">Convergence</h2>\n" + diagnosis_part(r.fit) +
         figure("fig-iterations", p,
                "Log-likelihood (left axis) and the largest parameter change (right axis, log "
                "scale) of each EM cycle." +
                    std::string(accelerated
                                    ? " The run was accelerated: the circles mark the cycles "
                                      "that started from an extrapolated point (" +
                                          std::to_string(jumped.points.size()) + " of " +
                                          std::to_string(r.cycles.size()) + " cycles" +
                                          (refused > 0 ? "; " + std::to_string(refused) +
                                                             " extrapolated points were refused "
                                                             "because the log-likelihood fell"
                                                       : std::string()) +
                                          ")."
                                    : ""));
}

std::string proportions_section(const Results& r) {
  std::string s =
      "<h2 id=\"proportions\">Observed and expected proportions</h2>\n"
      "<p>Proportion of respondents in each category: observed (dashed, circles) against the "
      "model's expectation (solid).</p>\n<div class=\"grid\">\n";
  for (const Item& it : r.item) {
    if (it.excluded) continue;
    Plot p = small_plot("Observed and expected proportions, " + item_label(it));
    const double k_max = std::max(2, it.categories);
    p.x = {0.5, k_max + 0.5, "Category", false, true};
    double top = 0.0;
    Series obs{{}, "obs", "observed", Series::Shape::Line, true, false};
    Series exp{{}, "exp", "expected", Series::Shape::Line, true, false};
    for (std::size_t k = 0; k < it.observed.size(); ++k) {
      if (it.observed[k])
        obs.points.emplace_back(static_cast<double>(k) + 1.0, *it.observed[k]),
            top = std::max(top, *it.observed[k]);
    }
    for (std::size_t k = 0; k < it.expected.size(); ++k) {
      if (it.expected[k])
        exp.points.emplace_back(static_cast<double>(k) + 1.0, *it.expected[k]),
            top = std::max(top, *it.expected[k]);
    }
    p.y = {0, top > 0 ? std::min(1.0, top * 1.15) : 1.0, "Proportion", false};
    p.series = {obs, exp};
    s +=
        figure("proportions-item-" + std::to_string(it.number), p,
               escape_html(item_label(it)) +
                   (it.respondents ? ", " + fixed(it.respondents, 0) + " answers" : std::string()));
  }
  return s + "</div>\n";
}

std::string scores_section(const Results& r, const std::vector<ScoreRow>& scores,
                           const std::string& out_file) {
  std::string s = "<h2 id=\"scores\">Person scores</h2>\n";
  if (scores.empty()) {
    return s + "<p>" +
           (r.scored ? "The score file was not found beside the results."
                     : "Person scores were not asked for in this run.") +
           "</p>\n";
  }
  s += "<p>Distribution of the posterior means of the " + std::to_string(scores.size()) +
       " scored records, from the score file: higher means higher categories. Inside the model "
       "a higher value goes with lower categories; the score file reverses the sign, and so does "
       "this page, but the score summary of <code>" +
       escape_html(out_file) +
       "</code> gives the means before that "
       "reversal, so its means have the opposite sign (its S.D. and reliability are the "
       "same).</p>\n<div class=\"grid\">\n";
  const std::size_t dims = r.unidimensional ? 1 : static_cast<std::size_t>(r.dimensions);
  constexpr double kLo = -4, kHi = 4, kWidth = 0.25;
  for (std::size_t d = 0; d < dims; ++d) {
    std::vector<double> counts(static_cast<std::size_t>((kHi - kLo) / kWidth), 0.0);
    double sum = 0, sum2 = 0, n = 0;
    for (const ScoreRow& row : scores) {
      if (d >= row.score.size() || !row.score[d]) continue;
      const double v = *row.score[d];
      if (!std::isfinite(v)) continue;  // no bin holds it, and no sum should
      sum += v;
      sum2 += v * v;
      n += 1;
      const double at =
          std::clamp(std::floor((v - kLo) / kWidth), 0.0, static_cast<double>(counts.size() - 1));
      counts[static_cast<std::size_t>(at)] += 1;
    }
    Plot p = small_plot("Distribution of scores, " + dimension_label(r, d));
    p.width = 300;
    Series bars{{}, "bars", "", Series::Shape::Bars, false, false};
    double top = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      bars.points.emplace_back(kLo + kWidth * static_cast<double>(i), counts[i]);
      top = std::max(top, counts[i]);
    }
    bars.points.emplace_back(kHi, 0.0);
    p.x = {kLo, kHi, "Score", false};
    p.y = {0, top > 0 ? top * 1.1 : 1, "Records", false};
    p.series = {bars};
    const double mean = n > 0 ? sum / n : NAN,
                 sd = n > 0 ? std::sqrt(std::max(0.0, sum2 / n - mean * mean)) : NAN;
    std::optional<double> reliability, model_mean;
    if (d < r.scores.size()) reliability = r.scores[d].reliability, model_mean = r.scores[d].mean;
    s += figure("scores-" + std::to_string(d + 1), p,
                escape_html(dimension_label(r, d)) + ": mean " + fixed(mean, 3) + " (" +
                    fixed(model_mean, 4) + " in " + escape_html(out_file) +
                    ", before the reversal), S.D. " + fixed(sd, 3) + ", empirical reliability " +
                    fixed(reliability, 3));
  }
  return s + "</div>\n";
}

}  // namespace

std::string report_page(const std::string& base_name, const Results& r,
                        const std::vector<ScoreRow>& scores) {
  const std::string title = r.titles.empty() || r.titles[0].empty() ? base_name : r.titles[0];
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>" +
      escape_html(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  s += "<h1>" + escape_html(title) + "</h1>\n";
  if (r.titles.size() > 1 && !r.titles[1].empty())
    s += "<p class=\"sub\">" + escape_html(r.titles[1]) + "</p>\n";
  if (r.structure)
    return s + structure_sections(base_name, r) + iterations_section(r) + "</body>\n</html>\n";
  s += invalid_fit_banner(r) + keying_banner(r);
  const std::string out_file = base_name + ".OUT";
  s += summary_section(base_name, r) + fit_section(r) + item_fit_section(r) +
       local_dependence_section(r) + dimensionality_section(r) + bootstrap_section(r) +
       loadings_section(r, out_file) + item_curves_section(r) + information_section(r) +
       summed_scores_section(r) + iterations_section(r) + proportions_section(r) +
       scores_section(r, scores, out_file);
  s += descriptives_section(r, base_name);
  return s + "</body>\n</html>\n";
}

const char* page_style() { return kStyle; }

}  // namespace pelmoran::report_tool
