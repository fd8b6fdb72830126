// The cases and the fixture of the format-conversion step's tests.
#include "tests/processing/FormatConvertCases.h"

#include "driver/CImageLayout2D.h"
#include "filters/sensor/TapReadout.h"

namespace qxtest {

namespace {
// Pairs a value of the "PixelFormat" property with the buffer format it selects. The two
// numberings differ, so tests that think in buffer formats look the value up here before they
// write the property.
struct TDestinationValue {
  int value;
  int format;
};
// The order here is the order in which the destinations are tested. Auto (0) and Raw (1) have no
// row, so tests write those values directly. The last row is kept for lookup only.
const TDestinationValue kValues[] = {
    {2, qx::ibpfMono8},          {6, qx::ibpfMono10},           {7, qx::ibpfMono12},
    {19, qx::ibpfMono12Packed_V2}, {8, qx::ibpfMono14},         {9, qx::ibpfMono16},
    {22, qx::ibpfBGR888Packed},  {23, qx::ibpfBGR101010Packed_V2}, {10, qx::ibpfRGB888Packed},
    {14, qx::ibpfRGB101010Packed}, {15, qx::ibpfRGB121212Packed}, {16, qx::ibpfRGB141414Packed},
    {17, qx::ibpfRGB161616Packed}, {3, qx::ibpfRGBx888Packed},  {5, qx::ibpfRGBx888Planar},
    {4, qx::ibpfYUV422Packed},   {18, qx::ibpfYUV422_UYVYPacked}, {20, qx::ibpfYUV422_10Packed},
    {21, qx::ibpfYUV422_UYVY_10Packed}, {24, qx::ibpfYUV444_UYVPacked}, {25, qx::ibpfYUV444_UYV_10Packed},
    {26, qx::ibpfYUV444Packed},  {27, qx::ibpfYUV444_10Packed}, {13, qx::ibpfYUV422Planar},
    {0x8000000, qx::ibpfNonStandardMono12Packed_V1},
};
const int kSources[] = {
    qx::ibpfMono8,         qx::ibpfMono10,          qx::ibpfMono12,          qx::ibpfMono14,
    qx::ibpfMono16,        qx::ibpfMono12Packed_V2, qx::ibpfRGBx888Packed,   qx::ibpfRGB888Packed,
    qx::ibpfBGR888Packed,  qx::ibpfRGBx888Planar,   qx::ibpfBGR101010Packed_V2, qx::ibpfRGB101010Packed,
    qx::ibpfRGB121212Packed, qx::ibpfRGB141414Packed, qx::ibpfRGB161616Packed,
};
// Doubles as the lookup for IsYUVSource: a format added here gains a pair with every destination
// and is also tested at odd widths for 4:2:2 destinations.
const int kYUVSources[] = {
    qx::ibpfYUV422Packed,     qx::ibpfYUV422_UYVYPacked, qx::ibpfYUV422_10Packed,  qx::ibpfYUV422_UYVY_10Packed,
    qx::ibpfYUV422Planar,     qx::ibpfYUV444Packed,      qx::ibpfYUV444_UYVPacked, qx::ibpfYUV444_10Packed,
    qx::ibpfYUV444_UYV_10Packed,
};
std::string Stripped(int format) {
  return qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(format));
}
}  // namespace

// Width, height and extra bytes per line. The 5-pixel width is skipped for mono and RGB sources
// going to 4:2:2.
const TFormatImageSize kFormatImageSizes[4] = {{6, 3, 13}, {5, 3, 7}, {2, 1, 0}, {302, 217, 3}};

// Serves as the parameterised test's name, which googletest requires to be unique within a suite,
// so a pair may occur only once in a list.
std::string TConversionPair::Name() const { return Stripped(source) + "_to_" + Stripped(destination); }

std::vector<int> DestinationFormats() {
  std::vector<int> formats;
  for (const TDestinationValue& v : kValues) {
    // Conversion to this format is refused, so it would fail every byte comparison; the tests of
    // impossible pairs select it by its value.
    if (v.format != qx::ibpfNonStandardMono12Packed_V1) formats.push_back(v.format);
  }
  return formats;
}

// 15 sources times 24 destinations give 360 pairs, those with equal source and destination
// included.
std::vector<TConversionPair> AllConversionPairs() {
  std::vector<TConversionPair> pairs;
  for (int source : kSources)
    for (int destination : DestinationFormats()) pairs.push_back({source, destination});
  return pairs;
}

std::vector<TConversionPair> YUVConversionPairs() {
  std::vector<TConversionPair> pairs;
  for (int source : kYUVSources)
    for (int destination : DestinationFormats()) pairs.push_back({source, destination});
  return pairs;
}

bool IsYUVSource(int format) {
  for (int f : kYUVSources) {
    if (f == format) return true;
  }
  return false;
}

int DestinationValue(int format) {
  for (const TDestinationValue& v : kValues) {
    if (v.format == format) return v.value;
  }
  // No row has this value, so -1 marks a format without an entry, such as Auto or Raw.
  return -1;
}

// Counts the planar layout as 4:2:2 too; a caller that means only the packed ones must exclude it.
bool Is422(int f) {
  return f == qx::ibpfYUV422Packed || f == qx::ibpfYUV422_UYVYPacked || f == qx::ibpfYUV422_10Packed ||
         f == qx::ibpfYUV422_UYVY_10Packed || f == qx::ibpfYUV422Planar;
}

void FormatConvertTest::SetDestination(int format) const { SetDestinationValue(DestinationValue(format)); }

void FormatConvertTest::SetDestinationValue(int value) const {
  Find("ImagingSubsystem/Setting/Base/ImageDestination/PixelFormat").WriteInt(value);
}

int FormatConvertTest::CaptureOne(int format, const TTestImage& image) {
  // The image has to be in place before the request is queued, since the capture step hands it out
  // when the request runs.
  Capture()->Deliver(TTapSortCase{1, qx::tgx1X, qx::tgy1Y, format}, image);
  const int queued = Single();
  EXPECT_GE(queued, 0);
  const int done = WaitFor(30000);
  EXPECT_EQ(done, queued);
  // The request is still locked here, so the caller must unlock the returned number once it has
  // read the image.
  return done;
}

CCompHandle FormatConvertTest::Image(int n, const std::string& entry) const {
  return Request(n, "Image/" + entry);
}

CCompHandle FormatConvertTest::Request(int n, const std::string& entry) const {
  return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/" + entry);
}

void FormatConvertTest::ExpectDelivered(int n, const TExpectedImage& expected) const {
  EXPECT_EQ(Request(n, "Result").ReadInt(), qx::rrOK);
  // A fatal failure leaves only this function, so the caller still goes on to unlock the request.
  // Comparing pixels in another format would only bury the cause.
  ASSERT_EQ(Image(n, "PixelFormat").ReadInt(), expected.format);
  EXPECT_EQ(Image(n, "Width").ReadInt(), expected.width);
  EXPECT_EQ(Image(n, "Height").ReadInt(), expected.height);
  const auto* pData = static_cast<const uint8_t*>(Image(n, "Data").ReadPointer());
  ASSERT_NE(pData, nullptr);
  std::string difference;
  // Uses the delivered line pitch, because padding may differ between a buffer converted in place
  // and a new one.
  EXPECT_TRUE(MatchesExpected(expected, pData, Image(n, "LinePitch").ReadInt(), difference)) << difference;
}

}  // namespace qxtest
