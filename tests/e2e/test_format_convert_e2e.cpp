// End-to-end tests of the format conversion through the host and the driver library: the destination pixel
// format switched on in a setting, an image captured from the simulated board, compared byte for byte with the
// plain reference of the conversion.
// qx-test-labels: threads
#include <ostream>
#include <string>

#include "driver/CImageLayout2D.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/filters/format/FormatConvertReference.h"
#include "tests/support/CaseName.h"

namespace {

using qxsim::SimColor;

struct TConversionCase {
  const char* serial;
  uint32_t bits;
  SimColor color;
  const char* transfer;  // the setting's transfer format: what the step receives
  int source;            // the same as a buffer format
  int destination;
  uint32_t bytesPerSample;
  uint32_t samplesPerPixel;
  std::string Name() const {
    auto name = [](int f) {
      return qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(f));
    };
    return name(source) + " to " + name(destination);
  }
};
std::ostream& operator<<(std::ostream& out, const TConversionCase& c) { return out << c.Name(); }

class FormatConvertE2E : public qxtest::CaptureTest, public ::testing::WithParamInterface<TConversionCase> {};

// Catches a destination format that the published "PixelFormat" does not select, a conversion the chain does not
// run on a captured image, and any byte of the delivered image that differs from the conversion's formulas.
TEST_P(FormatConvertE2E, DeliversTheDestinationFormat) {
  const TConversionCase& c = GetParam();
  qxsim::SimCameraModel camera;
  camera.name = "E2E";
  camera.width = 344;
  camera.height = 98;
  camera.bitsPerPixel = c.bits;
  camera.pixelsPerClock = 1;
  camera.color = c.color;
  camera.tapsX = qxsim::kTaps1X;
  camera.tapsY = qxsim::kTaps1Y;
  camera.framePeriodUs = 2000;
  Open(c.serial, camera);
  Describe(camera);
  Setting().Child("Camera/PixelFormat").WriteString(c.transfer);
  const std::string destination =
      qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(c.destination));
  Setting().Child("ImageDestination/PixelFormat").WriteString(destination);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  const qxhost::Component buffer = Request(nr).Child("Image");
  ASSERT_EQ(buffer.Child("PixelFormat").ReadString(), destination);
  EXPECT_EQ(buffer.Child("Width").ReadInt(), camera.width);
  EXPECT_EQ(buffer.Child("Height").ReadInt(), camera.height);

  const auto frame = static_cast<uint32_t>(Request(nr).Child("Info/FrameNr").ReadInt());
  qxtest::TTestImage captured;
  captured.width = static_cast<int>(camera.width);
  captured.height = static_cast<int>(camera.height);
  captured.sampleBytes = static_cast<int>(c.bytesPerSample * c.samplesPerPixel);
  captured.pitch = int64_t(camera.width) * captured.sampleBytes;
  captured.bytes = Expected(camera, frame, c.bytesPerSample, c.bits / c.samplesPerPixel, c.samplesPerPixel);
  const qxtest::TExpectedImage expected = qxtest::ReferenceConversion(captured, c.source, c.destination);
  const auto* pData = static_cast<const uint8_t*>(PointerValue(buffer.Child("Data")));
  ASSERT_NE(pData, nullptr);
  std::string difference;
  EXPECT_TRUE(qxtest::MatchesExpected(expected, pData, buffer.Child("LinePitch").ReadInt(), difference))
      << difference << " (frame " << frame << ")";
  EXPECT_EQ(Unlock(nr), 0);
}

const TConversionCase kCases[] = {
    {"VE000100002", 12, SimColor::Mono, "Mono12", qx::ibpfMono12, qx::ibpfMono8, 2, 1},
    {"VE000100002", 12, SimColor::Mono, "Mono12", qx::ibpfMono12, qx::ibpfMono12Packed_V2, 2, 1},
    {"VE000100002", 12, SimColor::Mono, "Mono12", qx::ibpfMono12, qx::ibpfMono16, 2, 1},
    {"VE000100002", 12, SimColor::Mono, "Mono12", qx::ibpfMono12, qx::ibpfYUV422Packed, 2, 1},
    {"VE000100002", 8, SimColor::Mono, "Mono8", qx::ibpfMono8, qx::ibpfRGBx888Planar, 1, 1},
    {"VC000100001", 24, SimColor::RGB, "RGB888Packed", qx::ibpfRGB888Packed, qx::ibpfBGR888Packed, 1, 3},
    {"VC000100001", 24, SimColor::RGB, "RGB888Packed", qx::ibpfRGB888Packed, qx::ibpfMono8, 1, 3},
    {"VC000100001", 24, SimColor::RGB, "RGB888Packed", qx::ibpfRGB888Packed, qx::ibpfYUV444Packed, 1, 3},
    {"VC000100001", 24, SimColor::RGB, "RGB888Packed", qx::ibpfRGB888Packed, qx::ibpfBGR101010Packed_V2, 1, 3},
    {"VC000100001", 30, SimColor::RGB, "RGB101010Packed", qx::ibpfRGB101010Packed, qx::ibpfYUV444_10Packed, 2, 3},
};
INSTANTIATE_TEST_SUITE_P(Routes, FormatConvertE2E, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return qx::test::CaseName(info.param.Name()); });

}  // namespace
