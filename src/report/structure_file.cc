/*
 * Reads and writes the structure file, a JSON object saying which primary and which specific
 * dimension each item stands in, and which items also load on a second primary.
 * read_structure_file checks it in a fixed order, format, version, model, primaries, specifics,
 * counts, a primary for every item, cross-loadings, then proportional, and each failure throws
 * IoError through Reader with the field's path and a shortened value. Per-item vectors are indexed
 * by the 1-based item number and sized items + 1, while item_names is 0-based. structure_file_json
 * goes the other way, regrouping the per-item loads_on and specific entries into lists per
 * dimension.
 */
#include "report/structure_file.h"

#include <algorithm>
#include <set>

#include "base/errors.h"

namespace pelmoran {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// Item numbers of each primary without its cross-loadings, and the
// cross-loadings apart: the file says what the user asked for.
ojson dimension_json(const std::string& name, const std::vector<int>& items,
                     const std::vector<std::string>& names) {
  ojson item_names = ojson::array();
  for (int J : items)
    item_names.push_back(static_cast<std::size_t>(J) <= names.size()
                             ? names[static_cast<std::size_t>(J - 1)]
                             : std::string());
  return {{"name", name}, {"items", items}, {"item_names", item_names}};
}

std::string shown(const json& value) {
  // Invalid UTF-8 is replaced rather than thrown on, and text past 60 characters is cut with "..."
  // so the error stays one line.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  constexpr std::size_t kLongest = 60;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

// Errors name the file and the field with its value, on one line.
class Reader {
 public:
  Reader(std::string file, int items) : file_(std::move(file)), items_(items) {}

  [[noreturn]] void fail(const std::string& field, const std::string& what) const {
    throw IoError(file_, 0, "field '" + field + "' " + what);
  }

  const json& member(const json& node, const std::string& path, const std::string& key) const {
    // path carries the prefix with its trailing dot, e.g. "primaries[0]." with key "name".
    if (!node.contains(key)) fail(path + key, "is missing");
    return node.at(key);
  }

  std::string text(const json& node, const std::string& path, const std::string& key) const {
    const json& v = member(node, path, key);
    if (!v.is_string()) fail(path + key, "is " + shown(v) + ", not text");
    return v.get<std::string>();
  }

  int item_number(const json& v, const std::string& field) const {
    // A float such as 2.0 fails the integer test; the range is checked on long long before
    // get<int>, so a huge value cannot narrow into range.
    if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > items_) {
      fail(field, "holds " + shown(v) + ", not an item number from 1 to " + std::to_string(items_) +
                      " (the problem file has " + std::to_string(items_) + " items)");
    }
    return v.get<int>();
  }

  const json& list(const json& node, const std::string& path, const std::string& key) const {
    const json& v = member(node, path, key);
    if (!v.is_array()) fail(path + key, "is " + shown(v) + ", not a list");
    return v;
  }

 private:
  std::string file_;
  int items_;
};

StructureModel model_named(const Reader& r, const std::string& name) {
  // fail never returns, so an unknown name needs no return after it.
  for (StructureModel m :
       {StructureModel::correlated, StructureModel::second_order, StructureModel::two_tier})
    if (name == structure_name(m)) return m;
  r.fail("model",
         "is \"" + printable(name) + "\", not \"correlated\", \"second-order\" or \"two-tier\"");
}

// The dimensions of one kind: names (unique across both kinds) and, by
// item, which one it stands in; `where` is 1-based per item, 0 for none.
void read_dimensions(const Reader& r, const json& doc, const std::string& key,
                     std::vector<std::string>& names, std::vector<int>& where,
                     std::vector<std::string>& item_names, std::set<std::string>& taken) {
  const json& dims = r.list(doc, "", key);
  for (std::size_t d = 0; d < dims.size(); ++d) {
    const std::string path = key + "[" + std::to_string(d) + "].";
    if (!dims[d].is_object()) r.fail(key + "[" + std::to_string(d) + "]", "is not an object");
    const std::string name = r.text(dims[d], path, "name");
    if (name.empty()) r.fail(path + "name", "is empty");
    // taken is shared by both calls, so a specific cannot reuse a primary's name.
    if (!taken.insert(name).second)
      r.fail(path + "name", "is \"" + printable(name) + "\", a name given twice");
    names.push_back(name);
    const json& items = r.list(dims[d], path, "items");
    const json* given_names = dims[d].contains("item_names") ? &dims[d].at("item_names") : nullptr;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string field = path + "items[" + std::to_string(k) + "]";
      const int J = r.item_number(items[k], field);
      // Each slot holds 0 or the 1-based index of the dimension that took the item; a second
      // dimension of the same kind claiming it fails, naming the first.
      int& slot = where[static_cast<std::size_t>(J)];
      if (slot != 0) {
        const std::string kind = key == "primaries" ? "primary" : "specific";
        r.fail(field, "holds item " + std::to_string(J) + ", which is in " + kind + " \"" +
                          printable(names[static_cast<std::size_t>(slot - 1)]) +
                          "\" already (an item stands in one " + kind + " at most)");
      }
      slot = static_cast<int>(d) + 1;
      // item_names is optional and lenient: a non-array, a short list or a non-string entry is
      // ignored, and entry k names items[k]; a later dimension overwrites an earlier name.
      if (given_names && given_names->is_array() && k < given_names->size() &&
          (*given_names)[k].is_string())
        item_names[static_cast<std::size_t>(J - 1)] = (*given_names)[k].get<std::string>();
    }
  }
}

