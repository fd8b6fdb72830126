// Requests: the request array following "RequestCount", states, results, information switches.
#include "tests/driver/DriverTestFixture.h"

#include "driver/ProcHeadFrameGrabber.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using Requests = DriverTest;


// Catches requests not created or removed with "RequestCount", and a shrink
// that deletes a request in use.
TEST_F(Requests, FollowRequestCount) {
  ASSERT_EQ(m_pDriver->GetRequestCount(), 4);
  WriteInt("System/RequestCount", 6);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 6);
  EXPECT_TRUE(View("ImagingSubsystem/Requests/Entry 5/State").found);
  EXPECT_EQ(m_pDriver->FreeRequests().size(), 6u);

  WriteInt("System/RequestCount", 2);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 2);
  EXPECT_FALSE(View("ImagingSubsystem/Requests/Entry 2").found);
  EXPECT_EQ(m_pDriver->FreeRequests().size(), 2u);

  // Growing again reuses the numbers.
  WriteInt("System/RequestCount", 4);
  ASSERT_EQ(m_pDriver->GetRequestCount(), 4);
  EXPECT_EQ(m_pDriver->GetRequest(3)->GetRequestNr(), 3);
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry 3").GetHandle() & 0xFFFF, 3);

  // Request 3 is Ready in the application's hands: nothing shrinks and the count is written back.
  m_pDriver->TakeRequest(3);
  WriteInt("System/RequestCount", 2);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 4);
  EXPECT_EQ(Find("System/RequestCount").ReadInt(), 4);
  EXPECT_EQ(View("ImagingSubsystem/Requests/Entry 3/State").text, "Ready");
  EXPECT_NE(LogText().find("qx::CDriver::UpdateRequestArray: Request count cannot be reduced as 1 requests are "
                           "currently in use."),
            std::string::npos);
}

// Catches a layout-only request that is published, numbered or queued like the others.
TEST_F(Requests, LayoutOnlyRequest) {
  qx::CProcHead* pLayout = m_pDriver->GetLayoutRequest();
  ASSERT_NE(pLayout, nullptr);
  EXPECT_EQ(pLayout->GetRequestNr(), -1);
  const ViewEntry list = View("Info/CurrentRequestLayout");
  EXPECT_NE(list.flags & 0x10, 0);
  EXPECT_NE(View("Info/CurrentRequestLayout/State").flags & 0x10, 0);
  for (qx::CProcHead* p : m_pDriver->FreeRequests()) EXPECT_NE(p, pLayout);
  EXPECT_NE(dynamic_cast<qx::ProcHeadFrameGrabber*>(pLayout), nullptr);
}

// Catches SetState changing a state it did not expect, or reporting success when forced.
TEST_F(Requests, SetStateExpectsTheOldState) {
  qx::CProcHead* p = m_pDriver->GetRequest(1);
  EXPECT_EQ(p->SetState(qx::rsWaiting, qx::rsIdle, false), 0);
  EXPECT_EQ(p->SetState(qx::rsReady, qx::rsCapturing, false), -1);
  EXPECT_EQ(View("ImagingSubsystem/Requests/Entry 1/State").text, "Waiting");
  EXPECT_EQ(p->SetState(qx::rsReady, qx::rsCapturing, true), -1);
  EXPECT_EQ(View("ImagingSubsystem/Requests/Entry 1/State").text, "Ready");
  EXPECT_EQ(p->SetState(qx::rsIdle, qx::rsReady, false), 0);
}

// Catches "BeingConfigured" not opening the user-buffer entries of "Image" to the application.
TEST_F(Requests, BeingConfiguredOpensUserBuffer) {
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  const std::string image = "ImagingSubsystem/Requests/Entry 0/Image/";
  EXPECT_EQ(View(image + "MemoryMode").flags & 0x2, 0);
  p->SetState(qx::rsBeingConfigured, qx::rsIdle, false);
  EXPECT_NE(View(image + "MemoryMode").flags & 0x2, 0);
  EXPECT_NE(View(image + "Data").flags & 0x2, 0);
  p->SetState(qx::rsIdle, qx::rsBeingConfigured, false);
  EXPECT_EQ(View(image + "Size").flags & 0x2, 0);
}

// Catches a result written again although it did not change.
TEST_F(Requests, ResultWrittenOnlyWhenChanged) {
  qx::CProcHead* p = m_pDriver->GetRequest(2);
  const CCompHandle result = Find("ImagingSubsystem/Requests/Entry 2/Result");
  p->SetResult(qx::rrTimeout);
  EXPECT_EQ(View("ImagingSubsystem/Requests/Entry 2/Result").text, "Timeout");
  const int64_t stamp = result.GetParam(QXP_SEL_STAMP).v.l;
  p->SetResult(qx::rrTimeout);
  EXPECT_EQ(result.GetParam(QXP_SEL_STAMP).v.l, stamp);
  EXPECT_EQ(p->GetResult(), qx::rrTimeout);
}

