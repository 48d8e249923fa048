#include "tools/compare/fits.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "tools/report/input_error.h"
#include "tools/report/results_json.h"

namespace pelmoran::compare_tool {

namespace {

using json = nlohmann::json;
using report_tool::InputError;

constexpr std::size_t kDigestDigits = 16;

// Fields of one results file, each fault named by the field's path.
class Fields {
 public:
  explicit Fields(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const std::string& path, const std::string& what) const {
    throw InputError(file_, 0, "field '" + path + "' " + what);
  }
  // A missing or null field is no value.
  std::optional<double> number(const json& node, const std::string& path,
                               const std::string& key) const {
    const json* v = present(node, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(path + "." + key, "is not a number");
    return v->get<double>();
  }
  std::optional<long> whole(const json& node, const std::string& path,
                            const std::string& key) const {
    const json* v = present(node, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) fail(path + "." + key, "is not a whole number");
    return v->get<long>();
  }
  std::string text(const json& node, const std::string& path, const std::string& key) const {
    const json* v = present(node, key);
    if (!v) return "";
    if (!v->is_string()) fail(path + "." + key, "is not text");
    return v->get<std::string>();
  }
  static const json* present(const json& node, const std::string& key) {
    if (!node.is_object() || !node.contains(key) || node.at(key).is_null()) return nullptr;
    return &node.at(key);
  }

 private:
  std::string file_;
};

// The document, or a discarded value when the file cannot be read or is
// not JSON: the report's reader then says which, with the line.
json parse_quietly(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json(json::value_t::discarded);
  return json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr,
                     false);
}

// Before any other field, so that another program's JSON is named as such
// rather than by the first field it lacks.
void require_results_file(const std::string& file, const json& doc) {
  const json* schema = Fields::present(doc, "schema");
  if (!schema || *schema != "pelmoran-results") {
    throw InputError(file, 0,
                     "not a pelmoran results file: field 'schema' is " +
                         (schema ? quoted_value(schema->dump()) : std::string("missing")));
  }
}

bool is_lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string data_digest(const FitFile& f, const json& doc) {
  const Fields fields(f.file);
  const json& problem = doc.at("problem");
  if (!problem.contains("data_digest")) {
    throw InputError(f.file, 0,
                     "field 'problem.data_digest' is missing: the file was written by an older "
                     "pelmoran; run pelmoran " +
                         f.name + " again to compare it");
  }
  const std::string digest = fields.text(problem, "problem", "data_digest");
  if (digest.size() != kDigestDigits || !is_lower_hex(digest))
    fields.fail("problem.data_digest", "is not 16 lower-case hexadecimal digits");
  return digest;
}

std::optional<LimitedInformation> limited_information(const std::string& file, const json& doc) {
  const json* node = Fields::present(doc.at("fit"), "limited_information");
  if (!node) return std::nullopt;
  const Fields fields(file);
  const std::string at = "fit.limited_information";
  if (!node->is_object()) fields.fail(at, "is not an object");
  LimitedInformation x;
  x.statistic = fields.text(*node, at, "statistic");
  if (x.statistic != "M2*" && x.statistic != "M2")
    fields.fail(at + ".statistic", "is neither M2* nor M2: " + quoted_value(x.statistic));
  x.value = fields.number(*node, at, "value");
  x.df = fields.whole(*node, at, "df");
  x.p = fields.number(*node, at, "p");
  if (x.p && !(*x.p >= 0.0 && *x.p <= 1.0)) fields.fail(at + ".p", "is not between 0 and 1");
  x.rmsea = fields.number(*node, at, "rmsea");
  x.srmsr = fields.number(*node, at, "srmsr");
  x.cfi = fields.number(*node, at, "cfi");
  x.tli = fields.number(*node, at, "tli");
  x.reason = fields.text(*node, at, "reason");
  return x;
}

std::string without_suffix(const std::string& argument) {
  const std::string suffix = ".json";
  if (argument.size() > suffix.size() &&
      argument.compare(argument.size() - suffix.size(), suffix.size(), suffix) == 0)
    return argument.substr(0, argument.size() - suffix.size());
  return argument;
}

}  // namespace

FitFile read_fit(const std::string& argument) {
  FitFile f;
  f.name = without_suffix(argument);
  f.file = f.name + ".json";
  const json doc = parse_quietly(f.file);
  if (!doc.is_discarded()) require_results_file(f.file, doc);
  // Unreadable files and syntax errors are the report reader's to name.
  f.results = report_tool::read_results(f.file);
  if (doc.is_discarded()) throw InputError(f.file, 0, "changed while it was read");
  f.data_digest = data_digest(f, doc);
  f.limited_information = limited_information(f.file, doc);
  return f;
}

void require_same_data(const std::vector<FitFile>& fits) {
  for (const FitFile& other : fits) {
    const FitFile& first = fits.front();
    if (other.data_digest == first.data_digest) continue;
    throw tools::ToolError(first.file + " and " + other.file +
                           " are fits of different data (data digests " + first.data_digest +
                           " and " + other.data_digest +
                           "); only fits of the same data can be compared");
  }
}

}  // namespace pelmoran::compare_tool
