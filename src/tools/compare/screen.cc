/*
 * Renders a Comparison as terminal text, built by screen_text in a fixed order: a table of the
 * fits with their criteria and general-factor indices, the limited-information fit table,
 * likelihood-ratio tests of the nested pairs, criterion preferences for the pairs that are not
 * nested, and one loading table per BiasTable. Each section is a plain string laid out by
 * TextTable, which pads each column to its widest cell. The sections share the same number
 * formatting through fixed_text and p_value_text, so missing or non-finite values print as "null".
 * Pairs and bias tables refer to fits by their index in c.fits.
 */
#include "tools/compare/screen.h"

#include "tools/report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pelmoran::compare_tool {

const char* const kBoundaryNote =
    "Where the smaller model is unidimensional, its specific slopes are 0, on the boundary of "
    "the parameter space, so the statistic follows a mixture of chi-squares rather than "
    "chi-square(df): the p-value from chi-square(df) is conservative, larger than the true one "
    "(Self & Liang 1987; Stram & Lee 1994).";

const char* const kBiasNote =
    "Relative bias = (unidimensional - bi-factor primary loading) / bi-factor primary loading; "
    "ARPB is its average absolute value (Rodriguez, Reise & Haviland 2016), who take values "
    "below 10 to 15% as small enough to treat the items as unidimensional.";

std::string fixed_text(std::optional<double> v, int decimals) {
  // An absent value and a NaN or infinity both print "null", so a failed estimate never shows as
  // "nan" or "inf".
  if (!v || !std::isfinite(*v)) return "null";
  return report_tool::decimals_text(*v, decimals);
}

std::string p_value_text(std::optional<double> p) {
  // The threshold is half of the last shown place, because anything below it would round to
  // 0.0000: 0.00003 prints "< 0.0001", while 0.00006 prints "0.0001".
  if (p && *p < 0.00005) return "< 0.0001";
  return fixed_text(p, 4);
}

