// End-to-end tests of the sensor corrections through the host and the driver library: a step switched on in a
// setting, images captured from the simulated board, compared byte for byte with the plain reference.
// qx-test-labels: threads
#include <string>
#include <vector>

#include "tests/e2e/E2ECapture.h"
#include "tests/filters/sensor/GainOffsetReference.h"
#include "tests/filters/sensor/PixelCorrectionReference.h"

namespace {

using qxtest::TTestImage;

class SensorCorrectionE2E : public qxtest::CaptureTest {
protected:
  // A mono camera of `bits` on the CLb board, described and selected in "Base".
  void OpenMono(uint32_t bits) {
    m_camera.name = "E2E";
    m_camera.width = 344;
    m_camera.height = 37;
    m_camera.bitsPerPixel = bits;
    m_camera.pixelsPerClock = 1;
    m_camera.color = qxsim::SimColor::Mono;
    m_camera.tapsX = qxsim::kTaps1X;
    m_camera.tapsY = qxsim::kTaps1Y;
    m_camera.framePeriodUs = 2000;
    Open("VE000100002", m_camera);
    Describe(m_camera);
    Setting().Child("Camera/PixelFormat").WriteString(bits == 8 ? "Mono8" : "Mono12");
    m_bytes = bits > 8 ? 2 : 1;
  }
  qxhost::Component Ip(const std::string& path) const { return Setting().Child("ImageProcessing/" + path); }
  // One capture: the request number, with the frame the board wrote (as captured) and what it delivered.
  int CaptureFrame(TTestImage& captured, TTestImage& delivered) {
    const int nr = Capture();
    EXPECT_GE(nr, 0) << LogText();
    if (nr < 0) return nr;
    EXPECT_EQ(Result(nr), 0) << LogText();
    const auto frame = static_cast<uint32_t>(Info(nr, "FrameNr"));
    captured.width = int(m_camera.width);
    captured.height = int(m_camera.height);
    captured.sampleBytes = m_bytes;
    captured.pitch = int64_t(m_camera.width) * m_bytes;
    captured.bytes = Expected(m_camera, frame, uint32_t(m_bytes), m_camera.bitsPerPixel);
    const qxhost::Component buffer = Request(nr).Child("Image");
    const auto* pData = static_cast<const uint8_t*>(PointerValue(buffer.Child("Data")));
    const int64_t pitch = buffer.Child("LinePitch").ReadInt();
    delivered = captured;
    for (int y = 0; pData && y < captured.height; ++y)
      std::memcpy(delivered.Pixel(0, y), pData + y * pitch, size_t(captured.width) * m_bytes);
    EXPECT_EQ(Unlock(nr), 0);
    return nr;
  }
  // The `count` captures of a calibration run, each delivered as captured, into `run`.
  void CaptureRun(int count, std::vector<TTestImage>& run) {
    for (int i = 0; i < count; ++i) {
      TTestImage captured, delivered;
      ASSERT_GE(CaptureFrame(captured, delivered), 0);
      ExpectSame(captured, delivered);
      run.push_back(captured);
    }
  }
  static void ExpectSame(const TTestImage& expected, const TTestImage& actual) {
    std::string difference;
    EXPECT_TRUE(qxtest::SamePixels(expected, actual.bytes.data(), actual.pitch, difference)) << difference;
  }

