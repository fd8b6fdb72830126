// The matrix product: exact products, accumulation into C term by term, empty sizes and non-square shapes.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "filters/sensor/MatrixMultiply.h"

namespace {

// A rows x columns matrix of doubles as the callers hold one: one block and row pointers into it.
struct TMatrix {
  TMatrix(int rows, int columns, std::vector<double> values) : data(std::move(values)) {
    data.resize(size_t(rows) * columns);
    for (int r = 0; r < rows; ++r) pointers.push_back(data.data() + size_t(r) * columns);
  }
  double* const* Rows() { return pointers.data(); }
  std::vector<double> data;
  std::vector<double*> pointers;
};

// Catches a transposed operand, a product that replaces C instead of adding
// to it, and the identity not giving the other factor back.
TEST(MatrixMultiply, AddsTheProductToC) {
  TMatrix a(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}), b(3, 3, {-1, 0.5, 2, 3, -2, 0, 0.25, 1, -4}), c(3, 3, {});
  qx::MatrixMultiply(3, 3, 3, a.Rows(), b.Rows(), c.Rows());
  const std::vector<double> product = {5.75, -0.5, -10, 12.5, -2, -16, 19.5, -2.5, -26};
  EXPECT_EQ(c.data, product);
  qx::MatrixMultiply(3, 3, 3, a.Rows(), b.Rows(), c.Rows());
  for (size_t i = 0; i < product.size(); ++i) EXPECT_EQ(c.data[i], 2 * product[i]) << i;

  TMatrix identity(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), d(3, 3, {});
  qx::MatrixMultiply(3, 3, 3, identity.Rows(), b.Rows(), d.Rows());
  EXPECT_EQ(d.data, b.data);
}

// Catches terms summed on their own before they reach C: 1e16 + 1 + 1 in
// that order stays 1e16 in doubles, 1e16 + (1 + 1) would not.
TEST(MatrixMultiply, AddsEachTermToTheRunningValue) {
  TMatrix a(1, 2, {1, 1}), b(2, 1, {1, 1}), c(1, 1, {1e16});
  qx::MatrixMultiply(1, 1, 2, a.Rows(), b.Rows(), c.Rows());
  EXPECT_EQ(c.data[0], 1e16);
}

// Catches sizes of 0 that touch C, and rows, columns and inner index mixed
// up in a product that is not square.
TEST(MatrixMultiply, EmptyAndNonSquareSizes) {
  TMatrix a(2, 3, {1, 2, 3, 4, 5, 6}), b(3, 1, {1, 10, 100}), c(2, 1, {7, 8});
  for (auto [rows, columns, inner] : {std::tuple{0, 1, 3}, std::tuple{2, 0, 3}, std::tuple{2, 1, 0}}) {
    qx::MatrixMultiply(rows, columns, inner, a.Rows(), b.Rows(), c.Rows());
    EXPECT_EQ(c.data, (std::vector<double>{7, 8}));
  }
  qx::MatrixMultiply(2, 1, 3, a.Rows(), b.Rows(), c.Rows());
  EXPECT_EQ(c.data, (std::vector<double>{7 + 321, 8 + 654}));
}

} // namespace
