#include "tools/report/structure_page.h"

#include <cmath>

#include "tools/common/tool.h"
#include "tools/report/page_text.h"
#include "tools/report/svg.h"
#include "tools/report/tables.h"

namespace pelmoran::report_tool {

namespace {

constexpr double kZ95 = 1.959963984540054;  // the normal distribution's 97.5% point

std::string dimension_items(const StructureResults::Dimension& d) {
  std::string s;
  for (int j : d.items) s.append(" ").append(std::to_string(j));
  return s;
}

std::string structure_summary(const std::string& base, const Results& r) {
  const StructureResults& st = *r.structure;
  std::string s = "<h2 id=\"model\">Model and data</h2>\n<dl class=\"sum\">\n";
  auto row = [&s](const std::string& term, const std::string& value) {
    s += "<dt>" + term + "</dt><dd>" + value + "</dd>\n";
  };
  row("Run",
      escape_html(base) + (r.version.empty() ? "" : " (pelmoran " + escape_html(r.version) + ")"));
  row("Structure", escape_html(st.model) + ", graded normal-ogive items" +
                       (st.file.empty() ? "" : ", from " + escape_html(st.file)));
  for (const auto& d : st.primary)
    row(st.model == "second-order" ? "Second-order factor" : "Primary " + escape_html(d.name),
        st.model == "second-order" ? "every item" : dimension_items(d));
  for (const auto& d : st.specific)
    row((st.model == "second-order" ? "First-order " : "Specific ") + escape_html(d.name),
        dimension_items(d));
  for (const auto& c : st.cross_loadings)
    row("Cross-loading", "item " + std::to_string(c.item) + " on " + escape_html(c.primary));
  row("Items", std::to_string(r.items));
  row("Records", std::to_string(r.records) + (r.weighted ? ", with frequency weights" : ""));
  row("EM cycles", std::to_string(r.cycles.size()));
  const Fit& f = r.fit;
  row("Log-likelihood", fixed(f.log_likelihood_final, 4));
  row("Free parameters", f.parameters ? std::to_string(*f.parameters) : "&minus;");
  row("AIC, BIC", fixed(f.aic, 2) + ", " + fixed(f.bic, 2));
  row("Converged", !f.converged   ? "&minus;"
                   : *f.converged ? "yes"
                                  : "no" + (f.convergence_note.empty()
                                                ? std::string()
                                                : ": " + escape_html(f.convergence_note)));
  return s + "</dl>\n";
}

std::string loadings_section(const Results& r) {
  const StructureResults& st = *r.structure;
  std::string s =
      "<h2 id=\"loadings\">Loadings by dimension</h2>\n<table>\n<tr><th>Item</th><th>Name</th>";
  for (const std::string& d : st.dimensions) s += "<th>" + escape_html(d) + "</th>";
  s += "<th>Thresholds</th></tr>\n";
  for (const auto& it : st.items) {
    s += "<tr><td>" + std::to_string(it.item) + "</td><td>" + escape_html(it.name) + "</td>";
    for (const auto& v : it.loadings) s += "<td class=\"num\">" + (v ? fixed(v, 3) : "") + "</td>";
    std::string thresholds;
    for (const auto& t : it.thresholds)
      thresholds.append(thresholds.empty() ? "" : " ").append(fixed(t, 3));
    s += "<td class=\"num\">" + thresholds + "</td></tr>\n";
  }
  return s +
         "</table>\n<p class=\"note\">Loadings in the factor-analytic metric: the latent "
         "response's variance is standardised to 1. An empty cell: the item does not load on "
         "that dimension.</p>\n";
}

std::optional<double> se_of(const StructureResults& st, std::size_t p, std::size_t q) {
  if (p >= st.correlation_se.size() || q >= st.correlation_se[p].size()) return std::nullopt;
  return st.correlation_se[p][q];
}

std::string correlations_section(const StructureResults& st) {
  if (st.primaries < 2) return "";
  std::string s =
      "<h2 id=\"correlations\">Factor correlations</h2>\n<table>\n<tr><th>Factor</th>"
      "<th>Factor</th><th>Correlation</th><th>S.E.</th><th>95% interval</th></tr>\n";
  for (std::size_t p = 0; p < st.primary.size(); ++p) {
    for (std::size_t q = p + 1; q < st.primary.size(); ++q) {
      const std::optional<double> rho = st.correlations[p][q];
      const std::optional<double> se = se_of(st, p, q);
      const auto ci = rho ? correlation_interval(*rho, se) : std::nullopt;
      s += "<tr><td>" + escape_html(st.primary[p].name) + "</td><td>" +
           escape_html(st.primary[q].name) + "</td><td class=\"num\">" + fixed(rho, 3) +
           "</td><td class=\"num\">" + fixed(se, 3) + "</td><td class=\"num\">" +
           (ci ? fixed(ci->first, 3) + " to " + fixed(ci->second, 3) : "&minus;") + "</td></tr>\n";
    }
  }
  s += "</table>\n<p class=\"note\">Intervals through Fisher's z: z = atanh(r) with standard "
       "error S.E./(1 &minus; r&sup2;), taken back with tanh.";
  if (!st.standard_errors_reason.empty())
    s += " No standard errors: " + escape_html(st.standard_errors_reason) + ".";
  return s + "</p>\n";
}

std::string second_order_section(const StructureResults& st) {
  if (st.second_order_loadings.empty()) return "";
  std::string s =
      "<h2 id=\"second-order\">Second-order loadings</h2>\n<table>\n<tr><th>First-order "
      "factor</th><th>Loading on the second-order factor</th><th>Ratio of slopes</th></tr>\n";
  for (std::size_t k = 0; k < st.specific.size(); ++k) {
    s +=
        "<tr><td>" + escape_html(st.specific[k].name) + "</td><td class=\"num\">" +
        fixed(k < st.second_order_loadings.size() ? st.second_order_loadings[k] : std::nullopt, 3) +
        "</td><td class=\"num\">" + fixed(k < st.ratios.size() ? st.ratios[k] : std::nullopt, 3) +
        "</td></tr>\n";
  }
  return s +
         "</table>\n<p class=\"note\">Within each first-order factor the specific slopes are "
         "one ratio c times the primary slopes (Yung, Thissen and McLeod 1999); the "
         "first-order factor's loading on the second-order factor is 1/&radic;(1 + "
         "c&sup2;).</p>\n";
}

}  // namespace

std::optional<std::pair<double, double>> correlation_interval(double r, std::optional<double> se) {
  if (!se || !std::isfinite(*se) || !(std::fabs(r) < 1.0)) return std::nullopt;
  const double z = std::atanh(r);
  const double se_z = *se / (1.0 - r * r);
  return std::make_pair(std::tanh(z - kZ95 * se_z), std::tanh(z + kZ95 * se_z));
}

std::string structure_loadings_table(const Results& r) {
  const StructureResults& st = *r.structure;
  std::vector<std::string> head{"item", "name"};
  for (const std::string& d : st.dimensions) head.push_back(text_cell(d));
  std::string out = tools::csv_record(head);
  for (const auto& it : st.items) {
    std::vector<std::string> row{std::to_string(it.item), text_cell(it.name)};
    for (const auto& v : it.loadings) row.push_back(number_text(v));
    out += tools::csv_record(row);
  }
  return out;
}

std::string structure_correlations_table(const Results& r) {
  const StructureResults& st = *r.structure;
  std::string out =
      tools::csv_record({"factor_1", "factor_2", "correlation", "se", "lower_95", "upper_95"});
  for (std::size_t p = 0; p < st.primary.size(); ++p) {
    for (std::size_t q = p + 1; q < st.primary.size(); ++q) {
      const std::optional<double> rho = st.correlations[p][q];
      const std::optional<double> se = se_of(st, p, q);
      const auto ci = rho ? correlation_interval(*rho, se) : std::nullopt;
      out += tools::csv_record(
          {text_cell(st.primary[p].name), text_cell(st.primary[q].name), number_text(rho),
           number_text(se), number_text(ci ? std::optional<double>(ci->first) : std::nullopt),
           number_text(ci ? std::optional<double>(ci->second) : std::nullopt)});
    }
  }
  return out;
}

std::string structure_sections(const std::string& base, const Results& r) {
  const StructureResults& st = *r.structure;
  return structure_summary(base, r) + loadings_section(r) + correlations_section(st) +
         second_order_section(st) +
         "<p class=\"note\">Item fit, local dependence, the bi-factor indices, the item curves, "
         "the information and the person scores are left out: they are figures of the bi-factor "
         "model and its files (BASE.PRM, BASE.ICC, BASE.SCR), which a structure run does not "
         "write.</p>\n";
}

}  // namespace pelmoran::report_tool
