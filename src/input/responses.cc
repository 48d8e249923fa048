#include "input/responses.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"

namespace pelmoran {

namespace {

using fmt::in;

[[noreturn]] void stop_at(const char* what, int L, int J, long long value) {
  throw StopError(std::string(what) + " IN RECORD " + std::to_string(L) + ", ITEM " +
                  std::to_string(J) + ": " + std::to_string(value));
}

// Responses live in one byte each; a code that does not fit, or that names
// no category this problem can have, would index outside the count arrays.
void store_record(RunState& S, int L, const std::vector<std::int32_t>& raw) {
  const int shift = S.IZERO == 1 ? 1 : 0;
  for (int J = 1; J <= S.N; ++J) {
    const long long value = raw[static_cast<std::size_t>(J - 1)];
    if (value < -128 || value > 127 || value + shift > 127) {
      stop_at("DATA VALUE DOES NOT FIT 8 BITS", L, J, value);
    }
    // A code above the item's own category count would be counted nowhere,
    // and the item's proportions would no longer add up to one.
    const long long code = value + shift;
    if (code < 0 || code > S.NCAT(J)) stop_at("RESPONSE CODE OUT OF RANGE", L, J, code);
    S.ORTH(L, J) = static_cast<std::int8_t>(code);
  }
}

// The most the weights may add up to: the square root of the largest
// double, and a little less, so that the product of two figures of the
// size of the total (a count by a count, a count by its logarithm) stays
// finite. Past it the estimates became not-a-numbers, or stayed where they
// started, and the run still said it had converged.
constexpr double kLargestTotalWeight = 1e150;

// A negative or non-finite weight makes the totals, the log-likelihood and
// the chi-square meaningless; a weight of 0 just leaves the record out.
// `total` is the sum of the weights before record L.
void check_weight(int L, double weight, double& total) {
  if (!std::isfinite(weight)) {
    throw StopError("WEIGHT NOT FINITE IN RECORD " + std::to_string(L) + ": " + shortest(weight));
  }
  if (weight < 0.0) {
    throw StopError("NEGATIVE WEIGHT IN RECORD " + std::to_string(L) + ": " + shortest(weight));
  }
  total += weight;
  if (total > kLargestTotalWeight) {
    throw StopError("TOTAL WEIGHT TOO LARGE IN RECORD " + std::to_string(L) + ": " +
                    shortest(weight));
  }
}

void count_record(RunState& S, int L) {
  for (int J = 1; J <= S.N; ++J) {
    const int K = S.ORTH(L, J);
    if (K == 0) continue;
    S.POBS(J, K) = S.POBS(J, K) + S.R(L);
    S.RNOB(J) = S.RNOB(J) + S.R(L);
  }
}

void echo_patterns(RunState& S, RunFiles& F) {
  static const fmt::Format pattern = fmt::Format::compile("(1X,1100I1)");
  F.both_list_block({"", "the first 5 response patterns are", ""});
  std::vector<fmt::OutItem> items(static_cast<std::size_t>(S.N));
  for (int L = 1; L <= 5; ++L) {
    // Fewer than five records: the lines beyond the data show zeros.
    for (int J = 1; J <= S.N; ++J) {
      items[static_cast<std::size_t>(J - 1)] =
          L <= S.NOR ? S.ORTH(L, J) : static_cast<std::int8_t>(0);
    }
    fmt::write(F.screen, pattern, items);
    fmt::write(F.OUT, pattern, items);
  }
  fmt::write_list(F.screen, {});
  fmt::write_list(F.OUT, {});
}

}  // namespace

void read_responses(RunState& S, RunFiles& F, const fmt::Format& data, bool for_estimation) {
  // Sized now that the category counts are read and checked; a NOR beyond
  // what the file can hold reserves nothing, reading stops at its end first.
  if (for_estimation) {
    S.allocate_estimation();
  } else {
    S.allocate_counts();
  }
  S.allocate_records(static_cast<int>(std::min<long>(S.NOR, F.DEF->records_left_bound())));
  for (int J = 1; J <= S.N; ++J) {
    S.RNOB(J) = 0.0;
    for (int K = 1; K <= S.T; ++K) S.POBS(J, K) = 0.0;
  }
  std::vector<std::int32_t> raw(static_cast<std::size_t>(S.N), 0);
  double weight = 1.0, total = 0.0;
  std::vector<fmt::InItem> items;
  for (std::int32_t& v : raw) items.push_back(in(v));
  if (S.IFREQ == 1) items.push_back(in(weight));

  for (int L = 1; L <= S.NOR; ++L) {
    F.DEF->read_formatted(data, items);
    store_record(S, L, raw);
    if (S.IFREQ == 1) check_weight(L, weight, total);
    S.R(L) = S.IFREQ == 1 ? weight : 1.0;
    count_record(S, L);
  }
  for (int J = 1; J <= S.N; ++J) {
    for (int K = 1; K <= S.NCAT(J); ++K) S.POBS(J, K) = S.POBS(J, K) / S.RNOB(J);
  }
  echo_patterns(S, F);
}

}  // namespace pelmoran
