/*
 * Builds the grid of equally spaced points with normal-density weights, then writes it to a file
 * with one line per point: its number, the point and the weight.
 */
#include "input/quadrature.h"

#include "format/channel.h"
#include "numeric/normal.h"

namespace pelmoran {

void build_grid(RunState& S) {
  const double RM = S.M;
  S.X(1) = -kGridEnd;
  S.W(1) = PHIY(S.X(1));
  // The spacing puts the M-th point at kGridEnd by addition; the weights are divided by their sum
  // afterwards, so they add up to one.
  const double FRAC = 2.0 * kGridEnd / (RM - 1.0);
  for (int Q = 2; Q <= S.M; ++Q) {
    S.X(Q) = S.X(Q - 1) + FRAC;
    S.W(Q) = PHIY(S.X(Q));
  }
  double SUM = 0.0;
  for (int Q = 1; Q <= S.M; ++Q) SUM += S.W(Q);
  for (int Q = 1; Q <= S.M; ++Q) S.W(Q) = S.W(Q) / SUM;
}

void write_quad_file(const RunState& S, const char* path) {
  static const fmt::Format record = fmt::Format::compile("(I4,2F12.8)");
  fmt::OutFile quad(path);
  for (int I = 1; I <= S.M; ++I) {
    fmt::write(quad, record, {static_cast<std::int32_t>(I), S.X(I), S.W(I)});
  }
  quad.close();
}

}  // namespace pelmoran