  qxsim::SimCameraModel m_camera;
  int m_bytes = 1;
};

// Catches gains and offsets that the published settings do not reach, or a captured image that leaves the chain
// otherwise than the plain passes make it.
TEST_F(SensorCorrectionE2E, GainAndOffsetOfACapturedImage) {
  for (uint32_t bits : {8u, 12u}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    OpenMono(bits);
    Ip("GainOffsetKnee/GainOffsetKneeEnable").WriteInt(1);
    Ip("GainOffsetKnee/GainOffsetKneeMasterOffset_pc").WriteDouble(-3);
    Ip("GainOffsetKnee/GainOffsetKneeChannels/Channel-0/Gain").WriteDouble(1.5);
    Ip("GainOffsetKnee/GainOffsetKneeChannels/Channel-0/Offset_pc").WriteDouble(4);
    TTestImage captured, delivered;
    ASSERT_GE(CaptureFrame(captured, delivered), 0);
    qxtest::TFormatImage expected(bits == 8 ? qx::ibpfMono8 : qx::ibpfMono12, captured.width, captured.height, 0, 1);
    expected.bytes = captured.bytes;
    qxtest::ReferenceGainOffset(expected, -1, {"", {1.5, 1, 1, 1}, -3, {4, 0, 0, 0}});
    TTestImage wanted = captured;
    wanted.bytes = expected.bytes;
    ExpectSame(wanted, delivered);
    TearDown();
    SetUp();
  }
}

// Catches a dark-current calibration over captured frames that does not give the plain correction of the next
// frame, and a calibration run that leaves "Mode" on "Calibrate".
TEST_F(SensorCorrectionE2E, DarkCurrentCalibratedOnCapturedFrames) {
  OpenMono(12);
  Ip("DarkCurrentFilter/CalibrationImageCount").WriteInt(3);
  Ip("DarkCurrentFilter/Mode").WriteInt(2);
  std::vector<TTestImage> run;
  ASSERT_NO_FATAL_FAILURE(CaptureRun(3, run));
  EXPECT_EQ(Ip("DarkCurrentFilter/Mode").ReadInt(), 0);
  const qxtest::TCorrection correction = qxtest::ReferenceDarkCurrent(run, -1, false);
  Ip("DarkCurrentFilter/Mode").WriteInt(1);
  TTestImage captured, delivered;
  ASSERT_GE(CaptureFrame(captured, delivered), 0);
  ExpectSame(qxtest::ApplyDarkCurrent(captured, correction, false, false, 4095), delivered);
}

// Catches a flat-field calibration over captured frames that does not give the plain gains of the next frame
// (8-bit gains through the filters' 16-bit copy), and a run that leaves "Mode" on "Calibrate".
TEST_F(SensorCorrectionE2E, FlatFieldCalibratedOnCapturedFrames) {
  OpenMono(8);
  Ip("FlatFieldFilter/CalibrationImageCount").WriteInt(2);
  Ip("FlatFieldFilter/Mode").WriteInt(2);
  std::vector<TTestImage> run;
  ASSERT_NO_FATAL_FAILURE(CaptureRun(2, run));
  EXPECT_EQ(Ip("FlatFieldFilter/Mode").ReadInt(), 0);
  const qxtest::TCorrection gains = qxtest::ReferenceFlatField(run, -1, false, 8);
  Ip("FlatFieldFilter/Mode").WriteInt(1);
  TTestImage captured, delivered;
  ASSERT_GE(CaptureFrame(captured, delivered), 0);
  ExpectSame(qxtest::ApplyFlatField(captured, gains, false, false, 8), delivered);
}

// Catches a leaky-pixel calibration on a captured frame whose pixels are not the ones replaced in the next frame.
TEST_F(SensorCorrectionE2E, DefectivePixelsFoundAndReplaced) {
  OpenMono(8);
  Ip("DefectivePixelsFilter/LeakyPixelDeviation_ADCLimit").WriteInt(250);
  Ip("DefectivePixelsFilter/Mode").WriteInt(4);
  TTestImage dark, delivered;
  ASSERT_GE(CaptureFrame(dark, delivered), 0);
  std::vector<std::pair<int, int>> leaky;
  for (int y = 0; y < dark.height && leaky.size() < 1000; ++y)
    for (int x = 0; x < dark.width && leaky.size() < 1000; ++x)
      if (qxtest::SampleAt(dark, x, y) > 250) leaky.emplace_back(x, y);
  EXPECT_EQ(Ip("DefectivePixelsFilter/Mode").ReadInt(), 0);
  EXPECT_EQ(Ip("DefectivePixelsFilter/DefectivePixelsFound").ReadInt(), int(leaky.size()));
  Ip("DefectivePixelsFilter/Mode").WriteInt(1);
  TTestImage captured;
  ASSERT_GE(CaptureFrame(captured, delivered), 0);
  TTestImage expected = captured;
  std::vector<uint32_t> values;
  for (const auto& [x, y] : leaky) {
    const int w = captured.width;
    values.push_back(x == 0       ? qxtest::SampleAt(captured, 1, y)
                     : x == w - 1 ? qxtest::SampleAt(captured, w - 2, y)
                                  : (qxtest::SampleAt(captured, x - 1, y) + qxtest::SampleAt(captured, x + 1, y)) / 2);
  }
  for (size_t i = 0; i < leaky.size(); ++i) qxtest::SetSample(expected, leaky[i].first, leaky[i].second, values[i]);
  ExpectSame(expected, delivered);
}

} // namespace
