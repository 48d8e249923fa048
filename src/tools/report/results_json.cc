/*
 * Reads a run's results document, given as a file path or as text, into a Results value for the
 * report. read_results parses the JSON and turns parse errors into an InputError that carries the
 * line. It then passes the tree through a chain of read_* functions, each filling one part of
 * Results. Every field is read through a Reader, whose accessors check the kind and range of a
 * value and throw an InputError naming the field's dotted path at the first mismatch, so no
 * partial Results is returned. The problem section is read first because the item count, dimension
 * count and category limit it sets bound the item numbers and sizes checked in the later sections.
 */
#include "tools/report/results_json.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <tuple>
#include <nlohmann/json.hpp>

#include "input/problem_layout.h"
#include "tools/report/input_error.h"

namespace pelmoran::report_tool {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The most of anything a results file counts; every count is also checked
// against the entries the file holds where it has them.
constexpr long kLargestCount = 100000000;

// Walks the document, naming the path of a field that is missing or of
// the wrong kind.
class Reader {
 public:
  // Keeps only the file name, which every InputError raised through fail carries; all accessors
  // are const, so one Reader serves every read step.
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // Throws when `node` is not an object or lacks `key`. The reported path joins `path` and `key`
  // with a dot, so a top-level key looked up with an empty path is named ".problem".
  const json& at(const json& node, const std::string& path, const std::string& key) const {
    if (!node.is_object() || !node.contains(key)) fail(path + "." + key, "is missing");
    return node.at(key);
  }
  // Unlike at, a missing key or a non-object node gives nullptr rather than an error, and a null
  // value still counts as found.
  const json* find(const json& node, const std::string& key) const {
    return node.is_object() && node.contains(key) ? &node.at(key) : nullptr;
  }
  // The field when it is there and not null.
  const json* present(const json& node, const std::string& key) const {
    const json* v = find(node, key);
    return v && !v->is_null() ? v : nullptr;
  }
  // A JSON null reads as no value; integers are accepted and converted to double, while text,
  // booleans, lists and objects throw.
  std::optional<double> number(const json& node, const std::string& path) const {
    if (node.is_null()) return std::nullopt;
    if (!node.is_number()) fail(path, "is not a number");
    return node.get<double>();
  }
  // Only integer JSON values pass, so 3.0 and "3" both throw; signed and unsigned integers are
  // both accepted.
  long whole(const json& node, const std::string& path) const {
    // An unsigned value past the largest long would come back negative.
    if (!node.is_number_integer() ||
        (node.is_number_unsigned() &&
         node.get<std::uint64_t>() > static_cast<std::uint64_t>(LONG_MAX))) {
      fail(path, "is not a whole number");
    }
    return node.get<long>();
  }
  // Counts may be 0 and go up to kLargestCount; callers that need item numbers bound them from 1
  // instead.
  int count(const json& node, const std::string& path) const {
    return bounded(node, path, 0, kLargestCount);
  }
  // A whole number in lo..hi: what the file goes on to hold bounds the
  // sizes it declares, so that none of them sizes what is not there.
  int bounded(const json& node, const std::string& path, long lo, long hi) const {
    const long v = whole(node, path);
    // Both bounds are inclusive: with lo 1 and hi 5, the values 1 and 5 pass, while 0 and 6 throw
    // with the range in the message.
    if (v < lo || v > hi) {
      fail(path, "is out of range: " + std::to_string(v) + " (" + std::to_string(lo) + ".." +
                     std::to_string(hi) + ")");
    }
    return static_cast<int>(v);
  }
  // Returns the node itself, so the check can sit directly in a range loop or an index bound.
  const json& array(const json& node, const std::string& path) const {
    if (!node.is_array()) fail(path, "is not a list");
    return node;
  }
  const json& object(const json& node, const std::string& path) const {
    if (!node.is_object()) fail(path, "is not an object");
    return node;
  }
  std::string text(const json& node, const std::string& path) const {
    if (!node.is_string()) fail(path, "is not text");
    return node.get<std::string>();
  }
  bool flag(const json& node, const std::string& path) const {
    if (!node.is_boolean()) fail(path, "is not true or false");
    return node.get<bool>();
  }
  // Each entry is read with number, so null entries become empty optionals and keep their place.
  // Each entry's path carries its index, as in "items[2].B[3]".
  std::vector<std::optional<double>> numbers(const json& node, const std::string& path) const {
    std::vector<std::optional<double>> out;
    for (std::size_t i = 0; i < array(node, path).size(); ++i) {
      out.push_back(number(node[i], path + "[" + std::to_string(i) + "]"));
    }
    return out;
  }

  // The same readings of the field `key` of `node`, which must be there;
  // `path` is the node's own.
  std::optional<double> number(const json& node, const std::string& path,
                               const std::string& key) const {
    return number(at(node, path, key), path + "." + key);
  }
  long whole(const json& node, const std::string& path, const std::string& key) const {
    return whole(at(node, path, key), path + "." + key);
  }
  int count(const json& node, const std::string& path, const std::string& key) const {
    return count(at(node, path, key), path + "." + key);
  }
  int bounded(const json& node, const std::string& path, const std::string& key, long lo,
              long hi) const {
    return bounded(at(node, path, key), path + "." + key, lo, hi);
  }
  const json& array(const json& node, const std::string& path, const std::string& key) const {
    return array(at(node, path, key), path + "." + key);
  }
  std::string text(const json& node, const std::string& path, const std::string& key) const {
    return text(at(node, path, key), path + "." + key);
  }
  bool flag(const json& node, const std::string& path, const std::string& key) const {
    return flag(at(node, path, key), path + "." + key);
  }
  std::vector<std::optional<double>> numbers(const json& node, const std::string& path,
                                             const std::string& key) const {
    return numbers(at(node, path, key), path + "." + key);
  }

