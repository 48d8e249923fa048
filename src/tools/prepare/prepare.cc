#include "tools/prepare/prepare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "tools/common/tool.h"

namespace pelmoran::tools {

namespace {

constexpr double kFewRespondents = 5.0;
constexpr std::size_t kFewestSpecificItems = 3;

// A cell or a piece of an option without the blanks and tabs around it.
std::string_view stripped(std::string_view s) { return trimmed(s, Ends::Both, " \t"); }

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

// One CSV record: a cell is quoted only when it must be, and never read
// by a spreadsheet as a formula.
std::string csv_row(std::vector<std::string> cells) {
  for (std::string& c : cells) {
    c = inert_cell(c);
    if (c.find_first_of(",\"\r\n") != std::string::npos || stripped(c) != c) c = csv_quoted(c);
  }
  return csv_record(cells);
}

// The columns a name or a range FIRST-LAST (header order) stands for, or
// none. A name that itself holds a '-' is taken as a name first.
std::vector<std::size_t> columns_of(const CsvTable& t, std::string_view token,
                                    const std::string& option) {
  const std::size_t c = t.find(token);
  if (c < t.columns()) return {c};
  for (std::size_t dash = token.find('-'); dash != std::string_view::npos;
       dash = token.find('-', dash + 1)) {
    const std::string_view first_name = stripped(token.substr(0, dash));
    const std::string_view last_name = stripped(token.substr(dash + 1));
    // No name is longer than the longest: no need to look it up.
    if (first_name.size() > t.longest_name() || last_name.size() > t.longest_name()) continue;
    const std::size_t first = t.find(first_name), last = t.find(last_name);
    if (first >= t.columns() || last >= t.columns()) continue;
    if (first > last) {
      throw ToolError(t.file() + ": line 1: the range " + in_quotes(token) +
                      " runs backwards: " + t.describe_column(first) + " comes after " +
                      t.describe_column(last) + " (" + option + ")");
    }
    std::vector<std::size_t> range;
    for (std::size_t k = first; k <= last; ++k) range.push_back(k);
    return range;
  }
  return {};
}

// Columns named by a list of names and ranges separated by commas. A name
// may hold commas itself: the longest run of pieces that names columns is
// taken first. A run spans at most the commas of two names (a range of
// them) and the one between them, so a list takes time in proportion to
// its length, not to its square.
std::vector<std::size_t> resolve(const CsvTable& t, std::string_view list,
                                 const std::string& option) {
  std::vector<std::size_t> starts{0};
  for (std::size_t k = list.find(','); k != std::string_view::npos; k = list.find(',', k + 1))
    starts.push_back(k + 1);
  starts.push_back(list.size() + 1);
  const std::size_t longest_run = 2 * t.most_commas_in_a_name() + 1;
  std::vector<std::size_t> columns;
  for (std::size_t i = 0; i + 1 < starts.size();) {
    std::size_t j = std::min(starts.size() - 1, i + longest_run);
    std::vector<std::size_t> found;
    for (; j > i; --j) {
      found = columns_of(t, stripped(list.substr(starts[i], starts[j] - 1 - starts[i])), option);
      if (!found.empty()) break;
    }
    const std::string_view piece = stripped(list.substr(starts[i], starts[i + 1] - 1 - starts[i]));
    if (found.empty() && !piece.empty()) {
      throw ToolError(t.file() + ": line 1: no column named " + in_quotes(piece) +
                      " in the header (" + option + ")");
    }
    columns.insert(columns.end(), found.begin(), found.end());
    i = std::max(j, i + 1);
  }
  return columns;
}

std::size_t one_column(const CsvTable& t, const std::string& name, const char* option) {
  const std::size_t c = t.find(name);
  if (c >= t.columns()) {
    throw ToolError(t.file() + ": line 1: no column named " + in_quotes(name) + " in the header (" +
                    option + " " + name + ")");
  }
  return c;
}

constexpr int kNotAnItem = -1;
constexpr int kPrimaryOnly = 0;

// Which columns are items, and the subset of each (kPrimaryOnly or 1..K).
struct Selection {
  std::vector<int> role;       // per column: kNotAnItem, kPrimaryOnly, or a subset
  std::vector<bool> reversed;  // per column
  std::vector<std::string> subset_names;
  // Two-tier: per column, its primary subset (1..P, 0 for none), and their
  // names.
  std::vector<int> primary;
  std::vector<std::string> primary_names;
};

// Makes column c an item: of a subset (role > 0) or, unless a subset has
// it already, of the primary dimension only.
void claim(const CsvTable& t, Selection& s, std::size_t c, int role, const std::string& option,
           const std::vector<std::size_t>& reserved) {
  if (std::find(reserved.begin(), reserved.end(), c) != reserved.end()) {
    throw ToolError(t.file() + ": " + t.describe_column(c) +
                    " holds the identifiers or the weights and cannot be an item (" + option + ")");
  }
  int& current = s.role[c];
  if (role > kPrimaryOnly) {
    if (current > kPrimaryOnly && current != role) {
      throw ToolError(t.file() + ": " + t.describe_column(c) + " is in subset " +
                      s.subset_names[static_cast<std::size_t>(current - 1)] + " already (" +
                      option + ")");
    }
    current = role;
  } else if (current == kNotAnItem) {
    current = kPrimaryOnly;
  }
}

// The names of --primaries, which only the two-tier model takes.
std::vector<std::string> primary_subset_names(const PrepareOptions& o) {
  std::vector<std::string> names;
  if (o.model != "two-tier") return names;
  std::string_view list = o.primaries;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string n(stripped(list.substr(from, comma - from)));
    from = comma + 1;
    if (n.empty())
      throw ToolError("--primaries takes NAME,NAME,..., not " + in_quotes(o.primaries));
    names.push_back(n);
  }
  return names;
}

// Column c into two-tier primary subset p (1-based): an item may stand in
// one primary subset beside one specific subset.
void claim_primary(const CsvTable& t, Selection& s, std::size_t c, int p, const std::string& option,
                   const std::vector<std::size_t>& reserved) {
  if (const int current = s.primary[c]; current != 0 && current != p) {
    throw ToolError(t.file() + ": " + t.describe_column(c) + " is in primary subset " +
                    s.primary_names[static_cast<std::size_t>(current - 1)] + " already (" + option +
                    ")");
  }
  s.primary[c] = p;
  claim(t, s, c, kPrimaryOnly, option, reserved);
}

// The items named by --reverse; only items can be reversed.
void mark_reversed(const CsvTable& t, const PrepareOptions& o, Selection& s) {
  s.reversed.assign(t.columns(), false);
  for (const std::string& list : o.reverse) {
    for (std::size_t c : resolve(t, list, "--reverse " + list)) {
      if (s.role[c] == kNotAnItem) {
        throw ToolError(t.file() + ": " + t.describe_column(c) +
                        " is not an item and cannot be reversed (--reverse " + list + ")");
      }
      s.reversed[c] = true;
    }
  }
}

Selection select_items(const CsvTable& t, const PrepareOptions& o,
                       const std::vector<std::size_t>& reserved) {
  Selection s;
  s.role.assign(t.columns(), kNotAnItem);
  s.primary.assign(t.columns(), 0);
  const std::vector<std::string> primaries = primary_subset_names(o);
  for (const std::string& given : o.subsets) {
    const std::string option = "--subset " + given;
    const std::size_t eq = given.find('=');
    const std::string name(stripped(std::string_view(given).substr(0, eq)));
    if (eq == std::string::npos || name.empty())
      throw ToolError("--subset takes NAME=ITEMS, not " + in_quotes(given));
    if (std::find(s.subset_names.begin(), s.subset_names.end(), name) != s.subset_names.end() ||
        std::find(s.primary_names.begin(), s.primary_names.end(), name) != s.primary_names.end()) {
      throw ToolError("--subset " + name + " is given twice");
    }
    refuse_control_characters(name, "the subset name of --subset");
    if (std::find(primaries.begin(), primaries.end(), name) != primaries.end()) {
      s.primary_names.push_back(name);
      const int p = static_cast<int>(s.primary_names.size());
      for (std::size_t c : resolve(t, std::string_view(given).substr(eq + 1), option))
        claim_primary(t, s, c, p, option, reserved);
      continue;
    }
    s.subset_names.push_back(name);
    const int subset = static_cast<int>(s.subset_names.size());
    for (std::size_t c : resolve(t, std::string_view(given).substr(eq + 1), option))
      claim(t, s, c, subset, option, reserved);
  }
  for (const std::string& list : o.primary_only) {
    for (std::size_t c : resolve(t, list, "--primary-only " + list)) {
      if (s.role[c] > kPrimaryOnly) {
        throw ToolError(t.file() + ": " + t.describe_column(c) + " is in subset " +
                        s.subset_names[static_cast<std::size_t>(s.role[c] - 1)] +
                        " and cannot be primary-only");
      }
      claim(t, s, c, kPrimaryOnly, "--primary-only " + list, reserved);
    }
  }
  for (const std::string& list : o.items) {
    for (std::size_t c : resolve(t, list, "--items " + list))
      claim(t, s, c, kPrimaryOnly, "--items " + list, reserved);
  }
  for (const std::string& name : primaries) {
    if (std::find(s.primary_names.begin(), s.primary_names.end(), name) == s.primary_names.end())
      throw ToolError("--primaries names " + in_quotes(name) + ", which no --subset gives");
  }
  const bool none_named = o.items.empty() && o.subsets.empty() && o.primary_only.empty();
  for (std::size_t c = 0; none_named && c < t.columns(); ++c) {
    if (std::find(reserved.begin(), reserved.end(), c) == reserved.end()) s.role[c] = kPrimaryOnly;
  }
  mark_reversed(t, o, s);
  return s;
}

// Where a cell is, for messages: "d.csv: line 4, column 2 (A1): ".
std::string cell_place(const CsvTable& t, std::size_t r, std::size_t c) {
  return t.file() + ": line " + std::to_string(t.line(r)) + ", " + t.describe_column(c) + ": ";
}

bool is_missing(std::string_view cell, const std::vector<std::string>& tokens) {
  return cell.empty() || std::find(tokens.begin(), tokens.end(), cell) != tokens.end();
}

// A weight, read with a decimal comma (1,5) where the comma cannot be the
// delimiter: files separated by semicolons or tabs come from locales that
// write numbers so.
bool parse_weight(std::string_view cell, char delimiter, double& w) {
  const std::size_t comma = cell.find(',');
  if (delimiter == ',' || comma == std::string_view::npos ||
      cell.find(',', comma + 1) != cell.npos || cell.find('.') != cell.npos) {
    return parse_number(cell, w);
  }
  std::string point(cell);
  point[comma] = '.';
  return parse_number(point, w);
}

std::vector<double> read_weights(const CsvTable& t, std::size_t c) {
  std::vector<double> w(t.rows());
  for (std::size_t r = 0; r < t.rows(); ++r) {
    const std::string_view cell = stripped(t.cell(r, c));
    const std::string where = cell_place(t, r, c);
    if (cell.empty()) throw ToolError(where + "the weight is missing");
    if (!parse_weight(cell, t.delimiter(), w[r])) {
      const bool decimal_comma = t.delimiter() == ',' && cell.find(',') != cell.npos;
      throw ToolError(where + "the weight " + in_quotes(cell) + " is not a number" +
                      (decimal_comma ? " (a decimal comma is read only when cells are separated "
                                       "by semicolons or tabs; write a point instead)"
                                     : ""));
    }
    if (w[r] < 0.0) throw ToolError(where + "the weight " + in_quotes(cell) + " is negative");
  }
  return w;
}

// An item's answer in row r as a number, or NaN for a missing one. The
// cell was checked when the item's codes were gathered.
double answer(const CsvTable& t, std::size_t r, std::size_t c, const PrepareOptions& o) {
  const std::string_view cell = stripped(t.cell(r, c));
  double v = std::nan("");
  if (!is_missing(cell, o.missing)) parse_number(cell, v);
  return v;
}

// Each distinct code of an item with the text and row it first had. The
// answers themselves are read again where they are recoded rather than
// kept: a number for every row of every item would be several times the
// data file.
struct Answers {
  struct First {
    std::string text;
    std::size_t row = 0;
  };
  std::map<double, First> seen;
};

Answers read_answers(const CsvTable& t, std::size_t c, const PrepareOptions& o) {
  Answers a;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    const std::string_view cell = stripped(t.cell(r, c));
    if (is_missing(cell, o.missing)) continue;
    auto hint = [&] {
      return " (if it marks a missing answer, give --missing " + std::string(cell) + ")";
    };
    double v = 0.0;
    if (!parse_number(cell, v))
      throw ToolError(cell_place(t, r, c) + in_quotes(cell) + " is not a number" + hint());
    if (v != std::floor(v)) {
      throw ToolError(cell_place(t, r, c) + in_quotes(cell) +
                      " is not a whole number, and answers are category codes" + hint());
    }
    a.seen.emplace(v, Answers::First{std::string(cell), r});
  }
  return a;
}

