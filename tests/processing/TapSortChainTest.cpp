// The tap-sort step and filter through the driver core: requests of every offered geometry, byte for byte.
#include <gtest/gtest.h>

#include "driver/CBuffer.h"
#include "driver/CProcHead.h"
#include "processing/CTapSortFunc.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qxtest::TTapSortCase;
using qxtest::TTestImage;

class TapSortChain : public qxtest::ProcessingTest, public ::testing::WithParamInterface<TTapSortCase> {
protected:
  // Whether the step switches its filter on for the case's geometry.
  static bool TapSortEnabledFor(const TTapSortCase& c) {
    return qx::GetTapReadout(c.tapsX, qx::tgy1Y, 8, 8).tapCount != 0 || c.tapsY != qx::tgy1Y;
  }
  // Queues one request for `readout`, waits for it and returns its number.
  int CaptureOne(const TTapSortCase& c, const TTestImage& readout) {
    Capture()->Deliver(c, readout);
    const int queued = Single();
    EXPECT_GE(queued, 0);
    const int done = WaitFor(30000);
    EXPECT_EQ(done, queued);
    return done;
  }
  CCompHandle Image(int n, const std::string& entry) const {
    return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Image/" + entry);
  }
  // Compares the delivered image of request `n` with `expected`.
  void ExpectImage(int n, const TTapSortCase& c, const TTestImage& expected) const {
    EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt(), qx::rrOK);
    EXPECT_EQ(Image(n, "PixelFormat").ReadInt(), c.pixelFormat);
    EXPECT_EQ(Image(n, "Width").ReadInt(), expected.width);
    EXPECT_EQ(Image(n, "Height").ReadInt(), expected.height);
    const auto* pData = static_cast<const uint8_t*>(Image(n, "Data").ReadPointer());
    ASSERT_NE(pData, nullptr);
    std::string difference;
    EXPECT_TRUE(qxtest::SamePixels(expected, pData, Image(n, "LinePitch").ReadInt(), difference)) << difference;
  }
};

// Catches an image that leaves the chain in any other order than the plain
// sort of its read-out, for every geometry the CameraLink description offers
// and every pixel size it allows with it, at odd widths, whole groups, 1 x N,
// N x 1 and an odd height, with padded capture lines, sorted into a buffer of
// its own and in place; and a request that does not come back.
TEST_P(TapSortChain, DeliversTheSortedImage) {
  const TTapSortCase& c = GetParam();
  const int sampleBytes = qx::CImageLayout2D::GetBytesPerPixel(static_cast<qx::BufferPixelFormat>(c.pixelFormat));
  for (const qxtest::TImageSize& size : qxtest::kTapSortSizes) {
    if (size.width * size.height > 0x8000) {
      continue; // several stripes are the kernel tests' part
    }
    for (int extra : {0, 13}) {
      for (int optimization : {0, 1}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " pitch +" +
                     std::to_string(extra) + (optimization ? " MinimizeMemoryUsage" : " MaximizeSpeed"));
        SetOptimization(optimization);
        const TTestImage readout =
            qxtest::ScrambleLikeCamera(qxtest::MakeSensorImage(size.width, size.height, sampleBytes, extra), c.tapsX,
                                       c.tapsY);
        const int n = CaptureOne(c, readout);
        ASSERT_GE(n, 0);
        ExpectImage(n, c, qxtest::ReferenceSort(readout, c.tapsX, c.tapsY));
        EXPECT_EQ(Unlock(n), 0);
      }
    }
  }
  // Only a geometry without a read-out order of its own is logged as one the filter cannot sort.
  const bool sorts = qx::GetTapReadout(c.tapsX, c.tapsY, 8, 8).tapCount != 0;
  EXPECT_EQ(LogText().find("Unsupported number of taps") == std::string::npos, sorts || !TapSortEnabledFor(c));
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(AllOfferedGeometries, TapSortChain, ::testing::ValuesIn(qxtest::AllowedTapSortCases()),
                         [](const ::testing::TestParamInfo<TTapSortCase>& info) { return info.param.Name(); });

class TapSortUnsorted : public qxtest::ProcessingTest, public ::testing::WithParamInterface<TTapSortCase> {};

// Catches a read-out the filter has no kernel for (more taps than its pixel
// size takes, or a geometry without a read-out order of its own) coming back
// as an empty or untouched output buffer, or with its capture buffer released
// while the image still travels: the request delivers the capture buffer
// itself, unchanged, and the log says why.
TEST_P(TapSortUnsorted, PassesTheImageOnUnchanged) {
  const TTapSortCase& c = GetParam();
  SetOptimization(0);
  const int sampleBytes = qx::CImageLayout2D::GetBytesPerPixel(static_cast<qx::BufferPixelFormat>(c.pixelFormat));
  const TTestImage readout = qxtest::MakeSensorImage(16, 3, sampleBytes, 0);
  qxtest::TapCaptureNode* pNode = Capture();
  pNode->Deliver(c, readout);
  const int n = Single();
  ASSERT_GE(n, 0);
  ASSERT_EQ(WaitFor(30000), n);
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt(), qx::rrOK);
  qx::CImageLayout2D& captured = static_cast<qxtest::TapCaptureNode::Data*>(pNode->GetData(n))->layout;
  const auto* pData = static_cast<const uint8_t*>(
      Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Image/Data").ReadPointer());
  EXPECT_EQ(pData, captured.GetBufferPointer());
  std::string difference;
  EXPECT_TRUE(qxtest::SamePixels(readout, pData, readout.pitch, difference)) << difference;
  EXPECT_EQ(captured.GetBuffer()->GetLockCount(), 1) << "the delivered image is no longer locked";
  EXPECT_NE(LogText().find("qx::CFltTapSort::DoExecute: Unsupported number of taps"), std::string::npos);
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_EQ(captured.GetBuffer()->GetLockCount(), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(NoKernel, TapSortUnsorted,
                         ::testing::Values(TTapSortCase{8, qx::tgx8X, qx::tgy1Y, qx::ibpfMono16},
                                           TTapSortCase{4, qx::tgx4X, qx::tgy1Y, qx::ibpfRGB888Packed},
                                           TTapSortCase{4, qx::tgx1X2, qx::tgy1Y2, qx::ibpfMono8}),
                         [](const ::testing::TestParamInfo<TTapSortCase>& info) { return info.param.Name(); });

} // namespace
