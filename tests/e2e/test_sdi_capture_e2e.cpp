// End-to-end tests of HD-SDI capture through the host and the driver library: the standards detected, 4:2:2 video
// captured in both depths, interlaced fields woven, the conversion to RGB through the chain, every pixel against the
// camera's pattern, and the decoder's mode following a change of standard between requests.
// qx-test-labels: threads
#include <ostream>
#include <string>
#include <vector>

#include "driver/BufferPixelFormat.h"
#include "driver/CImageLayout2D.h"
#include "platform/simboard/SimSdiVideo.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/filters/format/FormatConvertReference.h"
#include "tests/support/AwaitCondition.h"
#include "tests/support/CaseName.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSdiSerial = "VS000100005";
// The port register of input 0's decoder and its mode bits (3G, raw, interlaced).
constexpr uint32_t kPortRegister0 = 0x200;
constexpr uint32_t k3GMode = 0x20000, kRawMode = 0x10000, kInterlaced = 0x80000;

// What the board writes of the camera's 4:2:2 pattern for `frame` over the area of `width` x `height` pixels from the
// sensor pixel (x0, y0), in plain loops: per pixel pair Y0, U, Y1, V, the chroma of the pair's first pixel; samples of
// the camera's depth, narrowed to 8 bits by dropping the low bits for one byte per sample, 16-bit little-endian
// otherwise.
std::vector<uint8_t> PatternYUV422(const qxsim::SimCameraModel& camera, uint32_t frame, uint32_t bytesPerSample,
                                   uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
  const uint32_t shift = bytesPerSample == 1 ? camera.bitsPerPixel - 8 : 0;
  std::vector<uint8_t> image(size_t(width) * height * 2 * bytesPerSample);
  size_t at = 0;
  auto put = [&](uint32_t value) {
    value >>= shift;
    image[at++] = static_cast<uint8_t>(value);
    if (bytesPerSample == 2) image[at++] = static_cast<uint8_t>(value >> 8);
  };
  for (uint32_t y = y0; y < y0 + height; ++y)
    for (uint32_t x = x0; x < x0 + width; ++x) {
      put(qxsim::SimPixelValue(camera.pattern, x, y, frame, 0, camera.bitsPerPixel));
      put(qxsim::SimPixelValue(camera.pattern, x & ~1u, y, frame, (x & 1) != 0 ? 2 : 1, camera.bitsPerPixel));
    }
  return image;
}

class SdiCaptureTest : public qxtest::CaptureTest {
protected:
  // What arrives at input 0: a 10-bit 4:2:2 camera with the hash pattern on a signal of the standard `code`.
  static qxsim::SimSdiVideo Video(uint32_t code) {
    qxsim::SimSdiVideo video;
    video.standard = code;
    video.format = qxsim::SimSdiFormat::Yuv10;
    video.pattern = qxsim::kPatternHash;
    return video;
  }
  // The camera behind the signal: 1920 x 1080 pixels of 10 bits (every 1080-line standard of the tests).
  static qxsim::SimCameraModel Camera() { return qxsim::SimSdiCameraModel(Video(13)); }
  void OpenSdi() {
    ASSERT_GT(host->Enumerate(), 0);
    board = Board(kSdiSerial);
    ASSERT_NE(board, nullptr);
    board->SetSdiVideo(0, Video(13));
    driverData = host->Open(host->Device(kSdiSerial));
    DeviceSetting().Child("CameraInfoUpdatePeriod_msec").WriteInt(10);
  }
  // Gives input 0 the standard and waits until the driver shows it: its format name and the setting's rate class.
  void Detect(uint32_t code, const std::string& formatName, int rateClass) const {
    board->SetSdiVideo(0, Video(code));
    EXPECT_TRUE(qxtest::AwaitCondition(
        [&] {
          return driverData.Child("Info/Camera/ActiveVideoArea").ReadString() == formatName &&
                 Setting().Child("Connector/CameraOutputUsed").ReadInt() == rateClass;
        },
        10s))
        << "standard " << code << ": " << driverData.Child("Info/Camera/ActiveVideoArea").ReadString();
  }
  // Compares the image of request `nr` (its format, size and every pixel) with the camera's pattern over the area
  // (x0, y0, width, height), as the board transfers it in `source` and the plain reference converts it to
  // `destination`.
  void ExpectPattern(int nr, int source, int destination, uint32_t x0, uint32_t y0, uint32_t width,
                     uint32_t height) const {
    const qxhost::Component buffer = Request(nr).Child("Image");
    ASSERT_EQ(buffer.Child("PixelFormat").ReadString(),
              qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(destination)));
    ASSERT_EQ(buffer.Child("Width").ReadInt(), int64_t(width));
    ASSERT_EQ(buffer.Child("Height").ReadInt(), int64_t(height));
    const auto frame = static_cast<uint32_t>(Request(nr).Child("Info/FrameNr").ReadInt());
    const uint32_t bytesPerSample = source == qx::ibpfYUV422_10Packed ? 2 : 1;
    qxtest::TTestImage captured;
    captured.width = static_cast<int>(width);
    captured.height = static_cast<int>(height);
    captured.sampleBytes = static_cast<int>(2 * bytesPerSample);
    captured.pitch = int64_t(width) * captured.sampleBytes;
    captured.bytes = PatternYUV422(Camera(), frame, bytesPerSample, x0, y0, width, height);
    const qxtest::TExpectedImage expected = qxtest::ReferenceConversion(captured, source, destination);
    const auto* pData = static_cast<const uint8_t*>(PointerValue(buffer.Child("Data")));
    ASSERT_NE(pData, nullptr);
    std::string difference;
    EXPECT_TRUE(qxtest::MatchesExpected(expected, pData, buffer.Child("LinePitch").ReadInt(), difference))
        << difference << " (frame " << frame << ")";
  }
  uint32_t DecoderMode() const { return board->Sdi().Register(kPortRegister0) & (k3GMode | kRawMode | kInterlaced); }
};

