#include "input/problem.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"

namespace pelmoran {

namespace {

using fmt::in;

const fmt::Format& title_format() {
  static const fmt::Format f = fmt::Format::compile("(A60)");
  return f;
}

void read_titles(RunState& S, fmt::InputFile& def) {
  def.read_formatted(title_format(), {in(S.TITLE1, 60)});
  def.read_formatted(title_format(), {in(S.TITLE2, 60)});
}

[[noreturn]] void stop(const std::string& message) { throw StopError(message); }

void require(bool ok, const std::string& what, long long value) {
  if (!ok) stop(what + ": " + std::to_string(value));
}

// Left unchecked, each of these would index outside an array, so each is a
// stop of its own.
void check_control_values(const RunState& S, const std::vector<int>& ns) {
  require(S.N >= 1, "NUMBER OF ITEMS LESS THAN 1", S.N);
  require(S.T >= 2, "NUMBER OF CATEGORIES LESS THAN 2", S.T);
  require(S.H >= 2, "NUMBER OF DIMENSIONS LESS THAN 2", S.H);
  for (std::size_t i = 0; i < ns.size(); ++i) {
    require(ns[i] >= 0, "NEGATIVE NUMBER OF ITEMS IN SUBSET " + std::to_string(i + 1), ns[i]);
  }
  require(S.NOR >= 1, "NUMBER OF RECORDS LESS THAN 1", S.NOR);
  require(S.NIT >= 1, "NUMBER OF ITERATIONS LESS THAN 1", S.NIT);
  require(S.RATING == 0 || S.RATING == 1, "RATING MUST BE 0 OR 1", S.RATING);
}

}  // namespace

void read_control(RunState& S, RunFiles& F) {
  fmt::InputFile& def = *F.DEF;
  // First pass: only the sizes, so that the second pass knows how many
  // subset sizes the control record holds.
  read_titles(S, def);
  def.read_list({in(S.N), in(S.T), in(S.H)});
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
  std::vector<fmt::InItem> items = {in(S.N), in(S.T), in(S.H)};
  for (int& v : ns) items.push_back(in(v));
  for (int* v : {&S.NOR, &S.NIT, &S.UNI, &S.ISCR, &S.IFREQ, &S.IZERO, &S.IPRIOR, &S.RATING,
                 &S.IMISS}) {
    items.push_back(in(*v));
  }
  def.read_list(items);

  if (S.UNI != 1 && S.UNI != 2) stop("ERROR IN UNI");
  check_control_values(S, ns);

  S.allocate_model();
  S.NS(1) = 0;
  for (int s = 2; s <= S.H; ++s) S.NS(s) = ns[static_cast<std::size_t>(s - 2)];
  // A NOR beyond what the file can hold must not reserve memory for it:
  // reading stops at the end of the file first.
  const long bound = def.records_left_bound();
  S.allocate_records(static_cast<int>(std::min<long>(S.NOR, bound)));
}

void read_prior(RunState& S, RunFiles& F) {
  if (S.IPRIOR <= 0) return;
  std::vector<fmt::InItem> items;
  for (int i = 1; i <= S.UNI; ++i) items.push_back(in(S.SLOPEM(i)));
  for (int i = 1; i <= S.UNI; ++i) items.push_back(in(S.SLOPES(i)));
  F.DEF->read_list(items);

  double DEN = 0.0;
  for (int i = 1; i <= S.UNI; ++i) DEN += S.SLOPEM(i) * S.SLOPEM(i);
  // The bound is the single-precision 0.98 (0.9800000190734863).
  if (DEN > static_cast<double>(0.98f)) stop("BAD PRIOR MEAN VALUE");
  DEN = std::sqrt(1.0 - DEN);
  for (int i = 1; i <= S.UNI; ++i) {
    S.SLOPEM(i) = S.SLOPEM(i) / DEN;
    S.SLOPES(i) = S.SLOPES(i) / DEN;
  }
  // The M-steps divide by the squared standard deviation: a zero one would
  // turn every slope into not-a-number and the run into silent garbage.
  for (int i = 1; i <= S.UNI; ++i) {
    if (S.SLOPES(i) * S.SLOPES(i) == 0.0) {
      stop("PRIOR STANDARD DEVIATION OF ZERO FOR " +
           std::string(i == 1 ? "THE PRIMARY DIMENSION" : "THE SPECIFIC DIMENSIONS"));
    }
  }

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
  F.both_list_block({"", S.UNI == 1 ? "Unidimensional Model" : "Bi-Factor Model", ""});
}

// Item numbers must name items, and an item may belong to two subsets at
// most: a third listing would leave it no unique variance.
void check_subset(RunState& S, int s, std::vector<int>& listings) {
  std::vector<int> seen;
  for (int js = 1; js <= S.NS(s); ++js) {
    const int J = S.ITEM(s, js);
    if (J < 1 || J > S.N) {
      stop("ITEM NUMBER OUT OF RANGE IN SUBSET " + std::to_string(s - 1) + ": " +
           std::to_string(J));
    }
    bool again = false;
    for (int k : seen) again = again || k == J;
    if (again) continue;
    seen.push_back(J);
    if (++listings[static_cast<std::size_t>(J)] >= 3) {
      stop("ITEM " + std::to_string(J) + " LISTED IN THREE SUBSETS");
    }
  }
}

void echo_subset(RunState& S, RunFiles& F, int s) {
  static const fmt::Format on_screen =
      fmt::Format::compile("(' items in subset ',I2,' - ',500I4)");
  static const fmt::Format in_file = fmt::Format::compile("('items in subset ',I2,' - ',500I4)");
  std::vector<fmt::OutItem> items{static_cast<std::int32_t>(s - 1)};
  for (int js = 1; js <= S.NS(s); ++js) items.emplace_back(static_cast<std::int32_t>(S.ITEM(s, js)));
  F.both(on_screen, in_file, items);
}

void sort_unlisted_items(RunState& S, const std::vector<int>& listings) {
  S.ND = 0;
  S.DELETE.clear();
  for (int J = 1; J <= S.N; ++J) {
    if (listings[static_cast<std::size_t>(J)] > 0) continue;
    if (S.IMISS == 1) {
      S.DELETE.push_back(J);
      ++S.ND;
    } else {
      S.NS(1) = S.NS(1) + 1;
      S.ITEM(1, S.NS(1)) = J;
    }
  }
}

void echo_primary_only(RunState& S, RunFiles& F) {
  if (S.NS(1) <= 0) return;
  static const fmt::Format on_screen = fmt::Format::compile("(' Primary dimension only - ',10I3)");
  static const fmt::Format in_file = fmt::Format::compile("('Primary dimension only - ',10I3)");
  std::vector<fmt::OutItem> items;
  for (int js = 1; js <= S.NS(1); ++js) items.emplace_back(static_cast<std::int32_t>(S.ITEM(1, js)));
  F.both(on_screen, in_file, items);
}

}  // namespace

