/*
 * Turns a ProblemFile of values into the lines or the text of a problem file. layout_of picks the
 * column widths once, and both head_lines (everything before the records) and RecordWriter (each
 * response record) work from that one Layout, so the data format they write matches the records'
 * columns. problem_lines keeps every record as a string of its own, while
 * problem_text(ProblemFile) appends the records straight onto the head's text. control_record and
 * control_position both walk the order given in problem_layout.h.
 */
#include "input/problem_writer.h"

#include <algorithm>

#include "base/text.h"
#include "input/problem_layout.h"

namespace pelmoran {

namespace {

// The first value gets no leading blank, so the line reads "1 2 3", not " 1 2 3".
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

// The id column is at least 5 wide, otherwise the record count's digits plus one blank: 123456
// records give 7. Every code field is as wide as the widest code, and the weight column as wide as
// the longest shortest-text weight plus one blank.
Layout layout_of(const ProblemFile& p) {
  // With categories from 0 a missing answer is -1, two columns wide.
  const bool any_missing =
      std::find(p.responses.begin(), p.responses.end(), 0) != p.responses.end();
  const std::size_t widest_code = std::max<std::size_t>(std::to_string(p.largest_category()).size(),
                                                        p.zero_based && any_missing ? 2 : 1);
  std::size_t weight_width = 0;
  for (double w : p.weights) weight_width = std::max(weight_width, shortest(w).size() + 1);
  return {std::max<std::size_t>(5, std::to_string(p.records()).size() + 1), widest_code,
          weight_width};
}

// For example, a 7-column id, 12 items in 1-column fields and weights 5 wide give
// "(7X,12I1,F5.0)". The X skips the record number when the file is read.
std::string data_format(const ProblemFile& p, const Layout& l) {
  std::string f = "(";
  f +=
      std::to_string(l.id_width) + "X," + std::to_string(p.items()) + "I" + std::to_string(l.field);
  // The weights are written with their decimal point (or exponent), which
  // overrides the format's decimal count.
  if (l.weight_width > 0) f += ",F" + std::to_string(l.weight_width) + ".0";
  return f + ")";
}

// Writes one response record at a time, each code from a table of their
// texts; the weights are written as text again rather than kept, one
// string a record being several times the record itself.
class RecordWriter {
 public:
  // code_[c] is the text written for the stored code c, shifted down by one when zero_based, so a
  // stored 0 is written as -1. Its indices cover 0..largest_category(), so each response must lie
  // in that range.
  RecordWriter(const ProblemFile& p, const Layout& l) : p_(p), l_(l) {
    const int shift = p.zero_based ? 1 : 0;
    code_.resize(static_cast<std::size_t>(p.largest_category()) + 1);
    for (std::size_t c = 0; c < code_.size(); ++c)
      code_[c] = right_aligned(std::to_string(static_cast<int>(c) - shift), l.field);
  }
  // The characters in one record without its line end, used to reserve the text ahead.
  std::size_t length() const {
    return l_.id_width + p_.categories.size() * l_.field + l_.weight_width;
  }
  // Record r (from 0) appended to `t`, without its line end.
  void append(std::string& t, std::size_t r) const {
    const std::size_t n = p_.categories.size();
    // Right-aligned in one column less than id_width and then followed by a blank, so even the
    // widest number stays apart from the first code.
    t += right_aligned(std::to_string(r + 1), l_.id_width - 1);
    t += ' ';
    for (std::size_t j = 0; j < n; ++j)
      t += code_[static_cast<std::size_t>(p_.responses[r * n + j])];
    if (!p_.weights.empty()) t += right_aligned(shortest(p_.weights[r]), l_.weight_width);
  }

 private:
  const ProblemFile& p_;
  const Layout& l_;
  std::vector<std::string> code_;
};

// Everything before the response records.
ProblemLines head_lines(const ProblemFile& p, const Layout& l) {
  // The ncat line starts with id_width blanks, so the counts fall under the same columns that the
  // data format reads.
  ProblemLines lines{
      .title1 = p.title1, .title2 = p.title2, .control = control_record(p.control())};
  if (p.prior) {
    for (double v : *p.prior) append_value(lines.prior, shortest(v));
  }
  for (const auto& s : p.subsets) lines.subsets.push_back(joined(s));
  lines.format = data_format(p, l);
  lines.ncat = std::string(l.id_width, ' ');
  for (int k : p.categories) lines.ncat += right_aligned(std::to_string(k), l.field);
  return lines;
}

}  // namespace

// Only the records are measured; the extra 1024 characters cover the head lines.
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

// When `ns` is given it replaces the NS values as they stand, so a test can write a form the
// values cannot express.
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

// The member is found by its address in a default ProblemControl. Its position is 3 sizes, then
// H-1 subset sizes, then its index among the options: IPRIOR (index 6) with H=3 is 3+2+6=11.
std::size_t control_position(int ProblemControl::*value, int H) {
  ProblemControl c;
  const auto options = control_options(c);
  const auto at = std::find(options.begin(), options.end(), &(c.*value));
  return control_sizes(c).size() + static_cast<std::size_t>(H - 1) +
         static_cast<std::size_t>(at - options.begin());
}

// Each record holds N codes; with no items there are no records, and the division by zero is
// avoided.
int ProblemFile::records() const {
  return items() == 0 ? 0 : static_cast<int>(responses.size() / categories.size());
}

int ProblemFile::largest_category() const {
  return categories.empty() ? 0 : *std::max_element(categories.begin(), categories.end());
}

// H counts the primary dimension plus one per specific subset, and IFREQ is set by whether weights
// are present.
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
  const Layout l = layout_of(p);
  ProblemLines lines = head_lines(p, l);
  const RecordWriter records(p, l);
  lines.records.resize(static_cast<std::size_t>(p.records()));
  for (std::size_t r = 0; r < lines.records.size(); ++r) records.append(lines.records[r], r);
  return lines;
}

// The records go straight into the text: as lines of their own first,
// they held several times the text itself.
std::string problem_text(const ProblemFile& p) {
  // The head's text is built first, then room is reserved for all the records at length() plus the
  // line end each.
  const Layout l = layout_of(p);
  const RecordWriter records(p, l);
  const std::string_view eol = "\r\n";
  std::string t = problem_text(head_lines(p, l), eol);
  const auto count = static_cast<std::size_t>(p.records());
  t.reserve(t.size() + count * (records.length() + eol.size()));
  for (std::size_t r = 0; r < count; ++r) {
    records.append(t, r);
    t += eol;
  }
  return t;
}

}  // namespace pelmoran