struct TSdiCase {
  const char* name;
  uint32_t standard;
  const char* formatName;
  int rateClass;
  const char* transfer;    // the setting's "PixelFormat"
  int source;              // the format the board transfers
  int destination;         // the destination format, or the source's own
  uint32_t decoderMode;    // the decoder's mode bits for the request
};
std::ostream& operator<<(std::ostream& out, const TSdiCase& c) { return out << c.name; }

class SdiCaptureE2E : public SdiCaptureTest, public ::testing::WithParamInterface<TSdiCase> {};

// Catches a standard that is not detected or not followed by the setting's rate class, a transfer in another depth or
// window than the pattern's (columns counted in cycles, lines per field not halved), fields left unwoven or woven in
// the wrong order (the first transmitted field holds the odd lines), a conversion the chain does not run, any pixel
// that differs from the pattern or its conversion, and decoder mode bits other than the standard's.
TEST_P(SdiCaptureE2E, DeliversThePatternOfTheDetectedStandard) {
  const TSdiCase& c = GetParam();
  OpenSdi();
  Detect(c.standard, c.formatName, c.rateClass);
  Setting().Child("Camera/PixelFormat").WriteString(c.transfer);
  const std::string destination =
      qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(c.destination));
  if (c.destination != c.source) Setting().Child("ImageDestination/PixelFormat").WriteString(destination);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  EXPECT_EQ(DecoderMode(), c.decoderMode);
  // An interlaced standard is transferred as two fields of 540 lines.
  const qxsim::SimParams block = board->ParameterBlocks().back();
  EXPECT_EQ(block.Get(0x20004), c.standard == 10 ? 1u : 0u);
  EXPECT_EQ(block.Get(0x20003), c.standard == 10 ? 540u : 1080u);
  ExpectPattern(nr, c.source, c.destination, 0, 0, 1920, 1080);
  EXPECT_EQ(Unlock(nr), 0);
}

constexpr const char* k1080p25 = "1920x1080_fps25_(progressive)";
constexpr const char* k1080i60 = "1920x1080_fps60_(interlaced)or1920x1080_fps30_(PsF)";
constexpr const char* k1080p60 = "1920x1080_fps60_(progressive)";
INSTANTIATE_TEST_SUITE_P(
    Standards, SdiCaptureE2E,
    ::testing::Values(
        TSdiCase{"1080p YUV422_10Packed", 13, k1080p25, 12, "Auto", qx::ibpfYUV422_10Packed, qx::ibpfYUV422_10Packed, 0},
        TSdiCase{"1080p YUV422Packed", 13, k1080p25, 12, "YUV422Packed", qx::ibpfYUV422Packed, qx::ibpfYUV422Packed, 0},
        TSdiCase{"1080i YUV422_10Packed", 10, k1080i60, 12, "Auto", qx::ibpfYUV422_10Packed, qx::ibpfYUV422_10Packed, 0},
        TSdiCase{"1080i YUV422Packed", 10, k1080i60, 12, "YUV422Packed", qx::ibpfYUV422Packed, qx::ibpfYUV422Packed, 0},
        TSdiCase{"3G 1080p60 YUV422_10Packed", 43, k1080p60, 13, "Auto", qx::ibpfYUV422_10Packed,
                 qx::ibpfYUV422_10Packed, k3GMode},
        TSdiCase{"1080p to RGB888Packed", 13, k1080p25, 12, "Auto", qx::ibpfYUV422_10Packed, qx::ibpfRGB888Packed, 0},
        TSdiCase{"1080p YUV422Packed to RGB888Packed", 13, k1080p25, 12, "YUV422Packed", qx::ibpfYUV422Packed,
                 qx::ibpfRGB888Packed, 0},
        TSdiCase{"1080i to RGB888Packed", 10, k1080i60, 12, "Auto", qx::ibpfYUV422_10Packed, qx::ibpfRGB888Packed, 0},
        TSdiCase{"3G to RGB888Packed", 43, k1080p60, 13, "Auto", qx::ibpfYUV422_10Packed, qx::ibpfRGB888Packed, k3GMode}),
    [](const ::testing::TestParamInfo<TSdiCase>& info) { return qx::test::CaseName(info.param.name); });

