// End-to-end test of the colour-twist step through the host and the driver library: a colour camera's images
// captured from the simulated board with the step switched on in the setting, byte for byte against a plain twist.
// qx-test-labels: threads
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;

qxsim::SimCameraModel ColourCamera(uint32_t bits) {
  qxsim::SimCameraModel camera;
  camera.name = "E2E";
  camera.width = 344;
  camera.height = 98;
  camera.bitsPerPixel = bits;
  camera.pixelsPerClock = 1;
  camera.color = qxsim::SimColor::RGB;
  camera.tapsX = qxsim::kTaps1X;
  camera.tapsY = qxsim::kTaps1Y;
  camera.framePeriodUs = 2000;
  return camera;
}

struct TwistCase {
  const char* name;
  uint32_t bits;              // bits per pixel of the camera (three samples)
  const char* transfer;       // the setting's transfer format ("Auto": the driver's choice)
  const char* pixelFormat;    // the buffer's pixel format
  uint32_t bytesPerSample;
  uint32_t sampleBits;
  uint32_t samplesPerPixel;
  bool outputPreset;          // the output correction "XYZTosRGB_D65" on as well
  const char* destination = "Auto"; // "ImageDestination/PixelFormat" ("BGR888Packed": red first)
};
std::ostream& operator<<(std::ostream& out, const TwistCase& c) { return out << c.name; }

class ColorTwistE2E : public CaptureTest, public ::testing::WithParamInterface<TwistCase> {
protected:
  qxhost::Component Twist(const std::string& name) const {
    return Setting().Child("ImageProcessing/ColorTwist/" + name);
  }
};

// The plain twist of a captured image: the published resulting rows (R, G, B, each applied to R, G, B) in the
// image's memory order (blue first), in single precision ((m0 s0 + m1 s1) + m2 s2) + m3, rounded half to even,
// saturated to the sample and clamped to its significant bits.
void PlainTwist(std::vector<uint8_t>& image, const std::vector<std::vector<double>>& rows, const TwistCase& c) {
  float m[3][4];
  for (int k = 0; k < 3; ++k) {
    const std::vector<double>& s = rows[2 - k];
    m[k][0] = float(s[2]), m[k][1] = float(s[1]), m[k][2] = float(s[0]), m[k][3] = float(s[3]);
  }
  const double top = double((1u << c.sampleBits) - 1);
  const size_t pixel = size_t(c.bytesPerSample) * c.samplesPerPixel;
  for (size_t at = 0; at + pixel <= image.size(); at += pixel) {
    float s[3];
    for (int k = 0; k < 3; ++k) {
      uint16_t v = image[at + k * c.bytesPerSample];
      if (c.bytesPerSample == 2) std::memcpy(&v, &image[at + 2 * k], 2);
      s[k] = float(v);
    }
    for (int k = 0; k < 3; ++k) {
      float t = m[k][0] * s[0];
      t = t + m[k][1] * s[1];
      t = t + m[k][2] * s[2];
      t = t + m[k][3];
      double r = std::isnan(t) ? 0.0 : std::nearbyint(double(t));
      r = r < 0.0 ? 0.0 : (r > top ? top : r);
      const auto out = static_cast<uint16_t>(r);
      if (c.bytesPerSample == 2) {
        std::memcpy(&image[at + 2 * k], &out, 2);
      } else {
        image[at + k] = static_cast<uint8_t>(out);
      }
    }
  }
}

// Catches a step that is not in the library's chain, not switched on by its setting, or twists the captured colours
// otherwise than the resulting matrix it publishes says: channels in the wrong order, offsets lost, results past
// the depth, the fourth byte of RGBx touched; and a request that does not come back.
TEST_P(ColorTwistE2E, TwistsTheCapturedImage) {
  const TwistCase& c = GetParam();
  const qxsim::SimCameraModel camera = ColourCamera(c.bits);
  Open("VC000100001", camera);
  Describe(camera);
  Setting().Child("Camera/PixelFormat").WriteString(c.transfer);
  Setting().Child("ImageDestination/PixelFormat").WriteString(c.destination);
  const double rows[3][4] = {{0.9, 0.2, -0.1, 12.5}, {-0.15, 1.25, 0.05, -7}, {0.3, -0.2, 1.4, 3}};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) Twist("ColorTwistRow" + std::to_string(r)).WriteDouble(rows[r][k], k);
  }
  Twist("ColorTwistEnable").WriteString("On");
  if (c.outputPreset) {
    Twist("ColorTwistOutputCorrectionMatrixMode").WriteString("XYZTosRGB_D65");
    Twist("ColorTwistOutputCorrectionMatrixEnable").WriteString("On");
  }
  std::vector<std::vector<double>> result;
  for (int r = 0; r < 3; ++r) result.push_back(Twist("ColorTwistResultingMatrixRow" + std::to_string(r)).ReadDoubles());
  if (!c.outputPreset) {
    for (int r = 0; r < 3; ++r) EXPECT_EQ(result[r], std::vector<double>(rows[r], rows[r] + 4)) << "row " << r;
  }

  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_EQ(Result(nr), 0) << LogText();
  EXPECT_EQ(Request(nr).Child("Image/PixelFormat").ReadString(), c.pixelFormat);
  const auto frame = static_cast<uint32_t>(Info(nr, "FrameNr"));
  const std::vector<uint8_t> untwisted = Expected(camera, frame, c.bytesPerSample, c.sampleBits, c.samplesPerPixel);
  std::vector<uint8_t> expected = untwisted;
  PlainTwist(expected, result, c);
  if (std::string(c.pixelFormat) == "BGR888Packed") {
    for (size_t at = 0; at + 3 <= expected.size(); at += 3) std::swap(expected[at], expected[at + 2]);
  }
  ASSERT_NE(expected, untwisted) << "the configured twist changes nothing";
  const std::vector<uint8_t> image = Image(nr);
  ASSERT_EQ(image.size(), expected.size());
  size_t first = 0;
  while (first < image.size() && image[first] == expected[first]) ++first;
  EXPECT_EQ(first, image.size()) << "first differing byte " << first << " of frame " << frame;
  EXPECT_EQ(Unlock(nr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ColorTwistE2E,
    ::testing::Values(TwistCase{"RGB24", 24, "Auto", "RGB888Packed", 1, 8, 3, false},
                      TwistCase{"RGB24 through sRGB D65", 24, "Auto", "RGB888Packed", 1, 8, 3, true},
                      TwistCase{"RGB24 as RGBx", 24, "RGBx888Packed", "RGBx888Packed", 1, 8, 4, false},
                      TwistCase{"RGB24 to BGR888Packed", 24, "Auto", "BGR888Packed", 1, 8, 3, false, "BGR888Packed"},
                      TwistCase{"RGB30", 30, "Auto", "RGB101010Packed", 2, 10, 3, false},
                      TwistCase{"RGB36 through sRGB D65", 36, "Auto", "RGB121212Packed", 2, 12, 3, true}),
    qx::test::ByNameMember());

} // namespace
