// The Bayer conversion filter: dispatch by output format and mode, gains, white balance, failures, packed input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/CBuffer.h"
#include "filters/sensor/CFltBayer.h"
#include "tests/filters/sensor/BayerReference.h"
#include "tests/processing/BayerTestImages.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

using qx::CFltBayer;
using qxtest::TColourImage;
using qxtest::TMosaic;

struct TFilterCase {
  const char* name;
  int inputFormat;
  int outputFormat;
  int32_t mode;
  int rawToPlanes;
  double totalGain;
  double red, green, blue;
  double offset;
  int width;
  int height;
};
void PrintTo(const TFilterCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kLinear = qx::bcmLinearInterpolation;
constexpr int32_t kEdge = qx::bcmAdaptiveEdgeSensing;
constexpr int32_t kPacked = qx::bcmPackedInterpolation;
constexpr int32_t kLinearPacked = qx::bcmLinearPacked;

// Every output family in every mode, unity and other gains, 8 to 16 bits,
// odd sizes; the packed 12-bit input.
const TFilterCase kFilterCases[] = {
    {"Mono8 to RGBx888Packed linear", qx::ibpfMono8, qx::ibpfRGBx888Packed, kLinear, 0, 1, 1, 1, 1, 20, 17, 9},
    {"Mono8 to RGBx888Packed linear gains", qx::ibpfMono8, qx::ibpfRGBx888Packed, kLinear, 0, 1.2, 1.5, 1, 0.8, -4,
     17, 9},
    {"Mono8 to RGB888Packed linear gains", qx::ibpfMono8, qx::ibpfRGB888Packed, kLinear, 0, 1, 1, 2, 1, 3, 16, 8},
    {"Mono8 to RGBx888Packed edge sensing", qx::ibpfMono8, qx::ibpfRGBx888Packed, kEdge, 0, 1, 1, 1, 1, 9, 19, 11},
    {"Mono8 to RGB888Packed edge sensing gains", qx::ibpfMono8, qx::ibpfRGB888Packed, kEdge, 0, 1.1, 1.3, 1, 2.5, 9,
     19, 11},
    {"Mono8 to RGBx888Packed edge sensing gain above 16", qx::ibpfMono8, qx::ibpfRGBx888Packed, kEdge, 0, 4, 5, 1,
     0.5, 0, 13, 7},
    {"Mono8 to RGBx888Packed packed interpolation", qx::ibpfMono8, qx::ibpfRGBx888Packed, kPacked, 0, 1, 1, 1, 1, 7,
     15, 9},
    {"Mono8 to RGB888Packed packed interpolation gains", qx::ibpfMono8, qx::ibpfRGB888Packed, kPacked, 0, 1, 1.5, 1,
     0.7, 7, 15, 9},
    {"Mono8 to RGBx888Packed linear packed gains", qx::ibpfMono8, qx::ibpfRGBx888Packed, kLinearPacked, 0, 2, 1, 1, 1,
     0, 15, 10},
    {"Mono8 to RGBx888Planar linear packed", qx::ibpfMono8, qx::ibpfRGBx888Planar, kLinearPacked, 0, 1, 1, 1, 1, 0, 14,
     9},
    {"Mono8 to RGBx888Planar packed interpolation gains", qx::ibpfMono8, qx::ibpfRGBx888Planar, kPacked, 0, 1, 1.4, 1,
     1.9, 0, 13, 10},
    {"Mono8 to Mono8 luminance", qx::ibpfMono8, qx::ibpfMono8, kLinear, 0, 1.5, 1, 1, 1, 9, 13, 7},
    {"Mono8 to Mono8 planes", qx::ibpfMono8, qx::ibpfMono8, kEdge, 1, 1, 1, 1, 1, 0, 14, 8},
    {"Mono10 to Mono10 luminance", qx::ibpfMono10, qx::ibpfMono10, kLinear, 0, 1, 1, 1, 1, 0, 12, 6},
    {"Mono16 to Mono16 planes", qx::ibpfMono16, qx::ibpfMono16, kLinear, 1, 1, 1, 1, 1, 0, 12, 6},
    {"Mono12 to RGB121212Packed linear", qx::ibpfMono12, qx::ibpfRGB121212Packed, kLinear, 0, 1, 1, 1, 1, 5, 11, 7},
    {"Mono12 to RGB121212Packed linear gains", qx::ibpfMono12, qx::ibpfRGB121212Packed, kLinear, 0, 1.25, 1, 3, 1, 50,
     11, 7},
    {"Mono10 to RGB101010Packed edge sensing gains", qx::ibpfMono10, qx::ibpfRGB101010Packed, kEdge, 0, 1, 2, 1, 1, 0,
     12, 9},
    {"Mono14 to RGB141414Packed packed interpolation gains", qx::ibpfMono14, qx::ibpfRGB141414Packed, kPacked, 0, 1.5,
     1, 1, 1.2, 0, 12, 9},
    {"Mono16 to RGB161616Packed linear packed", qx::ibpfMono16, qx::ibpfRGB161616Packed, kLinearPacked, 0, 1, 1, 1, 1,
     0, 12, 9},
    {"Mono12Packed_V2 to RGB121212Packed linear gains", qx::ibpfMono12Packed_V2, qx::ibpfRGB121212Packed, kLinear, 0,
     1, 1.5, 1, 1, 0, 11, 7},
    {"Mono12Packed_V2 to Mono12 luminance", qx::ibpfMono12Packed_V2, qx::ibpfMono12, kLinear, 0, 1, 1, 1, 1, 0, 10, 6},
};

class BayerFilter : public qxtest::ProcessingTest, public ::testing::WithParamInterface<TFilterCase> {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    m_log.Clear();
  }
  void Configure(CFltBayer& filter, const TFilterCase& c) {
    filter.SetTargetFormat(c.outputFormat);
    filter.m_conversionMode = c.mode;
    filter.m_rawToPlanes = c.rawToPlanes;
    filter.m_totalGain = c.totalGain;
    filter.m_whiteBalanceGains[0] = c.red;
    filter.m_whiteBalanceGains[1] = c.green;
    filter.m_whiteBalanceGains[2] = c.blue;
    filter.m_offset = c.offset;
    filter.m_gainsChanged = true;
  }
  std::unique_ptr<qx::CGainOffsetLUT> m_pTable = std::make_unique<qx::CGainOffsetLUT>();
  qx::CImageLayout2D m_unpack{qx::ibpfMono12};
};

