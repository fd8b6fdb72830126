// The watermark step: its published settings and their visibility, what Prepare copies into the filter, and a
// marked image through the driver core.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/CProcHead.h"
#include "platform/host/HostComponent.h"
#include "processing/CImageProcFuncWatermark.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/processing/StepChecks.h"

namespace {

class WatermarkStep : public qxtest::ProcessingTest {
protected:
  qx::CImageProcFuncWatermark* Step() const {
    return dynamic_cast<qx::CImageProcFuncWatermark*>(m_pDriver->GetFuncObj(qx::fokWatermark));
  }
  qx::CFltWatermark& Filter(int requestNr) const {
    return static_cast<qx::CImageProcFuncWatermark::CData*>(Step()->GetData(requestNr))->filter;
  }
  CCompHandle Entry(const std::string& name) const { return BaseImageProcessing("WatermarkGenerator/" + name); }
  bool Hidden(const std::string& name) const {
    return qxhost::Component(m_hDriverData)
        .Child("ImagingSubsystem/Setting/Base/ImageProcessing/WatermarkGenerator/" + name)
        .IsHidden();
  }
};

// Catches entries at other positions or with other values, limits or
// representation than stored settings and applications expect.
TEST_F(WatermarkStep, PublishesItsSettings) {
  ASSERT_NE(Step(), nullptr);
  EXPECT_EQ(BaseImageProcessing("WatermarkGenerator").GetHandle() & 0xFFFF, 20);
  const char* names[] = {"WatermarkEnable",       "WatermarkLayout",    "WatermarkPositionMode",
                         "WatermarkPositionUserX", "WatermarkPositionUserY", "WatermarkColorMode",
                         "WatermarkColorUser",     "WatermarkThicknessMode", "WatermarkThicknessUser"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Entry(names[i]).GetHandle() & 0xFFFF, i) << names[i];
    EXPECT_EQ(Entry(names[i]).GetIntParam(QXP_SEL_REPRESENTATION), 1) << names[i];
  }
  std::vector<std::pair<std::string, int>> dict;
  EXPECT_EQ(Entry("WatermarkEnable").GetDictEntries(dict),
            (std::vector<std::pair<std::string, int>>{{"On", 1}, {"Off", 0}}));
  EXPECT_EQ(Entry("WatermarkColorMode").GetDictEntries(dict),
            (std::vector<std::pair<std::string, int>>{{"Standard", 0}, {"Inverted", 1}, {"User", 2}}));
  EXPECT_EQ(Entry("WatermarkPositionUserX").ReadInt(qx::ValueIndexMax), 0x7FFFFFFF);
  EXPECT_EQ(Entry("WatermarkThicknessUser").ReadInt(qx::ValueIndexMin), 1);
  EXPECT_EQ(Entry("WatermarkThicknessUser").ReadInt(qx::ValueIndexMax), 500);
  EXPECT_EQ(Entry("WatermarkThicknessUser").ReadInt(), 1);
  EXPECT_EQ(Entry("WatermarkColorUser").ReadInt(qx::ValueIndexMax), 0xFFFF);
  EXPECT_EQ(Entry("WatermarkColorUser").ReadAsString(), "0x0000");
}

// Catches settings that stay visible when the switches make them meaningless,
// or stay hidden when they apply.
TEST_F(WatermarkStep, ShowsWhatApplies) {
  Entry("WatermarkEnable").WriteInt(1);
  Entry("WatermarkEnable").WriteInt(0);
  for (const char* name : {"WatermarkLayout", "WatermarkPositionMode", "WatermarkPositionUserX", "WatermarkColorMode",
                           "WatermarkColorUser", "WatermarkThicknessMode", "WatermarkThicknessUser"}) {
    EXPECT_TRUE(Hidden(name)) << name;
  }
  Entry("WatermarkEnable").WriteInt(1);
  EXPECT_FALSE(Hidden("WatermarkPositionMode"));
  EXPECT_TRUE(Hidden("WatermarkPositionUserX"));
  EXPECT_TRUE(Hidden("WatermarkColorUser"));
  Entry("WatermarkPositionMode").WriteInt(1);
  EXPECT_FALSE(Hidden("WatermarkPositionUserX"));
  EXPECT_FALSE(Hidden("WatermarkPositionUserY"));
  Entry("WatermarkColorMode").WriteInt(2);
  EXPECT_FALSE(Hidden("WatermarkColorUser"));
  Entry("WatermarkThicknessMode").WriteInt(1);
  EXPECT_FALSE(Hidden("WatermarkThicknessUser"));
  // A value the dictionary does not offer counts as on for the handler.
  Entry("WatermarkEnable").WriteInt(2);
  EXPECT_FALSE(Hidden("WatermarkLayout"));
}

