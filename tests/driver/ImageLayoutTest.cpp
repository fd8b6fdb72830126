// Tests of the pixel-format vocabulary and of qx::CImageLayout2D.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"

using qx::BufferPixelFormat;
using qx::CImageLayout2D;

namespace {

// Every fact of one format, written out by hand for an odd size (101 x 7)
// and an even one (100 x 10), so that a wrong table entry, a 32-bit product
// or a wrong rounding shows.
struct FormatCase {
  BufferPixelFormat format;
  const char* published;
  const char* enumerator;
  int channels;
  int bits;
  int bytesPerPixel;
  // Filled for all three channels even in one-channel formats, because the test asks for channels
  // 0 to 2 regardless of the channel count.
  int pixelPitch[3];
  // Entries at or beyond the channel count are not compared; the layout answers -1 there.
  int pitch101[3];     // line pitches at width 101
  // The fourth entry covers an unused plane: 2121 for RGBx888Planar, -1 for planar formats with
  // three planes and 0 where the channels share one plane.
  long long offset101x7[4]; // channel offsets 0..3 at 101 x 7
  // Bytes of the whole image. This need not equal line pitch times height, since half bytes are
  // rounded once for the image and not on each line.
  unsigned long long payload101x7;
  unsigned long long payload100x10;
  // One-channel formats repeat their own name for any channel asked for.
  const char* desc[3];
  // One-channel formats count as planar unless their pixels are packed across bytes. The last flag
  // marks RGB formats with more than 8 bits per channel.
  bool planar, rgb, yuv, highBitRGB;
};

// GoogleTest finds this by argument-dependent lookup and prints the format name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.published; }

const FormatCase kCases[] = {
  {qx::ibpfMono8, "Mono8", "ibpfMono8", 1, 8, 1, {1, 1, 1}, {101, 101, 101}, {0, 0, 0, 0}, 707, 1000,
   {"Mono8", "Mono8", "Mono8"}, true, false, false, false},
  {qx::ibpfMono16, "Mono16", "ibpfMono16", 1, 16, 2, {2, 2, 2}, {202, 202, 202}, {0, 0, 0, 0}, 1414, 2000,
   {"Mono16", "Mono16", "Mono16"}, true, false, false, false},
  {qx::ibpfRGBx888Packed, "RGBx888Packed", "ibpfRGBx888Packed", 3, 8, 4, {4, 4, 4}, {404, 404, 404}, {0, 0, 0, 0},
   2828, 4000, {"R", "G", "B"}, false, true, false, false},
  {qx::ibpfYUV422Packed, "YUV422Packed", "ibpfYUV422Packed", 3, 8, 2, {2, 4, 4}, {202, 202, 202}, {0, 0, 0, 0}, 1414,
   2000, {"Y", "U", "V"}, false, false, true, false},
  {qx::ibpfRGBx888Planar, "RGBx888Planar", "ibpfRGBx888Planar", 3, 8, 3, {1, 1, 1}, {101, 101, 101},
   {0, 707, 1414, 2121}, 2828, 4000, {"R", "G", "B"}, true, true, false, false},
  {qx::ibpfMono10, "Mono10", "ibpfMono10", 1, 10, 2, {2, 2, 2}, {202, 202, 202}, {0, 0, 0, 0}, 1414, 2000,
   {"Mono10", "Mono10", "Mono10"}, true, false, false, false},
  {qx::ibpfMono12, "Mono12", "ibpfMono12", 1, 12, 2, {2, 2, 2}, {202, 202, 202}, {0, 0, 0, 0}, 1414, 2000,
   {"Mono12", "Mono12", "Mono12"}, true, false, false, false},
  {qx::ibpfMono14, "Mono14", "ibpfMono14", 1, 14, 2, {2, 2, 2}, {202, 202, 202}, {0, 0, 0, 0}, 1414, 2000,
   {"Mono14", "Mono14", "Mono14"}, true, false, false, false},
  {qx::ibpfRGB888Packed, "RGB888Packed", "ibpfRGB888Packed", 3, 8, 3, {3, 3, 3}, {303, 303, 303}, {0, 0, 0, 0},
   2121, 3000, {"R", "G", "B"}, false, true, false, false},
  {qx::ibpfYUV444Planar, "YUV444Planar", "ibpfYUV444Planar", 3, 8, 3, {1, 1, 1}, {101, 101, 101},
   {0, 707, 1414, -1}, 2121, 3000, {"Y", "U", "V"}, true, false, true, false},
  {qx::ibpfMono32, "Mono32", "ibpfMono32", 1, 32, 4, {4, 4, 4}, {404, 404, 404}, {0, 0, 0, 0}, 2828, 4000,
   {"Mono32", "Mono32", "Mono32"}, true, false, false, false},
  {qx::ibpfYUV422Planar, "YUV422Planar", "ibpfYUV422Planar", 3, 8, 2, {1, 1, 1}, {101, 50, 50}, {0, 707, 1060, -1},
   1414, 2000, {"Y", "U", "V"}, true, false, true, false},
  {qx::ibpfRGB101010Packed, "RGB101010Packed", "ibpfRGB101010Packed", 3, 10, 6, {6, 6, 6}, {606, 606, 606},
   {0, 0, 0, 0}, 4242, 6000, {"R", "G", "B"}, false, true, false, true},
  {qx::ibpfRGB121212Packed, "RGB121212Packed", "ibpfRGB121212Packed", 3, 12, 6, {6, 6, 6}, {606, 606, 606},
   {0, 0, 0, 0}, 4242, 6000, {"R", "G", "B"}, false, true, false, true},
  {qx::ibpfRGB141414Packed, "RGB141414Packed", "ibpfRGB141414Packed", 3, 14, 6, {6, 6, 6}, {606, 606, 606},
   {0, 0, 0, 0}, 4242, 6000, {"R", "G", "B"}, false, true, false, true},
  {qx::ibpfRGB161616Packed, "RGB161616Packed", "ibpfRGB161616Packed", 3, 16, 6, {6, 6, 6}, {606, 606, 606},
   {0, 0, 0, 0}, 4242, 6000, {"R", "G", "B"}, false, true, false, true},
  {qx::ibpfYUV422_UYVYPacked, "YUV422_UYVYPacked", "ibpfYUV422_UYVYPacked", 3, 8, 2, {4, 2, 4}, {202, 202, 202},
   {0, 0, 0, 0}, 1414, 2000, {"U", "Y", "V"}, false, false, true, false},
  {qx::ibpfMono12Packed_V2, "Mono12Packed_V2", "ibpfMono12Packed_V2", 1, 12, 2, {2, 2, 2}, {151, 151, 151},
   {0, 0, 0, 0}, 1061, 1500, {"Mono12Packed_V2", "Mono12Packed_V2", "Mono12Packed_V2"}, false, false, false, false},
  {qx::ibpfYUV422_10Packed, "YUV422_10Packed", "ibpfYUV422_10Packed", 3, 10, 4, {4, 8, 8}, {404, 404, 404},
   {0, 0, 0, 0}, 2828, 4000, {"Y", "U", "V"}, false, false, true, false},
  {qx::ibpfYUV422_UYVY_10Packed, "YUV422_UYVY_10Packed", "ibpfYUV422_UYVY_10Packed", 3, 10, 4, {8, 4, 8},
   {404, 404, 404}, {0, 0, 0, 0}, 2828, 4000, {"U", "Y", "V"}, false, false, true, false},
  {qx::ibpfBGR888Packed, "BGR888Packed", "ibpfBGR888Packed", 3, 8, 3, {3, 3, 3}, {303, 303, 303}, {0, 0, 0, 0},
   2121, 3000, {"B", "G", "R"}, false, true, false, false},
  {qx::ibpfBGR101010Packed_V2, "BGR101010Packed_V2", "ibpfBGR101010Packed_V2", 3, 10, 4, {4, 4, 4},
   {404, 404, 404}, {0, 0, 0, 0}, 2828, 4000, {"B", "G", "R"}, false, true, false, true},
  {qx::ibpfYUV444_UYVPacked, "YUV444_UYVPacked", "ibpfYUV444_UYVPacked", 3, 8, 3, {3, 3, 3}, {303, 303, 303},
   {0, 0, 0, 0}, 2121, 3000, {"U", "Y", "V"}, false, false, true, false},
  {qx::ibpfYUV444_UYV_10Packed, "YUV444_UYV_10Packed", "ibpfYUV444_UYV_10Packed", 3, 10, 6, {6, 6, 6},
   {606, 606, 606}, {0, 0, 0, 0}, 4242, 6000, {"U", "Y", "V"}, false, false, true, false},
  {qx::ibpfYUV444Packed, "YUV444Packed", "ibpfYUV444Packed", 3, 8, 3, {3, 3, 3}, {303, 303, 303}, {0, 0, 0, 0},
   2121, 3000, {"Y", "U", "V"}, false, false, true, false},
  {qx::ibpfYUV444_10Packed, "YUV444_10Packed", "ibpfYUV444_10Packed", 3, 10, 6, {6, 6, 6}, {606, 606, 606},
   {0, 0, 0, 0}, 4242, 6000, {"Y", "U", "V"}, false, false, true, false},
  {qx::ibpfNonStandardMono12Packed_V1, "Mono12Packed_V1", "ibpfNonStandardMono12Packed_V1", 1, 12, 2, {2, 2, 2},
   {151, 151, 151}, {0, 0, 0, 0}, 1061, 1500, {"Mono12Packed_V1", "Mono12Packed_V1", "Mono12Packed_V1"}, false,
   false, false, false},
};

// Runs each test below once per row of kCases, so a new format needs a new row and no new test.
class PixelFormatTable : public ::testing::TestWithParam<FormatCase> {};

// Catches a wrong entry of the vocabulary in any per-format function.
TEST_P(PixelFormatTable, FormatFacts) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(c.published, CImageLayout2D::GetPixelFormatAsString_Stripped(c.format));
  EXPECT_EQ(c.enumerator, CImageLayout2D::GetPixelFormatAsString(c.format));
  EXPECT_EQ(c.channels, CImageLayout2D::GetChannelCount(c.format));
  EXPECT_EQ(c.bits, CImageLayout2D::GetChannelBitDepth(c.format, 0));
  // Asks for channel 2 even where the format has one channel; the depth does not depend on the
  // channel here.
  EXPECT_EQ(c.bits, CImageLayout2D::GetChannelBitDepth(c.format, 2));
  EXPECT_EQ(c.bytesPerPixel, CImageLayout2D::GetBytesPerPixel(c.format));
  EXPECT_EQ(c.planar, CImageLayout2D::IsPlanarFormat(c.format));
  EXPECT_EQ(c.rgb, CImageLayout2D::IsRGBFormat(c.format));
  EXPECT_EQ(c.yuv, CImageLayout2D::IsYUVFormat(c.format));
  EXPECT_EQ(c.highBitRGB, CImageLayout2D::IsHighBitDepthRGBFormat(c.format));
}

