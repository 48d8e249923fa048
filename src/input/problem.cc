#include "input/problem.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "input/problem_layout.h"

namespace pelmoran {

namespace {

using fmt::in;

// "(Aw)": one text field of `width` columns.
fmt::Format text_format(int width) {
  return fmt::Format::compile("(A" + std::to_string(width) + ")");
}

void read_titles(RunState& S, fmt::InputFile& def) {
  static const fmt::Format title = text_format(kTitleWidth);
  def.read_formatted(title, {in(S.TITLE1, kTitleWidth)});
  def.read_formatted(title, {in(S.TITLE2, kTitleWidth)});
}

[[noreturn]] void stop(const std::string& message) { throw StopError(message); }

void require(bool ok, const std::string& what, long long value) {
  if (!ok) stop(what + ": " + std::to_string(value));
}

// Left unchecked, each of these would index outside an array, or size
// arrays for items, categories or subsets that the file cannot hold, so
// each is a stop of its own.
void check_control_values(const RunState& S, const std::vector<int>& ns,
                          const fmt::InputFile& def) {
  require(S.N >= 1, "NUMBER OF ITEMS LESS THAN 1", S.N);
  // Each item's category count takes a column of the file at least.
  require(static_cast<unsigned long long>(S.N) <= def.bytes_left(),
          "MORE ITEMS THAN THE FILE CAN HOLD", S.N);
  require(S.T >= 2, "NUMBER OF CATEGORIES LESS THAN 2", S.T);
  require(S.T <= kMostCategories,
          "NUMBER OF CATEGORIES GREATER THAN " + std::to_string(kMostCategories), S.T);
  require(S.H >= 2, "NUMBER OF DIMENSIONS LESS THAN 2", S.H);
  require(S.H - 1 <= S.N, "MORE SUBSETS THAN ITEMS", S.H - 1);
  for (std::size_t i = 0; i < ns.size(); ++i) {
    const std::string subset = " IN SUBSET " + std::to_string(i + 1);
    require(ns[i] >= 0, "NEGATIVE NUMBER OF ITEMS" + subset, ns[i]);
    require(ns[i] <= S.N, "MORE ITEMS THAN THE TEST HAS" + subset, ns[i]);
  }
  require(S.NOR >= 1, "NUMBER OF RECORDS LESS THAN 1", S.NOR);
  require(S.NIT >= 1, "NUMBER OF ITERATIONS LESS THAN 1", S.NIT);
  require(S.RATING == 0 || S.RATING == 1, "RATING MUST BE 0 OR 1", S.RATING);
}

// The records reading will reach: NOR, or fewer when the file ends first.
long records_to_hold(const RunState& S, const fmt::InputFile& def) {
  return std::min<long>(S.NOR, def.records_left_bound());
}

}  // namespace

void read_control(RunState& S, RunFiles& F) {
  fmt::InputFile& def = *F.DEF;
  // First pass: only the sizes, so that the second pass knows how many
  // subset sizes the control record holds.
  read_titles(S, def);
  std::vector<fmt::InItem> sizes;
  for (int* v : control_sizes(S)) sizes.push_back(in(*v));
  def.read_list(sizes);
  const int specific = S.H > 1 ? S.H - 1 : 0;
  // Every specific subset takes a line of its own further on. When there
  // are millions of them and the file is too short for them, it will end
  // during the subsets anyway: say so now, before room for that many
  // subset sizes is reserved.
  constexpr int kManySubsets = 1 << 20;
  if (specific > kManySubsets && specific > def.records_left_bound()) {
    throw IoError(def.name(), def.line_number(),
                  "end of file: " + std::to_string(specific) +
                      " subsets need a line each (H = " + std::to_string(S.H) + ")");
  }
  def.rewind();

  read_titles(S, def);
  std::vector<int> ns(static_cast<std::size_t>(specific), 0);
  std::vector<fmt::InItem> items;
  for (int* v : control_sizes(S)) items.push_back(in(*v));
  for (int& v : ns) items.push_back(in(v));
  for (int* v : control_options(S)) items.push_back(in(*v));
  def.read_list(items);

  if (S.UNI != 1 && S.UNI != 2) stop("ERROR IN UNI");
  check_control_values(S, ns, def);
  // A problem the machine cannot hold stops here, before anything is
  // allocated; the arrays themselves wait for the values that fill them.
  const long rows = records_to_hold(S, def);
  require_memory(S.bytes_needed(rows),
                 "N = " + std::to_string(S.N) + ", T = " + std::to_string(S.T) +
                     ", H = " + std::to_string(S.H) + " and " + std::to_string(rows) + " records");
  S.NS.resize(S.H);
  S.NS(1) = 0;
  for (int Sub = 2; Sub <= S.H; ++Sub) S.NS(Sub) = ns[static_cast<std::size_t>(Sub - 2)];
}

void convert_prior(Vec<double>& SLOPEM, Vec<double>& SLOPES, int UNI) {
  double DEN = 0.0;
  for (int i = 1; i <= UNI; ++i) DEN += SLOPEM(i) * SLOPEM(i);
  if (DEN > static_cast<double>(kPriorBound)) stop("BAD PRIOR MEAN VALUE");
  DEN = std::sqrt(1.0 - DEN);
  for (int i = 1; i <= UNI; ++i) {
    SLOPEM(i) = SLOPEM(i) / DEN;
    SLOPES(i) = SLOPES(i) / DEN;
  }
  // The M-steps divide by the squared standard deviation: a square that is
  // zero, subnormal or infinite turns every slope into not-a-number and the
  // run into silent garbage.
  for (int i = 1; i <= UNI; ++i) {
    if (!std::isnormal(SLOPES(i) * SLOPES(i))) {
      stop("BAD PRIOR STANDARD DEVIATION FOR " +
           std::string(i == 1 ? "THE PRIMARY DIMENSION" : "THE SPECIFIC DIMENSIONS"));
    }
  }
}

void read_prior(RunState& S, RunFiles& F) {
  if (S.IPRIOR <= 0) return;
  std::vector<fmt::InItem> items;
  for (int i = 1; i <= S.UNI; ++i) items.push_back(in(S.SLOPEM(i)));
  for (int i = 1; i <= S.UNI; ++i) items.push_back(in(S.SLOPES(i)));
  F.DEF->read_list(items);
  convert_prior(S.SLOPEM, S.SLOPES, S.UNI);

  auto record = [&](std::string_view label, const Vec<double>& v) {
    std::vector<fmt::OutItem> r{label};
    for (int i = 1; i <= S.UNI; ++i) r.emplace_back(v(i));
    return r;
  };
  const std::vector<fmt::OutItem> mean = record("   MEAN ", S.SLOPEM);
  const std::vector<fmt::OutItem> sd = record("  SD    ", S.SLOPES);
  for (fmt::Sink* sink : {static_cast<fmt::Sink*>(&F.OUT), static_cast<fmt::Sink*>(&F.screen)}) {
    fmt::write_list(*sink, {std::string_view(" PRIOR")});
    fmt::write_list(*sink, mean);
    fmt::write_list(*sink, sd);
    fmt::write_list(*sink, {});
  }
}

namespace {

void write_model_heading(RunState& S, RunFiles& F) {
  F.both_list_block({"", is_unidimensional(S) ? "Unidimensional Model" : "Bi-Factor Model", ""});
}

// The item numbers of each subset as read; [1] the primary-only items.
using SubsetLists = std::vector<std::vector<int>>;

// Item numbers must name items, and an item may belong to two subsets at
// most: a third listing would leave it no unique variance. `last[J]` is the
// last subset that listed item J, so a repeat inside a subset counts once.
void check_subset(const RunState& S, int Sub, const std::vector<int>& items,
                  std::vector<int>& listings, std::vector<int>& last) {
  for (const int J : items) {
    if (J < 1 || J > S.N) {
      stop("ITEM NUMBER OUT OF RANGE IN SUBSET " + std::to_string(Sub - 1) + ": " +
           std::to_string(J));
    }
    const auto j = static_cast<std::size_t>(J);
    if (last[j] == Sub) continue;
    last[j] = Sub;
    if (++listings[j] >= 3) stop("ITEM " + std::to_string(J) + " LISTED IN THREE SUBSETS");
  }
}

void echo_subset(RunFiles& F, int Sub, const std::vector<int>& list) {
  static const fmt::Format on_screen = fmt::Format::compile("(' items in subset ',I2,' - ',500I4)");
  static const fmt::Format in_file = fmt::Format::compile("('items in subset ',I2,' - ',500I4)");
  std::vector<fmt::OutItem> items{static_cast<std::int32_t>(Sub - 1)};
  for (const int J : list) items.emplace_back(static_cast<std::int32_t>(J));
  F.both(on_screen, in_file, items);
}

// Items in no subset load on the primary dimension only, or with IMISS = 1
// are excluded.
void sort_unlisted_items(RunState& S, const std::vector<int>& listings,
                         std::vector<int>& primary_only) {
  S.ND = 0;
  S.DELETE.clear();
  for (int J = 1; J <= S.N; ++J) {
    if (listings[static_cast<std::size_t>(J)] > 0) continue;
    if (S.IMISS == 1) {
      S.DELETE.push_back(J);
      ++S.ND;
    } else {
      primary_only.push_back(J);
    }
  }
}

void echo_primary_only(RunFiles& F, const std::vector<int>& list) {
  if (list.empty()) return;
  static const fmt::Format on_screen = fmt::Format::compile("(' Primary dimension only - ',10I3)");
  static const fmt::Format in_file = fmt::Format::compile("('Primary dimension only - ',10I3)");
  std::vector<fmt::OutItem> items;
  for (const int J : list) items.emplace_back(static_cast<std::int32_t>(J));
  F.both(on_screen, in_file, items);
}

// ITEM(S, js) for every subset, as wide as the longest list.
void store_subsets(RunState& S, const SubsetLists& lists) {
  std::size_t widest = 1;
  for (const auto& list : lists) widest = std::max(widest, list.size());
  require_memory(
      4.0 * S.H * static_cast<double>(widest),
      "H = " + std::to_string(S.H) + " subsets of up to " + std::to_string(widest) + " items");
  S.ITEM.resize(S.H, static_cast<int>(widest));
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    const auto& list = lists[static_cast<std::size_t>(Sub)];
    S.NS(Sub) = static_cast<int>(list.size());
    for (std::size_t js = 0; js < list.size(); ++js)
      S.ITEM(Sub, static_cast<int>(js) + 1) = list[js];
  }
}

}  // namespace

