#include "report/fit.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "estimation/estep.h"
#include "format/rows.h"

namespace pelmoran {

namespace {

// The weighted count truncated toward zero; beyond the integer range it
// cannot fit the I6 field anyway.
std::int32_t truncated_count(double v) {
  if (!(std::fabs(v) < 2147483647.0)) return v < 0 ? -2147483647 : 2147483647;
  return static_cast<std::int32_t>(v);
}

}  // namespace

void clear_observed_proportions_of_deleted_items(RunState& S) {
  for (int J : S.DELETE) {
    for (int k = 1; k <= S.NCAT(J); ++k) S.POBS(J, k) = 0.0;
    S.RNOB(J) = 0.0;
  }
}

void compute_expected_proportions(RunState& S) {
  // The item function at the mean of the latent response, whose boundaries
  // are the thresholds.
  std::vector<double> P;
  for (int J = 1; J <= S.N; ++J) {
    const int nc = S.NCAT(J);
    const std::vector<double> z = row_values(S.GAMMA, J, nc - 1);
    P.resize(static_cast<std::size_t>(nc));
    probabilities_from_boundaries(nc, z.data(), P.data());
    for (int k = 1; k <= nc; ++k) S.PEXP(J, k) = P[static_cast<std::size_t>(k - 1)];
  }
  for (int J : S.DELETE) {
    for (int k = 1; k <= S.NCAT(J); ++k) S.PEXP(J, k) = 0.0;
  }
}

void write_observed_proportions(const RunState& S, RunFiles& F) {
  static const fmt::NumberedRows row("(I4,I6,1X,40F7.3)");
  for (int J = 1; J <= S.N; ++J) {
    if (S.POBS(J, 1) == 0.0) continue;
    const std::vector<fmt::OutItem> lead{static_cast<std::int32_t>(J), truncated_count(S.RNOB(J))};
    const std::vector<double> values = row_values(S.POBS, J, S.NCAT(J));
    fmt::write_numbered(F.screen, row, lead, values);
    fmt::write_numbered(F.OUT, row, lead, values);
  }
}

void write_expected_proportions(const RunState& S, RunFiles& F) {
  static const fmt::NumberedRows row("(I4,7X,40F7.3)");
  F.both_list_block({"", "", "expected proportions", ""});
  for (int J = 1; J <= S.N; ++J) {
    if (S.PEXP(J, 1) == 0.0) continue;
    const std::vector<double> values = row_values(S.PEXP, J, S.NCAT(J));
    fmt::write_numbered(F.screen, row, J, values);
    fmt::write_numbered(F.OUT, row, J, values);
  }
  fmt::write_list(F.screen, {});
  fmt::write_list(F.OUT, {});
}

ChiSquare chi_square(const RunState& S) {
  const double shift = log_scale(S);
  const double TOTAL = total_frequency(S);
  double CHI = 0.0;
  for (int C = 1; C <= S.NOR; ++C) {
    if (S.R(C) != 0.0 && S.PROB(C) > 0.0) {
      CHI = CHI + S.R(C) * (std::log(S.R(C) / TOTAL) - (std::log(S.PROB(C)) - shift));
    }
  }
  CHI = 2.0 * CHI;
  long long NT1 = 0, NT2 = 0;
  for (int J = 1; J <= S.N; ++J) {
    NT1 += S.NCAT(J);
    NT2 += S.NCAT(J) + 1;
  }
  const long long DF = is_unidimensional(S) ? S.NOR - NT1 - 1 : S.NOR - NT2 - 1;
  return {CHI, static_cast<int>(DF), log_likelihood(S)};
}

void write_chi_square(const ChiSquare& x, RunFiles& F) {
  static const fmt::Format head_screen =
      fmt::Format::compile("(/,/,/,/,' likelihood ratio chi-square statistics',/,/)");
  static const fmt::Format head_file =
      fmt::Format::compile("(/,/,/,/,'likelihood ratio chi-square statistics',/,/)");
  static const fmt::Format line_screen =
      fmt::Format::compile("(' chi square = ',F10.4,2X,'df = ',I4,' log L =',F15.3)");
  static const fmt::Format line_file =
      fmt::Format::compile("('chi square = ',F10.4,2X,'df = ',I4,' log L =',F15.3)");
  F.both(head_screen, head_file, {});
  F.both(line_screen, line_file, {x.CHI, static_cast<std::int32_t>(x.DF), x.RLOGL});
}

}  // namespace pelmoran
