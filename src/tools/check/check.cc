#include "tools/check/check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/errors.h"
#include "input/read_input.h"
#include "run/run_files.h"
#include "run/run_state.h"
#include "tools/common/tool.h"

namespace pelmoran::tools {

namespace {

constexpr std::size_t kDataLinesShown = 3;  // then a count of the others

// The text of a record that a read passed over, without trailing blanks.
std::string_view unread(const fmt::RecordReach& r) {
  std::string_view rest = r.columns < r.text.size() ? r.text.substr(r.columns) : std::string_view();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return rest;
}

// Values left after a list read: what follows the last one, once the
// blanks and one separating comma are passed. A slash ends a line's values
// on purpose.
std::string_view values_left(const fmt::RecordReach& r) {
  std::string_view rest = unread(r);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return !rest.empty() && rest.front() == '/' ? std::string_view() : rest;
}

// The reads of each part of the problem file, by the tags they carry.
struct Parts {
  std::vector<std::size_t> head, prior, subsets, data_format, records, beyond;
};

Parts sort_reads(const std::vector<fmt::ReadTrace>& log) {
  Parts p;
  for (std::size_t k = 0; k < log.size(); ++k) {
    switch (static_cast<ProblemPart>(log[k].tag)) {
      case ProblemPart::head: p.head.push_back(k); break;
      case ProblemPart::prior: p.prior.push_back(k); break;
      case ProblemPart::subsets: p.subsets.push_back(k); break;
      case ProblemPart::data_format: p.data_format.push_back(k); break;
      case ProblemPart::records: p.records.push_back(k); break;
      case ProblemPart::beyond: p.beyond.push_back(k); break;
      case ProblemPart::untagged: break;
    }
  }
  return p;
}

class Checker {
 public:
  Checker(const std::vector<fmt::ReadTrace>& log, const RunState& S)
      : log_(log), S_(S), at_(sort_reads(log)) {}

  std::vector<Finding> run() {
    titles();
    surplus(at_.head.back(), "the control record holds more values than N, T, H, the " +
                                 std::to_string(S_.H - 1) +
                                 " subset sizes and the 9 options after them; ");
    if (S_.IPRIOR > 0) {
      surplus(at_.prior.front(), "the prior holds more than the " + std::to_string(2 * S_.UNI) +
                                     " values read with UNI = " + std::to_string(S_.UNI) + "; ");
    }
    subsets();
    data_columns();
    categories_seen();
    lines_after_records();
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return found_;
  }

 private:
  void add(long line, std::string message) { found_.push_back({line, std::move(message)}); }

  // The data format's last read.
  std::size_t categories() const { return at_.data_format.back(); }

  // The two reads before the control record, in the second pass.
  void titles() {
    for (const std::size_t k : {at_.head.end()[-3], at_.head.end()[-2]}) {
      const fmt::RecordReach& r = log_[k].records.front();
      if (!unread(r).empty()) {
        add(r.line, "the title line is " + std::to_string(r.columns + unread(r).size()) +
                        " columns long; the program keeps the first 60 and drops " +
                        quoted_value(unread(r)));
      }
    }
  }

  void surplus(std::size_t k, const std::string& what) {
    const fmt::RecordReach& r = log_[k].records.back();
    const std::string_view left = values_left(r);
    if (!left.empty()) add(r.line, what + quoted_value(left) + " is never read");
  }

  void subsets() {
    for (int s = 2; s <= S_.H; ++s) {
      const fmt::RecordReach& r = log_[at_.subsets[static_cast<std::size_t>(s - 2)]].records.back();
      const std::string_view left = values_left(r);
      if (left.empty()) continue;
      add(r.line, "subset " + std::to_string(s - 1) +
                      " lists more items than its NS = " + std::to_string(S_.NS(s)) + "; " +
                      quoted_value(left) + " is never read, and an item listed only there " +
                      (S_.IMISS == 1 ? "is left out" : "loads on the primary dimension alone"));
    }
  }