// Catches wrong pitches, plane offsets, descriptions and payloads of a layout,
// for an odd width (rounding of half pixels) and an even one.
TEST_P(PixelFormatTable, LayoutGeometry) {
  const FormatCase& c = GetParam();
  CImageLayout2D layout(c.format);
  // A new layout has a format but no size: its pitch array already has one entry per channel, all
  // pitches being zero so far.
  EXPECT_EQ(0u, layout.GetPayloadSize());
  EXPECT_EQ(static_cast<size_t>(c.channels), layout.GetPitchCount());
  EXPECT_EQ(0, layout.GetLinePitch(0));

  // The return value tells whether memory was allocated, not whether the call succeeded. The
  // geometry is stored even without a buffer.
  EXPECT_FALSE(layout.Allocate(c.format, 101, 7)); // no buffer: nothing allocated
  EXPECT_EQ(c.payload101x7, layout.GetPayloadSize());
  EXPECT_EQ(101, layout.GetWidth());
  EXPECT_EQ(7, layout.GetHeight());
  for (int ch = 0; ch < c.channels; ++ch) {
    EXPECT_EQ(c.pitch101[ch], layout.GetLinePitch(ch)) << "channel " << ch;
    // The default pitch is worked out from format and width, and the stored pitch has to match it
    // until someone sets another.
    EXPECT_EQ(c.pitch101[ch], layout.GetDefaultLinePitch(ch)) << "channel " << ch;
  }
  // A channel out of range gives -1 for the line pitch, one past the end as well as below zero;
  // GetChannelDesc is stricter.
  EXPECT_EQ(-1, layout.GetLinePitch(c.channels));
  EXPECT_EQ(-1, layout.GetLinePitch(-1));
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(c.pixelPitch[ch], layout.GetPixelPitch(ch)) << "channel " << ch;
    EXPECT_EQ(c.desc[ch], layout.GetChannelDesc(ch)) << "channel " << ch;
  }
  // Goes one beyond the three channels to reach the unused fourth plane of RGBx888Planar.
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(c.offset101x7[ch], layout.GetChannelOffset(ch)) << "channel " << ch;
  }
  if (c.channels == 1) {
    EXPECT_EQ(c.desc[0], layout.GetChannelDesc(5));
  } else {
    // With several channels there is no sensible text for an unknown one, so the call throws
    // instead of answering with the format name.
    EXPECT_THROW(layout.GetChannelDesc(3), qx::EImageLayout);
  }

  // Reuses the same layout, so values left over from 101 x 7 would show. Nothing is rounded at
  // this size: Mono12Packed_V2 needs exactly 1500 bytes.
  layout.Allocate(c.format, 100, 10);
  EXPECT_EQ(c.payload100x10, layout.GetPayloadSize());
}

