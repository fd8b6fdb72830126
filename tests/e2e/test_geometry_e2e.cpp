// End-to-end tests of the geometry steps through the host and the driver library: the mirror, the channel split and
// the watermark switched on in a setting, each image byte for byte against the plain reference of the camera's
// pattern.
// qx-test-labels: threads
#include <ostream>

#include "tests/e2e/E2ECapture.h"

namespace {

using qxsim::SimColor;

class GeometryTest : public qxtest::CaptureTest {
protected:
  static qxsim::SimCameraModel Camera(uint32_t bits, SimColor color) {
    qxsim::SimCameraModel camera;
    camera.name = "E2E";
    camera.width = 344;
    camera.height = 98;
    camera.bitsPerPixel = bits;
    camera.pixelsPerClock = 1;
    camera.color = color;
    camera.bayerParity = qxsim::kParityRG;
    camera.framePeriodUs = 2000;
    return camera;
  }
  qxhost::Component Processing(const std::string& path) const {
    return Setting().Child("ImageProcessing/" + path);
  }
  // Captures one image of `camera` (opened and described first) with the setting as the test left it: the request
  // number, with the camera's own image in pixel order as `captured`.
  int CaptureImage(const qxsim::SimCameraModel& camera, uint32_t bytesPerSample, uint32_t samplesPerPixel,
                   std::vector<uint8_t>& captured) {
    const int nr = Capture();
    EXPECT_GE(nr, 0) << LogText();
    if (nr < 0) return nr;
    EXPECT_EQ(Result(nr), 0) << LogText();
    const auto frame = static_cast<uint32_t>(Info(nr, "FrameNr"));
    captured = Expected(camera, frame, bytesPerSample, 8 * bytesPerSample, samplesPerPixel);
    return nr;
  }
  qxhost::Component Buffer(int nr) const { return Request(nr).Child("Image"); }
};

// Catches a mirror that is not applied as the setting says (left-right over the whole line, the pixels of three
// bytes moving together), or a Bayer parity that does not follow the flip of an even width.
TEST_F(GeometryTest, MirrorFlipsTheCapturedImage) {
  const qxsim::SimCameraModel bayer = Camera(8, SimColor::Bayer);
  Open("VE000100002", bayer);
  Describe(bayer);
  Processing("ColorProcessing").WriteString("Raw"); // the raw mosaic goes on, with its parity
  Processing("Mirror/MirrorModeGlobal").WriteInt(2);
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(bayer, 1, 1, captured);
  ASSERT_GE(nr, 0);
  std::vector<uint8_t> expected(captured.size());
  const int w = static_cast<int>(bayer.width), h = static_cast<int>(bayer.height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) expected[size_t(y) * w + x] = captured[size_t(y) * w + (w - 1 - x)];
  }
  EXPECT_EQ(Buffer(nr).Child("PixelFormat").ReadString(), "Mono8");
  EXPECT_TRUE(Image(nr) == expected);
  EXPECT_EQ(Buffer(nr).Child("BayerMosaicParity").ReadString(), "Green-red");
  EXPECT_EQ(Unlock(nr), 0);
}

// Catches a channel split that places other samples than the colour planes one below the other (red, green, blue:
// the third, second and first byte of every pixel), or delivers another format or size.
TEST_F(GeometryTest, ChannelSplitStacksTheColourPlanes) {
  const qxsim::SimCameraModel rgb = Camera(24, SimColor::RGB);
  Open("VC000100001", rgb);
  Describe(rgb);
  Processing("ChannelSplit/ChannelSplitEnable").WriteInt(1);
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(rgb, 1, 3, captured);
  ASSERT_GE(nr, 0);
  const size_t pixels = size_t(rgb.width) * rgb.height;
  std::vector<uint8_t> expected(3 * pixels);
  for (size_t k = 0; k < 3; ++k) {
    for (size_t i = 0; i < pixels; ++i) expected[k * pixels + i] = captured[3 * i + (2 - k)];
  }
  EXPECT_EQ(Buffer(nr).Child("PixelFormat").ReadString(), "Mono8");
  EXPECT_EQ(Buffer(nr).Child("Width").ReadInt(), rgb.width);
  EXPECT_EQ(Buffer(nr).Child("Height").ReadInt(), 3 * rgb.height);
  EXPECT_TRUE(Image(nr) == expected);
  EXPECT_EQ(Unlock(nr), 0);
}

// Catches a watermark drawn elsewhere or with other figures: inverted samples on the centre column and line, the
// crossing (inverted twice) as it was.
TEST_F(GeometryTest, WatermarkMarksTheCentre) {
  const qxsim::SimCameraModel mono = Camera(8, SimColor::Mono);
  Open("VE000100002", mono);
  Describe(mono);
  Processing("WatermarkGenerator/WatermarkEnable").WriteInt(1);
  Processing("WatermarkGenerator/WatermarkColorMode").WriteInt(1);
  std::vector<uint8_t> captured;
  const int nr = CaptureImage(mono, 1, 1, captured);
  ASSERT_GE(nr, 0);
  const int w = static_cast<int>(mono.width), h = static_cast<int>(mono.height);
  std::vector<uint8_t> expected = captured;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x == (w - 1) / 2) != (y == (h - 1) / 2)) expected[size_t(y) * w + x] = uint8_t(~captured[size_t(y) * w + x]);
    }
  }
  EXPECT_TRUE(Image(nr) == expected);
  EXPECT_EQ(Unlock(nr), 0);
}

} // namespace
