// The format-conversion step and filter through the driver core: every route from a mono or RGB source to every
// destination, byte for byte against the plain reference.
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
    return p.source == p.destination || (mono16(p.source) && mono16(p.destination)) ||
           (rgb16(p.source) && rgb16(p.destination)) || (rgb8(p.source) && rgb8(p.destination));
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
    if (size.width % 2 != 0 && qxtest::Is422(pair.destination)) {
      continue;
    }
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " pitch +" +
                 std::to_string(size.extraPitch));
    const qxtest::TTestImage image =
        qxtest::MakeFormatImage(pair.source, size.width, size.height, size.extraPitch);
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
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(MonoAndRGBSources, FormatConvertChain, ::testing::ValuesIn(qxtest::AllConversionPairs()),
                         [](const ::testing::TestParamInfo<TConversionPair>& info) { return info.param.Name(); });

} // namespace
