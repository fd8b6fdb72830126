// The filters' stripe loop for work that may throw: every stripe runs, the lowest stripe's exception comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/ImageStripeLoop.h"

namespace {

// Catches an exception that leaves a thread of the parallel loop (the process
// ends), stripes that are skipped once another failed, and a failure other
// than the lowest stripe's reaching the caller.
TEST(ImageStripeLoop, RaisesTheLowestFailureAfterEveryStripe) {
  const qx::ImageStripeInfo info{8, 10, 7};
  std::vector<std::atomic<int>> visits(77);
  try {
    qx::RunImageStripes(info, [&](int32_t firstLine, int32_t lines) {
      for (int32_t y = firstLine; y < firstLine + lines; ++y) visits[y].fetch_add(1);
      const int32_t stripe = firstLine / 10;
      if (stripe == 6 || stripe == 2 || stripe == 7) throw std::runtime_error("stripe " + std::to_string(stripe));
    });
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "stripe 2");
  }
  for (size_t y = 0; y < visits.size(); ++y) EXPECT_EQ(visits[y].load(), 1) << "line " << y;

  // A walk without failures returns; a single stripe runs in the caller.
  int ran = 0;
  qx::RunImageStripes(qx::ImageStripeInfo{1, 5, 5}, [&](int32_t firstLine, int32_t lines) {
    EXPECT_EQ(firstLine, 0);
    EXPECT_EQ(lines, 5);
    ++ran;
  });
  EXPECT_EQ(ran, 1);
}

} // namespace
