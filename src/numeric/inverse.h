// In-place inversion of square matrices. Each routine returns the
// determinant and whether the matrix was singular; what a singular matrix
// does to the run is the caller's to decide (the per-item Newton steps go on
// after INVS, the category step cannot go on after INV).
#pragma once

namespace pelmoran {

struct Inversion {
  double determinant = 0.0;
  bool singular = false;  // a zero pivot, or the determinant underflowed to 0.0
};

// Inverts the symmetric N x N matrix held packed in A (upper triangle by
// columns, (i,j) at j*(j-1)/2 + i for i <= j; A points to position 1) by
// bordering, without pivoting: the inverse of each leading block is built
// from that of the block before it. The determinant is the product
// of the pivots, or 0.0 as soon as a pivot is exactly 0.0; A then holds the
// inverse of the leading block before that pivot and is unchanged from the
// pivot's column on. A determinant of 0.0 (also by underflow) is singular.
Inversion INVS(double* A, int N);

// Inverts the general N x N matrix held by columns in A ((i,j) at
// (j-1)*N + i) by Gauss-Jordan elimination with complete pivoting (the first
// largest element in row-major scan of the remaining block), then undoes
// the interchanges. The determinant has its sign changed once for
// each row and each column interchange. A determinant of exactly 0.0 (a zero
// pivot, or the product of the pivots underflowing) is singular; after a zero
// pivot A is left part-way through the elimination.
Inversion INV(double* A, int N);

}  // namespace pelmoran