// Catches a handler that lets a failure into the property library or is not
// guarded by the handler stub.
TEST_F(WatermarkStep, HandlerNeverFailsTheLibrary) {
  qxtest::ExpectGuardedHandler(*m_pDriver, "WatermarkPropHandler");
  EXPECT_NE(LogText().find("qx::CImageProcFuncWatermark::PropertyChanged failed (exception: "), std::string::npos);
}

// Catches settings that reach the filter other than the step describes: the
// switch only at exactly 1, the user colour only in user colour mode (else the
// last one stays), thickness 1 unless the user's applies.
TEST_F(WatermarkStep, PrepareCopiesTheSettings) {
  BaseImageProcessing("TapSort/TapSortEnable").WriteInt(0);
  Entry("WatermarkEnable").WriteInt(2);
  qx::CProcHead* pRequest = ConfiguredRequest(0);
  const std::vector<int> all = {qx::ibpfMono8, qx::ibpfMono32, qx::ibpfYUV444Planar};
  pRequest->GetCandidateFormats() = all;
  ASSERT_EQ(Step()->Prepare(pRequest), 0);
  EXPECT_FALSE(Filter(0).IsEnabled());
  EXPECT_EQ(pRequest->GetCandidateFormats(), all);

  Entry("WatermarkEnable").WriteInt(1);
  Entry("WatermarkPositionMode").WriteInt(1);
  Entry("WatermarkPositionUserX").WriteInt(12);
  Entry("WatermarkPositionUserY").WriteInt(34);
  Entry("WatermarkColorMode").WriteInt(2);
  for (int k = 0; k < 4; ++k) Entry("WatermarkColorUser").WriteInt(0x100 + k, k);
  Entry("WatermarkThicknessUser").WriteInt(7);
  pRequest = ConfiguredRequest(0);
  pRequest->GetCandidateFormats() = all;
  ASSERT_EQ(Step()->Prepare(pRequest), 0);
  const qx::CFltWatermark::TSettings& s = Filter(0).Settings();
  EXPECT_TRUE(Filter(0).IsEnabled());
  EXPECT_EQ(pRequest->GetCandidateFormats(), std::vector<int>{qx::ibpfMono8});
  EXPECT_EQ(pRequest->m_pendingOutputBuffers, 0);
  EXPECT_EQ(s.positionMode, 1);
  EXPECT_EQ(s.userX, 12);
  EXPECT_EQ(s.userY, 34);
  EXPECT_EQ(s.colourMode, 2);
  EXPECT_EQ(s.userColour[3], 0x103);
  EXPECT_EQ(s.thickness, 1);

  Entry("WatermarkColorMode").WriteInt(1);
  for (int k = 0; k < 4; ++k) Entry("WatermarkColorUser").WriteInt(0, k);
  Entry("WatermarkThicknessMode").WriteInt(1);
  ASSERT_EQ(Step()->Prepare(ConfiguredRequest(0)), 0);
  EXPECT_EQ(s.colourMode, 1);
  EXPECT_EQ(s.userColour[0], 0x100);
  EXPECT_EQ(s.thicknessMode, 1);
  EXPECT_EQ(s.thickness, 7);
}

// Catches an image that leaves the chain without its mark, or a request that
// does not come back.
TEST_F(WatermarkStep, MarksTheCapturedImage) {
  Entry("WatermarkEnable").WriteInt(1);
  Entry("WatermarkColorMode").WriteInt(1);
  qxtest::TTestImage image = qxtest::MakeSensorImage(9, 7, 1, 3);
  Capture()->m_pixelFormat = qx::ibpfMono8;
  Capture()->m_image = image;
  const int queued = Single();
  ASSERT_GE(queued, 0);
  const int n = WaitFor(30000);
  ASSERT_EQ(n, queued);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      const bool marked = (x == 4) != (y == 3); // the crossing is inverted twice
      if (marked) *image.Pixel(x, y) = uint8_t(~*image.Pixel(x, y));
    }
  }
  const std::string entry = "ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Image/";
  const auto* pData = static_cast<const uint8_t*>(Find(entry + "Data").ReadPointer());
  ASSERT_NE(pData, nullptr);
  std::string difference;
  EXPECT_TRUE(qxtest::SamePixels(image, pData, Find(entry + "LinePitch").ReadInt(), difference)) << difference;
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

} // namespace
