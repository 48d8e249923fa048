#include "input/problem_writer.h"

#include <algorithm>

#include "base/text.h"
#include "input/problem_layout.h"

namespace pelmoran {

namespace {

void append_value(std::string& line, std::string_view value) {
  if (!line.empty()) line += ' ';
  line += value;
}

std::string joined(const std::vector<int>& v) {
  std::string s;
  for (int x : v) append_value(s, std::to_string(x));
  return s;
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

std::vector<std::string> response_records(const ProblemFile& p, const Layout& l,
                                          const std::vector<std::string>& weights) {
  const int shift = p.zero_based ? 1 : 0;
  std::vector<std::string> code(static_cast<std::size_t>(p.largest_category()) + 1);
  for (std::size_t c = 0; c < code.size(); ++c)
    code[c] = right_aligned(std::to_string(static_cast<int>(c) - shift), l.field);
  const std::size_t n = p.categories.size();
  std::vector<std::string> records(static_cast<std::size_t>(p.records()));
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::string& t = records[r];
    t.reserve(l.id_width + n * l.field + l.weight_width);
    t += right_aligned(std::to_string(r + 1), l.id_width - 1) + ' ';
    for (std::size_t j = 0; j < n; ++j) t += code[static_cast<std::size_t>(p.responses[r * n + j])];
    if (!weights.empty()) t += right_aligned(weights[r], l.weight_width);
  }
  return records;
}

}  // namespace

std::string problem_text(const ProblemLines& p, std::string_view eol) {
  std::size_t size = 0;
  for (const std::string& r : p.records) size += r.size() + eol.size();
  std::string t;
  t.reserve(size + 1024);
  auto line = [&](std::string_view s) { t.append(s).append(eol); };
  for (const std::string* s : {&p.title1, &p.title2, &p.control}) line(*s);
  if (!p.prior.empty()) line(p.prior);
  for (const std::string& s : p.subsets) line(s);
  line(p.format);
  line(p.ncat);
  for (const std::string& r : p.records) line(r);
  return t;
}

std::string control_record(const ProblemControl& c, std::optional<std::string_view> ns) {
  std::string s;
  for (const int* v : control_sizes(c)) append_value(s, std::to_string(*v));
  if (ns) {
    append_value(s, *ns);
  } else {
    for (int v : c.NS) append_value(s, std::to_string(v));
  }
  for (const int* v : control_options(c)) append_value(s, std::to_string(*v));
  return s;
}

std::size_t control_position(int ProblemControl::*value, int H) {
  ProblemControl c;
  const auto options = control_options(c);
  const auto at = std::find(options.begin(), options.end(), &(c.*value));
  return control_sizes(c).size() + static_cast<std::size_t>(H - 1) +
         static_cast<std::size_t>(at - options.begin());
}

int ProblemFile::records() const {
  return items() == 0 ? 0 : static_cast<int>(responses.size() / categories.size());
}

int ProblemFile::largest_category() const {
  return categories.empty() ? 0 : *std::max_element(categories.begin(), categories.end());
}

ProblemControl ProblemFile::control() const {
  ProblemControl c;
  c.N = items();
  c.T = largest_category();
  c.H = static_cast<int>(subsets.size()) + 1;
  for (const auto& s : subsets) c.NS.push_back(static_cast<int>(s.size()));
  c.NOR = records();
  c.NIT = cycles;
  c.UNI = unidimensional ? 1 : 2;
  c.ISCR = scores ? 1 : 0;
  c.IFREQ = weights.empty() ? 0 : 1;
  c.IZERO = zero_based ? 1 : 0;
  c.IPRIOR = prior ? 1 : 0;
  c.RATING = rating ? 1 : 0;
  c.IMISS = exclude_unlisted ? 1 : 0;
  return c;
}

ProblemLines problem_lines(const ProblemFile& p) {
  std::vector<std::string> weights;
  for (double w : p.weights) weights.push_back(shortest(w));
  const Layout l = layout_of(p, weights);

  ProblemLines lines{
      .title1 = p.title1, .title2 = p.title2, .control = control_record(p.control())};
  if (p.prior) {
    for (double v : *p.prior) append_value(lines.prior, shortest(v));
  }
  for (const auto& s : p.subsets) lines.subsets.push_back(joined(s));
  lines.format = data_format(p, l);
  lines.ncat = std::string(l.id_width, ' ');
  for (int k : p.categories) lines.ncat += right_aligned(std::to_string(k), l.field);
  lines.records = response_records(p, l, weights);
  return lines;
}

std::string problem_text(const ProblemFile& p) { return problem_text(problem_lines(p)); }

}  // namespace pelmoran