namespace {

// Columns padded to their widest cell, two blanks apart; the first
// `left` columns are aligned left, the others right.
class TextTable {
 public:
  TextTable(std::vector<std::string> head, std::size_t left) : left_(left) {
    // The header is row 0, so it counts toward the column widths like any data row.
    rows_.push_back(std::move(head));
  }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  std::string text() const {
    std::vector<std::size_t> width;
    for (const auto& row : rows_) {
      // Rows may differ in length, such as the two-cell "absent" row, so width grows to fit the
      // longest row and a short row simply stops early.
      width.resize(std::max(width.size(), row.size()), 0);
      for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    }
    std::string out;
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string pad(width[i] - row[i].size(), ' ');
        // With widths 4 and 6 and left 1, "ab" becomes "ab  " and "12" becomes "    12", joined by
        // two blanks.
        line += (i > 0 ? "  " : "") + (i < left_ ? row[i] + pad : pad + row[i]);
      }
      // Trailing blanks are cut, which trims padded last cells and the headless last column of the
      // bias table; on an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0,
      // leaving an empty line.
      out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::size_t left_;
};

std::string count_text(std::optional<long> v) { return v ? std::to_string(*v) : "null"; }

// A criterion, marked when it is the lowest of the fits.
std::string criterion_text(std::optional<double> v, std::optional<double> low) {
  // The marker slot is always one character wide, a blank when the value is not the lowest, so the
  // numbers stay aligned under the headers "AIC " and so on, which carry a matching blank; every
  // fit tied at the lowest is marked.
  return fixed_text(v, 2) + (v && low && *v == *low ? "*" : " ");
}

// A fit with no general factor shows "-" here, not "null"; a present but non-finite value still
// reaches fixed_text and prints "null".
std::string omega_text(std::optional<double> v) { return v ? fixed_text(v, 3) : "-"; }

std::string converged_text(const FitFile& f) {
  const auto c = converged(f);
  // converged gives an optional bool: absent prints "unknown", and false prints a capitalized "NO"
  // so that it stands out.
  return !c ? "unknown" : *c ? "yes" : "NO";
}

std::string fits_section(const Comparison& c) {
  TextTable t({"fit", "model", "log-likelihood", "parameters", "AIC ", "BIC ", "SABIC ", "omega-H",
               "ECV", "converged"},
              2);
  using report_tool::Fit;
  // Each criterion's minimum over all fits is found once, so every row is marked against the same
  // value.
  const auto aic = lowest(c, &Fit::aic), bic = lowest(c, &Fit::bic),
             sabic = lowest(c, &Fit::sample_adjusted_bic);
  for (const FitFile& f : c.fits) {
    const Fit& x = f.results.fit;
    t.add({f.name, model_text(f.results), fixed_text(x.log_likelihood_final, 3),
           count_text(x.parameters), criterion_text(x.aic, aic), criterion_text(x.bic, bic),
           criterion_text(x.sample_adjusted_bic, sabic), omega_text(omega_h_of(f)),
           omega_text(ecv_of(f)), converged_text(f)});
  }
  std::string s = t.text() +
                  "* the lowest of its column (lower is better); omega-H and ECV of "
                  "the general factor, for the bi-factor fits\n";
  // Titles follow the table, one line for each fit that has a title, and then one warning for each
  // fit known not to have converged.
  for (const FitFile& f : c.fits)
    if (!title_of(f).empty()) s += f.name + ": " + title_of(f) + "\n";
  for (const FitFile& f : c.fits) {
    // Comparing the optional with false holds only when convergence is known and false, so an
    // unknown state gets no warning.
    if (converged(f) == false)
      s += f.name + " has NOT converged: its figures are not those of its maximum\n";
  }
  return s;
}

std::string limited_information_section(const Comparison& c) {
  TextTable t({"fit", "statistic", "value", "df", "p", "RMSEA", "SRMSR", "CFI", "TLI"}, 2);
  std::string reasons;
  for (const FitFile& f : c.fits) {
    // There are three cases. With no statistic but a structure, the fit's model rules the
    // statistic out and the row is dashes. With neither, the statistic is reported absent.
    // Otherwise the full row is printed. The reasons gather under the table.
    if (!limited_information(f) && f.results.structure) {
      t.add({f.name, "-", "-", "-", "-", "-", "-", "-", "-"});
      reasons += "  " + f.name + ": not computed for a " + f.results.structure->model + " fit\n";
      continue;
    }
    if (!limited_information(f)) {
      // A two-cell row; TextTable leaves the remaining columns empty.
      t.add({f.name, "absent"});
      reasons += "  " + f.name + ": not in the results file (written before the statistic)\n";
      continue;
    }
    const LimitedInformation& x = *limited_information(f);
    t.add({f.name, x.statistic, fixed_text(x.value, 2), count_text(x.df), p_value_text(x.p),
           fixed_text(x.rmsea, 3), fixed_text(x.srmsr, 3), fixed_text(x.cfi, 3),
           fixed_text(x.tli, 3)});
    if (!x.reason.empty()) reasons += "  " + f.name + ": " + x.reason + "\n";
  }
  return "\nLimited-information fit\n" + t.text() + reasons;
}

std::string pair_name(const Comparison& c, const PairComparison& p, const char* joint) {
  return c.fits[p.first].name + joint + c.fits[p.second].name;
}

std::string test_line(const Comparison& c, const PairComparison& p) {
  // Only called for pairs with a restriction, since tests_section skips the others, so
  // *p.restriction is present.
  std::string s = pair_name(c, p, " within ") + " (" + relation_text(*p.restriction) +
                  "): LR = " + fixed_text(p.lr, 3) + ", df = " + count_text(p.df) + ", p " +
                  (p.p && *p.p < 0.00005 ? "" : "= ") + p_value_text(p.p) + "\n";
  for (const std::string& w : p.warnings) s += "  warning: " + w + "\n";
  return s;
}

std::string tests_section(const Comparison& c) {
  std::string s = "\nLikelihood-ratio tests of nested fits\n";
  // boundary records whether any listed test sets the specific slopes to 0; if one does, the
  // boundary note is appended once, after all the test lines.
  bool any = false, boundary = false;
  for (const PairComparison& p : c.pairs) {
    if (!p.restriction) continue;
    s += test_line(c, p);
    any = true;
    boundary = boundary || p.restriction->specific_slopes_zero;
  }
  // The heading stays even when no pair is nested, followed by that sentence.
  if (!any) return s + "No pair of these fits is nested.\n";
  return boundary ? s + kBoundaryNote + "\n" : s;
}

// "AIC prefers b by 12.34": which of the pair a criterion prefers.
std::string preference(const Comparison& c, const PairComparison& p, const char* name,
                       std::optional<double> delta) {
  if (!delta) return std::string(name) + " null";
  if (*delta == 0.0) return std::string(name) + " ties";
  // A negative delta makes the second fit the preferred one, lower being better, so delta reads as
  // the second's criterion minus the first's: -12.34 gives "AIC prefers <second> by 12.34".
  const std::string& better = c.fits[*delta < 0.0 ? p.second : p.first].name;
  return std::string(name) + " prefers " + better + " by " + fixed_text(std::abs(*delta), 2);
}

std::string not_nested_section(const Comparison& c) {
  std::string s;
  for (const PairComparison& p : c.pairs) {
    if (p.restriction) continue;
    s += pair_name(c, p, " and ") + " (" + p.why_not +
         "): " + preference(c, p, "AIC", p.delta_aic) + ", " +
         preference(c, p, "BIC", p.delta_bic) + ", " + preference(c, p, "SABIC", p.delta_sabic) +
         "\n";
  }
  // When every pair is nested, the section, heading included, disappears.
  if (s.empty()) return "";
  return "\nNot nested, compared by the information criteria alone\n" + s;
}

std::string percent_text(std::optional<double> v) {
  // The relative bias is kept as a fraction: 0.084 prints "8.4%".
  return v && std::isfinite(*v) ? fixed_text(100.0 * *v, 1) + "%" : "null";
}

std::string bias_section(const Comparison& c) {
  std::string s;
  for (const BiasTable& b : c.bias) {
    const std::string& u = c.fits[b.unidimensional].name;
    const std::string& f = c.fits[b.bifactor].name;
    // Only the item column is left-aligned; the last, headless column flags items whose loading is
    // not salient.
    TextTable t({"item", "unidimensional", "bi-factor", "relative bias", ""}, 1);
    for (const LoadingBias& row : b.items) {
      t.add({bias_item_text(c, b, row.item), fixed_text(row.unidimensional, 3),
             fixed_text(row.bifactor, 3), percent_text(row.relative_bias),
             row.salient ? "" : "near 0"});
    }
    s += "\nPrimary loadings: " + u + " (unidimensional) against " + f + " (bi-factor)\n" +
         t.text() + arpb_text(b) + "\n";
  }
  // The note is added once after all the tables, and only when at least one table exists.
  return s.empty() ? s : s + kBiasNote + "\n";
}

}  // namespace

std::string screen_text(const Comparison& c) {
  // front() needs at least one fit; its digest stands for all of them, since the fits are of the
  // same data.
  return std::to_string(c.fits.size()) + " fits of the same data (data digest " +
         c.fits.front().data_digest + ")\n\n" + fits_section(c) + limited_information_section(c) +
         tests_section(c) + not_nested_section(c) + bias_section(c);
}

}  // namespace pelmoran::compare_tool
