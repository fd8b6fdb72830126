// The defective-pixels step through the driver core: a calibration request, the published count, the replacement,
// the reset command and the stored list after re-opening the board.
#include <gtest/gtest.h>

#include <string>

#include "driver/CDriver.h"
#include "platform/proplib/qxPropHandling.h"
#include "filters/sensor/TapReadout.h"
#include "processing/CDefectivePixelsFunc.h"
#include "tests/filters/sensor/PixelCorrectionReference.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qxtest::TTestImage;

class DefectivePixelsStep : public qxtest::ProcessingTest {
protected:
  CCompHandle Entry(const std::string& name) const { return BaseImageProcessing("DefectivePixelsFilter/" + name); }
  TTestImage CaptureOne(const TTestImage& image) { return CaptureImage(qx::ibpfMono8, image); }
  // A dark image with three leaky pixels.
  static TTestImage Dark() {
    TTestImage image = qxtest::MakeSampleImage(12, 5, 1, 3, 20, 4);
    qxtest::SetSample(image, 0, 0, 200);
    qxtest::SetSample(image, 5, 2, 90);
    qxtest::SetSample(image, 11, 4, 255);
    return image;
  }
  // `image` with the three pixels replaced by the 3x1 average of their row neighbours.
  static TTestImage Replaced(const TTestImage& image) {
    TTestImage out = image;
    qxtest::SetSample(out, 0, 0, qxtest::SampleAt(image, 1, 0));
    qxtest::SetSample(out, 5, 2, (qxtest::SampleAt(image, 4, 2) + qxtest::SampleAt(image, 6, 2)) / 2);
    qxtest::SetSample(out, 11, 4, qxtest::SampleAt(image, 10, 4));
    return out;
  }
  static void ExpectSame(const TTestImage& expected, const TTestImage& actual) {
    std::string difference;
    EXPECT_TRUE(qxtest::SamePixels(expected, actual.bytes.data(), actual.pitch, difference)) << difference;
  }
};

// Catches a calibration that takes more than its one request, a count not published, replaced pixels other than
// the listed ones, a reset that leaves the list or "Mode", and a list that does not survive re-opening the board.
TEST_F(DefectivePixelsStep, CalibratesReplacesResetsAndReloads) {
  EXPECT_EQ(Find("ImagingSubsystem/Setting/Base/ImageProcessing/DefectivePixelsFilter").GetHandle() & 0xFFFF, 0);
  Entry("Mode").WriteInt(4);
  Entry("LeakyPixelDeviation_ADCLimit").WriteInt(60);
  const TTestImage dark = Dark();
  ExpectSame(dark, CaptureOne(dark));
  EXPECT_EQ(Entry("Mode").ReadInt(), 0);
  EXPECT_EQ(Entry("DefectivePixelsFound").ReadInt(), 3);
  ExpectSame(dark, CaptureOne(dark)); // Off: unchanged

  Entry("Mode").WriteInt(1);
  ExpectSame(Replaced(dark), CaptureOne(dark));

  ASSERT_EQ(Call("SaveSettingsToDefault@i", {0}), 0);
  Reopen();
  EXPECT_EQ(Entry("DefectivePixelsFound").ReadInt(), 3);
  Entry("Mode").WriteInt(1);
  ExpectSame(Replaced(dark), CaptureOne(dark));

  Entry("Mode").WriteInt(3);
  EXPECT_EQ(Entry("Mode").ReadInt(), 0);
  EXPECT_EQ(Entry("DefectivePixelsFound").ReadInt(), 0);
  Entry("Mode").WriteInt(1);
  ExpectSame(dark, CaptureOne(dark));
  EXPECT_EQ(Entry("DefectivePixelsFound").ReadInt(), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

// Catches a calibration taken by a request that never runs: the layout request ("UpdateBufferLayout") and a request
// a step behind refuses leave "Mode" on the calibration, and the next capture calibrates.
TEST_F(DefectivePixelsStep, CalibratesOnlyWithARequestThatRuns) {
  qxtest::RefusingNode* pRefusing = InsertRefusingNode(qx::fokFlatField);
  Entry("Mode").WriteInt(4);
  Entry("LeakyPixelDeviation_ADCLimit").WriteInt(60);
  EXPECT_EQ(UpdateBufferLayout(), 0);
  EXPECT_EQ(Entry("Mode").ReadInt(), 4);
  pRefusing->refuse = true;
  EXPECT_EQ(Single(), qxtest::RefusingNode::kRefused);
  pRefusing->refuse = false;
  EXPECT_EQ(Entry("Mode").ReadInt(), 4);
  const TTestImage dark = Dark();
  ExpectSame(dark, CaptureOne(dark));
  EXPECT_EQ(Entry("Mode").ReadInt(), 0);
  EXPECT_EQ(Entry("DefectivePixelsFound").ReadInt(), 3);
  EXPECT_TRUE(AllRequestsIdle());
}

// Catches refused writes (the calibration's "Mode" back to "Off", the published count, the stored list, the reset's
// "Mode") that escape from the request or the handler, lose a queued request or the list: both requests queued at
// once come back complete, each failure is logged, the list found is the one in use.
TEST_F(DefectivePixelsStep, GoesOnWhenItsWritesAreRefused) {
  Entry("Mode").WriteInt(4);
  Entry("Mode").WriteInt(1, qx::ValueIndexMin);                 // "Off" is refused
  Entry("DefectivePixelsFound").WriteInt(0, qx::ValueIndexMax); // so is any count but 0
  ASSERT_EQ(PropLibDeleteList(m_pDriver->GetDeviceSpecificData().GetListID(), 1), 0);
  Entry("LeakyPixelDeviation_ADCLimit").WriteInt(60);
  const TTestImage dark = Dark();
  Capture()->Deliver({1, qx::tgx1X, qx::tgy1Y, qx::ibpfMono8}, dark);
  const int first = Single(), second = Single();
  ASSERT_GE(first, 0) << LogText();
  ASSERT_GE(second, 0) << LogText();
  for (const int queued : {first, second}) {
    const int n = WaitFor(30000);
    EXPECT_EQ(n, queued);
    EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt(), qx::rrOK);
    EXPECT_EQ(Unlock(n), 0);
  }
  for (const char* logged : {"qx::CDefectivePixelsFunc::Prepare: ERROR!!! 0 could not be written into \"Mode\"",
                             "3 could not be written into \"DefectivePixelsFound\"",
                             "The defect list could not be stored"}) {
    EXPECT_NE(LogText().find(logged), std::string::npos) << logged << "\n" << LogText();
  }
  EXPECT_EQ(Entry("Mode").ReadInt(), 4);

  Entry("Mode").WriteInt(0, qx::ValueIndexMin);
  Entry("Mode").WriteInt(1);
  ExpectSame(Replaced(dark), CaptureOne(dark));

  // The reset empties the list even when "Mode" cannot go back to "Off".
  Entry("Mode").WriteInt(3, qx::ValueIndexMin);
  Entry("Mode").WriteInt(3);
  EXPECT_NE(LogText().find("qx::CDefectivePixelsFunc::PropertyChanged: ERROR!!! 0 could not be written"),
            std::string::npos);
  EXPECT_EQ(Entry("Mode").ReadInt(), 3);
  EXPECT_EQ(Entry("DefectivePixelsFound").ReadInt(), 0);
  Entry("Mode").WriteInt(0, qx::ValueIndexMin);
  Entry("Mode").WriteInt(1);
  ExpectSame(dark, CaptureOne(dark));
  EXPECT_TRUE(AllRequestsIdle());
}

} // namespace