// Catches information entries shown regardless of the setting's switches,
// and switches that reach requests configured earlier only.
TEST_F(Requests, InfoSwitchesFollowTheSetting) {
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  const std::string info = "ImagingSubsystem/Requests/Entry 0/Info/";
  p->SetControl(Find("ImagingSubsystem/ImageRequestCtrl/Base").GetHandle());
  Find("ImagingSubsystem/ImageRequestCtrl/Base/Setting").WriteInt(m_pDriver->GetBaseSetting().GetHandle());
  p->ConfigureFromControl();
  EXPECT_TRUE(p->m_settingChanged);
  for (const char* shown : {"FrameNr", "TimeStamp_us", "SettingUsed", "VideoChannel", "CameraOutputUsed"}) {
    EXPECT_EQ(View(info + shown).flags & 0x10, 0) << shown;
  }
  for (const char* hidden : {"FrameID", "ExposeStart_us", "ExposeTime_us", "Gain_dB", "MissingData_pc"}) {
    EXPECT_NE(View(info + hidden).flags & 0x10, 0) << hidden;
  }
  EXPECT_EQ(Find(info + "SettingUsed").ReadInt(), m_pDriver->GetBaseSetting().GetHandle());

  // Nothing changed: the next configuration sees the same setting.
  p->ConfigureFromControl();
  EXPECT_FALSE(p->m_settingChanged);

  WriteInt("ImagingSubsystem/Setting/Base/RequestInfo/ExposeTime_us", 1);
  p->ConfigureFromControl();
  EXPECT_TRUE(p->m_settingChanged);
  EXPECT_EQ(View(info + "ExposeTime_us").flags & 0x10, 0);
  EXPECT_EQ(p->m_resultQueue, 0);
}

// Catches information values published before UpdateRequestInfo, or unchanged ones rewritten.
TEST_F(Requests, InformationPublishedOnUpdate) {
  auto* p = dynamic_cast<qx::ProcHeadFrameGrabber*>(m_pDriver->GetRequest(0));
  ASSERT_NE(p, nullptr);
  const std::string info = "ImagingSubsystem/Requests/Entry 0/Info/";
  p->SetCameraOutputUsed(2);
  p->m_frameNr = 17;
  p->m_changedMask |= qx::ricFrameNr;
  p->m_exposeTime_us = 999; // not flagged: stays unpublished
  EXPECT_EQ(Find(info + "CameraOutputUsed").ReadInt(), 0);
  p->UpdateRequestInfo();
  EXPECT_EQ(Find(info + "CameraOutputUsed").ReadInt(), 2);
  EXPECT_EQ(Find(info + "FrameNr").ReadInt64(), 17);
  EXPECT_EQ(Find(info + "ExposeTime_us").ReadInt(), -1);
  EXPECT_EQ(p->m_changedMask, 0u);
}

// Catches candidate formats reordered or kept although unsupported.
TEST_F(Requests, IntersectFormatsKeepsOrder) {
  qx::CProcHead* p = m_pDriver->GetRequest(0);
  p->GetCandidateFormats() = {9, 1, 4, 2};
  std::vector<int> scratch;
  p->IntersectFormats({2, 4, 9}, scratch);
  EXPECT_EQ(p->GetCandidateFormats(), (std::vector<int>{9, 4, 2}));
  EXPECT_TRUE(p->HasFormatYUV422Packed());
  p->IntersectFormats({}, scratch);
  EXPECT_TRUE(p->GetCandidateFormats().empty());
  EXPECT_FALSE(p->HasFormatYUV422Packed());
}

struct ListNamesCase {
  std::vector<std::string> in;
  std::vector<std::string> out;
};

class StoredListNames : public DriverTest, public ::testing::WithParamInterface<ListNamesCase> {};

// Catches the frame grabber's list names inserted at the wrong place.
TEST_P(StoredListNames, FrameGrabberNames) {
  std::vector<std::string> names = GetParam().in;
  m_pDriver->GetStoredListNames(names);
  EXPECT_EQ(names, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredListNames,
    ::testing::Values(
        ListNamesCase{{"ImagingSubsystem/Setting", "Info", "Statistics"},
                      {"ImagingSubsystem/Setting", "CameraDescriptions", "EventSubSystem", "IOSubSystem",
                       "ImagingSubsystem/ImageMemoryManager", "Info", "Statistics", "DeviceSpecificData"}},
        ListNamesCase{{"Statistics"},
                      {"Statistics", "CameraDescriptions", "EventSubSystem", "IOSubSystem",
                       "ImagingSubsystem/ImageMemoryManager", "DeviceSpecificData"}}),
    [](const auto& i) { return "from_" + ::qx::test::CaseName(i.param.in.front()); });

} // namespace
} // namespace qxtest