// Names each instance after its format. GoogleTest needs such names to be unique and made of
// letters, digits and underscores, which the published names are.
INSTANTIATE_TEST_SUITE_P(EveryFormat, PixelFormatTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.published); });

// The values without geometry: names answer, every geometry function refuses.
TEST(PixelFormatVocabulary, ValuesWithoutGeometry) {
  EXPECT_EQ("ibpfAuto", CImageLayout2D::GetPixelFormatAsString(qx::ibpfAuto));
  EXPECT_EQ("Auto", CImageLayout2D::GetPixelFormatAsString_Stripped(qx::ibpfAuto));
  EXPECT_EQ("ibpfRaw", CImageLayout2D::GetPixelFormatAsString(qx::ibpfRaw));
  EXPECT_EQ("Raw", CImageLayout2D::GetPixelFormatAsString_Stripped(qx::ibpfRaw));
  EXPECT_EQ("ibpfLAST", CImageLayout2D::GetPixelFormatAsString(qx::ibpfLAST));
  EXPECT_EQ("LAST", CImageLayout2D::GetPixelFormatAsString_Stripped(qx::ibpfLAST));

  for (const int value : {-1, 0, 28}) {
    const auto f = static_cast<BufferPixelFormat>(value);
    EXPECT_THROW(CImageLayout2D::GetChannelCount(f), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::GetBytesPerPixel(f), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::GetChannelBitDepth(f, 0), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::IsPlanarFormat(f), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::IsRGBFormat(f), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::IsYUVFormat(f), qx::EImageLayout) << value;
    // The constructor refuses them too, so no layout starts out with a format that has no
    // geometry.
    EXPECT_THROW(CImageLayout2D{f}, qx::EImageLayout) << value;
  }
  // 19 is a gap between valid formats, so a simple range check would let it through. For these
  // values even the name functions throw.
  for (const int value : {19, -2, 29, 1000, 0x7FFFFFFF}) {
    const auto f = static_cast<BufferPixelFormat>(value);
    EXPECT_THROW(CImageLayout2D::GetPixelFormatAsString(f), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::GetPixelFormatAsString_Stripped(f), qx::EImageLayout) << value;
    EXPECT_THROW(CImageLayout2D::GetChannelCount(f), qx::EImageLayout) << value;
  }
  try {
    CImageLayout2D::GetChannelCount(qx::ibpfRaw);
    FAIL();
  } catch (const qx::Eqx& e) {
    EXPECT_EQ(-4070, e.GetCode());
    EXPECT_EQ("An unhandled format was encountered in 'qx::CImageLayout2D::GetChannelCount': 0", e.GetMessage());
  }
  try {
    CImageLayout2D::GetPixelFormatAsString(static_cast<BufferPixelFormat>(19));
    FAIL();
  } catch (const qx::EImageLayout& e) {
    // The text names the function that refused the value, so the two name functions and the
    // geometry functions can be told apart in a log.
    EXPECT_EQ("An unhandled format was encountered in 'qx::CImageLayout2D::GetPixelFormatAsString': 19",
              e.GetMessage());
  }
}