// A code further than this beyond the others is no answer but a marker,
// however close together the others lie: 0..10 items keep their 10.
constexpr double kFarFloor = 10.0;

double largest_step(const std::vector<double>& v, std::size_t lo, std::size_t hi) {
  double most = 0.0;
  for (std::size_t k = lo; k < hi; ++k) most = std::max(most, v[k + 1] - v[k]);
  return most;
}

// Whether v[hi] stands far above v[lo..hi-1]: more than twice their span
// and more than kFarFloor beyond the highest (99 beside 1..6, not 100
// beside 0..90).
bool far_above(const std::vector<double>& v, std::size_t lo, std::size_t hi) {
  return v[hi] - v[hi - 1] > std::max(kFarFloor, 2.0 * (v[hi - 1] - v[lo]));
}

// Whether v[lo] stands far below v[lo+1..hi]: as above, or negative below
// codes that are not, by a larger step than any between them (-9 or -1
// beside 1..6; not -1 beside 0,1, which may be a scale around zero).
bool far_below(const std::vector<double>& v, std::size_t lo, std::size_t hi) {
  const double gap = v[lo + 1] - v[lo];
  if (gap > std::max(kFarFloor, 2.0 * (v[hi] - v[lo + 1]))) return true;
  return v[lo] < 0.0 && v[lo + 1] >= 0.0 && gap > largest_step(v, lo + 1, hi);
}

