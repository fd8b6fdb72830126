// The tap-sort kernels against a plain sort, over every geometry the CameraLink description offers.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>

#include "driver/CImageLayout2D.h"
#include "filters/sensor/CFltTapSort.h"
#include "platform/imgprim/ImageStripes.h"
#include "tests/filters/sensor/StripeThreads.h"
#include "tests/filters/sensor/TapSortReference.h"

namespace {

using qxtest::TTapSortCase;
using qxtest::TTestImage;

// Four processors for the stripe rule, two threads (qxtest::StripeThreadsScope).
class TapSortKernel : public ::testing::TestWithParam<TTapSortCase> {
protected:
  qxtest::StripeThreadsScope m_stripes;
};

// Catches a kernel that puts a pixel of the read-out at a wrong place,
// writes outside the image's pixels (padding), leaves a pixel unwritten or
// writes one the read-out does not reach differently in place and into a
// separate image; at odd widths, whole groups, 1 x N, N x 1, an odd height
// and several stripes, with padded lines.
TEST_P(TapSortKernel, MatchesThePlainSort) {
  const TTapSortCase& c = GetParam();
  const int sampleBytes = qx::CImageLayout2D::GetBytesPerPixel(static_cast<qx::BufferPixelFormat>(c.pixelFormat));
  for (const qxtest::TImageSize& size : qxtest::kTapSortSizes) {
    const qx::TTapReadout readout = qx::GetTapReadout(c.tapsX, c.tapsY, size.width, size.height);
    const qx::CFltTapSort::TKernel kernel = qx::CFltTapSort::SelectKernel(c.pixelFormat, readout.tapCount);
    // Every geometry the description offers sorts with a kernel, or reads in pixel order.
    ASSERT_TRUE(kernel || readout.tapCount == 0);
    if (!kernel) {
      continue;
    }
    for (int extra : {0, 13}) {
      for (bool inPlace : {false, true}) {
        if (inPlace && readout.linesPerGroup > 1) {
          continue;
        }
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " pitch +" +
                     std::to_string(extra) + (inPlace ? " in place" : " direct"));
        const TTestImage sensor = qxtest::MakeSensorImage(size.width, size.height, sampleBytes, extra);
        TTestImage input = qxtest::ScrambleLikeCamera(sensor, c.tapsX, c.tapsY);
        const TTestImage expected = qxtest::ReferenceSort(input, c.tapsX, c.tapsY);
        // A separate destination has a pitch of its own.
        const int64_t outPitch = int64_t(size.width) * sampleBytes + 5;
        std::vector<uint8_t> output(size_t(outPitch) * size.height, 0xCD);
        qx::TTapSortImage image;
        image.pSource = input.bytes.data();
        image.sourcePitch = input.pitch;
        image.pDestination = inPlace ? input.bytes.data() : output.data();
        image.destinationPitch = inPlace ? input.pitch : outPitch;
        image.width = size.width;
        image.height = size.height;
        image.sampleBytes = sampleBytes;
        kernel(image, readout, inPlace);

        std::string difference;
        EXPECT_TRUE(qxtest::SamePixels(expected, image.pDestination, image.destinationPitch, difference)) << difference;
        if (readout.CoversImage(size.width, size.height)) {
          EXPECT_TRUE(qxtest::SamePixels(sensor, image.pDestination, image.destinationPitch, difference)) << difference;
        }
        const int64_t lineBytes = int64_t(size.width) * sampleBytes;
        for (int y = 0; y < size.height; ++y) {
          const uint8_t* pad = image.pDestination + y * image.destinationPitch + lineBytes;
          const int64_t padBytes = image.destinationPitch - lineBytes;
          for (int64_t b = 0; b < padBytes; ++b) {
            ASSERT_EQ(pad[b], inPlace ? 0xEE : 0xCD) << "padding of line " << y << " written";
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllOfferedGeometries, TapSortKernel, ::testing::ValuesIn(qxtest::AllowedTapSortCases()),
                         [](const ::testing::TestParamInfo<TTapSortCase>& info) { return info.param.Name(); });

// One Mono8 line of eight pixels 0..7 sorted by a geometry, in place.
std::vector<uint8_t> SortLine(int tapsX, int tapsY, int height = 1) {
  std::vector<uint8_t> line(size_t(8) * height);
  for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i);
  const qx::TTapReadout readout = qx::GetTapReadout(tapsX, tapsY, 8, height);
  std::vector<uint8_t> out(line.size(), 0xFF);
  qx::TTapSortImage image{line.data(), 8, out.data(), 8, 8, height, 1};
  qx::CFltTapSort::SelectKernel(qx::ibpfMono8, readout.tapCount)(image, readout, false);
  return out;
}

// Catches a read-out table that differs from the tap geometries themselves:
// two taps from both ends of a line, from its middle outwards, and lines
// from the top and the bottom of the image.
TEST(TapSortGeometry, KnownOrders) {
  EXPECT_EQ(SortLine(qx::tgx2X, qx::tgy1Y), (std::vector<uint8_t>{0, 2, 4, 6, 1, 3, 5, 7}));
  EXPECT_EQ(SortLine(qx::tgx2XE, qx::tgy1Y), (std::vector<uint8_t>{0, 2, 4, 6, 7, 5, 3, 1}));
  EXPECT_EQ(SortLine(qx::tgx2XM, qx::tgy1Y), (std::vector<uint8_t>{6, 4, 2, 0, 1, 3, 5, 7}));
  EXPECT_EQ(SortLine(qx::tgx2X2E, qx::tgy1Y), (std::vector<uint8_t>{0, 1, 4, 5, 6, 7, 2, 3}));
  // 1X with 2YE, four lines of 8: group row i holds line i and line 3 - i.
  const std::vector<uint8_t> lines = SortLine(qx::tgx1X, qx::tgy2YE, 4);
  EXPECT_EQ(lines[0], 0);
  EXPECT_EQ(lines[3 * 8], 1);      // second tap of group row 0: line 3
  EXPECT_EQ(lines[2 * 8], 17);     // second tap of group row 1: line 2
  EXPECT_EQ(lines[1 * 8 + 7], 30); // first tap of group row 1, last group
}

} // namespace