  [[noreturn]] void fail(const std::string& path, const std::string& what) const {
    throw InputError(file_, 0, "field '" + path + "' " + what);
  }

 private:
  std::string file_;
};

// Uses find rather than present, yet a null field still comes out empty because number reads null
// as no value. A missing field gives nullopt instead of the error at would raise.
std::optional<double> optional_number(const Reader& rd, const json& node, const std::string& path,
                                      const std::string& key) {
  const json* v = rd.find(node, key);
  return v ? rd.number(*v, path + "." + key) : std::nullopt;
}

// Estimates from an array of values and the array of their standard errors.
std::vector<Estimate> estimates(const Reader& rd, const json& node, const std::string& at,
                                const std::string& key) {
  // The values list is required. Its `_se` partner is optional, and when it is missing or null
  // every Estimate keeps a default se.
  const auto values = rd.numbers(node, at, key);
  std::vector<std::optional<double>> errors;
  if (const json* se = rd.present(node, key + "_se")) {
    errors = rd.numbers(*se, at + "." + key + "_se");
    if (errors.size() != values.size()) {
      rd.fail(at + "." + key + "_se", "has " + std::to_string(errors.size()) + " entries where " +
                                          key + " has " + std::to_string(values.size()));
    }
  }
  // One Estimate per value. errors is either empty or the same length at this point, so the i <
  // errors.size() test only tells those two cases apart.
  std::vector<Estimate> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[i].value = values[i];
    if (i < errors.size()) out[i].se = errors[i];
  }
  return out;
}

// Text that may be missing or null, both read as empty.
std::string optional_text(const Reader& rd, const json& node, const std::string& at,
                          const std::string& key) {
  const json* v = rd.present(node, key);
  return v ? rd.text(*v, at + "." + key) : std::string();
}

// A p-value outside [0, 1] is a fault of the writer, not a finding.
std::optional<double> optional_probability(const Reader& rd, const json& node,
                                           const std::string& at, const std::string& key) {
  // Both ends are allowed: 0 and 1 pass, while 1.2 or -0.1 throw.
  const auto p = optional_number(rd, node, at, key);
  if (p && !(*p >= 0.0 && *p <= 1.0)) rd.fail(at + "." + key, "is not between 0 and 1");
  return p;
}

// A missing field and a null field both give nullopt; a field that is present must be a whole
// number.
std::optional<long> optional_whole(const Reader& rd, const json& node, const std::string& at,
                                   const std::string& key) {
  const json* v = rd.present(node, key);
  if (!v) return std::nullopt;
  return rd.whole(*v, at + "." + key);
}

std::vector<std::optional<double>> optional_numbers(const Reader& rd, const json& node,
                                                    const std::string& at, const std::string& key) {
  const json* v = rd.present(node, key);
  return v ? rd.numbers(*v, at + "." + key) : std::vector<std::optional<double>>{};
}

// When a prior is given, `primary` must be there with both `mean` and `sd` fields, and a null mean
// or sd becomes NaN. An absent or null `specific` part sets both specific members to NaN.
void read_prior(const Reader& rd, const json& p, Results& r) {
  const json* prior = rd.present(p, "prior");
  if (!prior) return;
  auto part = [&](const char* which, const char* field) {
    const std::string at = std::string("problem.prior.") + which;
    return rd.number(rd.at(*prior, "problem.prior", which), at, field).value_or(NAN);
  };
  const bool has_specific = rd.present(*prior, "specific") != nullptr;
  r.prior = Results::Prior{part("primary", "mean"), part("primary", "sd"),
                           has_specific ? part("specific", "mean") : NAN,
                           has_specific ? part("specific", "sd") : NAN};
}

void read_problem(const Reader& rd, const json& doc, Results& r) {
  // The problem section is required. The limits read here (items, max_categories, dimensions)
  // bound the checks in read_items, read_local_dependence, read_dimensionality, read_keying and
  // read_structure, so this must run before all of them.
  const json& p = rd.at(doc, "", "problem");
  const std::string at = "problem";
  for (const json& t : rd.array(p, at, "titles")) r.titles.push_back(rd.text(t, at + ".titles"));
  r.items = rd.bounded(p, at, "items", 1, kLargestCount);
  // Each item's own category count is later held to 2..max_categories.
  r.max_categories = rd.bounded(p, at, "max_categories", 2, kMostCategories);
  // One primary dimension and at most one specific dimension per item.
  r.dimensions = rd.bounded(p, at, "dimensions", 1, static_cast<long>(r.items) + 1);
  r.records = rd.count(p, at, "records");
  r.cycles_asked = rd.count(p, at, "cycles");
  r.total_frequency = optional_number(rd, p, at, "total_frequency");
  const std::string model = rd.text(p, at, "model");
  // Any other model name throws, so rating_scale below is decided by these two names alone.
  if (model != "graded" && model != "rating-scale")
    rd.fail(at + ".model", "is neither graded nor rating-scale: " + model);
  r.rating_scale = model == "rating-scale";
  // The file states bifactor, and Results keeps its opposite as unidimensional.
  r.unidimensional = !rd.flag(p, at, "bifactor");
  const json& options = rd.at(p, at, "options");
  // Both options must be present and whole; any value other than 1 counts as off.
  r.scored = rd.whole(options, at + ".options", "ISCR") == 1;
  r.weighted = rd.whole(options, at + ".options", "IFREQ") == 1;
  read_prior(rd, p, r);
  const json& subsets = rd.array(p, at, "subsets");
  // Subsets with dimension 1 are skipped without reading their items. r.subsets therefore holds
  // only specific dimensions, in file order, and is not indexed by dimension number.
  for (std::size_t s = 0; s < subsets.size(); ++s) {
    const std::string sat = at + ".subsets[" + std::to_string(s) + "]";
    const long dimension = rd.bounded(subsets[s], sat, "dimension", 1, r.dimensions);
    if (dimension < 2) continue;  // the primary-only items
    std::vector<int> items;
    for (const json& j : rd.array(subsets[s], sat, "items"))
      items.push_back(rd.bounded(j, sat + ".items", 1, r.items));
    r.subsets.push_back(items);
  }
  // When the key is there it must be a list, and each entry is an item number in 1..items.
  if (const json* ex = rd.find(p, "excluded_items")) {
    for (const json& j : rd.array(*ex, at + ".excluded_items"))
      r.excluded.push_back(rd.bounded(j, at + ".excluded_items", 1, r.items));
  }
}

