// The matrix product the colour settings are combined with: qx::MatrixMultiply.
#pragma once

#include <cstdint>

namespace qx {

// Adds A x B to C: for every row r < rows and column c < columns,
// C[r][c] += A[r][0] B[0][c] + ... + A[r][inner - 1] B[inner - 1][c], the
// terms added one at a time in increasing order to the running value that
// starts as C[r][c], in double precision. A caller that wants C = A x B sets
// C to zero first; a size of 0 (or below) leaves C as it is. Matrices are
// arrays of row pointers; A and B are only read and must not share memory
// with C. Pure: no allocation, no state, any thread.
void MatrixMultiply(int32_t rows, int32_t columns, int32_t inner, const double* const* A, const double* const* B,
                    double* const* C);

} // namespace qx
