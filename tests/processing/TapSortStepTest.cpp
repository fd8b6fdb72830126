// The tap-sort step: its published list, where it stands in the chain, and what Prepare decides per request.
#include <gtest/gtest.h>

#include "driver/CProcHead.h"
#include "processing/CTapSortFunc.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qxtest::ProcessingTest;

class TapSortStep : public ProcessingTest {};

// Catches a step list at another position or with other entries than the
// settings of stored files and applications expect.
TEST_F(TapSortStep, PublishesItsSwitch) {
  const CCompHandle list = Find("ImagingSubsystem/Setting/Base/ImageProcessing/TapSort");
  ASSERT_TRUE(list.IsValid());
  EXPECT_EQ(list.GetHandle() & 0xFFFF, 3);
  const CCompHandle enable = BaseImageProcessing("TapSort/TapSortEnable");
  EXPECT_EQ(enable.GetHandle() & 0xFFFF, 0);
  EXPECT_EQ(enable.ReadInt(), 1);
  std::vector<std::pair<std::string, int>> dict;
  enable.GetDictEntries(dict);
  EXPECT_EQ(dict, (std::vector<std::pair<std::string, int>>{{"Off", 0}, {"On", 1}}));
}

// Catches a step outside its fixed place: behind the capture node's
// corrections and before gain and offset, with every other step of the driver
// core at its own place, so that the steps built later join the same chain.
TEST_F(TapSortStep, StandsBehindTheFlatField) {
  const std::vector<int> expected = {qx::fokCaptureNode,    qx::fokDefectivePixels, qx::fokDarkCurrent,
                                     qx::fokFlatField,      qx::fokTapSort,         qx::fokGainOffsetKnee,
                                     qx::fokMirror,         qx::fokBayerConversion, qx::fokColorTwist,
                                     qx::fokLUT,            qx::fokSoftScaler,      qx::fokChannelSplit,
                                     qx::fokWatermark,      qx::fokFormatConvert,   qx::fokBufferFunc};
  std::vector<int> keys;
  for (qx::CFuncObj* p = m_pDriver->GetHeadFuncObj(); p; p = p->GetSuccessor()) {
    for (const auto& [key, pNode] : m_pDriver->GetFuncObjMap()) {
      if (pNode.get() == p) keys.push_back(key);
    }
  }
  EXPECT_EQ(keys, expected);
  EXPECT_NE(TapSort(), nullptr);
}

// Catches the registration replacing a factory that is already registered
// (a test's), or not registering the processing layer's.
TEST(ProcessingStepsRegistration, KeepsAnotherFactory) {
  qx::CProcessingStepFactory own;
  qx::CProcessingStepFactory* pBefore = qx::CProcessingStepFactory::Set(&own);
  qx::RegisterProcessingSteps();
  EXPECT_EQ(&qx::CProcessingStepFactory::Get(), &own);
  qx::CProcessingStepFactory::Set(nullptr);
  qx::RegisterProcessingSteps();
  EXPECT_NE(dynamic_cast<qx::CImageProcStepFactory*>(&qx::CProcessingStepFactory::Get()), nullptr);
  qx::CProcessingStepFactory::Set(pBefore);
}

// One preparation: the switch, the camera's geometry, the system setting,
// and what the step must leave in the filter and the request.
struct TPrepareCase {
  const char* name;
  int enable;
  int tapsX;
  int tapsY;
  int optimization;
  bool sorts;
  bool inPlace;
  int buffers;
  bool narrowed;
};

class TapSortPrepare : public ProcessingTest, public ::testing::WithParamInterface<TPrepareCase> {};