  void data_columns() {
    const std::string format(trimmed(S_.FMT));
    std::size_t lines = 0;
    long first_hidden = 0;
    std::vector<std::size_t> reads{categories()};
    reads.insert(reads.end(), at_.records.begin(), at_.records.end());
    for (const std::size_t k : reads) {
      for (const fmt::RecordReach& r : log_[k].records) {
        if (unread(r).empty()) continue;
        if (++lines <= kDataLinesShown) {
          add(r.line,
              std::string(k == categories() ? "the category counts have" : "the data line has") +
                  " characters beyond column " + std::to_string(r.columns) +
                  ", which the data format " + format + " never reads: " + quoted_value(unread(r)));
        } else if (first_hidden == 0) {
          first_hidden = r.line;
        }
      }
    }
    if (lines > kDataLinesShown) {
      add(first_hidden,
          std::to_string(lines - kDataLinesShown) +
              " more data lines have characters beyond the columns that the data format reads");
    }
  }

  void categories_seen() {
    const long line = log_[categories()].records.front().line;
    for (int J = 1; J <= S_.N; ++J) {
      int highest = 0;
      for (int L = 1; L <= S_.NOR; ++L)
        highest = std::max(highest, static_cast<int>(S_.ORTH(L, J)));
      if (highest >= S_.NCAT(J)) continue;
      add(line, "item " + std::to_string(J) + " has " + std::to_string(S_.NCAT(J)) +
                    " categories, but " +
                    (highest == 0 ? std::string("no record answers it")
                                  : "no response is above category " + std::to_string(highest)) +
                    (S_.IZERO == 1 ? " (codes counted from 0)"
                                   : " (codes counted from 1; 0 or blank is missing)"));
    }
  }

  void lines_after_records() {
    long first = 0, last = 0, count = 0;
    for (const std::size_t k : at_.beyond) {
      const fmt::RecordReach& r = log_[k].records.front();
      if (r.text.find_first_not_of(" \t") == std::string_view::npos) continue;
      if (count++ == 0) first = r.line;
      last = r.line;
    }
    if (count == 0) return;
    add(first,
        std::to_string(count) + (count == 1 ? " line" : " lines") + " after the NOR = " +
            std::to_string(S_.NOR) + " records " + (count == 1 ? "is" : "are") + " never read" +
            (count > 1 ? " (lines " + std::to_string(first) + "-" + std::to_string(last) + ")"
                       : ""));
  }

  const std::vector<fmt::ReadTrace>& log_;
  const RunState& S_;
  Parts at_;
  std::vector<Finding> found_;
};

// Standard output stays free of what the program would echo.
struct Discard {
  std::FILE* f = std::fopen("/dev/null", "w");
  ~Discard() {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

std::vector<Finding> check_problem(const std::string& path) {
  Discard nowhere;
  if (nowhere.f == nullptr) throw ToolError("cannot open /dev/null");
  RunFiles F;
  F.screen = fmt::Screen(nowhere.f);
  std::vector<fmt::ReadTrace> log;
  auto state = std::make_unique<RunState>();
  RunState& S = *state;
  try {
    F.DEF.emplace(path);
    F.OUT.open("/dev/null");
    F.DEF->trace_reads(&log);
    read_head(S, F);
    read_items_and_responses(S, F);
    // The rest of the file, record by record, as the program would go on.
    F.DEF->tag_reads(static_cast<int>(ProblemPart::beyond));
    static const fmt::Format one = fmt::Format::compile("(A1)");
    std::string ignored;
    while (!F.DEF->at_end()) F.DEF->read_formatted(one, {fmt::in(ignored, 1)});
  } catch (const IoError& e) {
    throw ToolError(located(e.file(), e.line(), e.detail()));
  } catch (const StopError& e) {
    const long line = F.DEF ? F.DEF->line_number() : 0;
    throw ToolError(path + ": line " + std::to_string(line) +
                    ": the program stops here: " + std::string(trimmed(e.what())));
  } catch (const std::bad_alloc&) {
    throw ToolError(path + ": a problem too large for this machine's memory");
  } catch (const std::length_error&) {
    throw ToolError(path + ": a problem too large for this machine's memory");
  }
  F.OUT.close();
  return Checker(log, S).run();
}

std::string report(const std::string& path, const std::vector<Finding>& findings) {
  std::string s;
  for (const Finding& f : findings)
    s += printable(path + ": line " + std::to_string(f.line) + ": " + f.message) + "\n";
  return s;
}

}  // namespace pelmoran::tools
