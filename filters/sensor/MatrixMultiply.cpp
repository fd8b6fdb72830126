// The matrix product: rows outermost, then columns, then the inner index.
#include "filters/sensor/MatrixMultiply.h"

namespace qx {

void MatrixMultiply(int32_t rows, int32_t columns, int32_t inner, const double* const* A, const double* const* B,
                    double* const* C) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      double sum = C[r][c];
      for (int32_t k = 0; k < inner; ++k) {
        sum += A[r][k] * B[k][c];
      }
      C[r][c] = sum;
    }
  }
}

} // namespace qx