// Catches decoder mode bits that stay those of the previous signal when the standard changes between two requests.
TEST_F(SdiCaptureTest, AStandardChangeBetweenRequestsSetsTheDecodersMode) {
  OpenSdi();
  for (const auto& [code, name, rateClass, mode] :
       {std::tuple{13u, k1080p25, 12, 0u}, std::tuple{43u, k1080p60, 13, k3GMode}, std::tuple{10u, k1080i60, 12, 0u},
        std::tuple{43u, k1080p60, 13, k3GMode}, std::tuple{13u, k1080p25, 12, 0u}}) {
    Detect(code, name, rateClass);
    const int nr = Capture();
    ASSERT_GE(nr, 0) << LogText();
    EXPECT_EQ(Result(nr), 0);
    EXPECT_EQ(DecoderMode(), mode) << "standard " << code;
    EXPECT_EQ(Unlock(nr), 0);
  }
}

struct TSdiConversion {
  int source;  // the transfer format
  int destination;
  std::string Name() const {
    auto name = [](int f) {
      return qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(f));
    };
    return name(source) + "_to_" + name(destination);
  }
};
std::ostream& operator<<(std::ostream& out, const TSdiConversion& c) { return out << c.Name(); }

// Every destination "PixelFormat" offers, from each of the board's two 4:2:2 transfers.
std::vector<TSdiConversion> SdiConversions() {
  const int destinations[] = {
      qx::ibpfMono8,          qx::ibpfMono10,           qx::ibpfMono12,          qx::ibpfMono12Packed_V2,
      qx::ibpfMono14,         qx::ibpfMono16,           qx::ibpfBGR888Packed,    qx::ibpfBGR101010Packed_V2,
      qx::ibpfRGB888Packed,   qx::ibpfRGB101010Packed,  qx::ibpfRGB121212Packed, qx::ibpfRGB141414Packed,
      qx::ibpfRGB161616Packed, qx::ibpfRGBx888Packed,   qx::ibpfRGBx888Planar,   qx::ibpfYUV422Packed,
      qx::ibpfYUV422_UYVYPacked, qx::ibpfYUV422_10Packed, qx::ibpfYUV422_UYVY_10Packed, qx::ibpfYUV444_UYVPacked,
      qx::ibpfYUV444_UYV_10Packed, qx::ibpfYUV444Packed, qx::ibpfYUV444_10Packed, qx::ibpfYUV422Planar};
  std::vector<TSdiConversion> conversions;
  for (const int source : {qx::ibpfYUV422Packed, qx::ibpfYUV422_10Packed})
    for (const int destination : destinations) conversions.push_back({source, destination});
  return conversions;
}

class SdiConversionE2E : public SdiCaptureTest, public ::testing::WithParamInterface<TSdiConversion> {};

// Catches a 4:2:2 capture of the HD-SDI board that the chain does not convert, or converts other than by the
// formulas, to any destination the routing offers; the image is an area of interest at an odd line (a pair-aligned
// column), so the captured window is checked with it.
TEST_P(SdiConversionE2E, DeliversTheReferenceOfTheCapturedArea) {
  const TSdiConversion& c = GetParam();
  OpenSdi();
  Detect(13, k1080p25, 12);
  Setting().Child("Camera/PixelFormat").WriteString(
      qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(c.source)));
  const std::string destination =
      qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(c.destination));
  Setting().Child("ImageDestination/PixelFormat").WriteString(destination);
  Setting().Child("Camera/AoiMode").WriteString("User");
  const qxhost::Component aoi = Setting().Child("Camera/Aoi");
  for (const auto& [entry, value] : {std::pair{"X", 100}, std::pair{"Y", 21}, std::pair{"W", 304}, std::pair{"H", 97}})
    aoi.Child(entry).WriteInt(value);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  ExpectPattern(nr, c.source, c.destination, 100, 21, 304, 97);
  EXPECT_EQ(Unlock(nr), 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, SdiConversionE2E, ::testing::ValuesIn(SdiConversions()),
                         [](const ::testing::TestParamInfo<TSdiConversion>& info) { return info.param.Name(); });

} // namespace
