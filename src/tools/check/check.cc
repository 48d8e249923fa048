#include "tools/check/check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/errors.h"
#include "base/files.h"
#include "input/read_input.h"
#include "report/structure_file.h"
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

// Text a read passed over in one record.
struct Unread {
  long line;
  std::size_t columns;
  std::string text;
  bool categories;  // in the category counts, not in a data record
};

// What the reads of the problem file left unread: every read of the short
// parts (titles, control record, prior, subsets, data format and category
// counts) whole, and of the response records and what follows them only
// what the findings show, so that the memory follows the file's size
// rather than a trace for each of its records.
class ReadLog : public fmt::ReadObserver {
 public:
  // The first data lines with text beyond the data format, one more than
  // are shown so that the first of the others is known.
  static constexpr std::size_t kDataLinesKept = kDataLinesShown + 1;

  void on_read(const fmt::ReadTrace& read) override {
    switch (static_cast<ProblemPart>(read.tag)) {
      case ProblemPart::records: note_data(read); break;
      case ProblemPart::beyond: note_beyond(read); break;
      default: kept.push_back(read);
    }
  }

  std::vector<fmt::ReadTrace> kept;
  std::vector<Unread> data_lines;  // the first kDataLinesKept
  std::size_t data_lines_count = 0;
  long beyond_first = 0, beyond_last = 0, beyond_count = 0;  // non-blank lines after the records

 private:
  void note_data(const fmt::ReadTrace& read) {
    for (const fmt::RecordReach& r : read.records) {
      if (unread(r).empty()) continue;
      if (++data_lines_count <= kDataLinesKept)
        data_lines.push_back({r.line, r.columns, std::string(unread(r)), false});
    }
  }
  void note_beyond(const fmt::ReadTrace& read) {
    const fmt::RecordReach& r = read.records.front();
    if (r.text.find_first_not_of(" \t") == std::string_view::npos) return;
    if (beyond_count++ == 0) beyond_first = r.line;
    beyond_last = r.line;
  }
};

// The reads of each short part of the problem file, by the tags they carry.
struct Parts {
  std::vector<std::size_t> head, prior, subsets, data_format;
};

Parts sort_reads(const std::vector<fmt::ReadTrace>& log) {
  Parts p;
  for (std::size_t k = 0; k < log.size(); ++k) {
    switch (static_cast<ProblemPart>(log[k].tag)) {
      case ProblemPart::head: p.head.push_back(k); break;
      case ProblemPart::prior: p.prior.push_back(k); break;
      case ProblemPart::subsets: p.subsets.push_back(k); break;
      case ProblemPart::data_format: p.data_format.push_back(k); break;
      case ProblemPart::records:
      case ProblemPart::beyond:
      case ProblemPart::untagged: break;
    }
  }
  return p;
}

class Checker {
 public:
  Checker(const ReadLog& reads, const RunState& S)
      : reads_(reads), log_(reads.kept), S_(S), at_(sort_reads(reads.kept)) {}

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

  // The category counts' lines first, then the data records'.
  void data_columns() {
    const std::string format(trimmed(S_.FMT));
    std::vector<Unread> lines;
    for (const fmt::RecordReach& r : log_[categories()].records) {
      if (!unread(r).empty()) lines.push_back({r.line, r.columns, std::string(unread(r)), true});
    }
    const std::size_t total = lines.size() + reads_.data_lines_count;
    lines.insert(lines.end(), reads_.data_lines.begin(), reads_.data_lines.end());
    for (std::size_t k = 0; k < std::min(total, kDataLinesShown); ++k) {
      const Unread& u = lines[k];
      add(u.line, std::string(u.categories ? "the category counts have" : "the data line has") +
                      " characters beyond column " + std::to_string(u.columns) +
                      ", which the data format " + format +
                      " never reads: " + quoted_value(u.text));
    }
    if (total > kDataLinesShown) {
      add(lines[kDataLinesShown].line,
          std::to_string(total - kDataLinesShown) +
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
    const long first = reads_.beyond_first, last = reads_.beyond_last, count = reads_.beyond_count;
    if (count == 0) return;
    add(first,
        std::to_string(count) + (count == 1 ? " line" : " lines") + " after the NOR = " +
            std::to_string(S_.NOR) + " records " + (count == 1 ? "is" : "are") + " never read" +
            (count > 1 ? " (lines " + std::to_string(first) + "-" + std::to_string(last) + ")"
                       : ""));
  }

  const ReadLog& reads_;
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

// The base name the run is given for `path`: the problem file's name
// without its .DEF, whatever its case.
std::string base_of(const std::string& path) {
  if (path.size() <= 4) return path;
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return end == ".DEF" ? path.substr(0, path.size() - 4) : path;
}

// A structure file beside the problem file turns the run into a fit of
// that structure; the run reads it with this reader and refuses it for
// the same faults, so the check does too.
void check_structure_file(const std::string& path, int items) {
  const std::string name = structure_file_name(base_of(path));
  if (std::error_code ignored; !std::filesystem::exists(name, ignored)) return;
  std::string text;
  if (read_regular_file(name, text) != ReadFault::none)
    throw IoError(name, 0, "cannot be read (a structure file must be a regular file)");
  read_structure_file(name, text, items);
}

}  // namespace

std::vector<Finding> check_problem(const std::string& path) {
  Discard nowhere;
  if (nowhere.f == nullptr) throw ToolError("cannot open /dev/null");
  RunFiles F;
  F.screen = fmt::Screen(nowhere.f);
  ReadLog log;
  auto state = std::make_unique<RunState>();
  RunState& S = *state;
  try {
    F.DEF.emplace(path);
    F.OUT.open("/dev/null");
    F.DEF->trace_reads(&log);
    read_head(S, F);
    read_items_and_responses(S, F, Arrays::reading);
    // The rest of the file, record by record, as the program would go on.
    F.DEF->tag_reads(static_cast<int>(ProblemPart::beyond));
    static const fmt::Format one = fmt::Format::compile("(A1)");
    std::string ignored;
    while (!F.DEF->at_end()) F.DEF->read_formatted(one, {fmt::in(ignored, 1)});
    check_structure_file(path, S.N);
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
  // Silence would leave the reader wondering whether the check ran at all.
  if (findings.empty())
    return printable(path) +
           ": no findings: nothing the program would take silently that looks "
           "like a mistake\n";
  std::string s;
  for (const Finding& f : findings)
    s += printable(path + ": line " + std::to_string(f.line) + ": " + f.message) + "\n";
  return s;
}

}  // namespace pelmoran::tools