// The item fit fields. Any one of them being there, even as null, gives the item a fit.
constexpr const char* kItemFitKeys[] = {"s_x2", "s_x2_df", "s_x2_p", "s_x2_reason"};

// B(k) in the graded model, B(1) + D(k) in the rating-scale model.
std::vector<double> boundary_intercepts(const Item& it, const std::vector<Estimate>& D,
                                        bool rating_scale) {
  // An item with c categories has c − 1 boundaries, k = 0..c−2, and a missing or null value
  // anywhere empties the whole result rather than leaving it partial. Example: 4 categories in the
  // rating-scale model with B = [0.5] and D = [-1, 0, 1] give [-0.5, 0.5, 1.5].
  std::vector<double> out;
  for (int k = 0; k + 1 < it.categories; ++k) {
    const auto at = static_cast<std::size_t>(k);
    if (!rating_scale) {
      if (at >= it.intercepts.size() || !it.intercepts[at].value) return {};
      out.push_back(*it.intercepts[at].value);
    } else {
      if (it.intercepts.empty() || !it.intercepts[0].value || at >= D.size() || !D[at].value)
        return {};
      out.push_back(*it.intercepts[0].value + *D[at].value);
    }
  }
  return out;
}

// Older results files have none of the fields: then the item has no fit.
std::optional<ItemFit> item_fit(const Reader& rd, const json& n, const std::string& at) {
  const bool any = std::any_of(std::begin(kItemFitKeys), std::end(kItemFitKeys),
                               [&](const char* key) { return rd.find(n, key) != nullptr; });
  if (!any) return std::nullopt;
  ItemFit f;
  f.s_x2 = optional_number(rd, n, at, "s_x2");
  f.df = optional_whole(rd, n, at, "s_x2_df");
  f.p = optional_probability(rd, n, at, "s_x2_p");
  f.reason = optional_text(rd, n, at, "s_x2_reason");
  return f;
}

void read_items(const Reader& rd, const json& doc, Results& r) {
  // D is read before the item loop because boundary_intercepts draws on it for each item in the
  // rating-scale model.
  if (rd.present(doc, "D")) r.category_parameters = estimates(rd, doc, "", "D");
  const json& items = rd.array(rd.at(doc, "", "items"), "items");
  // The list must hold exactly problem.items entries, so position j is item j + 1 throughout the
  // report.
  if (static_cast<int>(items.size()) != r.items) {
    rd.fail("items", "holds " + std::to_string(items.size()) + " items where problem.items is " +
                         std::to_string(r.items));
  }
  for (std::size_t j = 0; j < items.size(); ++j) {
    const std::string at = "items[" + std::to_string(j) + "]";
    const json& n = items[j];
    Item it;
    it.number = static_cast<int>(j) + 1;
    it.categories = rd.bounded(n, at, "categories", 2, r.max_categories);
    it.excluded = rd.flag(n, at, "excluded");
    // The dimension field must be there but may be null. Null and dimension 1 both give subset 0,
    // and dimension d gives d − 1, so subset s stands for specific dimension s + 1.
    const json& dimension = rd.at(n, at, "dimension");
    it.subset =
        dimension.is_null() ? 0 : rd.bounded(dimension, at + ".dimension", 1, r.dimensions) - 1;
    // B, A, thresholds and loadings are all required lists, each with an optional `_se` partner.
    it.intercepts = estimates(rd, n, at, "B");
    it.slopes = estimates(rd, n, at, "A");
    it.thresholds = estimates(rd, n, at, "thresholds");
    it.loadings = estimates(rd, n, at, "loadings");
    it.observed = optional_numbers(rd, n, at, "observed_proportions");
    it.expected = optional_numbers(rd, n, at, "expected_proportions");
    it.respondents = optional_number(rd, n, at, "respondents");
    // This runs after categories and intercepts are set on `it`, since it reads both.
    it.boundary_intercepts = boundary_intercepts(it, r.category_parameters, r.rating_scale);
    it.fit = item_fit(rd, n, at);
    r.item.push_back(std::move(it));
  }
}

void read_cycles(const Reader& rd, const json& doc, Results& r) {
  // The iterations list is required but may be empty; cycle numbers are only bounded, not checked
  // for order or gaps.
  const json& cycles = rd.array(rd.at(doc, "", "iterations"), "iterations");
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    const std::string at = "iterations[" + std::to_string(i) + "]";
    Cycle c;
    c.number = rd.count(cycles[i], at, "cycle");
    c.log_likelihood = optional_number(rd, cycles[i], at, "log_likelihood");
    c.largest_change = optional_number(rd, cycles[i], at, "largest_change");
    c.ridge = optional_number(rd, cycles[i], at, "ridge");
    c.start = optional_text(rd, cycles[i], at, "start");
    // An empty or missing start is accepted; any other value must be one of the three names.
    if (!c.start.empty() && c.start != "em" && c.start != "extrapolated" && c.start != "refused")
      rd.fail(at + ".start", "is not one of em, extrapolated, refused");
    r.cycles.push_back(c);
  }
}