// Refuses a code that looks like a missing-answer marker (-9, 99, 999
// beside 1..6). Outlying codes are peeled off the ends one at a time, so
// that 99 and 999 together are both found; two codes alone are never
// judged, since either may be the odd one.
void refuse_far_codes(const CsvTable& t, std::size_t c, const Answers& a) {
  std::vector<double> v;
  for (const auto& [code, first] : a.seen) v.push_back(code);
  std::size_t lo = 0, hi = v.size() - 1, row = t.rows();
  while (hi - lo >= 2) {
    if (far_above(v, lo, hi)) {
      row = std::min(row, a.seen.at(v[hi--]).row);
    } else if (far_below(v, lo, hi)) {
      row = std::min(row, a.seen.at(v[lo++]).row);
    } else {
      break;
    }
  }
  if (row == t.rows()) return;
  const std::string text(stripped(t.cell(row, c)));
  throw ToolError(cell_place(t, row, c) + text + " lies far outside the item's other codes, " +
                  a.seen.at(v[lo]).text + " to " + a.seen.at(v[hi]).text +
                  " (if it marks a missing answer, give --missing " + text + ")");
}

void refuse_too_few_or_many(const CsvTable& t, std::size_t c, const Answers& a) {
  const std::string where = t.file() + ": " + t.describe_column(c) + ": ";
  if (a.seen.empty()) throw ToolError(where + "nobody answered this item");
  if (a.seen.size() == 1) {
    throw ToolError(where + "every answer is " + a.seen.begin()->second.text + ", on lines " +
                    std::to_string(t.line(0)) + "-" + std::to_string(t.line(t.rows() - 1)) +
                    "; an item needs two categories or more");
  }
  if (a.seen.size() > static_cast<std::size_t>(kMostWrittenCategories)) {
    throw ToolError(where + std::to_string(a.seen.size()) + " different values; an item may have " +
                    std::to_string(kMostWrittenCategories) +
                    " categories at most (is it an item?)");
  }
}