// The message uses the enumerator name with its prefix, not the published name, and gives the
// channel that was asked for.
TEST(PixelFormatVocabulary, ChannelDescOfMultiChannelFormatNamesChannelAndFormat) {
  CImageLayout2D layout(qx::ibpfRGB888Packed);
  try {
    layout.GetChannelDesc(5);
    FAIL();
  } catch (const qx::EImageLayout& e) {
    EXPECT_EQ(-4070, e.GetCode());
    EXPECT_EQ("Invalid channel(5) encountered in 'qx::CImageLayout2D::GetChannelDesc' for format 'ibpfRGB888Packed'",
              e.GetMessage());
  }
}

// The destination values of the format conversion and the formats they stand for.
TEST(PixelFormatVocabulary, DestinationFormatMapping) {
  // The two numberings are close but not equal, so a cast would go wrong: 3 to 8 and 20 to 28 map
  // to themselves, 1, 2, 10 and 13 to 19 map to one less, and 9 maps to 2. The last input is bit
  // 27 (0x8000000), while its format is bit 31 (0x80000000).
  const std::vector<std::pair<int, int>> map = {
    {0, -1}, {1, 0}, {2, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 2}, {10, 9}, {13, 12},
    {14, 13}, {15, 14}, {16, 15}, {17, 16}, {18, 17}, {19, 18}, {20, 20}, {21, 21}, {22, 22}, {23, 23},
    {24, 24}, {25, 25}, {26, 26}, {27, 27}, {28, 28}, {0x8000000, static_cast<int>(0x80000000u)}};
  for (const auto& [value, format] : map) {
    EXPECT_EQ(format, qx::ToBufferFormat(value)) << value;
  }
  // 11 and 12 are gaps in the destination values. 0x80000000 is a valid buffer format but not a
  // valid destination value, so it is refused here.
  for (const int value : {11, 12, -1, 29, static_cast<int>(0x80000000u)}) {
    try {
      qx::ToBufferFormat(value);
      // Reached if nothing was thrown; the value tells which input got through.
      FAIL() << value;
    } catch (const qx::EInternalError& e) {
      EXPECT_EQ(-2124, e.GetCode());
      // The expected text ends with a line break, which is part of the message.
      EXPECT_EQ("Invalid input format detected in function qx::CFuncObj::ToBufferFormat(" + std::to_string(value) +
                    ").\n",
                e.GetMessage());
    }
  }
}