// Files from before the count was kept have none: nothing was counted.
void read_left_out(const Reader& rd, const json& f, Fit& fit) {
  // When records_left_out is there, a missing or null count reads as 0 and the weight stays
  // optional. log_likelihood_reason is looked at only in that case, and a value that is not text
  // is passed over without an error.
  const json* out = rd.present(f, "records_left_out");
  if (!out) return;
  fit.records_left_out = optional_whole(rd, *out, "fit.records_left_out", "count").value_or(0);
  fit.weight_left_out = optional_number(rd, *out, "fit.records_left_out", "weight");
  if (const json* why = rd.find(f, "log_likelihood_reason"); why && why->is_string())
    fit.log_likelihood_note = why->get<std::string>();
}

// An interval's two bounds, either of which may be null; none when the
// field is missing or null.
std::pair<std::optional<double>, std::optional<double>> interval(const Reader& rd, const json& node,
                                                                 const std::string& at,
                                                                 const std::string& key) {
  // A missing or null field gives two empty bounds. Otherwise the list must hold exactly two
  // entries, each of them a number or null.
  const json* v = rd.present(node, key);
  if (!v) return {};
  const auto bounds = rd.numbers(*v, at + "." + key);
  if (bounds.size() != 2) rd.fail(at + "." + key, "does not hold a lower and an upper bound");
  return {bounds[0], bounds[1]};
}

void read_rmsea_interval(const Reader& rd, const json& li, const std::string& at,
                         LimitedInformation& x) {
  std::tie(x.rmsea_lower, x.rmsea_upper) = interval(rd, li, at, "rmsea_90");
}

void read_limited_information(const Reader& rd, const json& f, Fit& fit) {
  // The section is optional. Once it is present it must be an object whose statistic is M2* or M2,
  // while every figure in it may be missing or null.
  const json* node = rd.present(f, "limited_information");
  if (!node) return;
  const std::string at = "fit.limited_information";
  const json& li = rd.object(*node, at);
  LimitedInformation x;
  x.statistic = rd.text(li, at, "statistic");
  if (x.statistic != "M2*" && x.statistic != "M2")
    rd.fail(at + ".statistic", "is neither M2* nor M2: " + x.statistic);
  x.value = optional_number(rd, li, at, "value");
  x.df = optional_whole(rd, li, at, "df");
  x.p = optional_probability(rd, li, at, "p");
  x.rmsea = optional_number(rd, li, at, "rmsea");
  read_rmsea_interval(rd, li, at, x);
  x.srmsr = optional_number(rd, li, at, "srmsr");
  x.cfi = optional_number(rd, li, at, "cfi");
  x.tli = optional_number(rd, li, at, "tli");
  if (const json* ind = rd.present(li, "independence")) {
    const std::string iat = at + ".independence";
    // The object check on `independence` is made in this first call, before df and reason are read
    // from the same node.
    x.independence_value = optional_number(rd, rd.object(*ind, iat), iat, "value");
    x.independence_df = optional_whole(rd, *ind, iat, "df");
    x.independence_reason = optional_text(rd, *ind, iat, "reason");
  }
  x.cfi_reason = optional_text(rd, li, at, "cfi_reason");
  x.tli_reason = optional_text(rd, li, at, "tli_reason");
  x.records_complete = optional_number(rd, li, at, "records_complete");
  x.pair_records_fewest = optional_number(rd, li, at, "pair_records_fewest");
  x.pair_records_mean = optional_number(rd, li, at, "pair_records_mean");
  x.moments = optional_whole(rd, li, at, "moments");
  x.records_used = optional_number(rd, li, at, "records_used");
  x.records_left_out = optional_number(rd, li, at, "records_left_out");
  x.reason = optional_text(rd, li, at, "reason");
  fit.limited_information = x;
}

void read_item_fit_summary(const Reader& rd, const json& f, Fit& fit) {
  const json* node = rd.present(f, "item_fit");
  if (!node) return;
  const std::string at = "fit.item_fit";
  const json& n = rd.object(*node, at);
  ItemFitSummary x;
  // Only statistic is required once item_fit is present, and its value is not checked against a
  // list of names.
  x.statistic = rd.text(n, at, "statistic");
  x.records_used = optional_number(rd, n, at, "records_used");
  x.records_left_out = optional_number(rd, n, at, "records_left_out");
  x.collapse_rule = optional_text(rd, n, at, "collapse_rule");
  x.records_rule = optional_text(rd, n, at, "records_rule");
  x.reason = optional_text(rd, n, at, "reason");
  fit.item_fit = x;
}

void read_diagnosis(const Reader& rd, const json& f, Fit& fit) {
  const json* d = rd.present(f, "convergence_diagnosis");
  if (!d) return;
  const std::string at = "fit.convergence_diagnosis";
  // Each entry must be an object with reason, text and remedy, all three given as text.
  for (std::size_t i = 0; i < rd.array(*d, at).size(); ++i) {
    const std::string here = at + "[" + std::to_string(i) + "]";
    const json& x = rd.object((*d)[i], here);
    fit.diagnosis.push_back(
        {rd.text(x, here, "reason"), rd.text(x, here, "text"), rd.text(x, here, "remedy")});
  }
}