// The category of each code: 1..K in numeric order, or K..1 reversed.
std::map<double, int> categories_of(const Answers& a, bool reversed) {
  std::map<double, int> category;
  const int k = static_cast<int>(a.seen.size());
  int rank = 0;
  for (const auto& [code, first] : a.seen) {
    ++rank;
    category[code] = reversed ? k + 1 - rank : rank;
  }
  return category;
}

// The item's answers recoded to categories (0 for missing), written into
// column j of the response rows.
PreparedItem recode(const CsvTable& t, std::size_t c, const PrepareOptions& o, bool reversed,
                    const std::vector<double>& weight, std::vector<std::int8_t>& responses,
                    std::size_t j, std::size_t n) {
  const Answers a = read_answers(t, c, o);
  refuse_too_few_or_many(t, c, a);
  refuse_far_codes(t, c, a);
  const std::map<double, int> category = categories_of(a, reversed);
  PreparedItem item;
  item.column = c;
  item.name = t.names()[c];
  refuse_control_characters(item.name,
                            t.file() + ": line 1: the name of column " + std::to_string(c + 1));
  item.reversed = reversed;
  item.values.resize(a.seen.size());
  for (const auto& [code, first] : a.seen)
    item.values[static_cast<std::size_t>(category.at(code) - 1)] = first.text;
  item.chosen.assign(item.values.size(), 0.0);
  for (std::size_t r = 0; r < t.rows(); ++r) {
    const double w = weight.empty() ? 1.0 : weight[r];
    const double v = answer(t, r, c, o);
    if (std::isnan(v)) {
      item.missing += w;
      continue;
    }
    const int k = category.at(v);
    responses[r * n + j] = static_cast<std::int8_t>(k);
    item.chosen[static_cast<std::size_t>(k - 1)] += w;
  }
  return item;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Categories close up over a code nobody chose (1,2,4,5 become 1..4), so
// the category numbers no longer mean the codes; says how they map. A
// step is a gap when it is longer than the item's shortest step, so codes
// 0,10,20 have none.
std::string closed_gap(const PreparedItem& item) {
  std::vector<std::pair<double, std::size_t>> codes;  // code, category - 1
  for (std::size_t k = 0; k < item.values.size(); ++k) {
    double v = 0.0;
    parse_number(item.values[k], v);
    codes.emplace_back(v, k);
  }
  std::sort(codes.begin(), codes.end());
  double shortest_step = INFINITY;
  for (std::size_t k = 1; k < codes.size(); ++k)
    shortest_step = std::min(shortest_step, codes[k].first - codes[k - 1].first);
  std::string gaps, mapping;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    mapping += (k > 0 ? " " : "") + item.values[codes[k].second] + "->" +
               std::to_string(codes[k].second + 1);
    if (k > 0 && codes[k].first - codes[k - 1].first > shortest_step) {
      gaps += (gaps.empty() ? "" : ", nor between ") + item.values[codes[k - 1].second] + " and " +
              item.values[codes[k].second];
    }
  }
  if (gaps.empty()) return "";
  return item.name + ": no answer lies between " + gaps +
         ", so the categories close up over the gap: " + mapping;
}