void read_cross_loadings(const Reader& r, const json& doc, StructureFile& f) {
  // A missing cross_loadings field means none; a present one must be a list.
  if (!doc.contains("cross_loadings")) return;
  const json& cross = r.list(doc, "", "cross_loadings");
  StructureDesign& s = f.design;
  // The second-order model fails on any entry before one is read.
  if (!cross.empty() && s.model == StructureModel::second_order)
    r.fail("cross_loadings", "is not empty, and the second-order model has none");
  for (std::size_t k = 0; k < cross.size(); ++k) {
    const std::string path = "cross_loadings[" + std::to_string(k) + "].";
    if (!cross[k].is_object())
      r.fail("cross_loadings[" + std::to_string(k) + "]", "is not an object");
    const int J = r.item_number(r.member(cross[k], path, "item"), path + "item");
    const std::string primary = r.text(cross[k], path, "primary");
    const auto found = std::find(s.primary_names.begin(), s.primary_names.end(), primary);
    if (found == s.primary_names.end())
      r.fail(path + "primary", "is \"" + printable(primary) + "\", which names no primary");
    const int p = static_cast<int>(found - s.primary_names.begin()) + 1;
    std::vector<int>& on = s.loads_on[static_cast<std::size_t>(J)];
    // loads_on holds just the item's own primary until a cross-loading is added, so size 1 means
    // none yet and front() is the own primary.
    if (on.size() != 1) {
      r.fail(path + "item", "holds item " + std::to_string(J) +
                                ", which has a cross-loading already (two primaries at most)");
    }
    if (on.front() == p) {
      r.fail(path + "primary",
             "is \"" + printable(primary) + "\", item " + std::to_string(J) + "'s own primary");
    }
    on.push_back(p);
    // After sorting the own primary need not come first, e.g. own 3 and cross 1 give {1, 3};
    // structure_file_json therefore reads own_primary, not front().
    std::sort(on.begin(), on.end());
  }
}

// The dimensions each model has.
void check_counts(const Reader& r, const StructureDesign& s) {
  // correlated needs at least 2 primaries and no specifics, second-order exactly 1 primary and at
  // least 3 specifics, two-tier at least one of each.
  switch (s.model) {
    case StructureModel::correlated:
      if (s.primaries() < 2) r.fail("primaries", "holds fewer than 2 dimensions");
      if (s.specifics() > 0) r.fail("specifics", "is not empty, and the correlated model has none");
      break;
    case StructureModel::second_order:
      if (s.primaries() != 1) r.fail("primaries", "must hold the one second-order dimension");
      if (s.specifics() < 3) {
        r.fail("specifics",
               "holds fewer than 3 dimensions (with 2 the second-order loadings "
               "are not identified)");
      }
      break;
    case StructureModel::two_tier:
      if (s.primaries() < 1) r.fail("primaries", "is empty");
      if (s.specifics() < 1) r.fail("specifics", "is empty (without specifics use \"correlated\")");
      break;
  }
}

}  // namespace

// A base of "run" gives "run.structure.json".
std::string structure_file_name(const std::string& base) { return base + ".structure.json"; }