void read_fit(const Reader& rd, const json& doc, Results& r) {
  // The fit section itself is required, though every figure in it is optional. Flags such as
  // converged are set only when present and not null, so otherwise the Fit member keeps its
  // default.
  const json& f = rd.at(doc, "", "fit");
  Fit& fit = r.fit;
  fit.chi_square = optional_number(rd, f, "fit", "chi_square");
  fit.df = optional_whole(rd, f, "fit", "df");
  fit.log_likelihood_last_cycle = optional_number(rd, f, "fit", "log_likelihood_last_iteration");
  fit.log_likelihood_final = optional_number(rd, f, "fit", "log_likelihood");
  fit.parameters = optional_whole(rd, f, "fit", "free_parameters");
  fit.aic = optional_number(rd, f, "fit", "aic");
  fit.bic = optional_number(rd, f, "fit", "bic");
  fit.sample_adjusted_bic = optional_number(rd, f, "fit", "sabic");
  fit.largest_change = optional_number(rd, f, "fit", "largest_change");
  fit.convergence_criterion = optional_number(rd, f, "fit", "convergence_criterion");
  if (const json* c = rd.present(f, "converged")) fit.converged = rd.flag(*c, "fit.converged");
  fit.convergence_note = optional_text(rd, f, "fit", "convergence_reason");
  if (const json* t = rd.present(f, "stopped_at_tolerance"))
    fit.stopped_at_tolerance = rd.flag(*t, "fit.stopped_at_tolerance");
  read_left_out(rd, f, fit);
  if (const json* p = rd.present(f, "patterns")) {
    Fit::Patterns x;
    x.chi_square = optional_number(rd, *p, "fit.patterns", "chi_square");
    x.df = optional_whole(rd, *p, "fit.patterns", "df");
    x.patterns = optional_whole(rd, *p, "fit.patterns", "patterns");
    x.share_seen_once = optional_number(rd, *p, "fit.patterns", "share_seen_once");
    if (const json* u = rd.present(*p, "usable")) x.usable = rd.flag(*u, "fit.patterns.usable");
    fit.patterns = x;
  }
  read_limited_information(rd, f, fit);
  read_item_fit_summary(rd, f, fit);
  read_diagnosis(rd, f, fit);
  // information sits at the top level of the document beside fit, but its positive_definite flag
  // and reason are kept in Fit.
  if (const json* info = rd.present(doc, "information")) {
    if (const json* pd = rd.present(*info, "positive_definite")) {
      fit.information_positive_definite = rd.flag(*pd, "information.positive_definite");
    }
    if (const json* why = rd.find(*info, "reason"); why && why->is_string())
      fit.information_note = why->get<std::string>();
  }
}

void read_local_dependence(const Reader& rd, const json& doc, Results& r) {
  const json* pairs = rd.present(doc, "local_dependence");
  if (!pairs) return;
  for (std::size_t i = 0; i < rd.array(*pairs, "local_dependence").size(); ++i) {
    const json& d = (*pairs)[i];
    const std::string at = "local_dependence[" + std::to_string(i) + "]";
    const json& items = rd.array(d, at, "items");
    if (items.size() != 2) rd.fail(at + ".items", "does not hold two item numbers");
    PairDependence p;
    p.I = rd.bounded(items[0], at + ".items[0]", 1, r.items);
    p.J = rd.bounded(items[1], at + ".items[1]", 1, r.items);
    if (p.I == p.J) rd.fail(at + ".items", "names item " + std::to_string(p.I) + " twice");
    p.x2 = optional_number(rd, d, at, "x2");
    p.df = rd.whole(d, at, "df");
    p.standardized = optional_number(rd, d, at, "standardized");
    p.records = optional_number(rd, d, at, "records");
    if (const json* a = rd.present(d, "agrees_more"))
      p.agrees_more = rd.flag(*a, at + ".agrees_more");
    p.flagged = rd.flag(d, at, "flagged");
    p.residual_correlation = optional_number(rd, d, at, "residual_correlation");
    p.cramers_v = optional_number(rd, d, at, "cramers_v");
    p.reason = optional_text(rd, d, at, "reason");
    r.local_dependence.push_back(p);
  }
}

// {value, se, ci95}; missing or null, an index of which nothing is known.
IndexValue index_value(const Reader& rd, const json& node, const std::string& at,
                       const std::string& key) {
  // A missing or null field gives a default IndexValue. Once present it must be an object; that is
  // checked in the first call, so the later reads of se and ci95 work on an object.
  const json* v = rd.present(node, key);
  if (!v) return {};
  const std::string path = at + "." + key;
  IndexValue x;
  x.value = optional_number(rd, rd.object(*v, path), path, "value");
  x.se = optional_number(rd, *v, path, "se");
  std::tie(x.lower, x.upper) = interval(rd, *v, path, "ci95");
  return x;
}

int item_number(const Reader& rd, const json& node, const std::string& path, const Results& r) {
  // count already limits J to 0..kLargestCount. This narrows it to 1..items, with a message naming
  // the run rather than a range.
  const int J = rd.count(node, path);
  if (J < 1 || J > r.items) rd.fail(path, "is not an item of this run: " + std::to_string(J));
  return J;
}

SubsetIndices subset_indices(const Reader& rd, const json& node, const std::string& at,
                             const Results& r) {
  SubsetIndices s;
  // Only specific dimensions, 2..dimensions, pass here; dimension 1 has its indices under
  // dimensionality.primary.
  s.dimension = rd.count(rd.object(node, at), at, "dimension");
  if (s.dimension < 2 || s.dimension > r.dimensions) {
    rd.fail(at + ".dimension",
            "is not a specific dimension of this run: " + std::to_string(s.dimension));
  }
  if (const json* items = rd.present(node, "items")) {
    for (const json& j : rd.array(*items, at + ".items"))
      s.items.push_back(item_number(rd, j, at + ".items", r));
  }
  s.ecv = index_value(rd, node, at, "ecv");
  s.ecv_within = index_value(rd, node, at, "ecv_within");
  s.omega_s = index_value(rd, node, at, "omega_s");
  s.omega_hs = index_value(rd, node, at, "omega_hs");
  s.h = index_value(rd, node, at, "h");
  s.determinacy = index_value(rd, node, at, "determinacy");
  return s;
}

