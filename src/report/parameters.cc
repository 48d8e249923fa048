#include "report/parameters.h"

#include <cmath>
#include <vector>

#include "format/run_file_formats.h"
#include "model/factor_metric.h"

namespace pelmoran {

namespace {

// A heading: its records to the screen, then the same to the output file.
void heading(RunFiles& F, std::string_view title) { F.both_list_block({"", "", title, ""}); }

void both_rows(RunFiles& F, int J, const std::vector<double>& values) {
  fmt::write_numbered(F.screen, fmt::parameter_rows(), J, values);
  fmt::write_numbered(F.OUT, fmt::parameter_rows(), J, values);
}

std::vector<double> intercepts(const RunState& S, int J) {
  std::vector<double> v;
  for (int k = 1; k <= S.NCAT(J) - 1; ++k) {
    v.push_back(is_rating_scale(S) ? S.B(J, 1) + S.D(k) : S.B(J, k));
  }
  return v;
}

void write_parameter_file(const RunState& S, RunFiles& F) {
  fmt::write_list(F.PRM, {std::string_view(" intercepts")});
  fmt::write_list(F.PRM, {});
  auto estimated = [&](int J) { return S.B(J, 1) != 0.0 || S.A(J, 1) != 0.0; };
  for (int J = 1; J <= S.N; ++J) {
    if (estimated(J)) fmt::write_numbered(F.PRM, fmt::parameter_rows(), J, intercepts(S, J));
  }
  fmt::write_list(F.PRM, {});
  fmt::write_list(F.PRM, {std::string_view(" slopes")});
  fmt::write_list(F.PRM, {});
  for (int J = 1; J <= S.N; ++J) {
    if (estimated(J)) fmt::write_numbered(F.PRM, fmt::parameter_rows(), J, row_values(S.A, J, S.H));
  }
}

}  // namespace

void convert_final_parameters(RunState& S) {
  for (int J = 1; J <= S.N; ++J) {
    const double root = metric_root<double>(S.H, [&](int K) { return S.A(J, K); });
    for (int K = 1; K <= S.H; ++K) S.ALPHA(J, K) = S.A(J, K) / root;
    for (int k = 1; k <= S.NCAT(J) - 1; ++k) {
      S.GAMMA(J, k) = is_rating_scale(S) ? (S.D(k) + S.B(J, 1)) / root : S.B(J, k) / root;
    }
  }
}

void write_parameter_report(const RunState& S, RunFiles& F) {
  heading(F, "final item thresholds");
  for (int J = 1; J <= S.N; ++J) {
    if (S.GAMMA(J, 1) != 0.0) both_rows(F, J, row_values(S.GAMMA, J, S.NCAT(J) - 1));
  }
  fmt::write_list(F.screen, {});
  fmt::write_list(F.OUT, {});
  heading(F, "final item factor loadings");
  for (int J = 1; J <= S.N; ++J) {
    if (S.ALPHA(J, 1) != 0.0) both_rows(F, J, row_values(S.ALPHA, J, S.H));
  }
  heading(F, "N(j) and observed proportions");
  write_parameter_file(S, F);
}

}  // namespace pelmoran