// ---------------------------------------------------------------- layout behaviour

// A refused size must not leave a half-changed layout (width stored before the check).
TEST(ImageLayout, NegativeSizeIsRefusedAndChangesNothing) {
  CImageLayout2D layout(qx::ibpfMono8);
  // Mono16 at 10 x 4 gives 80 bytes and one pitch. The refused calls ask for RGB888Packed, so a
  // format, size or pitch array changed too early would differ from this.
  layout.Allocate(qx::ibpfMono16, 10, 4);
  // Each side is tried alone: a bad height must not leave a width already stored.
  for (const auto& [w, h] : {std::pair{-1, 4}, std::pair{10, -1}}) {
    EXPECT_THROW(layout.Allocate(qx::ibpfRGB888Packed, w, h), qx::EImageLayout);
    EXPECT_EQ(qx::ibpfMono16, layout.GetPixelFormat());
    EXPECT_EQ(10, layout.GetWidth());
    EXPECT_EQ(4, layout.GetHeight());
    EXPECT_EQ(80u, layout.GetPayloadSize());
    EXPECT_EQ(1u, layout.GetPitchCount());
  }
  // The size is fine this time and the format is not; the layout has to stay as it was in this
  // case too.
  EXPECT_THROW(layout.Allocate(qx::ibpfRaw, 10, 4), qx::EImageLayout);
  EXPECT_EQ(qx::ibpfMono16, layout.GetPixelFormat());
}