nlohmann::ordered_json structure_file_json(const StructureFile& f) {
  const StructureDesign& design = f.design;
  const std::vector<std::string>& names = f.item_names;
  const int n = design.items();
  std::vector<std::vector<int>> primary(static_cast<std::size_t>(design.primaries()));
  std::vector<std::vector<int>> specific(static_cast<std::size_t>(design.specifics()));
  ojson cross = ojson::array();
  for (int J = 1; J <= n; ++J) {
    // Every entry of loads_on other than the item's own primary is written back as a
    // cross-loading.
    const std::vector<int>& on = design.loads_on[static_cast<std::size_t>(J)];
    const int own = f.own_primary[static_cast<std::size_t>(J)];
    if (own > 0) primary[static_cast<std::size_t>(own - 1)].push_back(J);
    for (int p : on) {
      if (p == own) continue;
      cross.push_back({{"item", J},
                       {"item_name", static_cast<std::size_t>(J) <= names.size()
                                         ? names[static_cast<std::size_t>(J - 1)]
                                         : std::string()},
                       {"primary", design.primary_names[static_cast<std::size_t>(p - 1)]}});
    }
    if (const int s = design.specific[static_cast<std::size_t>(J)]; s > 0)
      specific[static_cast<std::size_t>(s - 1)].push_back(J);
  }
  ojson primaries = ojson::array(), specifics = ojson::array();
  for (std::size_t p = 0; p < primary.size(); ++p)
    primaries.push_back(dimension_json(design.primary_names[p], primary[p], names));
  for (std::size_t s = 0; s < specific.size(); ++s)
    specifics.push_back(dimension_json(design.specific_names[s], specific[s], names));
  return {{"format", kStructureFormat},
          {"format_version", kStructureFormatVersion},
          {"model", structure_name(design.model)},
          {"primaries", primaries},
          {"specifics", specifics},
          {"cross_loadings", cross},
          {"proportional", design.proportional}};
}

StructureFile read_structure_file(const std::string& file, const std::string& text, int items) {
  const Reader r(file, items);
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    throw IoError(file, 0, std::string("not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw IoError(file, 0, "not a structure file: not a JSON object");
  const json* format = doc.contains("format") ? &doc.at("format") : nullptr;
  // JSON equality, so a format that is not text never matches.
  if (!format || *format != kStructureFormat)
    r.fail("format", "is " + (format ? shown(*format) : std::string("missing")) + ", not \"" +
                         kStructureFormat + "\"");
  const json& version = r.member(doc, "", "format_version");
  if (version != kStructureFormatVersion)
    r.fail("format_version", "is " + shown(version) + "; this program reads version " +
                                 std::to_string(kStructureFormatVersion));
  StructureFile f;
  StructureDesign& s = f.design;
  s.model = model_named(r, r.text(doc, "", "model"));
  // Each item's primary is kept in this local vector so that check_counts runs before every item
  // is required to stand in a primary.
  std::vector<int> primary(static_cast<std::size_t>(items) + 1, 0);
  f.item_names.assign(static_cast<std::size_t>(items), "");
  std::set<std::string> taken;
  s.specific.assign(static_cast<std::size_t>(items) + 1, 0);
  read_dimensions(r, doc, "primaries", s.primary_names, primary, f.item_names, taken);
  read_dimensions(r, doc, "specifics", s.specific_names, s.specific, f.item_names, taken);
  check_counts(r, s);
  s.loads_on.assign(static_cast<std::size_t>(items) + 1, {});
  for (int J = 1; J <= items; ++J) {
    const int p = primary[static_cast<std::size_t>(J)];
    if (p == 0) {
      r.fail("primaries",
             "leaves item " + std::to_string(J) + " out (every item stands in one primary)");
    }
    s.loads_on[static_cast<std::size_t>(J)] = {p};
  }
  // own_primary is copied before cross-loadings are added, so it keeps only the item's own
  // primary.
  f.own_primary = primary;
  read_cross_loadings(r, doc, f);
  const json& proportional = r.member(doc, "", "proportional");
  if (!proportional.is_boolean())
    r.fail("proportional", "is " + shown(proportional) + ", not true or false");
  s.proportional = proportional.get<bool>();
  // proportional must be true for the second-order model and false for every other.
  if (s.proportional != (s.model == StructureModel::second_order)) {
    r.fail("proportional", std::string("is ") + (s.proportional ? "true" : "false") +
                               ", but only the second-order model has proportional slopes");
  }
  return f;
}

}  // namespace pelmoran