void warn(Prepared& p) {
  for (const PreparedItem& item : p.items) {
    if (std::string gap = closed_gap(item); !gap.empty()) p.warnings.push_back(std::move(gap));
  }
  for (const PreparedItem& item : p.items) {
    std::string rare;
    int count = 0;
    for (std::size_t k = 0; k < item.chosen.size(); ++k) {
      if (item.chosen[k] >= kFewRespondents) continue;
      rare += std::string(count++ > 0 ? ", " : "") + std::to_string(k + 1) + " (value " +
              item.values[k] + ", " + shortest(item.chosen[k]) + ")";
    }
    if (count > 0) {
      p.warnings.push_back(
          item.name + (count == 1 ? ": category " : ": categories ") + rare +
          (count == 1 ? " is" : " are") +
          " chosen by fewer than 5 respondents; think of merging with a neighbour");
    }
  }
  if (!p.problem.unidimensional) {
    for (std::size_t s = 0; s < p.problem.subsets.size(); ++s) {
      if (p.problem.subsets[s].size() < kFewestSpecificItems) {
        p.warnings.push_back("subset " + p.subset_names[s] + " has " +
                             std::to_string(p.problem.subsets[s].size()) +
                             (p.problem.subsets[s].size() == 1 ? " item" : " items") +
                             (p.structure && p.structure->design.model == StructureModel::correlated
                                  ? "; a factor needs three or more"
                                  : "; a specific factor needs three or more"));
      }
    }
  }
}

void warn_empty_records(Prepared& p, const CsvTable& t) {
  const std::size_t n = p.items.size();
  std::size_t empty = 0;
  long first = 0;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    bool any = false;
    for (std::size_t j = 0; j < n && !any; ++j) any = p.problem.responses[r * n + j] != 0;
    if (!any && empty++ == 0) first = t.line(r);
  }
  if (empty > 0) {
    p.warnings.push_back(std::to_string(empty) +
                         (empty == 1 ? " record answers" : " records answer") +
                         " no item (the first on line " + std::to_string(first) + ")");
  }
}

// The first row whose identifier an earlier row has, and that earlier row;
// none when all differ. The rows are sorted by identifier, not kept in a
// tree of them, which would take several times the file.
std::optional<std::pair<std::size_t, std::size_t>> first_repeat(const CsvTable& t, std::size_t c) {
  std::vector<std::size_t> rows(t.rows());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  auto id = [&](std::size_t r) { return stripped(t.cell(r, c)); };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](std::size_t a, std::size_t b) { return id(a) < id(b); });
  std::optional<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t k = 0; k < rows.size();) {
    std::size_t end = k + 1;
    while (end < rows.size() && id(rows[end]) == id(rows[k])) ++end;
    // In a run of one identifier the rows keep their order: its second is
    // the run's first repeat.
    if (end - k > 1 && (!found || rows[k + 1] < found->first)) found = {{rows[k + 1], rows[k]}};
    k = end;
  }
  return found;
}

// The identifiers, which must name each record and no two alike: scores
// are matched back to people by them.
std::vector<std::string> read_ids(const CsvTable& t, std::size_t c) {
  for (std::size_t r = 0; r < t.rows(); ++r)
    refuse_control_characters(stripped(t.cell(r, c)), cell_place(t, r, c) + "the identifier");
  std::size_t empty = 0;  // the first row without one
  while (empty < t.rows() && !stripped(t.cell(empty, c)).empty()) ++empty;
  const auto repeat = first_repeat(t, c);
  if (repeat && repeat->first < empty) {
    const auto [r, first] = *repeat;
    throw ToolError(cell_place(t, r, c) + "the identifier " + in_quotes(stripped(t.cell(r, c))) +
                    " is also on line " + std::to_string(t.line(first)) +
                    " (identifiers must be unique)");
  }
  if (empty < t.rows()) {
    throw ToolError(cell_place(t, empty, c) + "the identifier is empty (every record needs one)");
  }
  std::vector<std::string> ids;
  ids.reserve(t.rows());
  for (std::size_t r = 0; r < t.rows(); ++r) ids.emplace_back(t.cell(r, c));
  return ids;
}

// Refuses what the structures do not take, before the data are read.
void check_model_options(const PrepareOptions& o) {
  if (o.model.empty()) {
    if (!o.primaries.empty()) throw ToolError("--primaries is for --model two-tier only");
    if (!o.cross_loadings.empty())
      throw ToolError("--cross-loading is for --model correlated or two-tier only");
    return;
  }
  const std::string model = "--model " + o.model;
  if (o.model != "correlated" && o.model != "second-order" && o.model != "two-tier") {
    throw ToolError("--model takes correlated, second-order or two-tier, not " +
                    in_quotes(o.model));
  }
  if (!o.primaries.empty() && o.model != "two-tier")
    throw ToolError("--primaries is for --model two-tier only, not " + model);
  if (o.primaries.empty() && o.model == "two-tier")
    throw ToolError(model +
                    " needs --primaries NAME,... (the subsets that are primary dimensions)");
  if (!o.cross_loadings.empty() && o.model == "second-order")
    throw ToolError("--cross-loading is for --model correlated or two-tier only, not " + model);
  if (o.unidimensional) throw ToolError(model + " takes no --unidimensional");
  if (o.rating) throw ToolError(model + " is fitted in the graded model: leave out --rating-scale");
  if (!o.prior.empty())
    throw ToolError(model + " is fitted without a slope prior: leave out --prior");
  if (o.subsets.empty()) throw ToolError(model + " needs its subsets: give --subset NAME=LIST");
}