void read_primary_indices(const Reader& rd, const json& d, Dimensionality& x) {
  const json* node = rd.present(d, "primary");
  if (!node) return;
  const std::string at = "dimensionality.primary";
  const json& p = rd.object(*node, at);
  x.ecv = index_value(rd, p, at, "ecv");
  x.omega = index_value(rd, p, at, "omega");
  x.omega_h = index_value(rd, p, at, "omega_h");
  x.h = index_value(rd, p, at, "h");
  x.determinacy = index_value(rd, p, at, "determinacy");
}

void read_item_ecv(const Reader& rd, const json& d, const Results& r, Dimensionality& x) {
  const json* items = rd.present(d, "items");
  if (!items) return;
  for (std::size_t i = 0; i < rd.array(*items, "dimensionality.items").size(); ++i) {
    const std::string at = "dimensionality.items[" + std::to_string(i) + "]";
    const json& n = rd.object((*items)[i], at);
    x.iecv.emplace_back(item_number(rd, rd.at(n, at, "item"), at + ".item", r),
                        index_value(rd, n, at, "iecv"));
  }
}

void read_dimensionality(const Reader& rd, const json& doc, Results& r) {
  const json* node = rd.present(doc, "dimensionality");
  if (!node) return;
  const std::string at = "dimensionality";
  const json& d = rd.object(*node, at);
  Dimensionality x;
  x.standard_errors_reason = optional_text(rd, d, at, "standard_errors_reason");
  read_primary_indices(rd, d, x);
  x.puc = optional_number(rd, d, at, "puc");
  if (const json* subsets = rd.present(d, "subsets")) {
    for (std::size_t s = 0; s < rd.array(*subsets, at + ".subsets").size(); ++s) {
      x.subsets.push_back(
          subset_indices(rd, (*subsets)[s], at + ".subsets[" + std::to_string(s) + "]", r));
    }
  }
  read_item_ecv(rd, d, r, x);
  if (const json* summed = rd.present(d, "summed_score")) {
    const std::string sat = at + ".summed_score";
    x.summed_omega = index_value(rd, rd.object(*summed, sat), sat, "omega");
    x.summed_omega_h = index_value(rd, *summed, sat, "omega_h");
  }
  const json* bifactor = rd.present(d, "bifactor");
  // Without an explicit flag, the run counts as bifactor exactly when at least one subset was
  // listed.
  x.bifactor = bifactor ? rd.flag(*bifactor, at + ".bifactor") : !x.subsets.empty();
  r.dimensionality = x;
}

Estimate signed_loading(const Reader& rd, const json& node, const std::string& at) {
  const json& n = rd.object(node, at);
  return {optional_number(rd, n, at, "loading"), optional_number(rd, n, at, "se")};
}

void read_keying(const Reader& rd, const json& doc, Results& r) {
  const json* node = rd.present(doc, "keying");
  if (!node) return;
  const std::string at = "keying";
  const json& k = rd.object(*node, at);
  Keying x;
  x.checked = rd.flag(k, at, "checked");
  x.reason = optional_text(rd, k, at, "reason");
  if (const json* items = rd.present(k, "items")) {
    for (std::size_t i = 0; i < rd.array(*items, at + ".items").size(); ++i) {
      const std::string iat = at + ".items[" + std::to_string(i) + "]";
      const json& n = rd.object((*items)[i], iat);
      // Items that are not suspected are skipped once their suspected flag is read, so their item
      // number and loadings are never checked.
      if (!rd.flag(n, iat, "suspected")) continue;
      Keying::Evidence e;
      e.item = item_number(rd, rd.at(n, iat, "item"), iat + ".item", r);
      // primary is required for a suspected item. specific is optional and sets the specific flag
      // only when present and not null.
      e.primary = signed_loading(rd, rd.at(n, iat, "primary"), iat + ".primary");
      if (const json* s = rd.present(n, "specific")) {
        e.specific = true;
        e.specific_loading = signed_loading(rd, *s, iat + ".specific");
      }
      x.suspected.push_back(e);
    }
  }
  if (const json* turned = rd.present(k, "positively_keyed")) {
    const std::string tat = at + ".positively_keyed";
    const json& t = rd.object(*turned, tat);
    x.omega_turned = optional_number(rd, t, tat, "omega");
    x.omega_h_turned = optional_number(rd, t, tat, "omega_h");
    if (const json* items = rd.present(t, "items_turned")) {
      for (const json& j : rd.array(*items, tat + ".items_turned"))
        x.turned.push_back(item_number(rd, j, tat + ".items_turned", r));
    }
  }
  r.keying = x;
}

// The file's latent values are the item model's, in which a larger value
// means lower categories; the page speaks the score file's direction.
// 0 - v rather than -v, so that a value of 0 never shows as -0.
double score_direction(double v) { return 0.0 - v; }

// A list of values that belong beside general_factor.theta, one for each.
std::vector<std::optional<double>> beside_theta(const Reader& rd, const json& g,
                                                const std::string& key, std::size_t nodes) {
  // optional_numbers gives an empty list when the key is missing or null, and only a list that is
  // there has to match the node count. An empty list leaves every paired entry empty.
  const auto values = optional_numbers(rd, g, "general_factor", key);
  if (rd.present(g, key) && values.size() != nodes) {
    rd.fail("general_factor." + key, "has " + std::to_string(values.size()) +
                                         " entries where general_factor.theta has " +
                                         std::to_string(nodes));
  }
  return values;
}