// Catches a wrong decision whether and how to sort: the filter's switch, its
// in-place flag, the buffers the request is told it needs, the narrowing of
// the candidate formats and the geometry the steps behind see.
TEST_P(TapSortPrepare, DecidesTheSort) {
  const TPrepareCase& c = GetParam();
  BaseImageProcessing("TapSort/TapSortEnable").WriteInt(c.enable);
  SetOptimization(c.optimization);
  Capture()->m_tapsX = c.tapsX;
  Capture()->m_tapsY = c.tapsY;
  qx::CProcHead* pRequest = ConfiguredRequest(0);
  pRequest->GetCandidateFormats() = {qx::ibpfMono8, qx::ibpfYUV422Packed, qx::ibpfMono16, qx::ibpfRGBx888Packed};
  ASSERT_EQ(TapSort()->Prepare(pRequest), 0);

  const qx::CFltTapSort& filter = static_cast<qx::CTapSortFunc::CData*>(TapSort()->GetData(0))->filter;
  EXPECT_EQ(filter.IsEnabled(), c.sorts);
  if (c.sorts) {
    EXPECT_EQ(filter.IsInPlace(), c.inPlace);
    EXPECT_EQ(filter.GetTapsX(), c.tapsX);
    EXPECT_EQ(filter.GetTapsY(), c.tapsY);
  }
  EXPECT_EQ(filter.GetTargetFormat(), qx::ibpfMono8);
  EXPECT_EQ(pRequest->m_pendingOutputBuffers, c.buffers);
  EXPECT_EQ(pRequest->m_tapGeometryX, c.sorts ? 0 : c.tapsX);
  EXPECT_EQ(pRequest->m_tapGeometryY, c.sorts ? 0 : c.tapsY);
  const std::vector<int> narrowed = {qx::ibpfMono8, qx::ibpfMono16, qx::ibpfRGBx888Packed};
  const std::vector<int> all = {qx::ibpfMono8, qx::ibpfYUV422Packed, qx::ibpfMono16, qx::ibpfRGBx888Packed};
  EXPECT_EQ(pRequest->GetCandidateFormats(), c.narrowed ? narrowed : all);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TapSortPrepare,
    ::testing::Values(
        TPrepareCase{"On_2X_MaximizeSpeed", 1, qx::tgx2X, qx::tgy1Y, 0, true, false, 1, true},
        TPrepareCase{"On_2X_MinimizeMemoryUsage", 1, qx::tgx2X, qx::tgy1Y, 1, true, true, 0, true},
        TPrepareCase{"On_1X_2YE_MinimizeMemoryUsage", 1, qx::tgx1X, qx::tgy2YE, 1, true, false, 1, true},
        // Enabled, but without a read-out order of its own: the image passes on and needs no buffer.
        TPrepareCase{"On_1X2_1Y2_MinimizeMemoryUsage", 1, qx::tgx1X2, qx::tgy1Y2, 1, true, false, 0, true},
        TPrepareCase{"On_1X4_1Y", 1, qx::tgx1X4, qx::tgy1Y, 0, false, false, 0, true},
        TPrepareCase{"Off_2X", 0, qx::tgx2X, qx::tgy1Y, 0, false, false, 0, false}),
    [](const ::testing::TestParamInfo<TPrepareCase>& info) { return std::string(info.param.name); });

// Catches a step that goes on after its predecessor refused the request:
// the result comes back unchanged and the filter keeps what the last
// preparation left in it.
TEST_F(TapSortStep, ReturnsAPredecessorsRefusal) {
  Capture()->m_tapsX = qx::tgx2X;
  qx::CProcHead* pRequest = ConfiguredRequest(0);
  ASSERT_EQ(TapSort()->Prepare(pRequest), 0);
  Capture()->m_tapsX = qx::tgx4X;
  Capture()->m_pixelFormat = qx::ibpfMono16;
  Capture()->m_prepareResult = -2122;
  pRequest = ConfiguredRequest(0);
  EXPECT_EQ(TapSort()->Prepare(pRequest), -2122);
  const qx::CFltTapSort& filter = static_cast<qx::CTapSortFunc::CData*>(TapSort()->GetData(0))->filter;
  EXPECT_TRUE(filter.IsEnabled());
  EXPECT_EQ(filter.GetTapsX(), qx::tgx2X);
  EXPECT_EQ(filter.GetTargetFormat(), qx::ibpfMono8);
}

} // namespace
