// The colour-twist filter against a plain twist loop, byte for byte, for every format, size and pitch that matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "filters/sensor/CFltColorTwist.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/ImageStripes.h"
#include "tests/support/CaseName.h"

namespace {

using namespace qx;

// An image in a heap buffer: `format`, width x height, every line `extra`
// bytes longer than the format's own pitch, every byte (padding included)
// from a fixed noise.
class TImage {
public:
  TImage(BufferPixelFormat format, int width, int height, int extra = 0) : layout(format) {
    layout.SetBuffer(std::make_unique<CPoolBuffer>(64, false, 0));
    layout.Allocate(format, width, height);
    if (extra != 0) {
      layout.SetLinePitch(0, layout.GetLinePitch(0) + extra);
      layout.SetPayloadSize(uint64_t(layout.GetLinePitch(0)) * height);
    }
    uint32_t state = 0x9E3779B9u ^ uint32_t(width * 7919 + height);
    for (uint8_t& b : Bytes()) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(state >> 24);
    }
  }
  uint8_t* Data() const { return static_cast<uint8_t*>(layout.GetBufferPointer()); }
  size_t Size() const { return layout.GetPayloadSize(); }
  struct TSpan {
    uint8_t* b;
    uint8_t* e;
    uint8_t* begin() const { return b; }
    uint8_t* end() const { return e; }
  };
  TSpan Bytes() const { return {Data(), Data() + Size()}; }
  std::vector<uint8_t> Copy() const { return {Data(), Data() + Size()}; }

  CImageLayout2D layout;
};

TColorTwistMatrix MakeMatrix(std::initializer_list<std::initializer_list<double>> rows) {
  TColorTwistMatrix t;
  int r = 0;
  for (const auto& row : rows) {
    int c = 0;
    for (double v : row) t.m[r][c++] = v;
    ++r;
  }
  return t;
}

// The plain twist of one image held in `bytes` (the layout's geometry):
// every pixel's three samples in memory order (RGBx888Planar: planes 2, 1, 0,
// blue first), each output ((m0 s0 + m1 s1) + m2 s2) + m3 in single
// precision, rounded half to even, saturated to the sample type and, for 10
// to 14 bits, to the depth. BGR888Packed holds red first: its matrix is the
// given one with rows and weights reversed, offsets kept with their rows.
void ReferenceTwist(const CImageLayout2D& layout, const TColorTwistMatrix& given, std::vector<uint8_t>& bytes) {
  const BufferPixelFormat format = layout.GetPixelFormat();
  const int w = layout.GetWidth(), h = layout.GetHeight();
  const int64_t pitch = layout.GetLinePitch(0);
  const bool words = CImageLayout2D::GetBytesPerPixel(format) == 6;
  const bool planar = format == ibpfRGBx888Planar;
  TColorTwistMatrix matrix = given;
  if (format == ibpfBGR888Packed) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) matrix.m[i][j] = given.m[2 - i][2 - j];
      matrix.m[i][3] = given.m[2 - i][3];
    }
  }
  const int pixelBytes = planar ? 1 : CImageLayout2D::GetBytesPerPixel(format);
  const double top = words ? double((1u << CImageLayout2D::GetChannelBitDepth(format)) - 1) : 255.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int64_t at[3]; // byte offset of sample k
      for (int k = 0; k < 3; ++k) {
        at[k] = planar ? layout.GetChannelOffset(2 - k) + y * pitch + x
                       : y * pitch + int64_t(x) * pixelBytes + k * (words ? 2 : 1);
      }
      float s[3];
      for (int k = 0; k < 3; ++k) {
        uint16_t v = bytes[at[k]];
        if (words) std::memcpy(&v, &bytes[at[k]], 2);
        s[k] = float(v);
      }
      for (int k = 0; k < 3; ++k) {
        float m[4];
        for (int j = 0; j < 4; ++j) m[j] = float(matrix.m[k][j]);
        float t = m[0] * s[0];
        t = t + m[1] * s[1];
        t = t + m[2] * s[2];
        t = t + m[3];
        double r = std::isnan(t) ? 0.0 : std::nearbyint(double(t));
        r = r < 0.0 ? 0.0 : (r > top ? top : r);
        const auto out = static_cast<uint16_t>(r);
        if (words) {
          std::memcpy(&bytes[at[k]], &out, 2);
        } else {
          bytes[at[k]] = static_cast<uint8_t>(out);
        }
      }
    }
  }
}

// Runs the filter on the image as the step does (enabled, through Execute).
CImageLayout2D* Twist(CFltColorTwist& filter, TImage& image, const TColorTwistMatrix& matrix) {
  filter.SetMatrix(matrix);
  filter.SetEnabled(true);
  return filter.Execute(nullptr, nullptr, &image.layout);
}