void read_information_curve(const Reader& rd, const json& g, GeneralFactor& x) {
  const json* theta = rd.present(g, "theta");
  if (!theta) return;
  // Every theta entry must be a number: numbers accepts null entries, but the loop below refuses
  // them.
  const auto nodes = rd.numbers(*theta, "general_factor.theta");
  const auto info = beside_theta(rd, g, "information", nodes.size());
  const auto se = beside_theta(rd, g, "standard_error", nodes.size());
  for (std::size_t q = 0; q < nodes.size(); ++q) {
    if (!nodes[q]) rd.fail("general_factor.theta[" + std::to_string(q) + "]", "is not a number");
    // Each node is flipped to the score direction before the sort, so the curve ends up ascending
    // in that direction. Example: nodes [-2, 0, 2] become [2, 0, -2] and are sorted back to [-2,
    // 0, 2], with their information and standard errors moved along with them.
    x.curve.push_back({score_direction(*nodes[q]), q < info.size() ? info[q] : std::nullopt,
                       q < se.size() ? se[q] : std::nullopt});
  }
  // stable_sort keeps nodes with equal theta in their file order.
  std::stable_sort(x.curve.begin(), x.curve.end(),
                   [](const auto& a, const auto& b) { return a.theta < b.theta; });
}

void read_summed_scores(const Reader& rd, const json& g, GeneralFactor& x) {
  const json* node = rd.present(g, "summed_scores");
  if (!node) return;
  const std::string at = "general_factor.summed_scores";
  const json& s = rd.object(*node, at);
  if (const json* table = rd.present(s, "table")) {
    for (std::size_t i = 0; i < rd.array(*table, at + ".table").size(); ++i) {
      const std::string rat = at + ".table[" + std::to_string(i) + "]";
      const json& row = rd.object((*table)[i], rat);
      GeneralFactor::Row out;
      // score must be a non-negative whole number; rows stay in file order and are not checked for
      // duplicates or gaps.
      out.score = rd.count(row, rat, "score");
      out.probability = optional_probability(rd, row, rat, "probability");
      out.eap = optional_number(rd, row, rat, "eap");
      // Only eap is flipped; sd is a spread and keeps its sign.
      if (out.eap) out.eap = score_direction(*out.eap);
      out.sd = optional_number(rd, row, rat, "sd");
      x.summed_scores.push_back(out);
    }
  }
  x.records_covered = optional_number(rd, s, at, "records_covered");
  x.records_not_covered = optional_number(rd, s, at, "records_not_covered");
  x.note = optional_text(rd, s, at, "note");
}

void read_general_factor(const Reader& rd, const json& doc, Results& r) {
  const json* node = rd.present(doc, "general_factor");
  if (!node) return;
  const json& g = rd.object(*node, "general_factor");
  GeneralFactor x;
  read_information_curve(rd, g, x);
  read_summed_scores(rd, g, x);
  r.general_factor = x;
}

void read_score_summary(const Reader& rd, const json& doc, Results& r) {
  const json* s = rd.present(doc, "scores");
  if (!s) return;
  // cases is required once scores is present.
  r.cases_scored = rd.count(*s, "scores", "cases");
  const std::vector<std::optional<double>> columns[] = {
      optional_numbers(rd, *s, "scores", "mean"),
      optional_numbers(rd, *s, "scores", "sd"),
      optional_numbers(rd, *s, "scores", "variance"),
      optional_numbers(rd, *s, "scores", "rms"),
      optional_numbers(rd, *s, "scores", "posterior_variance"),
      optional_numbers(rd, *s, "scores", "reliability")};
  // The mean list sets the number of rows. A shorter column leaves its tail empty, and entries of
  // a longer column beyond that count are dropped. Example: 2 means and 3 sds give 2 rows, and the
  // third sd goes unused.
  for (std::size_t d = 0; d < columns[0].size(); ++d) {
    auto value = [&](std::size_t c) {
      return d < columns[c].size() ? columns[c][d] : std::nullopt;
    };
    r.scores.push_back({value(0), value(1), value(2), value(3), value(4), value(5)});
  }
}

long line_of(const std::string& text, std::size_t byte) {
  return 1 +
         static_cast<long>(std::count(
             text.begin(), text.begin() + static_cast<long>(std::min(byte, text.size())), '\n'));
}

// A structure run's figures: the dimensions, the loadings of each item on
// each of them, the factor correlations with their standard errors and,
// for the second-order model, the second-order loadings.
std::vector<StructureResults::Dimension> structure_dimensions(const Reader& rd, const json& x,
                                                              const std::string& key, int items) {
  std::vector<StructureResults::Dimension> out;
  // The list under `key` is required. Each dimension needs a name and a list of item numbers in
  // 1..items.
  const json& list = rd.array(x, "structure", key);
  for (std::size_t d = 0; d < list.size(); ++d) {
    const std::string at = "structure." + key + "[" + std::to_string(d) + "]";
    StructureResults::Dimension dim;
    dim.name = rd.text(list[d], at, "name");
    for (const json& j : rd.array(list[d], at, "items"))
      dim.items.push_back(rd.bounded(j, at + ".items", 1, items));
    out.push_back(std::move(dim));
  }
  return out;
}

