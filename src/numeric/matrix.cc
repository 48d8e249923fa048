#include "numeric/matrix.h"

#include <algorithm>
#include <cstddef>

namespace pelmoran {

namespace {

using Pos = std::ptrdiff_t;

struct Range {
  Pos lo, hi;
};

// Indices M at which A(I,M) can be non-zero.
Range row_range(int ms, Pos I, Pos NA) {
  switch (ms) {
    case 2: return {I, I};
    case 3: return {1, I};
    case 4: return {I, NA};
    default: return {1, NA};
  }
}

// Indices M at which B(M,J) can be non-zero.
Range column_range(int ms, Pos J, Pos NA) {
  switch (ms) {
    case 2: return {J, J};
    case 3: return {J, NA};
    case 4: return {1, J};
    default: return {1, NA};
  }
}

// Position of (i,j) in the shared layout of modes 1, 3 and 4, either order.
Pos packed(Pos i, Pos j) {
  const Pos hi = std::max(i, j), lo = std::min(i, j);
  return hi * (hi - 1) / 2 + lo;
}

// A walk along one row of A or one column of B. General storage steps by a
// constant stride; the packed layout steps by 1 while it stays in the stored
// run of the fixed index, then by the growing column length m.
struct Walk {
  Pos pos;
  Pos fixed;
  Pos stride;  // 0 in the packed layout

  void advance(Pos m) { pos += stride != 0 ? stride : (m < fixed ? 1 : m); }
};

Walk row_walk(int ms, Pos I, Pos first, Pos MA) {
  switch (ms) {
    case 0: return {(first - 1) * MA + I, I, MA};
    case 2: return {I, I, 0};
    default: return {packed(I, first), I, 0};
  }
}

Walk column_walk(int ms, Pos J, Pos first, Pos NA) {
  switch (ms) {
    case 0: return {(J - 1) * NA + first, J, 1};
    case 2: return {J, J, 0};
    default: return {packed(first, J), J, 0};
  }
}

// Element (I,J) of A * B, summed over the overlap of the two ranges.
double product_element(const double* A, const double* B, Pos I, Pos J, Pos MA, Pos NA, int MSA,
                       int MSB) {
  const Range ra = row_range(MSA, I, NA);
  const Range rb = column_range(MSB, J, NA);
  const Pos lo = std::max(ra.lo, rb.lo);
  const Pos hi = std::min(ra.hi, rb.hi);
  double X = 0.0;
  if (lo > hi) return X;
  Walk wa = row_walk(MSA, I, ra.lo, MA);
  Walk wb = column_walk(MSB, J, rb.lo, NA);
  for (Pos m = ra.lo; m < lo; ++m) wa.advance(m);
  for (Pos m = rb.lo; m < lo; ++m) wb.advance(m);
  for (Pos m = lo;; ++m) {
    X = B[wb.pos - 1] * A[wa.pos - 1] + X;
    if (m == hi) break;
    wa.advance(m);
    wb.advance(m);
  }
  return X;
}

}  // namespace

void MPYM(const double* A, const double* B, double* C, int MA, int NA, int MSA, int MSB, int NB) {
  // C is written only after its element has been summed, so with these
  // orders a shared general factor is never read after being overwritten.
  auto element = [&](Pos I, Pos J) {
    C[(J - 1) * MA + I - 1] = product_element(A, B, I, J, MA, NA, MSA, MSB);
  };
  if (MSA == 0 && MSB == 4) {
    for (Pos J = NB; J >= 1; --J)
      for (Pos I = 1; I <= MA; ++I) element(I, J);
  } else if (MSA == 3 && MSB == 0) {
    for (Pos I = MA; I >= 1; --I)
      for (Pos J = 1; J <= NB; ++J) element(I, J);
  } else if (MSA == 4 && MSB == 0) {
    for (Pos I = 1; I <= MA; ++I)
      for (Pos J = 1; J <= NB; ++J) element(I, J);
  } else {
    for (Pos J = 1; J <= NB; ++J)
      for (Pos I = 1; I <= MA; ++I) element(I, J);
  }
}

void ADDM(const double* A, const double* B, double* C, int M, int N, int MS) {
  Pos K;
  switch (MS) {
    case 0: K = Pos{M} * N; break;
    case 2: K = M; break;
    default: K = Pos{M} * (M + 1) / 2; break;
  }
  for (Pos k = 0; k < K; ++k) C[k] = B[k] + A[k];
}

}  // namespace pelmoran
