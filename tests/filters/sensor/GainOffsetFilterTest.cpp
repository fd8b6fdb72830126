// The gain and offset filter and its kernels against the plain passes, on every supported format, byte for byte.
#include <gtest/gtest.h>

#include "driver/CBuffer.h"
#include "filters/sensor/CFltGainOffsetKnee.h"
#include "foundation/Eqx.h"
#include "tests/filters/sensor/GainOffsetReference.h"
#include "tests/filters/sensor/StripeThreads.h"
#include "tests/support/CaseName.h"

namespace {

using qx::BufferPixelFormat;
using qxtest::TFormatImage;
using qxtest::TGainOffsetSettings;

// The filter with DoExecute reachable.
class TestFilter : public qx::CFltGainOffsetKnee {
public:
  void Apply(const TGainOffsetSettings& s) {
    for (int i = 0; i < 4; ++i) {
      SetGain(i, s.gain[i]);
      SetOffset(i, s.offset[i]);
    }
    SetMasterOffset(s.master);
  }
  qx::CImageLayout2D* Run(qx::CImageLayout2D* p) { return DoExecute(nullptr, nullptr, p); }
};

const TGainOffsetSettings kSettings[] = {
    {"identity", {1, 1, 1, 1}, 0, {0, 0, 0, 0}},
    {"master plus 10", {1, 1, 1, 1}, 10, {0, 0, 0, 0}},
    {"master minus 100", {1, 1, 1, 1}, -100, {0, 0, 0, 0}},
    {"gains only", {2, 0.5, 1.5, 0}, 0, {0, 0, 0, 0}},
    {"offsets only", {1, 1, 1, 1}, 0, {5, -5, 0, 7}},
    {"everything", {1.5, 1, 2.5, 0.75}, 3, {-2, 4, 0, 1}},
    {"darker", {0.25, 10, 0.0625, 1}, -7, {100, -100, -3, 0}},
};

struct TFormatCase {
  BufferPixelFormat format;
  int parity; // -1: no Bayer parity
  std::string name;
};

std::vector<TFormatCase> AllFormatCases() {
  std::vector<TFormatCase> cases;
  for (BufferPixelFormat f :
       {qx::ibpfMono8, qx::ibpfMono10, qx::ibpfMono12, qx::ibpfMono14, qx::ibpfMono16, qx::ibpfRGBx888Planar,
        qx::ibpfRGB888Packed, qx::ibpfRGBx888Packed, qx::ibpfRGB101010Packed, qx::ibpfRGB121212Packed,
        qx::ibpfRGB141414Packed, qx::ibpfRGB161616Packed, qx::ibpfBGR888Packed, qx::ibpfYUV422Packed,
        qx::ibpfYUV422_10Packed, qx::ibpfYUV422_UYVYPacked, qx::ibpfYUV422_UYVY_10Packed, qx::ibpfYUV444_UYVPacked,
        qx::ibpfYUV444_UYV_10Packed, qx::ibpfYUV444Packed, qx::ibpfYUV444_10Packed, qx::ibpfYUV422Planar}) {
    const std::string name = qx::CImageLayout2D::GetPixelFormatAsString_Stripped(f);
    cases.push_back({f, -1, name});
    if (qx::CImageLayout2D::GetChannelCount(f) == 1) {
      for (int parity = 0; parity < 4; ++parity) cases.push_back({f, parity, name + " Bayer " + std::to_string(parity)});
    }
  }
  return cases;
}

// Four processors for the stripe rule, two threads.
class GainOffsetFilter : public ::testing::TestWithParam<TFormatCase> {
protected:
  qxtest::StripeThreadsScope m_stripes;
};

struct TSize {
  int width, height, extraPitch;
};
const TSize kSizes[] = {{1, 1, 0}, {7, 3, 5}, {1, 9, 3}, {13, 1, 0}, {10, 5, 0}, {641, 479, 7}};

// Catches a sample that leaves the filter otherwise than through the master offset, gain and channel offset passes
// of its format (wrong channel, pattern position, line set, rounding, tail rule, saturation or clip), a write into
// line padding or into the fourth byte of an RGBx pixel, at odd widths, 1 x N, N x 1, padded lines and several
// stripes.
TEST_P(GainOffsetFilter, MatchesThePlainPasses) {
  const TFormatCase& c = GetParam();
  for (const TSize& size : kSizes) {
    for (const TGainOffsetSettings& s : kSettings) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + s.name);
      TFormatImage actual(c.format, size.width, size.height, size.extraPitch, size.width + size.height);
      TFormatImage expected(c.format, size.width, size.height, size.extraPitch, size.width + size.height);
      if (c.parity >= 0) actual.layout->SetAttribute(0, c.parity);
      TestFilter filter;
      filter.Apply(s);
      EXPECT_EQ(filter.Run(actual.layout.get()), actual.layout.get());
      qxtest::ReferenceGainOffset(expected, c.parity, s);
      std::string difference;
      ASSERT_TRUE(expected.SameSamples(actual, difference)) << difference;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EverySupportedFormat, GainOffsetFilter, ::testing::ValuesIn(AllFormatCases()),
                         qx::test::ByNameMember());

// One sample before and after, with the figures of the filter's description.
struct TFigure {
  const char* name;
  BufferPixelFormat format;
  int parity;
  TGainOffsetSettings settings;
  int x, y;           // the pixel
  int sampleIndex;    // sample of the pixel
  uint32_t before;
  uint32_t after;
};

const TFigure kFigures[] = {
    {"Mono8 master plus 10 rises by 25", qx::ibpfMono8, -1, {"", {1, 1, 1, 1}, 10, {}}, 0, 0, 0, 100, 125},
    {"Mono8 master plus 10 saturates", qx::ibpfMono8, -1, {"", {1, 1, 1, 1}, 10, {}}, 0, 0, 0, 240, 255},
    {"Mono8 master minus 10 saturates at 0", qx::ibpfMono8, -1, {"", {1, 1, 1, 1}, -10, {}}, 0, 0, 0, 20, 0},
    {"Mono8 master plus 100 adds 254", qx::ibpfMono8, -1, {"", {1, 1, 1, 1}, 100, {}}, 0, 0, 0, 0, 254},
    {"Mono8 master minus 100 takes 254", qx::ibpfMono8, -1, {"", {1, 1, 1, 1}, -100, {}}, 0, 0, 0, 255, 1},
    {"Mono12 master plus 100 adds 4095", qx::ibpfMono12, -1, {"", {1, 1, 1, 1}, 100, {}}, 0, 0, 0, 0, 4095},
    {"Mono10 offset 100 clips at 1023", qx::ibpfMono10, -1, {"", {1, 1, 1, 1}, 0, {100}}, 0, 0, 0, 5, 1023},
    {"Mono16 offset 100 saturates", qx::ibpfMono16, -1, {"", {1, 1, 1, 1}, 0, {100}}, 0, 0, 0, 7, 65535},
    {"Mono8 gain 2 doubles", qx::ibpfMono8, -1, {"", {2, 1, 1, 1}, 0, {}}, 0, 0, 0, 100, 200},
    {"Mono8 gain 0 blacks out", qx::ibpfMono8, -1, {"", {0, 1, 1, 1}, 0, {}}, 0, 0, 0, 100, 0},
    {"Mono12 gain 1.5 clips at 4095", qx::ibpfMono12, -1, {"", {1.5, 1, 1, 1}, 0, {}}, 0, 0, 0, 2731, 4095},
    {"Bayer RG gain 0 doubles red", qx::ibpfMono8, 1, {"", {2, 1, 1, 1}, 0, {}}, 2, 0, 0, 50, 100},
    {"Bayer RG gain 0 keeps green", qx::ibpfMono8, 1, {"", {2, 1, 1, 1}, 0, {}}, 1, 0, 0, 50, 50},
    {"Bayer RG gain 0 keeps odd lines", qx::ibpfMono8, 1, {"", {2, 1, 1, 1}, 0, {}}, 2, 1, 0, 50, 50},
    {"Bayer GR gain 0 doubles odd columns", qx::ibpfMono8, 0, {"", {2, 1, 1, 1}, 0, {}}, 1, 0, 0, 50, 100},
    {"RGB888 gain 0 doubles the third byte", qx::ibpfRGB888Packed, -1, {"", {2, 1, 1, 1}, 0, {}}, 1, 0, 2, 60, 120},
    {"BGR888 gain 0 doubles the first byte", qx::ibpfBGR888Packed, -1, {"", {2, 1, 1, 1}, 0, {}}, 1, 0, 0, 60, 120},
    {"RGBx888 keeps the fourth byte", qx::ibpfRGBx888Packed, -1, {"", {2, 2, 2, 2}, 50, {9, 9, 9, 9}}, 0, 0, 3, 77, 77},
    {"YUV422 offset 1 raises U by 25", qx::ibpfYUV422Packed, -1, {"", {1, 1, 1, 1}, 0, {0, 10, 0, 0}}, 0, 0, 1, 3, 28},
    {"YUV422 offset 1 keeps Y", qx::ibpfYUV422Packed, -1, {"", {1, 1, 1, 1}, 0, {0, 10, 0, 0}}, 0, 0, 0, 3, 3},
    // Tail of a pattern (width 3: one group of four samples and two more): truncation, not rounding.
    {"YUV422 10 bit tail truncates", qx::ibpfYUV422_10Packed, -1, {"", {1.5, 1, 1, 1}, 0, {}}, 2, 0, 0, 5, 7},
    {"YUV422 10 bit group rounds", qx::ibpfYUV422_10Packed, -1, {"", {1.5, 1, 1, 1}, 0, {}}, 0, 0, 0, 5, 8},
    // The V gain alone above 1.0 clips the 10-bit samples.
    {"YUV422 10 bit V gain clips", qx::ibpfYUV422_10Packed, -1, {"", {1, 1, 2, 1}, 0, {}}, 0, 0, 3, 1000, 1023},
    {"UYVY 10 bit V gain clips", qx::ibpfYUV422_UYVY_10Packed, -1, {"", {1, 1, 2, 1}, 0, {}}, 0, 0, 2, 1000, 1023},
};

class GainOffsetFigures : public ::testing::TestWithParam<TFigure> {};

// Catches a filter that does not give the description's figures (the 254 of Mono8 at +100 %, clips, the channel
// and colour positions, a tail's truncation), and an unclipped V gain of 10-bit 4:2:2 data.
TEST_P(GainOffsetFigures, GivesTheFigure) {
  const TFigure& f = GetParam();
  TFormatImage image(f.format, 3, 2, 0, 1);
  const int sampleBytes = qx::CImageLayout2D::GetChannelBitDepth(f.format, 0) > 8 ? 2 : 1;
  const int samplesPerPixel = qx::CImageLayout2D::GetBytesPerPixel(f.format) / sampleBytes;
  const int64_t at = f.y * image.layout->GetLinePitch(0) +
                     (int64_t(f.x) * samplesPerPixel + f.sampleIndex) * sampleBytes;
  const auto set = [&](uint32_t v) {
    image.bytes[at] = uint8_t(v);
    if (sampleBytes == 2) image.bytes[at + 1] = uint8_t(v >> 8);
  };
  set(f.before);
  if (f.parity >= 0) image.layout->SetAttribute(0, f.parity);
  TestFilter filter;
  filter.Apply(f.settings);
  filter.Run(image.layout.get());
  const uint32_t after = sampleBytes == 2 ? image.bytes[at] | image.bytes[at + 1] << 8 : image.bytes[at];
  EXPECT_EQ(after, f.after);
}

INSTANTIATE_TEST_SUITE_P(Description, GainOffsetFigures, ::testing::ValuesIn(kFigures), qx::test::ByNameMember());

// Catches a Bayer gain whose multiplier wraps at 8 bits (gain 16 would multiply by 0 and black the red pixels out):
// multipliers saturate at 255.
TEST(GainOffsetKernels, BayerMultipliersSaturate) {
  TFormatImage image(qx::ibpfMono8, 4, 2, 0, 3);
  image.bytes[0] = 10; // red of Red-green
  const double gains[4] = {16.0, 1, 1, 1};
  qx::CFltGainOffsetKnee::ApplyGain_8u_Bayer(*image.layout, 1, gains);
  EXPECT_EQ(image.bytes[0], 159); // 10 x 255 / 16 = 159.4
  EXPECT_EQ(qx::GainMultiplier(16.0, 255), 255u);
  EXPECT_EQ(qx::GainMultiplier(-1.0, 255), 0u);
  EXPECT_EQ(qx::GainMultiplier(5000.0, 65535), 65535u);
}

// Catches a Bayer parity outside 0..3 treated as data: the filter refuses it and the image stays as it was.
TEST(GainOffsetKernels, RefusesAnUnknownParity) {
  TFormatImage image(qx::ibpfMono8, 8, 4, 0, 5);
  const std::vector<uint8_t> before = image.bytes;
  image.layout->SetAttribute(0, 4);
  TestFilter filter;
  filter.Apply({"", {2, 2, 2, 2}, 10, {1, 1, 1, 1}});
  EXPECT_THROW(filter.Run(image.layout.get()), qx::EInvalidInputFormat);
  EXPECT_EQ(image.bytes, before);
  const double gains[4] = {2, 2, 2, 2};
  EXPECT_THROW(qx::CFltGainOffsetKnee::ApplyGain_16u_Bayer(*image.layout, -1, gains), qx::EImageProcessing);
}

// Catches stripes without lines handed to the work (the stripe rule gives {6, 2, 0} for 4000 x 10 at six
// processors and {8, 0, 5} for 8000 x 5 at eight): every line is corrected once and nothing fails.
TEST(GainOffsetKernels, SkipsStripesWithoutLines) {
  for (const auto& [processors, width, height] : {std::tuple{6, 4000, 10}, std::tuple{8, 8000, 5}}) {
    qxtest::StripeThreadsScope stripes(processors);
    TFormatImage actual(qx::ibpfMono16, width, height, 0, 9);
    TFormatImage expected(qx::ibpfMono16, width, height, 0, 9);
    const TGainOffsetSettings s{"", {1.5, 1, 1, 1}, 1, {2, 0, 0, 0}};
    TestFilter filter;
    filter.Apply(s);
    filter.Run(actual.layout.get());
    qxtest::ReferenceGainOffset(expected, -1, s);
    std::string difference;
    EXPECT_TRUE(expected.SameSamples(actual, difference)) << difference;
  }
}

// Catches a format outside the filter's set reaching the pixel work: Mono12Packed_V2 is refused with the name.
TEST(GainOffsetKernels, RefusesAnUnsupportedFormat) {
  qx::CImageLayout2D layout(qx::ibpfMono12Packed_V2);
  TestFilter filter;
  try {
    filter.Run(&layout);
    FAIL() << "no exception";
  } catch (const qx::EInvalidInputFormat& e) {
    EXPECT_EQ(e.GetMessage(), "GainOffsetKnee");
  }
}

} // namespace

namespace {

// Catches 16-bit samples read through lines that do not start at whole samples (an odd pitch): refused, unchanged.
TEST(GainOffsetKernels, RefusesLinesOfHalfSamples) {
  TFormatImage image(qx::ibpfMono12, 5, 3, 0, 2);
  image.layout->SetLinePitch(0, 11);
  const std::vector<uint8_t> before = image.bytes;
  TestFilter filter;
  filter.Apply({"", {2, 1, 1, 1}, 10, {}});
  EXPECT_THROW(filter.Run(image.layout.get()), qx::EImageProcessing);
  EXPECT_EQ(image.bytes, before);
}

} // namespace
