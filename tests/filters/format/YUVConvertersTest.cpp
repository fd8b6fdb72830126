// The colour-space formulas and the YUV converters against the figures their formulas give (the routes of every
// pair are checked against the plain reference by the processing chain's tests).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "filters/format/CFltFormatConvert.h"
#include "filters/format/PixelConverters.h"
#include "foundation/Eqx.h"
#include "tests/filters/format/TestLayouts.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::Layout;
template <class T>
std::vector<T> Samples(const qx::CImageLayout2D& layout, size_t count) {
  const T* p = static_cast<const T*>(layout.GetBufferPointer());
  return std::vector<T>(p, p + count);
}
template <class T>
void Fill(qx::CImageLayout2D& layout, const std::vector<T>& samples) {
  std::memcpy(layout.GetBufferPointer(), samples.data(), samples.size() * sizeof(T));
}

struct TPixelCase {
  const char* name;
  std::array<int, 3> in;
  int depth;
  std::array<int, 3> out;
};
std::ostream& operator<<(std::ostream& os, const TPixelCase& c) { return os << c.name; }

class RGBToYUVFigures : public ::testing::TestWithParam<TPixelCase> {};

// Catches a weighted sum evaluated in another order or with a contracted multiply-add (white would give 1023),
// a chroma truncated after its offset is added, and a negative or too large chroma that is not clamped.
TEST_P(RGBToYUVFigures, GivesThePartsFigures) {
  const TPixelCase& c = GetParam();
  std::array<int, 3> yuv{};
  qx::RGBToYUVPixel16u(c.in[0], c.in[1], c.in[2], 1 << (c.depth - 1), (1 << c.depth) - 1, yuv[0], yuv[1], yuv[2]);
  EXPECT_EQ(yuv, c.out);
}

