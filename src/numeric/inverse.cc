#include "numeric/inverse.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace pelmoran {

namespace {

using Pos = std::ptrdiff_t;

// Packed position of (i,j), either order.
Pos sym(Pos i, Pos j) { return i <= j ? j * (j - 1) / 2 + i : i * (i - 1) / 2 + j; }

// Borders the inverse held in the leading (k-1) x (k-1) block with column k.
// Returns the pivot U; on a zero pivot nothing is written.
double border(double* A, Pos k, std::vector<double>& W) {
  auto a = [&](Pos i, Pos j) -> double& { return A[sym(i, j) - 1]; };
  const Pos col = k * (k - 1) / 2;  // position before (1,k)
  double U = a(k, k);
  for (Pos i = 1; i <= k - 1; ++i) {
    double x = 0.0;
    for (Pos j = 1; j <= k - 1; ++j) x = x + a(i, j) * A[col + j - 1];
    W[i - 1] = -x;
    U = U - x * A[col + i - 1];
  }
  if (U == 0.0) return U;
  a(k, k) = 1.0 / U;
  for (Pos i = 1; i <= k - 1; ++i) {
    A[col + i - 1] = W[i - 1] / U;
    for (Pos j = i; j <= k - 1; ++j) a(i, j) = a(i, j) + (W[i - 1] / U) * W[j - 1];
  }
  return U;
}

}  // namespace

Inversion INVS(double* A, int N) {
  double D = A[0];
  if (D != 0.0) {
    A[0] = 1.0 / D;
    std::vector<double> W(static_cast<std::size_t>(N));
    for (Pos k = 2; k <= N; ++k) {
      const double U = border(A, k, W);
      D = D * U;
      if (U == 0.0) break;
    }
  }
  return {D, D == 0.0};
}

namespace {

// Column-major N x N view, 1-based.
struct General {
  double* A;
  Pos N;
  double& operator()(Pos i, Pos j) const { return A[(j - 1) * N + i - 1]; }

  void swap_rows(Pos r, Pos s) const {
    for (Pos j = 1; j <= N; ++j) std::swap((*this)(r, j), (*this)(s, j));
  }
  void swap_columns(Pos r, Pos s) const {
    for (Pos i = 1; i <= N; ++i) std::swap((*this)(i, r), (*this)(i, s));
  }
};

// The first element of largest magnitude in rows, then columns, k..N;
// (k,k) when the whole block is zero.
std::pair<Pos, Pos> find_pivot(const General& a, Pos k) {
  double big = 0.0;
  Pos p = k, q = k;
  for (Pos i = k; i <= a.N; ++i) {
    for (Pos j = k; j <= a.N; ++j) {
      if (std::fabs(a(i, j)) > big) {
        big = std::fabs(a(i, j));
        p = i;
        q = j;
      }
    }
  }
  return {p, q};
}

// Eliminates with pivot (k,k) = Y across every other row and column.
void eliminate(const General& a, Pos k, double Y) {
  a(k, k) = 1.0 / Y;
  for (Pos i = 1; i <= a.N; ++i) {
    if (i == k) continue;
    const double Z = -a(i, k) / Y;
    a(i, k) = Z;
    for (Pos j = 1; j <= a.N; ++j) {
      if (j != k) a(i, j) = a(k, j) * Z + a(i, j);
    }
  }
  for (Pos j = 1; j <= a.N; ++j) {
    if (j != k) a(k, j) = a(k, j) / Y;
  }
}

}  // namespace

Inversion INV(double* A, int N) {
  const General a{A, N};
  std::vector<Pos> W1(static_cast<std::size_t>(N) + 1), W2(static_cast<std::size_t>(N) + 1);
  double D = 1.0;
  int FLIPS = 0;
  for (Pos k = 1; k <= N; ++k) {
    const auto [p, q] = find_pivot(a, k);
    if (p != k) {
      a.swap_rows(k, p);
      ++FLIPS;
    }
    if (q != k) {
      a.swap_columns(k, q);
      ++FLIPS;
    }
    const double Y = a(k, k);
    W1[k] = p;
    W2[k] = q;
    D = D * Y;
    if (Y == 0.0) return {0.0, true};
    eliminate(a, k, Y);
  }
  // A row interchange of the matrix is a column interchange of its inverse.
  for (Pos k = N; k >= 1; --k) {
    if (W2[k] != k) a.swap_rows(k, W2[k]);
    if (W1[k] != k) a.swap_columns(k, W1[k]);
  }
  if (FLIPS % 2 != 0) D = -D;
  return {D, D == 0.0};
}

}  // namespace pelmoran
