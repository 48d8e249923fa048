#include "report/graph.h"

#include <string>

#include "format/run_file_formats.h"
#include "numeric/normal.h"

namespace pelmoran {

double curve_argument(const RunState& S, int J, int k, double x) {
  if (!is_rating_scale(S)) return x * S.A(J, 1) + S.B(J, k);
  return (S.D(k) + S.B(J, 1)) + x * S.A(J, 1);
}

namespace {

// Every curve is drawn at the quadrature points, so the horizontal axis
// spans the grid and each curve has one point per node.
void block_header(const RunState& S, fmt::Sink& ICC, std::string_view vertical_label,
                  std::string_view vertical_range) {
  const int end = static_cast<int>(kGridEnd);
  const std::string horizontal_range = std::to_string(-end) + " " + std::to_string(end);
  const std::string points = std::to_string(S.M);
  fmt::write_list(ICC, {std::string_view("Primary Dimension")});
  fmt::write_list(ICC, {std::string_view(horizontal_range)});
  fmt::write_list(ICC, {vertical_label});
  fmt::write_list(ICC, {vertical_range});
  fmt::write_list(ICC, {std::string_view(points)});
}

void write_item_curves(const RunState& S, fmt::Sink& ICC, int J) {
  fmt::write(ICC, fmt::graph_curve_title(), {static_cast<std::int32_t>(J)});
  block_header(S, ICC, "Probability of Response", "0 1");
  for (int k = 1; k <= S.NCAT(J) - 1; ++k) {
    fmt::write_list(ICC, {static_cast<std::int32_t>(k)});
    for (int Q = 1; Q <= S.M; ++Q) {
      fmt::write(ICC, fmt::graph_point(), {S.X(Q), PHI(curve_argument(S, J, k, S.X(Q)))});
    }
  }
}

// Each boundary adds phi^2 / (P (1 - P)); PHI never reaches 0 or 1.
double information(const RunState& S, double x) {
  double SUM = 0.0;
  for (int J = 1; J <= S.N; ++J) {
    for (int k = 1; k <= S.NCAT(J) - 1; ++k) {
      const double z = curve_argument(S, J, k, x);
      const double P = PHI(z);
      const double Q = 1.0 - P;
      const double f = PHIY(z);
      SUM = SUM + (f * f) / (P * Q);
    }
  }
  return SUM;
}

}  // namespace

void write_graph_file(const RunState& S, fmt::Sink& ICC) {
  for (int J = 1; J <= S.N; ++J) write_item_curves(S, ICC, J);
  fmt::write_list(ICC, {std::string_view("Test Information Function")});
  block_header(S, ICC, "Test Information", "0 5");
  fmt::write_list(ICC, {std::string_view("1")});
  for (int Q = 1; Q <= S.M; ++Q)
    fmt::write(ICC, fmt::graph_point(), {S.X(Q), information(S, S.X(Q))});
}

}  // namespace pelmoran