std::vector<std::vector<std::optional<double>>> square(const Reader& rd, const json& x,
                                                       const std::string& key, int P) {
  std::vector<std::vector<std::optional<double>>> rows;
  const std::string at = "structure." + key;
  const json& list = rd.array(x, "structure", key);
  // Requires P rows of P entries each, with nulls allowed; any other shape throws. With P = 0, the
  // list must be empty.
  if (static_cast<int>(list.size()) != P)
    rd.fail(at,
            "has " + std::to_string(list.size()) + " rows for " + std::to_string(P) + " primaries");
  for (std::size_t p = 0; p < list.size(); ++p) {
    rows.push_back(rd.numbers(list[p], at + "[" + std::to_string(p) + "]"));
    if (static_cast<int>(rows.back().size()) != P)
      rd.fail(at + "[" + std::to_string(p) + "]", "does not hold " + std::to_string(P) + " values");
  }
  return rows;
}

void read_structure(const Reader& rd, const json& doc, Results& r) {
  const json* node = rd.present(doc, "structure");
  if (!node) return;
  const json& x = rd.object(*node, "structure");
  StructureResults st;
  st.model = rd.text(x, "structure", "model");
  // Only these three model names pass.
  if (st.model != "correlated" && st.model != "second-order" && st.model != "two-tier")
    rd.fail("structure.model", "is not correlated, second-order or two-tier: " + st.model);
  st.file = optional_text(rd, x, "structure", "file");
  st.primary = structure_dimensions(rd, x, "primaries", r.items);
  st.specific = structure_dimensions(rd, x, "specifics", r.items);
  st.primaries = static_cast<int>(st.primary.size());
  // st.dimensions lists primary names first and specific names after them; every item row's
  // loadings must follow that order and length.
  for (const auto& d : st.primary) st.dimensions.push_back(d.name);
  for (const auto& d : st.specific) st.dimensions.push_back(d.name);
  if (const json* cross = rd.present(x, "cross_loadings")) {
    for (std::size_t k = 0; k < rd.array(*cross, "structure.cross_loadings").size(); ++k) {
      const std::string at = "structure.cross_loadings[" + std::to_string(k) + "]";
      st.cross_loadings.push_back(
          {rd.bounded((*cross)[k], at, "item", 1, r.items), rd.text((*cross)[k], at, "primary")});
    }
  }
  const json& items = rd.array(x, "structure", "items");
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string at = "structure.items[" + std::to_string(k) + "]";
    StructureResults::ItemRow row;
    row.item = rd.bounded(items[k], at, "item", 1, r.items);
    row.name = optional_text(rd, items[k], at, "name");
    row.loadings = rd.numbers(items[k], at, "loadings");
    // Example: 3 primaries and 2 specifics need 5 loadings in each item row.
    if (row.loadings.size() != st.dimensions.size())
      rd.fail(at + ".loadings", "does not hold one value per dimension");
    row.thresholds = rd.numbers(items[k], at, "thresholds");
    st.items.push_back(std::move(row));
  }
  // correlations are required and sized by the primary count; correlation_se is read only when
  // present and not null.
  st.correlations = square(rd, x, "correlations", st.primaries);
  if (rd.present(x, "correlation_se"))
    st.correlation_se = square(rd, x, "correlation_se", st.primaries);
  st.ratios = optional_numbers(rd, x, "structure", "ratios");
  st.second_order_loadings = optional_numbers(rd, x, "structure", "second_order_loadings");
  st.standard_errors_reason = optional_text(rd, x, "structure", "standard_errors_reason");
  r.structure = std::move(st);
}

}  // namespace

Results read_results(const fs::path& file) {
  // Reads the file through tools::read_input_file, passing it the message to use when the file
  // cannot be opened, then parses the text.
  return read_results(
      file.string(),
      tools::read_input_file(
          file.string(),
          "cannot be opened (run pelmoran first; a run that stops early writes none)"));
}

Results read_results(const std::string& file, const std::string& text) {
  json doc;
  try {
    // A syntax error takes its line from the byte offset where parsing failed, and its message is
    // kept from "syntax error" on, dropping the library's prefix.
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    const auto cut = what.find("syntax error");
    throw InputError(file, line_of(text, e.byte),
                     cut == std::string::npos ? what : what.substr(cut));
  } catch (const json::exception& e) {
    // A number beyond the range of a double ("1e400") is no syntax error
    // to the parser, but it is no value the report can show either.
    std::string what = e.what();
    // Drops the library's bracketed exception id and the space after it, keeping the rest of the
    // message.
    const auto cut = what.find("] ");
    throw InputError(file, 0, cut == std::string::npos ? what : what.substr(cut + 2));
  }
  // The read order matters: read_problem sets the limits that the later steps check against.
  const Reader rd(file);
  Results r;
  // program and its version are both optional; a version, when it is there, must be text.
  if (const json* prog = rd.find(doc, "program")) {
    if (const json* v = rd.find(*prog, "version")) r.version = rd.text(*v, "program.version");
  }
  // A missing schema_version is accepted. A present one must be the whole number 1, and anything
  // else, such as 2 or "1", throws.
  if (const json* schema = rd.find(doc, "schema_version");
      schema && rd.whole(*schema, "schema_version") != 1) {
    rd.fail("schema_version", "is " + schema->dump() + "; this report reads version 1");
  }
  read_problem(rd, doc, r);
  read_cycles(rd, doc, r);
  read_items(rd, doc, r);
  read_fit(rd, doc, r);
  read_local_dependence(rd, doc, r);
  read_dimensionality(rd, doc, r);
  read_keying(rd, doc, r);
  read_general_factor(rd, doc, r);
  read_score_summary(rd, doc, r);
  // read_descriptives is given the Results filled so far, so it runs after the problem and items
  // are in place.
  if (const json* d = rd.present(doc, "descriptives"))
    r.descriptives = read_descriptives(file, *d, r);
  read_structure(rd, doc, r);
  return r;
}

}  // namespace pelmoran::report_tool