void read_subsets(RunState& S, RunFiles& F) {
  write_model_heading(S, F);
  int widest = S.N;
  for (int s = 2; s <= S.H; ++s) widest = std::max(widest, S.NS(s));
  require_memory(4.0 * S.H * widest);
  S.ITEM.resize(S.H, widest);

  std::vector<int> listings(static_cast<std::size_t>(S.N) + 1, 0);
  for (int s = 2; s <= S.H; ++s) {
    std::vector<fmt::InItem> items;
    for (int js = 1; js <= S.NS(s); ++js) items.push_back(in(S.ITEM(s, js)));
    F.DEF->read_list(items);
    check_subset(S, s, listings);
    echo_subset(S, F, s);
  }
  sort_unlisted_items(S, listings);
  echo_primary_only(S, F);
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
    const std::size_t first = S.FMT.find_first_not_of(' ');
    const std::size_t last = S.FMT.find_last_not_of(' ');
    stop("NO REAL FIELD FOR THE WEIGHT IN THE DATA FORMAT: " +
         S.FMT.substr(first, last - first + 1));
  }
}

void read_categories(RunState& S, fmt::InputFile& def, const fmt::Format& f) {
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
  static const fmt::Format a100 = fmt::Format::compile("(A100)");
  def.read_formatted(a100, {in(S.FMT, 100)});
  fmt::Format data = compile_data_format(S, def);
  check_weight_field(S, data, def);
  read_categories(S, def, data);
  F.both_list_block({"", S.RATING == 1 ? "Rating Scale Model" : "Full Graded Model", ""});
  return data;
}

}  // namespace pelmoran
