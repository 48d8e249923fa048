// In-place inversion of square matrices, returning the determinant. The two
// routines differ in what a singular matrix does to the run: the per-item
// Newton steps go on after INVS, the category step cannot go on after INV.
#pragma once

#include "format/channel.h"

namespace pelmoran {

// Inverts the symmetric N x N matrix held packed in A (upper triangle by
// columns, (i,j) at j*(j-1)/2 + i for i <= j; A points to position 1) by
// bordering, without pivoting: the inverse of each leading block is built
// from that of the block before it. C receives the determinant, the product
// of the pivots, or 0.0 as soon as a pivot is exactly 0.0; A then holds the
// inverse of the leading block before that pivot and is unchanged from the
// pivot's column on. A determinant of 0.0 (also by underflow) writes the
// two singular-matrix records on the screen; the call returns normally.
void INVS(double* A, int N, double& C, fmt::Sink& screen);

// Inverts the general N x N matrix held by columns in A ((i,j) at
// (j-1)*N + i) by Gauss-Jordan elimination with complete pivoting (the first
// largest element in row-major scan of the remaining block), then undoes
// the interchanges. C receives the determinant, its sign changed once for
// each row and each column interchange. A determinant of exactly 0.0 (a zero
// pivot, or the product of the pivots underflowing) writes the two
// singular-matrix records on the screen and throws SingularStop.
void INV(double* A, int N, double& C, fmt::Sink& screen);

}  // namespace pelmoran
