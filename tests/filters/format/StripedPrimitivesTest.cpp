// The stripes of the filters' copies into planes: how many a frame gets, and that every line is copied once.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "filters/format/StripedPrimitives.h"
#include "tests/support/CaseName.h"

namespace {

using qx::ip::Size;
using qx::ip::u8;

struct TCopyStripesCase {
  const char* name;
  Size roi;
  int64_t lineBytes;
  int32_t stripeCount; // 0: the stripe rule's
};

class CopyStripes : public testing::TestWithParam<TCopyStripesCase> {};

// Catches a small frame cut into as many stripes as the rule gives (a thread to wake per 32 K pixels), a large
// frame cut into fewer than the rule's, and stripes that leave lines out or cover one twice.
TEST_P(CopyStripes, FewerStripesOnlyForSmallFrames) {
  const TCopyStripesCase& c = GetParam();
  qx::SetModuleProcessorCountForTesting(15);
  const qx::ImageStripeInfo rule = qx::CalculateImageStripes(15, c.roi.width, c.roi.height);
  const qx::ImageStripeInfo got = qx::stripes_detail::CopyStripes(c.roi, c.lineBytes);
  qx::SetModuleProcessorCountForTesting(0);
  EXPECT_EQ(got.stripeCount, c.stripeCount == 0 ? rule.stripeCount : c.stripeCount);
  ASSERT_GE(got.stripeCount, 1);
  EXPECT_GT(got.linesOfLastStripe, 0);
  EXPECT_LE(got.linesOfLastStripe, got.linesPerStripe);
  EXPECT_EQ(int64_t(got.stripeCount - 1) * got.linesPerStripe + got.linesOfLastStripe, c.roi.height);
}

const TCopyStripesCase kCopyStripesCases[] = {
    {"641x479 RGB888, 900 KiB: seven stripes", {641, 479}, 3 * 641, 7},
    {"641x479 RGBx888, 1.2 MiB: nine stripes", {641, 479}, 4 * 641, 9},
    {"200x300 Mono8, under one stripe's bytes: one stripe", {200, 300}, 200, 1},
    {"one line: one stripe", {4096, 1}, 3 * 4096, 1},
    {"1920x1080 RGB888: the rule", {1920, 1080}, 3 * 1920, 0},
    {"4096x3072 RGBx888: the rule", {4096, 3072}, 4 * 4096, 0},
};
INSTANTIATE_TEST_SUITE_P(Frames, CopyStripes, testing::ValuesIn(kCopyStripesCases), qx::test::ByNameMember());

// Catches a stripe of the split of a small frame on several threads that skips lines, or writes a plane's
// line from another stripe's source.
TEST(PlanesInStripes, SmallFrameOnSeveralThreadsMatchesPlainLoop) {
  const int w = 641, h = 479;
  std::vector<u8> src(size_t(3) * w * h);
  std::mt19937 rng(7);
  for (u8& v : src) v = static_cast<u8>(rng());
  std::vector<u8> planes(size_t(3) * w * h, 0);
  u8* const dst[3] = {planes.data(), planes.data() + size_t(w) * h, planes.data() + 2 * size_t(w) * h};
  qx::SetModuleProcessorCountForTesting(15);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  const qx::ip::Status status = qx::PlanesInStripes<u8, 3>(&qx::ip::Copy_8u_C3P3R, src.data(), 3 * w, dst, w, Size{w, h});
  omp_set_num_threads(threads);
  qx::SetModuleProcessorCountForTesting(0);
  ASSERT_EQ(status, 0);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(dst[c][i], src[3 * i + c]) << "pixel " << i << " sample " << c;
    }
  }
}

} // namespace