std::string name_list(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 5;
  std::string s;
  for (std::size_t k = 0; k < names.size() && k < kShown; ++k) s += (k ? ", " : "") + names[k];
  if (names.size() > kShown) s += " and " + std::to_string(names.size() - kShown) + " more";
  return s;
}

// The items of no primary dimension, which the model cannot leave out.
void refuse_items_without_primary(const Prepared& p, const std::vector<int>& own,
                                  const std::string& model, const char* where) {
  std::vector<std::string> left;
  for (std::size_t j = 0; j < p.items.size(); ++j)
    if (own[j + 1] == 0) left.push_back(p.items[j].name);
  if (!left.empty()) {
    throw ToolError("--model " + model + ": every item must stand in " + where +
                    "; in none: " + name_list(left));
  }
}

void check_second_order_subsets(const Prepared& p) {
  const std::vector<std::vector<int>>& subsets = p.problem.subsets;
  if (p.subset_names.size() < 3) {
    throw ToolError("--model second-order needs 3 subsets or more, not " +
                    std::to_string(p.subset_names.size()) +
                    ": with 2 the second-order loadings are not identified");
  }
  for (std::size_t k = 0; k < subsets.size(); ++k) {
    if (subsets[k].size() < 2) {
      throw ToolError("--model second-order needs 2 items or more in each subset: " +
                      p.subset_names[k] + " has " + std::to_string(subsets[k].size()));
    }
  }
  for (const std::string& name : p.subset_names) {
    if (name == "second-order")
      throw ToolError(
          "the subset name 'second-order' is the second-order factor's: choose another");
  }
}

// ITEM=SUBSET: item ITEM loads on primary SUBSET too.
void add_cross_loading(const CsvTable& t, const std::string& given, const std::vector<int>& item_of,
                       StructureFile& f) {
  const std::string option = "--cross-loading " + given;
  const std::size_t eq = given.find('=');
  if (eq == std::string::npos)
    throw ToolError("--cross-loading takes ITEM=SUBSET, not " + in_quotes(given));
  const std::string item(stripped(std::string_view(given).substr(0, eq)));
  const std::string subset(stripped(std::string_view(given).substr(eq + 1)));
  const std::size_t c = t.find(item);
  if (c >= t.columns())
    throw ToolError(t.file() + ": line 1: no column named " + in_quotes(item) + " in the header (" +
                    option + ")");
  const int J = item_of[c];
  if (J == 0)
    throw ToolError(t.file() + ": " + t.describe_column(c) + " is not an item (" + option + ")");
  StructureDesign& s = f.design;
  const auto found = std::find(s.primary_names.begin(), s.primary_names.end(), subset);
  if (found == s.primary_names.end()) {
    throw ToolError(option + ": " + in_quotes(subset) +
                    " is no primary subset (the primaries are " + name_list(s.primary_names) + ")");
  }
  const int p = static_cast<int>(found - s.primary_names.begin()) + 1;
  std::vector<int>& on = s.loads_on[static_cast<std::size_t>(J)];
  if (on.front() == p || on.size() > 1) {
    throw ToolError(option + ": " + item +
                    (on.front() == p ? " stands in " + subset + " already"
                                     : " has a cross-loading already (two primaries at most)"));
  }
  on.push_back(p);
  std::sort(on.begin(), on.end());
}

// What BASE.structure.json says, from the subsets as the model reads them.
StructureFile structure_of(const CsvTable& t, const PrepareOptions& o, const Selection& sel,
                           const Prepared& p) {
  const std::size_t n = p.items.size();
  StructureFile f;
  StructureDesign& s = f.design;
  f.own_primary.assign(n + 1, 0);
  s.specific.assign(n + 1, 0);
  if (o.model == "correlated") {
    s.model = StructureModel::correlated;
    if (p.subset_names.size() < 2) {
      throw ToolError(
          "--model correlated needs 2 subsets or more (with one it is the "
          "unidimensional model)");
    }
    s.primary_names = p.subset_names;
    for (std::size_t j = 0; j < n; ++j) f.own_primary[j + 1] = p.items[j].subset;
    refuse_items_without_primary(p, f.own_primary, o.model, "one subset (its factor)");
  } else if (o.model == "second-order") {
    s.model = StructureModel::second_order;
    s.proportional = true;
    check_second_order_subsets(p);
    s.primary_names = {"second-order"};
    s.specific_names = p.subset_names;
    for (std::size_t j = 0; j < n; ++j) {
      f.own_primary[j + 1] = 1;
      s.specific[j + 1] = p.items[j].subset;
    }
  } else {
    s.model = StructureModel::two_tier;
    s.primary_names = sel.primary_names;
    s.specific_names = p.subset_names;
    for (std::size_t j = 0; j < n; ++j) {
      f.own_primary[j + 1] = p.items[j].primary;
      s.specific[j + 1] = p.items[j].subset;
    }
    refuse_items_without_primary(p, f.own_primary, o.model, "one primary subset (--primaries)");
  }
  s.loads_on.assign(n + 1, {});
  for (std::size_t J = 1; J <= n; ++J) s.loads_on[J] = {f.own_primary[J]};
  std::vector<int> item_of(t.columns(), 0);
  for (std::size_t j = 0; j < n; ++j) item_of[p.items[j].column] = static_cast<int>(j) + 1;
  for (const std::string& given : o.cross_loadings) add_cross_loading(t, given, item_of, f);
  for (const PreparedItem& item : p.items) f.item_names.push_back(item.name);
  return f;
}

}  // namespace

