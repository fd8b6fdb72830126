// The format-conversion step and filter through the driver core: every route from a mono, RGB or YUV source to
// every destination, byte for byte against the plain reference.
#include <gtest/gtest.h>

#include "driver/CBuffer.h"
#include "driver/CProcHead.h"
#include "tests/filters/format/FormatConvertReference.h"
#include "tests/processing/FormatConvertCases.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qxtest::TConversionPair;

class FormatConvertChain : public qxtest::FormatConvertTest, public ::testing::WithParamInterface<TConversionPair> {
protected:
  // The pairs whose bytes per line stay: shifts among the 2-byte mono formats and among the 16-bit RGB
  // formats, the red-blue exchange, and an image already in the destination format.
  static bool InPlace(const TConversionPair& p) {
    auto mono16 = [](int f) { return f == qx::ibpfMono10 || f == qx::ibpfMono12 || f == qx::ibpfMono14 || f == qx::ibpfMono16; };
    auto rgb16 = [](int f) { return f >= qx::ibpfRGB101010Packed && f <= qx::ibpfRGB161616Packed; };
    auto rgb8 = [](int f) { return f == qx::ibpfRGB888Packed || f == qx::ibpfBGR888Packed; };
    auto both = [&](int a, int b) {
      return (p.source == a || p.source == b) && (p.destination == a || p.destination == b);
    };
    return p.source == p.destination || (mono16(p.source) && mono16(p.destination)) ||
           (rgb16(p.source) && rgb16(p.destination)) || (rgb8(p.source) && rgb8(p.destination)) ||
           both(qx::ibpfYUV422Packed, qx::ibpfYUV422_UYVYPacked) ||
           both(qx::ibpfYUV422_10Packed, qx::ibpfYUV422_UYVY_10Packed) ||
           both(qx::ibpfYUV444Packed, qx::ibpfYUV444_UYVPacked) ||
           (p.source == qx::ibpfYUV422Planar && p.destination == qx::ibpfMono8);
  }
  // A 4:2:2 to 4:4:4 pair, which needs two pixels in a line.
  static bool NeedsPairs(const TConversionPair& p) {
    auto is444 = [](int f) {
      return f == qx::ibpfYUV444Packed || f == qx::ibpfYUV444_UYVPacked || f == qx::ibpfYUV444_10Packed ||
             f == qx::ibpfYUV444_UYV_10Packed;
    };
    return p.source != qx::ibpfYUV422Planar && qxtest::Is422(p.source) && is444(p.destination);
  }
  void ExpectConverted(const TConversionPair& pair, const qxtest::TFormatImageSize& size) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " pitch +" +
                 std::to_string(size.extraPitch));
    const qxtest::TTestImage image = qxtest::MakeFormatImage(pair.source, size.width, size.height, size.extraPitch);
    const qxtest::TExpectedImage expected = qxtest::ReferenceConversion(image, pair.source, pair.destination);
    const int n = CaptureOne(pair.source, image);
    ASSERT_GE(n, 0);
    ExpectDelivered(n, expected);
    const auto* pCaptured = static_cast<const uint8_t*>(
        static_cast<qxtest::TapCaptureNode::Data*>(Capture()->GetData(n))->layout.GetBufferPointer());
    EXPECT_EQ(Image(n, "Data").ReadPointer() == pCaptured, InPlace(pair))
        << "converted in the captured buffer, or into one of its own";
    EXPECT_EQ(Unlock(n), 0);
  }
};

// Catches any byte of any route that differs from the conversion's formulas (a wrong shift, channel order,
// chroma, rounding, packing nibble, a lost line padding or an unwritten line), for every source the filter
// converts itself and every destination "PixelFormat" offers: at a padded even size, an odd width (the 4:2:2
// destinations need pairs of pixels), one line and a size cut into several stripes; converted in the input's
// own buffer or into a buffer of its own as the route goes, and always handed back.
TEST_P(FormatConvertChain, DeliversTheReferenceImage) {
  const TConversionPair& pair = GetParam();
  SetDestination(pair.destination);
  for (const qxtest::TFormatImageSize& size : qxtest::kFormatImageSizes) {
    // The mono and RGB converters to 4:2:2 need pairs of pixels; the YUV sources take every width.
    if (size.width % 2 != 0 && qxtest::Is422(pair.destination) && !qxtest::IsYUVSource(pair.source)) {
      continue;
    }
    ExpectConverted(pair, size);
  }
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
  EXPECT_TRUE(AllRequestsIdle());
}

// Catches a YUV route that reads or writes past a line of one pixel (the 4:2:2 line holds only its luma and
// U, a planar line no chroma), or leaves the image unconverted: every pair but 4:2:2 to 4:4:4 converts a
// one-pixel column with neutral chroma where the line has none; 4:2:2 to 4:4:4 refuses it (status -2112) and
// hands the captured image on as it came.
class FormatConvertYUVColumn : public FormatConvertChain {};

TEST_P(FormatConvertYUVColumn, ConvertsAOnePixelColumn) {
  const TConversionPair& pair = GetParam();
  SetDestination(pair.destination);
  const qxtest::TFormatImageSize column{1, 5, 1};
  if (!NeedsPairs(pair)) {
    ExpectConverted(pair, column);
    EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
    return;
  }
  const qxtest::TTestImage image = qxtest::MakeFormatImage(pair.source, column.width, column.height, column.extraPitch);
  const int n = CaptureOne(pair.source, image);
  ASSERT_GE(n, 0);
  EXPECT_EQ(Image(n, "PixelFormat").ReadInt(), pair.source);
  std::string difference;
  EXPECT_TRUE(qxtest::SamePixels(image, static_cast<const uint8_t*>(Image(n, "Data").ReadPointer()),
                                 Image(n, "LinePitch").ReadInt(), difference))
      << difference;
  EXPECT_NE(LogText().find("qx::CFltFormatConvert::YUV422PackedToYUV444Packed raised an internal exception "
                           "(errorCode: -2112, This function needs an input width greater then one in order to work)"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(MonoAndRGBSources, FormatConvertChain, ::testing::ValuesIn(qxtest::AllConversionPairs()),
                         [](const ::testing::TestParamInfo<TConversionPair>& info) { return info.param.Name(); });
INSTANTIATE_TEST_SUITE_P(YUVSources, FormatConvertChain, ::testing::ValuesIn(qxtest::YUVConversionPairs()),
                         [](const ::testing::TestParamInfo<TConversionPair>& info) { return info.param.Name(); });
INSTANTIATE_TEST_SUITE_P(YUVSources, FormatConvertYUVColumn, ::testing::ValuesIn(qxtest::YUVConversionPairs()),
                         [](const ::testing::TestParamInfo<TConversionPair>& info) { return info.param.Name(); });

} // namespace