// Payloads beyond 4 GiB must not wrap (32-bit products), and pitches beyond 32 bits are refused.
TEST(ImageLayout, LargeImagesComputeIn64Bits) {
  CImageLayout2D layout(qx::ibpfMono8);
  layout.Allocate(qx::ibpfRGB161616Packed, 100000, 10000);
  // A 32-bit product would wrap to 1,705,032,704.
  EXPECT_EQ(6000000000ull, layout.GetPayloadSize());
  layout.Allocate(qx::ibpfMono12Packed_V2, 100001, 100001);
  // An odd number of pixels at 1.5 bytes each: 15,000,300,001.5 is rounded up to 15,000,300,002.
  EXPECT_EQ((3ull * 100001 * 100001 + 1) / 2, layout.GetPayloadSize());
  layout.Allocate(qx::ibpfRGBx888Planar, 40000, 40000);
  // The fourth plane starts at 4,800,000,000, so offsets need 64 bits as well as payloads.
  EXPECT_EQ(3ll * 40000 * 40000, layout.GetChannelOffset(3));
  // A single line would take about 12.9 billion bytes, more than an int pitch can hold. The
  // previous layout stays in force.
  EXPECT_THROW(layout.Allocate(qx::ibpfRGB161616Packed, 0x7FFFFFFF, 1), qx::EImageLayout);
  EXPECT_EQ(qx::ibpfRGBx888Planar, layout.GetPixelFormat());
}

// Memory is reused while it suffices and never shrinks; growth replaces it.
TEST(ImageLayout, BufferGrowsOnlyWhenTooSmall) {
  CImageLayout2D layout(qx::ibpfMono8);
  // Taking a null buffer is allowed and reports that nothing was allocated.
  EXPECT_FALSE(layout.SetBuffer(nullptr));
  // Set before the buffer is attached, so the very first allocation already includes the footer.
  layout.SetFooterSize(16);
  EXPECT_TRUE(layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0))); // footer + alignment slack
  EXPECT_TRUE(layout.Allocate(qx::ibpfMono8, 100, 10));
  const uint64_t capacity = layout.GetBuffer()->GetCapacity();
  // Payload, footer and 63 spare bytes, enough to move the start up to the next multiple of 64
  // wherever the block begins.
  EXPECT_EQ(1000u + 16 + 63, capacity);
  void* pData = layout.GetBufferPointer();
  ASSERT_NE(nullptr, pData);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pData) % 64);
  // 500 bytes fit. The next call needs exactly 1000, the limit of the existing memory, and must
  // not allocate either.
  EXPECT_FALSE(layout.Allocate(qx::ibpfMono8, 50, 10));
  EXPECT_FALSE(layout.Allocate(qx::ibpfMono16, 50, 10));
  EXPECT_EQ(pData, layout.GetBufferPointer());
  EXPECT_EQ(capacity, layout.GetBuffer()->GetCapacity());
  // Needs 3000 bytes of payload, so the block is replaced and pData must not be used from here on.
  EXPECT_TRUE(layout.Allocate(qx::ibpfRGB888Packed, 100, 10));
  EXPECT_EQ(3000u + 16 + 63, layout.GetBuffer()->GetCapacity());
  EXPECT_FALSE(layout.SetPayloadSize(10));
  // SetPayloadSize follows the same rule as Allocate: 10 bytes reuse the 3000 available, 5000 do
  // not fit.
  EXPECT_TRUE(layout.SetPayloadSize(5000));
}

// A user buffer that is too small must refuse the layout, not be written past its end.
TEST(ImageLayout, UserBufferTooSmallKeepsLayoutSize) {
  // Declared before the layout, so the memory outlives the buffer object that points into it.
  std::vector<uint8_t> memory(1000);
  CImageLayout2D layout(qx::ibpfMono8);
  layout.SetBuffer(std::make_unique<qx::CUserSuppliedBuffer>(memory.data(), memory.size()));
  // Exactly 1000 bytes, the full size of the user's memory. The address comes back unchanged, with
  // no alignment applied.
  EXPECT_TRUE(layout.Allocate(qx::ibpfMono8, 100, 10));
  EXPECT_EQ(memory.data(), layout.GetBufferPointer());
  // One byte too many. User memory cannot be replaced by a larger block, so the call throws where
  // a pool buffer would grow.
  EXPECT_THROW(layout.Allocate(qx::ibpfMono8, 1001, 1), qx::EMaxBufferSizeExceeded);
  // Size and payload still describe the last image that fitted.
  EXPECT_EQ(100, layout.GetWidth());
  EXPECT_EQ(1000u, layout.GetPayloadSize());
  EXPECT_EQ(nullptr, layout.GetBufferPointer()); // the refused memory is never handed out
}