// Catches a wrong kernel for a format and mode, gains or offset applied
// where the mode has none (or missing where it has), a packed or planar
// result at the wrong height, an attribute 0 left on the result, the input
// or the unpack buffer kept locked: byte for byte against the reference.
TEST_P(BayerFilter, ConvertsAsTheReference) {
  const TFilterCase& c = GetParam();
  for (int parity = 0; parity < 4; ++parity) {
    SCOPED_TRACE("parity " + std::to_string(parity));
    const int depth = qx::CImageLayout2D::GetChannelBitDepth(static_cast<qx::BufferPixelFormat>(c.inputFormat));
    const TMosaic m = qxtest::RandomMosaic(c.width, c.height, (1 << depth) - 1, 71 + parity);
    qxtest::TBayerLayout input(c.inputFormat, m, parity);
    CFltBayer filter(&m_pTable, m_unpack);
    Configure(filter, c);
    qx::CImageLayout2D* pResult = filter.Execute(m_pDriver, nullptr, &input.layout);
    ASSERT_EQ(pResult, &filter.GetOutputLayout()) << LogText();
    EXPECT_FALSE(pResult->HasAttribute(qx::ilaBayerMosaicParity));
    EXPECT_EQ(0, input.layout.GetBuffer()->GetLockCount());
    EXPECT_FALSE(m_unpack.HasBuffer() && m_unpack.GetBuffer()->GetLockCount() != 0);
    const qxtest::TBayerExpectation expected = qxtest::ExpectedBayerResult(
        m, parity, depth, c.outputFormat, c.mode, c.rawToPlanes, c.totalGain, {c.red, c.green, c.blue}, c.offset);
    EXPECT_EQ(expected.format, pResult->GetPixelFormat());
    EXPECT_EQ(expected.width, pResult->GetWidth());
    EXPECT_EQ(expected.height, pResult->GetHeight());
    EXPECT_TRUE(expected.bytes == qxtest::ReadResult(*pResult, expected)) << "the pixels differ";
    pResult->UnlockBuffer();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BayerFilter, ::testing::ValuesIn(kFilterCases), qx::test::ByNameMember());

class BayerFilterCases : public BayerFilter {};

// Catches a packed 12-bit input released before the conversion can still
// fail: a failure after the unpack hands back the packed input with its lock
// and gives the unpack buffer and the output buffer back.
TEST_F(BayerFilterCases, FailureAfterUnpackReturnsThePackedInputIntact) {
  const TMosaic m = qxtest::RandomMosaic(10, 6, 4095, 5);
  qxtest::TBayerLayout input(qx::ibpfMono12Packed_V2, m, 1);
  const std::vector<uint8_t> before = input.Bytes();
  CFltBayer filter(&m_pTable, m_unpack);
  filter.SetTargetFormat(qx::ibpfRGBx888Planar); // planar output with the linear mode fails
  EXPECT_EQ(&input.layout, filter.Execute(m_pDriver, nullptr, &input.layout));
  EXPECT_EQ(1, input.layout.GetBuffer()->GetLockCount());
  EXPECT_TRUE(before == input.Bytes());
  EXPECT_FALSE(m_unpack.HasBuffer() && m_unpack.GetBuffer()->GetLockCount() != 0);
  EXPECT_FALSE(filter.GetOutputLayout().HasBuffer() && filter.GetOutputLayout().GetBuffer()->GetLockCount() != 0);
  EXPECT_NE(LogText().find("Invalid bayer conversion mode selected/-4002"), std::string::npos) << LogText();
}

// Catches an output format without a branch that is not refused with -4001,
// or that keeps its output buffer locked; an image without parity that is
// converted; a deeper input written into an 8-bit colour output.
TEST_F(BayerFilterCases, RefusedConversionsPassTheInputOn) {
  const TMosaic m = qxtest::RandomMosaic(8, 6, 255, 5);
  struct {
    int format;
    int inputFormat;
    bool parity;
    const char* log;
  } const cases[] = {
      {qx::ibpfYUV422Packed, qx::ibpfMono8, true, "Invalid output format(ibpfYUV422Packed) reached filter "
                                                 "BayerConversion/-4001"},
      {qx::ibpfBGR888Packed, qx::ibpfMono8, true, "reached filter BayerConversion/-4001"},
      {qx::ibpfRGBx888Packed, qx::ibpfMono12, true, "no conversion of 12-bit samples to ibpfRGBx888Packed/-4002"},
      {qx::ibpfRGBx888Packed, qx::ibpfMono8, false, "is not supported by this filter"},
  };
  for (const auto& k : cases) {
    m_log.Clear();
    qxtest::TBayerLayout input(k.inputFormat, m, k.parity ? 0 : -1);
    CFltBayer filter(&m_pTable, m_unpack);
    filter.SetTargetFormat(k.format);
    EXPECT_EQ(&input.layout, filter.Execute(m_pDriver, nullptr, &input.layout)) << k.log;
    EXPECT_EQ(1, input.layout.GetBuffer()->GetLockCount());
    EXPECT_FALSE(filter.GetOutputLayout().HasBuffer() && filter.GetOutputLayout().GetBuffer()->GetLockCount() != 0);
    EXPECT_NE(LogText().find(k.log), std::string::npos) << LogText();
  }
}

// A grey-world frame: red 100, green 100, blue 50 (and, with another
// parity, red 50, green 100, blue 25). Catches gains that are not the
// largest mean over each mean, a calibration that includes the current
// gains or offset, a result not reported, tables not rebuilt from total gain
// x calibrated gain.
TEST_F(BayerFilterCases, CalibrationOnGreyWorldGivesTheGains) {
  struct {
    int parity;
    int red, green, blue;
    double gains[3];
  } const cases[] = {{0, 100, 100, 50, {1.0, 1.0, 2.0}}, {3, 50, 100, 25, {2.0, 1.0, 4.0}}, {1, 80, 80, 80, {1, 1, 1}}};
  for (const auto& k : cases) {
    TMosaic m = qxtest::UniformMosaic(64, 48, 0);
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) {
        const int colour = qxtest::BayerColour(k.parity, x, y);
        m.samples[y * m.width + x] = colour == 0 ? k.red : colour == 1 ? k.green : k.blue;
      }
    for (int round = 0; round < 2; ++round) { // twice: the current gains play no part
      qxtest::TBayerLayout input(qx::ibpfMono8, m, k.parity);
      CFltBayer filter(&m_pTable, m_unpack);
      filter.m_totalGain = 1.5;
      filter.m_offset = round == 0 ? 0.0 : 7.0;
      filter.m_whiteBalanceGains[0] = 3.0;
      filter.m_calibrationRequest = 1;
      filter.m_gainsChanged = true;
      qx::CImageLayout2D* pResult = filter.Execute(m_pDriver, nullptr, &input.layout);
      ASSERT_EQ(pResult, &filter.GetOutputLayout());
      pResult->UnlockBuffer();
      EXPECT_TRUE(filter.m_whiteBalanceResultReady);
      EXPECT_EQ(qx::wbrOK, filter.m_whiteBalanceResult);
      EXPECT_EQ(0, filter.m_calibrationRequest);
      for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(k.gains[c], filter.m_whiteBalanceGains[c]) << "colour " << c;
        EXPECT_DOUBLE_EQ(1.5 * k.gains[c], m_pTable->GetGain(c));
      }
      EXPECT_EQ(qxtest::ReferenceTable(8, 1.5 * k.gains[2], filter.m_offset)[100],
                m_pTable->GetTable(2)[100]);
    }
  }
}