// A table of the twisted formats.
struct TFormatCase {
  const char* name;
  BufferPixelFormat format;
};
const TFormatCase kTwistedFormats[] = {
    {"RGB888Packed", ibpfRGB888Packed},       {"BGR888Packed", ibpfBGR888Packed},
    {"RGBx888Packed", ibpfRGBx888Packed},     {"RGBx888Planar", ibpfRGBx888Planar},
    {"RGB101010Packed", ibpfRGB101010Packed}, {"RGB121212Packed", ibpfRGB121212Packed},
    {"RGB141414Packed", ibpfRGB141414Packed}, {"RGB161616Packed", ibpfRGB161616Packed},
};

class ColorTwistFilter : public ::testing::TestWithParam<TFormatCase> {
protected:
  // Several stripes for every image of 0x8000 pixels and more.
  void SetUp() override { SetModuleProcessorCountForTesting(4); }
  void TearDown() override { SetModuleProcessorCountForTesting(0); }
};

// Catches a twist that differs from the plain loop in any byte: channels in
// the wrong order (BGR888Packed's reversal, the planes' order), a lost
// offset, wrong rounding or saturation, a clamp missing at 10 to 14 bits or
// applied at 16, the fourth byte of RGBx888Packed changed, padding written,
// a stripe missed or worked twice; over odd widths, padded pitches, 1 x N,
// N x 1 and an image of several stripes.
TEST_P(ColorTwistFilter, MatchesThePlainTwist) {
  const BufferPixelFormat format = GetParam().format;
  const bool words = CImageLayout2D::GetBytesPerPixel(format) == 6;
  const double o = words ? 700.25 : 5.5;
  const TColorTwistMatrix matrix =
      MakeMatrix({{0.9, 0.25, -0.15, o}, {-0.1, 1.3, 0.05, -3.5 * o}, {0.3, -0.2, 1.95, 2 * o}});
  struct TSize {
    int width, height, extra;
  };
  const bool planar = format == ibpfRGBx888Planar;
  for (const TSize& size : {TSize{7, 5, 0}, TSize{33, 3, planar ? 0 : 10}, TSize{1, 9, planar ? 0 : 6},
                            TSize{17, 1, 0}, TSize{301, 151, planar ? 0 : 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " +" + std::to_string(size.extra));
    TImage image(format, size.width, size.height, size.extra);
    std::vector<uint8_t> expected = image.Copy();
    ReferenceTwist(image.layout, matrix, expected);
    CFltColorTwist filter;
    EXPECT_EQ(Twist(filter, image, matrix), &image.layout);
    EXPECT_EQ(filter.GetResultLayout(), &image.layout);
    const std::vector<uint8_t> actual = image.Copy();
    ASSERT_EQ(actual.size(), expected.size());
    size_t first = 0;
    while (first < actual.size() && actual[first] == expected[first]) ++first;
    EXPECT_EQ(first, actual.size()) << "first differing byte " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(TwistedFormats, ColorTwistFilter, ::testing::ValuesIn(kTwistedFormats),
                         qx::test::ByNameMember());

// Catches a one-channel image that is touched or not recorded as the last
// result, and an identity that changes a sample.
TEST(ColorTwistFilterCases, MonoPassesAndIdentityKeeps) {
  for (BufferPixelFormat format : {ibpfMono8, ibpfMono16, ibpfMono12Packed_V2, ibpfRGB888Packed, ibpfRGB161616Packed,
                                   ibpfRGBx888Planar}) {
    SCOPED_TRACE(CImageLayout2D::GetPixelFormatAsString(format));
    TImage image(format, 13, 4);
    const std::vector<uint8_t> before = image.Copy();
    CFltColorTwist filter;
    const TColorTwistMatrix mono = MakeMatrix({{0, 0, 0, 9}, {0, 0, 0, 9}, {0, 0, 0, 9}});
    const bool oneChannel = CImageLayout2D::GetChannelCount(format) == 1;
    EXPECT_EQ(Twist(filter, image, oneChannel ? mono : TColorTwistMatrix()), &image.layout);
    EXPECT_EQ(filter.GetResultLayout(), &image.layout);
    EXPECT_EQ(image.Copy(), before);
  }
}

// Catches an offset applied to another channel than the first in memory of
// RGB888Packed (blue) and the third of BGR888Packed, one that wraps instead
// of saturating, and colours that differ between the two layouts of the same
// pixels.
TEST(ColorTwistFilterCases, OffsetRaisesBlueInEitherLayout) {
  const TColorTwistMatrix plus10 = MakeMatrix({{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  const uint8_t pixels[2][3] = {{40, 50, 60}, {250, 7, 8}}; // blue, green, red
  TImage rgb(ibpfRGB888Packed, 2, 1), bgr(ibpfBGR888Packed, 2, 1);
  for (int x = 0; x < 2; ++x) {
    for (int k = 0; k < 3; ++k) {
      rgb.Data()[3 * x + k] = pixels[x][k];
      bgr.Data()[3 * x + 2 - k] = pixels[x][k];
    }
  }
  CFltColorTwist filter;
  Twist(filter, rgb, plus10);
  Twist(filter, bgr, plus10);
  const std::vector<uint8_t> rgbWant = {50, 50, 60, 255, 7, 8};
  const std::vector<uint8_t> bgrWant = {60, 50, 50, 8, 7, 255};
  EXPECT_EQ(std::vector<uint8_t>(rgb.Data(), rgb.Data() + 6), rgbWant);
  EXPECT_EQ(std::vector<uint8_t>(bgr.Data(), bgr.Data() + 6), bgrWant);

  // Weights and offsets exact in single precision: both layouts give the same colours.
  const TColorTwistMatrix mix = MakeMatrix({{0.5, 0.25, 0.125, 3}, {0.25, 0.75, -0.5, 40}, {-0.125, 0.5, 1.5, -2}});
  TImage a(ibpfRGB888Packed, 301, 120), b(ibpfBGR888Packed, 301, 120);
  for (int i = 0; i < 301 * 120; ++i) {
    for (int k = 0; k < 3; ++k) b.Data()[3 * i + 2 - k] = a.Data()[3 * i + k];
  }
  Twist(filter, a, mix);
  Twist(filter, b, mix);
  for (int i = 0; i < 301 * 120; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(b.Data()[3 * i + 2 - k], a.Data()[3 * i + k]) << "pixel " << i;
  }
}

// Catches a 12-bit result stored above 4095 and a 16-bit one cut below 65535.
TEST(ColorTwistFilterCases, DeepSamplesClampAtTheirDepth) {
  const TColorTwistMatrix twice = MakeMatrix({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
  for (auto [format, in, out] : {std::tuple{ibpfRGB121212Packed, 3000, 4095}, std::tuple{ibpfRGB161616Packed, 3000, 6000},
                                 std::tuple{ibpfRGB161616Packed, 40000, 65535}, std::tuple{ibpfRGB101010Packed, 500, 1000},
                                 std::tuple{ibpfRGB101010Packed, 600, 1023}}) {
    SCOPED_TRACE(CImageLayout2D::GetPixelFormatAsString(format) + " " + std::to_string(in));
    TImage image(format, 3, 2);
    auto* p = reinterpret_cast<uint16_t*>(image.Data());
    for (int i = 0; i < 18; ++i) p[i] = static_cast<uint16_t>(in);
    CFltColorTwist filter;
    Twist(filter, image, twice);
    for (int i = 0; i < 18; ++i) ASSERT_EQ(p[i], out) << "sample " << i;
  }
}

// The filter with its pixel work open to the tests.
class TOpenTwist : public CFltColorTwist {
public:
  using CFltColorTwist::DoExecute;
};

// Catches a stripe failure that ends the process (it was raised inside the
// parallel loop), is not reported as the filter's image-processing error
// naming the refused primitive, or leaves the image other than unprocessed;
// and an image whose lines run past its buffer being worked.
TEST(ColorTwistFilterCases, RefusedStripesAreRaisedAfterTheLoop) {
  SetModuleProcessorCountForTesting(4);
  TImage image(ibpfRGB888Packed, 300, 200);
  image.layout.SetLinePitch(0, 3 * 300 - 3); // shorter than a line: every stripe is refused
  const std::vector<uint8_t> before = image.Copy();
  TOpenTwist filter;
  try {
    filter.DoExecute(nullptr, nullptr, &image.layout);
    ADD_FAILURE() << "no error raised";
  } catch (const EImageProcessing& e) {
    EXPECT_EQ(e.GetMessage(), "qx::CFltColorTwist::DoExecute raised an internal exception (errorCode: -14, "
                              "(ColorTwist32f_8u_C3IR))");
  }
  // Through the framework the image goes on as it came.
  EXPECT_EQ(Twist(filter, image, TColorTwistMatrix()), &image.layout);
  EXPECT_EQ(image.Copy(), before);

  TImage tall(ibpfRGB888Packed, 300, 200);
  tall.layout.SetLinePitch(0, 3 * 300 + 64); // the last lines would lie past the buffer
  const std::vector<uint8_t> kept = tall.Copy();
  EXPECT_THROW(filter.DoExecute(nullptr, nullptr, &tall.layout), EImageProcessing);
  EXPECT_EQ(tall.Copy(), kept);
  SetModuleProcessorCountForTesting(0);
}

// Catches a format outside the table that is worked on instead of refused.
TEST(ColorTwistFilterCases, RefusesFormatsOutsideTheTable) {
  TOpenTwist filter;
  TImage image(ibpfYUV422Packed, 4, 2);
  EXPECT_THROW(filter.DoExecute(nullptr, nullptr, &image.layout), EInvalidInputFormat);
  EXPECT_FALSE(filter.IsInputFormatSupported(&image.layout));
  EXPECT_EQ(filter.GetName(), "ColorTwist");
  EXPECT_FALSE(filter.IsEnabled());
  EXPECT_EQ(filter.NeedsOutputBuffer(), 0);
}

} // namespace
