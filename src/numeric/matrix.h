// Matrix product and sum for matrices held in one-dimensional arrays under
// an integer storage mode. Positions are counted from 1; the pointers given
// address position 1.
//
//   mode 0  general M x N, column by column: (i,j) at (j-1)*M + i
//   mode 1  symmetric n x n, packed: upper triangle by columns, (i,j) at
//           j*(j-1)/2 + i for i <= j, the same element as (j,i)
//   mode 2  diagonal n x n: (i,i) at i, everything else zero, not stored
//   mode 3  lower triangular n x n, by rows: (i,j) at i*(i-1)/2 + j, j <= i
//   mode 4  upper triangular n x n, by columns: (i,j) at j*(j-1)/2 + i, i <= j
//
// Modes 1, 3 and 4 share one layout of n*(n+1)/2 elements, so a mode-3 and
// a mode-4 matrix in the same array are transposes of each other. Neither
// routine checks its arguments; only the codes 0 to 4 are defined.
#pragma once

namespace pelmoran {

// C = A * B. A is MA x NA in mode MSA (square unless MSA = 0), B is NA x NB
// in mode MSB (square unless MSB = 0); C is MA x NB in mode 0 and every one
// of its elements is written. Element (I,J) is summed over the indices M in
// which row I of A and column J of B can both be non-zero, in ascending
// order, as X = B(M,J)*A(I,M) + X from 0.0; without such indices it is 0.0.
//
// The visiting order lets C share storage with a general factor of its own
// shape when the other factor is diagonal or triangular (C over A for MSA = 0
// and MSB in 2..4; C over B for MSB = 0 and MSA in 2..4): each element of the
// shared factor is read for the last time before its position is written.
// In every other combination C must have storage of its own.
void MPYM(const double* A, const double* B, double* C, int MA, int NA, int MSA, int MSB, int NB);

// C = A + B in storage mode MS: the stored elements only (M*N in mode 0,
// M*(M+1)/2 in modes 1, 3 and 4, M in mode 2; N is used in mode 0 alone),
// C(k) = B(k) + A(k) in ascending k. C may be A or B.
void ADDM(const double* A, const double* B, double* C, int M, int N, int MS);

}  // namespace pelmoran
