#include "tools/common/problem_file.h"

#include <algorithm>
#include <string>

#include "tools/common/tool.h"

namespace pelmoran::tools {

namespace {

constexpr std::string_view kEnd = "\r\n";
constexpr std::size_t kTitleWidth = 60;  // the program reads each title as A60

std::string joined(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += ' ';
    s += std::to_string(v[i]);
  }
  return s;
}

std::string control_record(const ProblemFile& p) {
  std::vector<int> values{p.items(), p.largest_category(), static_cast<int>(p.subsets.size()) + 1};
  for (const auto& s : p.subsets) values.push_back(static_cast<int>(s.size()));
  values.insert(values.end(), {p.records(), p.cycles, p.unidimensional ? 1 : 2, p.scores ? 1 : 0,
                               p.weights.empty() ? 0 : 1, p.zero_based ? 1 : 0, p.prior ? 1 : 0,
                               p.rating ? 1 : 0, p.exclude_unlisted ? 1 : 0});
  return joined(values);
}

// Columns of the layout: the record number, the items, the weight.
struct Layout {
  std::size_t id_width;
  std::size_t field;
  std::size_t weight_width;
};

Layout layout_of(const ProblemFile& p, const std::vector<std::string>& weights) {
  // With categories from 0 a missing answer is -1, two columns wide.
  const bool any_missing =
      std::find(p.responses.begin(), p.responses.end(), 0) != p.responses.end();
  const std::size_t widest_code = std::max<std::size_t>(std::to_string(p.largest_category()).size(),
                                                        p.zero_based && any_missing ? 2 : 1);
  std::size_t weight_width = 0;
  for (const std::string& w : weights) weight_width = std::max(weight_width, w.size() + 1);
  return {std::max<std::size_t>(5, std::to_string(p.records()).size() + 1), widest_code,
          weight_width};
}

std::string data_format(const ProblemFile& p, const Layout& l) {
  std::string f = "(";
  f +=
      std::to_string(l.id_width) + "X," + std::to_string(p.items()) + "I" + std::to_string(l.field);
  // The weights are written with their decimal point (or exponent), which
  // overrides the format's decimal count.
  if (l.weight_width > 0) f += ",F" + std::to_string(l.weight_width) + ".0";
  return f + ")";
}

}  // namespace

std::string title_line(const std::string& given, const std::string& made, const char* option) {
  if (given.empty()) return made.substr(0, kTitleWidth);
  if (given.size() > kTitleWidth)
    throw ToolError(std::string(option) + " is longer than 60 characters");
  return given;
}

void check_prior(const std::vector<double>& prior, bool unidimensional) {
  if (prior.empty()) return;
  const std::size_t kinds = unidimensional ? 1 : 2;
  if (prior.size() != 2 * kinds) {
    throw ToolError(
        unidimensional
            ? "--prior takes 2 values for one dimension: MEAN SD"
            : "--prior takes 4 values: PRIMARY_MEAN SPECIFIC_MEAN PRIMARY_SD SPECIFIC_SD");
  }
  double squares = 0.0;
  for (std::size_t i = 0; i < kinds; ++i) squares += prior[i] * prior[i];
  if (!(squares <= 0.98)) throw ToolError("--prior: the squared means must add up to 0.98 at most");
  for (std::size_t i = kinds; i < prior.size(); ++i) {
    if (!(prior[i] > 0.0)) throw ToolError("--prior: the standard deviations must be positive");
  }
}

int ProblemFile::records() const {
  return items() == 0 ? 0 : static_cast<int>(responses.size() / categories.size());
}

int ProblemFile::largest_category() const {
  return categories.empty() ? 0 : *std::max_element(categories.begin(), categories.end());
}

std::string problem_text(const ProblemFile& p) {
  std::vector<std::string> weights;
  for (double w : p.weights) weights.push_back(shortest(w));
  const Layout l = layout_of(p, weights);
  const std::string format = data_format(p, l);
  if (format.size() > 100)
    throw ToolError("the data format is longer than 100 characters: " + format);

  std::string t;
  for (const std::string& line : {p.title1, p.title2, control_record(p)})
    t += line + std::string(kEnd);
  if (p.prior) {
    std::string line;
    for (double v : *p.prior) {
      if (!line.empty()) line += ' ';
      line += shortest(v);
    }
    t += line + std::string(kEnd);
  }
  for (const auto& s : p.subsets) t += joined(s) + std::string(kEnd);
  t += format + std::string(kEnd);
  t += std::string(l.id_width, ' ');
  for (int k : p.categories) t += right_aligned(std::to_string(k), l.field);
  t += kEnd;

  const int shift = p.zero_based ? 1 : 0;
  std::vector<std::string> code(static_cast<std::size_t>(p.largest_category()) + 1);
  for (std::size_t c = 0; c < code.size(); ++c) {
    code[c] = right_aligned(std::to_string(static_cast<int>(c) - shift), l.field);
  }
  const std::size_t n = p.categories.size();
  t.reserve(t.size() + static_cast<std::size_t>(p.records()) *
                           (l.id_width + n * l.field + l.weight_width + 2));
  for (std::size_t r = 0; r < static_cast<std::size_t>(p.records()); ++r) {
    t += right_aligned(std::to_string(r + 1), l.id_width - 1) + ' ';
    for (std::size_t j = 0; j < n; ++j) {
      t += code[static_cast<std::size_t>(p.responses[r * n + j])];
    }
    if (!weights.empty()) t += right_aligned(weights[r], l.weight_width);
    t += kEnd;
  }
  return t;
}

}  // namespace pelmoran::tools