Prepared prepare(const CsvTable& t, const PrepareOptions& o) {
  if (t.rows() == 0) throw ToolError(t.file() + ": line 2: no data rows after the header");
  check_model_options(o);
  std::vector<std::size_t> reserved;
  const std::size_t id = o.id.empty() ? t.columns() : one_column(t, o.id, "--id");
  const std::size_t weight_column =
      o.weight.empty() ? t.columns() : one_column(t, o.weight, "--weight");
  if (id < t.columns()) reserved.push_back(id);
  if (weight_column < t.columns()) reserved.push_back(weight_column);
  const Selection s = select_items(t, o, reserved);
  if (o.unidimensional && !o.subsets.empty()) throw ToolError("--unidimensional takes no --subset");
  if (o.model == "two-tier" && s.subset_names.empty()) {
    throw ToolError(
        "--model two-tier needs a specific subset (one not in --primaries); without "
        "one it is --model correlated");
  }

  Prepared p;
  p.subset_names = s.subset_names;
  p.unidimensional_by_default = !o.unidimensional && o.subsets.empty();
  ProblemFile& problem = p.problem;
  problem.unidimensional = o.subsets.empty();
  std::vector<std::size_t> columns;
  for (std::size_t c = 0; c < t.columns(); ++c) {
    if (s.role[c] != kNotAnItem) columns.push_back(c);
  }
  if (columns.empty())
    throw ToolError(t.file() + ": no item columns: every column is the --id or the --weight");
  if (weight_column < t.columns()) problem.weights = read_weights(t, weight_column);

  const std::size_t n = columns.size();
  problem.responses.assign(t.rows() * n, 0);
  problem.subsets.resize(problem.unidimensional ? 1 : s.subset_names.size());
  for (std::size_t j = 0; j < n; ++j) {
    PreparedItem item =
        recode(t, columns[j], o, s.reversed[columns[j]], problem.weights, problem.responses, j, n);
    item.subset = s.role[columns[j]];
    item.primary = s.primary[columns[j]];
    problem.categories.push_back(static_cast<int>(item.values.size()));
    // One dimension: every item in the one declared subset, whose specific
    // dimension the model leaves out.
    const int listed = problem.unidimensional ? 1 : item.subset;
    if (listed > 0)
      problem.subsets[static_cast<std::size_t>(listed - 1)].push_back(static_cast<int>(j) + 1);
    p.items.push_back(std::move(item));
  }
  if (o.rating) {
    for (const PreparedItem& item : p.items) {
      if (item.values.size() != p.items.front().values.size()) {
        throw ToolError("--rating-scale needs the same number of categories for every item: " +
                        p.items.front().name + " has " +
                        std::to_string(p.items.front().values.size()) + ", " + item.name + " has " +
                        std::to_string(item.values.size()));
      }
    }
  }
  check_prior(o.prior, problem.unidimensional);
  if (o.cycles < 1) throw ToolError("--cycles must be at least 1");
  problem.rating = o.rating;
  problem.scores = o.scores;
  problem.cycles = o.cycles;
  if (!o.prior.empty()) problem.prior = o.prior;
  problem.title1 = title_line(o.title, "Items of " + base_name(t.file()), "--title");
  problem.title2 = title_line(o.title2,
                              std::to_string(t.rows()) + " records, " + std::to_string(n) +
                                  " items from " + base_name(t.file()),
                              "--title2");
  if (id < t.columns()) p.ids = read_ids(t, id);
  p.delimiter = t.delimiter();
  p.delimiter_detected = o.delimiter_detected;
  if (!o.model.empty()) p.structure = structure_of(t, o, s, p);
  warn(p);
  warn_empty_records(p, t);
  return p;
}

std::string items_csv(const Prepared& p) {
  std::size_t most = 0;
  for (const PreparedItem& item : p.items) most = std::max(most, item.values.size());
  std::vector<std::string> header{"item", "name", "subset", "subset_name", "categories"};
  for (std::size_t k = 1; k <= most; ++k) header.push_back("value_" + std::to_string(k));
  header.emplace_back("reversed");
  std::string s = csv_row(header);
  for (std::size_t j = 0; j < p.items.size(); ++j) {
    const PreparedItem& item = p.items[j];
    std::vector<std::string> row{
        std::to_string(j + 1), item.name, std::to_string(item.subset),
        item.subset > 0 ? p.subset_names[static_cast<std::size_t>(item.subset - 1)] : "",
        std::to_string(item.values.size())};
    for (std::size_t k = 0; k < most; ++k)
      row.push_back(k < item.values.size() ? item.values[k] : "");
    row.emplace_back(item.reversed ? "1" : "0");
    s += csv_row(row);
  }
  return s;
}