INSTANTIATE_TEST_SUITE_P(Colours, RGBToYUVFigures,
                         ::testing::Values(TPixelCase{"white", {1023, 1023, 1023}, 10, {1022, 512, 512}},
                                           TPixelCase{"cyan", {0, 1023, 1023}, 10, {717, 662, 0}},
                                           TPixelCase{"red", {1023, 0, 0}, 10, {305, 362, 1023}},
                                           TPixelCase{"small blue difference", {0, 0, 3}, 10, {0, 513, 512}}),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

class YUVToRGBFigures : public ::testing::TestWithParam<TPixelCase> {};

// Catches a colour difference added to the luma in another order, a result that wraps instead of being clamped,
// and a wrong offset for the depth.
TEST_P(YUVToRGBFigures, GivesThePartsFigures) {
  const TPixelCase& c = GetParam();
  std::array<int, 3> rgb{};
  qx::YUVToRGBPixel16u(c.in[0], c.in[1], c.in[2], 1 << (c.depth - 1), (1 << c.depth) - 1, rgb[0], rgb[1], rgb[2]);
  EXPECT_EQ(rgb, c.out);
}

INSTANTIATE_TEST_SUITE_P(Colours, YUVToRGBFigures,
                         ::testing::Values(TPixelCase{"8-bit black chroma", {0, 0, 0}, 8, {0, 124, 0}},
                                           TPixelCase{"8-bit grey", {100, 128, 128}, 8, {100, 100, 100}},
                                           TPixelCase{"10-bit colour", {500, 600, 400}, 10, {372, 530, 678}},
                                           TPixelCase{"10-bit clamped", {1000, 1023, 1023}, 10, {1023, 501, 1023}}),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

// A filter whose size record is the images' size.
struct TFilter {
  qx::CFltFormatConvert filter;
  TFilter(int width, int height) { filter.SetSize(width, height); }
};

// Catches the 4:2:2 converter adding untruncated colour differences (it would give the 4:4:4 figures, red 372),
// a second pixel that does not share its pair's chroma, and an odd line's last pixel that reads past its line
// or takes another V than the previous pair's.
TEST(YUV422ToRGB16, TruncatesTheColourDifferencesAndTakesThePreviousV) {
  TFilter f(3, 1);
  auto src = Layout(qx::ibpfYUV422_10Packed, 3, 1);
  // Y0 U Y1 V, then the last pixel's Y and U; the line ends there.
  Fill<uint16_t>(*src, {500, 600, 500, 400, 500, 600});
  auto dst = Layout(qx::ibpfRGB101010Packed, 3, 1, 0xEE);
  f.filter.YUVToRGB16(*src, *dst);
  EXPECT_EQ(Samples<uint16_t>(*dst, 9), (std::vector<uint16_t>{678, 530, 373, 678, 530, 373, 678, 530, 373}));
}

// Catches a flip that leaves the last pixel of an odd line in the old order, and one that is not its own inverse.
TEST(YUV422Flip, ExchangesEveryPixelsSamplesTheOddLastOneIncluded) {
  TFilter f(3, 2);
  auto image = Layout(qx::ibpfYUV422Packed, 3, 2);
  const std::vector<uint8_t> yuyv = {16, 128, 235, 128, 40, 90, 17, 129, 236, 127, 41, 91};
  Fill<uint8_t>(*image, yuyv);
  f.filter.YUV422PackedFormatFlip(*image);
  EXPECT_EQ(Samples<uint8_t>(*image, 12), (std::vector<uint8_t>{128, 16, 128, 235, 90, 40, 129, 17, 127, 236, 91, 41}));
  f.filter.YUV422PackedFormatFlip(*image);
  EXPECT_EQ(Samples<uint8_t>(*image, 12), yuyv);

  auto ten = Layout(qx::ibpfYUV422_10Packed, 3, 1);
  Fill<uint16_t>(*ten, {64, 512, 940, 512, 700, 300});
  f.filter.SetSize(3, 1);
  f.filter.YUV422PackedFormatFlip(*ten);
  EXPECT_EQ(Samples<uint16_t>(*ten, 6), (std::vector<uint16_t>{512, 64, 512, 940, 300, 700}));
}

// Catches chroma averaged with rounding up, the unpaired last pixel's samples out of place or order, and 8-bit
// and 10-bit forms that differ (a V written for that pixel would land past the line: the sanitizer's case).
TEST(YUV444ToYUV422, AveragesPairsRoundingDownAndDropsTheLastV) {
  TFilter f(3, 1);
  auto eight = Layout(qx::ibpfYUV444Packed, 3, 1);
  Fill<uint8_t>(*eight, {50, 10, 200, 60, 13, 203, 70, 30, 99});
  auto packed = Layout(qx::ibpfYUV422Packed, 3, 1, 0xEE);
  f.filter.YUVToYUV(*eight, *packed);
  EXPECT_EQ(Samples<uint8_t>(*packed, 6), (std::vector<uint8_t>{50, 11, 60, 201, 70, 30}));

  auto ten = Layout(qx::ibpfYUV444_10Packed, 3, 1);
  Fill<uint16_t>(*ten, {500, 10, 900, 600, 13, 903, 700, 30, 99});
  auto packed10 = Layout(qx::ibpfYUV422_UYVY_10Packed, 3, 1, 0xEE);
  f.filter.YUVToYUV(*ten, *packed10);
  EXPECT_EQ(Samples<uint16_t>(*packed10, 6), (std::vector<uint16_t>{11, 500, 901, 600, 30, 700}));
}

// Catches a 4:2:2 to 4:4:4 conversion of a one-pixel line (it has no V), one that writes before it refuses, and a
// two-pixel line whose pixels do not both get their pair's chroma.
TEST(YUV422ToYUV444, RefusesAOnePixelLineAndRepeatsThePairsChroma) {
  TFilter one(1, 2);
  auto narrow = Layout(qx::ibpfYUV422Packed, 1, 2, 0x33);
  auto out = Layout(qx::ibpfYUV444_UYVPacked, 1, 2, 0xEE);
  try {
    one.filter.YUV422PackedToYUV444Packed(*narrow, *out);
    ADD_FAILURE() << "converted";
  } catch (const qx::Eqx& e) {
    EXPECT_EQ(e.GetCode(), -4002);
    EXPECT_EQ(e.GetMessage(),
              "qx::CFltFormatConvert::YUV422PackedToYUV444Packed raised an internal exception (errorCode: -2112, "
              "This function needs an input width greater then one in order to work)");
  }
  EXPECT_EQ(Samples<uint8_t>(*out, 6), std::vector<uint8_t>(6, 0xEE));

  TFilter two(2, 1);
  auto pair = Layout(qx::ibpfYUV422_UYVYPacked, 2, 1);
  Fill<uint8_t>(*pair, {90, 16, 240, 235});
  auto full = Layout(qx::ibpfYUV444_UYVPacked, 2, 1);
  two.filter.YUV422PackedToYUV444Packed(*pair, *full);
  EXPECT_EQ(Samples<uint8_t>(*full, 6), (std::vector<uint8_t>{90, 16, 240, 90, 235, 240}));
}

// Catches a planar chroma sample written for an odd line's last pixel: it would be the first chroma sample of
// the next line (or, on the last line, the start of the V plane).
TEST(YUV422ToPlanar, WritesOnlyTheChromaOfWholePairs) {
  TFilter f(3, 2);
  auto src = Layout(qx::ibpfYUV422Packed, 3, 2);
  Fill<uint8_t>(*src, {10, 20, 11, 30, 12, 21, 13, 22, 14, 31, 15, 23});
  auto planar = Layout(qx::ibpfYUV422Planar, 3, 2, 0xEE);
  f.filter.YUVToYUV(*src, *planar);
  // Y plane 3 x 2, U plane 1 x 2 at offset 6, V plane 1 x 2 at offset 9.
  EXPECT_EQ(Samples<uint8_t>(*planar, 12),
            (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 20, 22, 0xEE, 30, 31, 0xEE}));
}

}  // namespace
