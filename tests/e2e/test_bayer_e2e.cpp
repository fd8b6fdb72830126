// End-to-end tests of the Bayer conversion through the host and the driver library: a Bayer camera of the
// simulated board, converted in the chain, byte for byte against the reference conversion of the camera's mosaic.
// qx-test-labels: threads
#include <ostream>

#include "tests/e2e/E2ECapture.h"
#include "tests/filters/sensor/BayerReference.h"

namespace {

using qxtest::CaptureTest;

struct BayerCase {
  const char* name;
  uint32_t bits;
  const char* colorProcessing;
  const char* mode;
  const char* published;
  uint32_t bytesPerSample;
  uint32_t samplesPerPixel; // 4 for RGBx888Packed (the fourth byte is not compared), 3 for 16-bit RGB, 1 mono
  const char* destination = "Auto"; // "ImageDestination/PixelFormat"
};

std::ostream& operator<<(std::ostream& out, const BayerCase& c) { return out << c.name; }

class BayerCaptureTest : public CaptureTest, public ::testing::WithParamInterface<BayerCase> {};

// Catches a Bayer camera whose images leave the driver otherwise than the reference conversion of the captured
// mosaic: the step not switched on by the camera's format ("Auto"), a wrong parity, kernel, output format or
// size, a request that does not come back.
TEST_P(BayerCaptureTest, DeliversTheConvertedMosaic) {
  const BayerCase& c = GetParam();
  qxsim::SimCameraModel camera;
  camera.name = "E2E Bayer";
  camera.width = 344;
  camera.height = 98;
  camera.bitsPerPixel = c.bits;
  camera.pixelsPerClock = 1;
  camera.color = qxsim::SimColor::Bayer;
  camera.bayerParity = qxsim::kParityRG;
  camera.framePeriodUs = 2000;
  Open("VE000100002", camera);
  Describe(camera);
  Setting().Child("ImageProcessing/ColorProcessing").WriteString(c.colorProcessing);
  Setting().Child("ImageProcessing/BayerConversionMode").WriteString(c.mode);
  Setting().Child("ImageDestination/PixelFormat").WriteString(c.destination);
  const int nr = Single();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(WaitFor(), nr) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  const qxhost::Component buffer = Request(nr).Child("Image");
  ASSERT_EQ(buffer.Child("PixelFormat").ReadString(), c.published);
  ASSERT_EQ(buffer.Child("Width").ReadInt(), camera.width);
  ASSERT_EQ(buffer.Child("Height").ReadInt(), camera.height);
  // The camera's mosaic of this frame, converted by the reference loops.
  const auto frame = static_cast<uint32_t>(Request(nr).Child("Info/FrameNr").ReadInt());
  const std::vector<uint8_t> raw = Expected(camera, frame, c.bytesPerSample, c.bits);
  qxtest::TMosaic mosaic{static_cast<int>(camera.width), static_cast<int>(camera.height), {}};
  for (size_t i = 0; i < raw.size(); i += c.bytesPerSample) {
    mosaic.samples.push_back(c.bytesPerSample == 1 ? raw[i] : raw[i] | (raw[i + 1] << 8));
  }
  const int parity = 1; // red-green
  std::vector<uint8_t> expected;
  const auto put = [&](int v) {
    for (uint32_t k = 0; k < c.bytesPerSample; ++k) expected.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  if (c.samplesPerPixel == 1) {
    for (int v : qxtest::ReferenceLuma(mosaic, parity)) put(v);
  } else {
    const qxtest::TColourImage colour = std::string(c.mode) == "AdaptiveEdgeSensing"
                                            ? qxtest::ReferenceEdgeSensing(mosaic, parity, (1 << c.bits) - 1)
                                            : qxtest::ReferenceLinear(mosaic, parity);
    // Blue first, or red first in BGR888Packed.
    const bool redFirst = std::string(c.published) == "BGR888Packed";
    for (const auto& pixel : colour.pixels) {
      for (int k = 0; k < 3; ++k) put(pixel[redFirst ? 2 - k : k]);
    }
  }
  // The delivered samples, without the fourth byte of RGBx pixels.
  const std::vector<uint8_t> image = Image(nr);
  std::vector<uint8_t> delivered;
  const size_t pixelBytes = size_t{c.samplesPerPixel} * c.bytesPerSample;
  const size_t kept = c.samplesPerPixel == 4 ? 3 : c.samplesPerPixel;
  for (size_t at = 0; at + pixelBytes <= image.size(); at += pixelBytes) {
    delivered.insert(delivered.end(), image.begin() + at, image.begin() + at + kept * c.bytesPerSample);
  }
  EXPECT_TRUE(delivered == expected) << "frame " << frame;
  EXPECT_EQ(Unlock(nr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BayerCaptureTest,
    ::testing::Values(BayerCase{"Bayer8 Auto", 8, "Auto", "Auto", "RGBx888Packed", 1, 4},
                      BayerCase{"Bayer8 edge sensing", 8, "ColorBayer", "AdaptiveEdgeSensing", "RGBx888Packed", 1, 4},
                      BayerCase{"Bayer12 linear", 12, "ColorBayer", "LinearInterpolation", "RGB121212Packed", 2, 3},
                      BayerCase{"Bayer10 to mono", 10, "ColorBayerToMono", "Auto", "Mono10", 2, 1},
                      BayerCase{"Bayer8 to BGR888Packed", 8, "ColorBayer", "Auto", "BGR888Packed", 1, 3,
                                "BGR888Packed"},
                      BayerCase{"Bayer8 edge sensing to BGR888Packed", 8, "ColorBayer", "AdaptiveEdgeSensing",
                                "BGR888Packed", 1, 3, "BGR888Packed"}),
    [](const ::testing::TestParamInfo<BayerCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

} // namespace