// Catches a centred AOI with a negative offset on an output below 50 x 50,
// a UseAoi area that reaches past the output, a full AOI of the wrong size.
TEST_F(BayerFilterCases, WhiteBalanceAoiStaysInsideTheOutput) {
  struct {
    int mode, x, y, w, h;
    int width, height;
    int ex, ey, ew, eh;
  } const cases[] = {
      {0, 0, 0, 0, 0, 640, 480, 295, 215, 50, 50}, {0, 0, 0, 0, 0, 20, 10, 0, 0, 20, 10},
      {0, 0, 0, 0, 0, 60, 30, 5, 0, 50, 30},       {1, 0, 0, 0, 0, 33, 21, 0, 0, 33, 21},
      {2, 700, 5, 50, 50, 640, 480, 639, 5, 1, 50}, {2, 10, 470, 50, 50, 640, 480, 10, 470, 50, 10},
      {2, -3, 2, 5, 600, 40, 30, 0, 2, 5, 28},
  };
  for (const auto& k : cases) {
    CFltBayer filter(&m_pTable, m_unpack);
    filter.SetTargetFormat(qx::ibpfRGBx888Packed);
    filter.GetOutputLayout().Allocate(qx::ibpfRGBx888Packed, k.width, k.height);
    filter.m_whiteBalanceAoiMode = k.mode;
    filter.m_aoiX = k.x;
    filter.m_aoiY = k.y;
    filter.m_aoiWidth = k.w;
    filter.m_aoiHeight = k.h;
    filter.UpdateWhiteBalanceAOI();
    EXPECT_EQ(k.ex, filter.m_aoiX);
    EXPECT_EQ(k.ey, filter.m_aoiY);
    EXPECT_EQ(k.ew, filter.m_aoiWidth);
    EXPECT_EQ(k.eh, filter.m_aoiHeight);
  }
}