void read_subsets(RunState& S, RunFiles& F) {
  write_model_heading(S, F);
  SubsetLists lists(static_cast<std::size_t>(S.H) + 1);
  std::vector<int> listings(static_cast<std::size_t>(S.N) + 1, 0);
  std::vector<int> last(static_cast<std::size_t>(S.N) + 1, 0);
  for (int Sub = 2; Sub <= S.H; ++Sub) {
    std::vector<int>& list = lists[static_cast<std::size_t>(Sub)];
    list.assign(static_cast<std::size_t>(S.NS(Sub)), 0);
    std::vector<fmt::InItem> items;
    for (int& J : list) items.push_back(in(J));
    F.DEF->read_list(items);
    check_subset(S, Sub, list, listings, last);
    echo_subset(F, Sub, list);
  }
  sort_unlisted_items(S, listings, lists[1]);
  echo_primary_only(F, lists[1]);
  store_subsets(S, lists);
}

namespace {

fmt::Format compile_data_format(const RunState& S, fmt::InputFile& def) {
  try {
    return fmt::Format::compile(S.FMT);
  } catch (const FormatError& e) {
    throw IoError(def.name(), def.line_number(), std::string("invalid data format: ") + e.what());
  }
}

bool is_real_field(fmt::Kind k) {
  return k == fmt::Kind::F || k == fmt::Kind::E || k == fmt::Kind::EN || k == fmt::Kind::ES ||
         k == fmt::Kind::D || k == fmt::Kind::G;
}

// With weights the field after the items must be able to hold a real.
void check_weight_field(const RunState& S, const fmt::Format& f, fmt::InputFile& def) {
  if (S.IFREQ != 1) return;
  fmt::Kind weight = fmt::Kind::I;
  try {
    weight = f.data_kind(S.N + 1);
  } catch (const FormatError& e) {
    throw IoError(def.name(), def.line_number(), std::string("invalid data format: ") + e.what());
  }
  if (!is_real_field(weight)) {
    stop("NO REAL FIELD FOR THE WEIGHT IN THE DATA FORMAT: " + std::string(trimmed(S.FMT)));
  }
}

void read_categories(RunState& S, fmt::InputFile& def, const fmt::Format& f) {
  S.NCAT.resize(S.N);
  std::vector<fmt::InItem> items;
  for (int J = 1; J <= S.N; ++J) items.push_back(in(S.NCAT(J)));
  def.read_formatted(f, items);
  for (int J = 1; J <= S.N; ++J) {
    if (S.NCAT(J) < 2 || S.NCAT(J) > S.T) {
      stop("NUMBER OF CATEGORIES OUT OF RANGE FOR ITEM " + std::to_string(J) + ": " +
           std::to_string(S.NCAT(J)));
    }
  }
  for (int J = 2; J <= S.N; ++J) {
    if (S.NCAT(J) != S.NCAT(1)) S.RATING = 0;
  }
}

}  // namespace

fmt::Format read_format_and_categories(RunState& S, RunFiles& F) {
  fmt::InputFile& def = *F.DEF;
  static const fmt::Format format_record = text_format(kFormatWidth);
  def.read_formatted(format_record, {in(S.FMT, kFormatWidth)});
  fmt::Format data = compile_data_format(S, def);
  check_weight_field(S, data, def);
  read_categories(S, def, data);
  F.both_list_block({"", is_rating_scale(S) ? "Rating Scale Model" : "Full Graded Model", ""});
  return data;
}

}  // namespace pelmoran