std::string ids_csv(const Prepared& p) {
  std::string s = csv_row({"record", "id"});
  for (std::size_t r = 0; r < p.ids.size(); ++r) s += csv_row({std::to_string(r + 1), p.ids[r]});
  return s;
}

namespace {

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string delimiter_name(char d) {
  if (d == ',') return "commas";
  if (d == ';') return "semicolons";
  if (d == '\t') return "tabs";
  return "'" + printable(std::string_view(&d, 1)) + "'";
}

std::string count(std::size_t k, const std::string& what) {
  return std::to_string(k) + " " + what + (k == 1 ? "" : "s");
}

std::string structure_line(const StructureDesign& s) {
  const auto P = static_cast<std::size_t>(s.primaries()),
             K = static_cast<std::size_t>(s.specifics());
  switch (s.model) {
    case StructureModel::correlated: return "correlated factors, " + count(P, "factor");
    case StructureModel::second_order: return "second-order, " + count(K, "first-order factor");
    case StructureModel::two_tier:
      return "two-tier, " + count(P, "primary dimension") + " and " +
             count(K, "specific dimension");
  }
  return "";
}

std::string model_line(const Prepared& p) {
  const ProblemFile& f = p.problem;
  std::string s = p.structure ? structure_line(p.structure->design)
                  : f.unidimensional
                      ? "unidimensional"
                      : "bi-factor, " + std::to_string(f.subsets.size()) +
                            (f.subsets.size() == 1 ? " specific subset" : " specific subsets");
  s += f.rating ? ", rating-scale model" : ", graded model";
  s += ", " + std::to_string(f.cycles) + " EM cycles";
  if (f.scores) s += ", scores";
  if (!f.weights.empty()) s += ", weighted records";
  if (f.prior) s += ", slope prior";
  return s;
}

// The primaries of a two-tier structure and the cross-loadings, which the
// item table's subset column does not show.
std::string structure_summary(const StructureFile& f) {
  const StructureDesign& st = f.design;
  std::string s;
  if (st.model == StructureModel::two_tier) {
    std::string names;
    for (const std::string& n : st.primary_names)
      names.append(names.empty() ? "" : ", ").append(shown_name(n));
    s += "  primary dimensions: " + names + "\n";
  }
  for (std::size_t J = 1; J < st.loads_on.size(); ++J) {
    for (int p : st.loads_on[J]) {
      if (p == f.own_primary[J]) continue;
      s += "  cross-loading: " + shown_name(f.item_names[J - 1]) + " on " +
           shown_name(st.primary_names[static_cast<std::size_t>(p - 1)]) + "\n";
    }
  }
  return s;
}

}  // namespace

std::string summary(const Prepared& p) {
  const ProblemFile& f = p.problem;
  double answers = 0.0, missing = 0.0;
  for (const PreparedItem& item : p.items) {
    missing += item.missing;
    for (double c : item.chosen) answers += c;
  }
  std::string s = "  " + std::to_string(f.records()) + " records, " + std::to_string(f.items()) +
                  " items; " + model_line(p) + "\n";
  if (p.unidimensional_by_default) s += "  (no --subset given: one dimension)\n";
  if (p.structure) s += structure_summary(*p.structure);
  s += "  cells separated by " + delimiter_name(p.delimiter) +
       (p.delimiter_detected ? " (found in the header; --delimiter to choose)\n" : "\n");
  const double total = answers + missing;
  s += "  missing answers: " + shortest(missing) + " of " + shortest(total) + " (" +
       shortest(std::round(1000.0 * missing / total) / 10.0) + "%)\n";
  // Every row is padded to the longest name shown, so a name is shown cut
  // (BASE.items.csv keeps it whole).
  std::vector<std::string> names, subsets;
  for (const PreparedItem& item : p.items) names.push_back(shown_name(item.name));
  for (const std::string& name : p.subset_names) subsets.push_back(shown_name(name));
  std::size_t name_width = 4, subset_width = 6;
  for (const std::string& name : names) name_width = std::max(name_width, name.size());
  for (const std::string& name : subsets) subset_width = std::max(subset_width, name.size());
  s += "  item  " + padded("name", name_width) + "  " + padded("subset", subset_width) +
       "  categories  missing\n";
  for (std::size_t j = 0; j < p.items.size(); ++j) {
    const PreparedItem& item = p.items[j];
    const std::string subset =
        item.subset > 0 ? subsets[static_cast<std::size_t>(item.subset - 1)] : "-";
    s += "  " + right_aligned(std::to_string(j + 1), 4) + "  " + padded(names[j], name_width) +
         "  " + padded(subset, subset_width) + "  " +
         right_aligned(std::to_string(item.values.size()), 10) + "  " +
         right_aligned(shortest(item.missing), 7) + (item.reversed ? "  reversed\n" : "\n");
  }
  return s;
}

}  // namespace pelmoran::tools