// Catches means taken outside the area or over the fourth byte, a mean of 0
// that divides, an empty area that divides by zero.
TEST_F(BayerFilterCases, ChannelMeansAndGains) {
  qx::CImage image(4, 2, 4, 32, 4);
  for (uint32_t i = 0; i < 8; ++i) {
    image.pData[4 * i + 0] = static_cast<uint8_t>(i < 4 ? 0 : 40); // blue
    image.pData[4 * i + 1] = 100;                                   // green
    image.pData[4 * i + 2] = static_cast<uint8_t>(10 + i);          // red
    image.pData[4 * i + 3] = 255;
  }
  int32_t r = 0, g = 0, b = 0;
  EXPECT_TRUE(qx::CalculateChannelMeans(image, 1, 0, 3, 2, &r, &g, &b));
  EXPECT_EQ(14, r); // (11 + 12 + 13 + 15 + 16 + 17) / 6
  EXPECT_EQ(100, g);
  EXPECT_EQ(20, b);
  double gains[3];
  EXPECT_EQ(100, qx::CalculateWhiteBalanceGains(image, 0, 0, 4, 1, &gains[0], &gains[1], &gains[2]));
  EXPECT_DOUBLE_EQ(100.0, gains[2]); // blue is black there: mean 1
  EXPECT_DOUBLE_EQ(1.0, gains[1]);
  EXPECT_FALSE(qx::CalculateChannelMeans(image, 0, 0, 0, 2, &r, nullptr, nullptr));
  EXPECT_EQ(-1, qx::CalculateWhiteBalanceGains(image, 2, 0, 3, 2, nullptr, nullptr, nullptr));
}

// Catches tables of the wrong size, not truncated toward zero, a negative
// offset that wraps to the maximum, values past the maximum not clamped.
TEST(GainOffsetTables, BuildClampsAndTruncates) {
  qx::CGainOffsetLUT lut;
  lut.SetGain(0, 1.37);
  lut.SetOffset(0, -20.5);
  lut.SetGain(2, 3.0);
  lut.Build(12);
  EXPECT_EQ(12, lut.GetBits());
  EXPECT_EQ(4095, lut.GetMaxIndex());
  const std::vector<int> red = qxtest::ReferenceTable(12, 1.37, -20.5);
  const std::vector<int> blue = qxtest::ReferenceTable(12, 3.0, 0.0);
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(red[i], lut.GetTable(0)[i]) << i;
    ASSERT_EQ(i, lut.GetTable(1)[i]) << i;
    ASSERT_EQ(blue[i], lut.GetTable(2)[i]) << i;
  }
  EXPECT_EQ(0, lut.GetTable(0)[0]);
  EXPECT_EQ(4095, lut.GetTable(2)[4000]);
}

} // namespace