// Unlocking destroys only a buffer marked delete-when-unlocked, at lock count 0.
TEST(ImageLayout, UnlockBufferDestroysAtZeroWhenMarked) {
  CImageLayout2D kept(qx::ibpfMono8);
  // The second argument is the delete-when-unlocked mark: false here, true for the buffer further
  // down.
  kept.SetBuffer(std::make_unique<qx::CPoolBuffer>(0, false, 0));
  kept.GetBuffer()->Lock();
  kept.UnlockBuffer();
  ASSERT_TRUE(kept.HasBuffer());
  EXPECT_EQ(0, kept.GetBuffer()->GetLockCount());
  kept.UnlockBuffer(); // below 1: nothing happens
  EXPECT_EQ(0, kept.GetBuffer()->GetLockCount());

  CImageLayout2D dropped(qx::ibpfMono8);
  dropped.SetBuffer(std::make_unique<qx::CPoolBuffer>(0, true, 0));
  dropped.GetBuffer()->Lock();
  // Locked twice, so the first unlock leaves a count of 1 and the buffer has to survive it.
  dropped.GetBuffer()->Lock();
  dropped.UnlockBuffer();
  EXPECT_TRUE(dropped.HasBuffer());
  dropped.UnlockBuffer();
  EXPECT_FALSE(dropped.HasBuffer());
  // Asking for the pointer after the buffer is gone gives null, so callers can test it.
  EXPECT_EQ(nullptr, dropped.GetBufferPointer());
  dropped.UnlockBuffer(); // no buffer: nothing happens
}

TEST(ImageLayout, Attributes) {
  CImageLayout2D layout(qx::ibpfMono8);
  // A marker value: a failed lookup must leave the output as it was, so the caller can preset a
  // default.
  int32_t value = 77;
  EXPECT_FALSE(layout.GetAttribute(qx::ilaOffsetX, &value));
  EXPECT_EQ(77, value);
  // Scan mode has its own getter, which answers 0 when the attribute is not set.
  EXPECT_EQ(0, layout.GetScanModeAttribute());
  layout.SetAttribute(qx::ilaScanMode, 1);
  layout.SetAttribute(qx::ilaOffsetX, 5);
  // Setting an attribute again overwrites it and does not add a second entry; otherwise one
  // removal below would not be enough.
  layout.SetAttribute(qx::ilaOffsetX, 6);
  EXPECT_EQ(1, layout.GetScanModeAttribute());
  EXPECT_TRUE(layout.GetAttribute(qx::ilaOffsetX, &value));
  EXPECT_EQ(6, value);
  EXPECT_TRUE(layout.HasAttribute(qx::ilaOffsetX));
  EXPECT_TRUE(layout.RemoveAttribute(qx::ilaOffsetX));
  // The result tells whether there was something to remove, so the second call gives false.
  EXPECT_FALSE(layout.RemoveAttribute(qx::ilaOffsetX));
  CImageLayout2D other(qx::ibpfMono8);
  other.SetAttribute(qx::ilaBayerMosaicParity, 2);
  // Replaces the whole set instead of merging: the parity set just before is gone, and the scan
  // mode arrives from the other layout.
  other.SetAttributes(layout.GetAttributes());
  EXPECT_FALSE(other.HasAttribute(qx::ilaBayerMosaicParity));
  EXPECT_EQ(1, other.GetScanModeAttribute());
}

// A format change in place keeps the size and rebuilds the pitch array.
TEST(ImageLayout, SetPixelFormatRebuildsPitches) {
  CImageLayout2D layout(qx::ibpfMono8);
  layout.Allocate(qx::ibpfMono8, 64, 4);
  // A custom pitch of 80 for 64-byte lines, as for padded rows. It lasts until the pitches are
  // rebuilt.
  layout.SetLinePitch(0, 80);
  EXPECT_EQ(80, layout.GetLinePitch(0));
  layout.SetPixelFormat(qx::ibpfYUV422Planar);
  EXPECT_EQ(3u, layout.GetPitchCount());
  // The custom 80 is lost with the rebuild: Y lines are back to the width of 64, and the chroma
  // lines are half that.
  EXPECT_EQ(64, layout.GetLinePitch(0));
  EXPECT_EQ(32, layout.GetLinePitch(2));
  // Still the 64 x 4 bytes of the Mono8 image. Changing the format does not work out the payload
  // again; Allocate with YUV422Planar would give 512.
  EXPECT_EQ(256u, layout.GetPayloadSize());
}

} // namespace
