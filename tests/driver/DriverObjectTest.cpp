// The driver object: construction and teardown order, settings, request controls, "Mode" and AOI handlers.
#include "tests/driver/DriverTestFixture.h"

#include "foundation/Eqx.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using DriverObject = DriverTest;

// Catches a construction that builds the chain, requests or ready calls out
// of order, and a teardown that frees nodes before closing them or leaves
// the device list protected.
TEST_F(DriverObject, ConstructionAndTeardownOrder) {
  Close();
  const std::vector<std::string> expectedTeardown = {
      "board.abort",    "capture.close",   "defective.close", "dark.close",     "flat.close",     "lut.close",
      "mirror.close",   "gain.close",      "bayer.close",     "twist.close",    "scaler.close",   "format.close",
      "watermark.close", "split.close",    "tapsort.close",   "board.destroy",  "capture.destroy", "defective.destroy",
      "dark.destroy",   "flat.destroy",    "lut.destroy",     "mirror.destroy", "gain.destroy",   "bayer.destroy",
      "twist.destroy",  "scaler.destroy",  "format.destroy",  "watermark.destroy", "split.destroy", "tapsort.destroy",
      "device.unprotect"};
  const auto& log = CallLog();
  const int start = LogIndex("board.abort");
  ASSERT_GE(start, 0);
  const std::vector<std::string> teardown(log.begin() + start, log.end());
  EXPECT_EQ(teardown, expectedTeardown);

  // Construction: the core protects the device first, the board builds the
  // chain, and every node is told ready (in key order) before the head binds.
  EXPECT_LT(LogIndex("device.protect"), LogIndex("board.construct"));
  EXPECT_LT(LogIndex("board.construct"), LogIndex("capture.construct"));
  EXPECT_LT(LogIndex("capture.construct"), LogIndex("tapsort.construct"));
  EXPECT_LT(LogIndex("tapsort.construct"), LogIndex("board.devicesetting"));
  EXPECT_LT(LogIndex("board.devicesetting"), LogIndex("capture.ready"));
  EXPECT_LT(LogIndex("capture.ready"), LogIndex("split.ready"));
  EXPECT_LT(LogIndex("split.ready"), LogIndex("tapsort.ready"));
  EXPECT_LT(LogIndex("tapsort.ready"), LogIndex("capture.external"));
  EXPECT_LT(LogIndex("capture.external"), LogIndex("board.ready"));

  // Nothing of the driver is left in the library; the device is writable again.
  EXPECT_EQ(CCompHandle::FindComponent(CCompHandle(0), "VK000123Invisible").GetHandle(), -1);
  for (int position : {9, 11, 12, 14, 15, 16, 17}) {
    EXPECT_TRUE(m_pDevice->IsWritable(position)) << position;
  }
}

// Catches a driver that leaves the device list writable while it is open.
TEST_F(DriverObject, DeviceListProtectedWhileOpen) {
  for (int position : {9, 11, 12, 14, 15, 16, 17}) {
    EXPECT_FALSE(m_pDevice->IsWritable(position)) << position;
  }
  EXPECT_TRUE(m_pDevice->GetDeviceListEntry(4).GetIntParam(QXP_SEL_FLAGS_GET) == 5);
}

// Catches a second close that crashes instead of reporting the missing list.
TEST_F(DriverObject, SecondCloseReportsMissingList) {
  const int hDriverData = m_hDriverData;
  Close();
  EXPECT_THROW(qx::DestroyDriverInstance(hDriverData), qx::Eqx);
}

// Catches a failed construction that leaves root lists behind or the device protected.
TEST_F(DriverObject, FailedConstructionCleansUp) {
  Close();
  // A second driver on the same device while the first is open collides with its root lists.
  const int hFirst = FakeDriverInit(m_pDevice.get());
  EXPECT_THROW(FakeDriverInit(m_pDevice.get()), qx::Eqx);
  EXPECT_NE(LogText().find("qx::CDriver::CDriver: Exception while setting up the driver instance: "),
            std::string::npos);
  qx::DestroyDriverInstance(hFirst);
  EXPECT_EQ(CCompHandle::FindComponent(CCompHandle(0), "VK000123Invisible").GetHandle(), -1);
  EXPECT_TRUE(m_pDevice->IsWritable(14));
}

struct QueueCountCase {
  int resultQueueCount;
  int expectedQueues;
};

class ResultQueues : public DriverTest, public ::testing::WithParamInterface<QueueCountCase> {
protected:
  void SetUp() override {
    m_values.resultQueueCount = GetParam().resultQueueCount;
    DriverTest::SetUp();
  }
};

// Catches a device without result queues (the worker would push into none)
// and a "ResultQueue" range that does not match the queues.
TEST_P(ResultQueues, OneQueuePerIndex) {
  EXPECT_EQ(m_pDriver->GetResultQueueCount(), GetParam().expectedQueues);
  const CCompHandle resultQueue = Find("ImagingSubsystem/ImageRequestCtrl/Base/ResultQueue");
  EXPECT_EQ(resultQueue.ReadInt(qx::ValueIndexMax), GetParam().expectedQueues - 1);
  EXPECT_EQ(resultQueue.ReadInt(qx::ValueIndexMin), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, ResultQueues,
                         ::testing::Values(QueueCountCase{3, 3}, QueueCountCase{1, 1}, QueueCountCase{0, 1},
                                           QueueCountCase{-5, 1}),
    [](const auto& i) { return ::qx::test::CaseName("queues " + std::to_string(i.param.resultQueueCount)); });

struct RequestCountCase {
  int defaultRequestCount;
  int expected;
};

class DefaultRequestCount : public DriverTest, public ::testing::WithParamInterface<RequestCountCase> {
protected:
  void SetUp() override {
    m_values.defaultRequestCount = GetParam().defaultRequestCount;
    DriverTest::SetUp();
  }
};

// Catches a "RequestCount" that does not start at the device's default (at least 1).
TEST_P(DefaultRequestCount, StartsAtDeviceDefault) {
  EXPECT_EQ(Find("System/RequestCount").ReadInt(), GetParam().expected);
  EXPECT_EQ(m_pDriver->GetRequestCount(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, DefaultRequestCount,
                         ::testing::Values(RequestCountCase{0, 1}, RequestCountCase{-3, 1}, RequestCountCase{1, 1},
                                           RequestCountCase{7, 7}),
    [](const auto& i) { return ::qx::test::CaseName("default " + std::to_string(i.param.defaultRequestCount)); });

// Catches settings that are not derived, not named in "BasedOn" or missing
// from the dictionaries through which controls and requests name them.
TEST_F(DriverObject, CreateSettingRegistersTheSetting) {
  const CCompHandle derived = m_pDriver->CreateSetting("Second", "Base");
  EXPECT_EQ(Find("ImagingSubsystem/Setting/Second/BasedOn").ReadString(), "Base");
  EXPECT_EQ(Find("ImagingSubsystem/Setting/Base/BasedOn").ReadString(), "Default");
  for (const char* path : {"ImagingSubsystem/ImageRequestCtrl/Base/Setting",
                           "ImagingSubsystem/Requests/Entry 0/Info/SettingUsed"}) {
    std::vector<std::pair<std::string, int>> entries;
    Find(path).GetDictEntries(entries);
    ASSERT_EQ(entries.size(), 2u) << path;
    EXPECT_EQ(entries[0].first, "Base");
    EXPECT_EQ(entries[0].second, m_pDriver->GetBaseSetting().GetHandle());
    EXPECT_EQ(entries[1].first, "Second");
    EXPECT_EQ(entries[1].second, derived.GetHandle());
  }
}

// Catches a request control created from a base that does not exist.
TEST_F(DriverObject, CreateRequestControlFromMissingBaseFails) {
  EXPECT_THROW(m_pDriver->CreateRequestControl("Other", "NoSuchControl"), qx::Eqx);
  EXPECT_FALSE(View("ImagingSubsystem/ImageRequestCtrl/Other").found);
  m_pDriver->CreateRequestControl("Other", "Base");
  EXPECT_TRUE(View("ImagingSubsystem/ImageRequestCtrl/Other/Mode").found);
}

struct ModeCase {
  int mode;
  bool settingHidden;
  bool resultQueueHidden;
  bool requestToUseHidden;
};

class RequestControlMode : public DriverTest, public ::testing::WithParamInterface<ModeCase> {};

// Catches "Mode" showing or hiding the wrong entries of a request control.
TEST_P(RequestControlMode, ShowsAndHidesEntries) {
  const std::string control = "ImagingSubsystem/ImageRequestCtrl/Base/";
  WriteInt(control + "Mode", 2); // everything hidden first, so showing is seen too
  WriteInt(control + "Mode", GetParam().mode);
  EXPECT_EQ((View(control + "Setting").flags & 0x10) != 0, GetParam().settingHidden);
  EXPECT_EQ((View(control + "ResultQueue").flags & 0x10) != 0, GetParam().resultQueueHidden);
  EXPECT_EQ((View(control + "RequestToUse").flags & 0x10) != 0, GetParam().requestToUseHidden);
}

INSTANTIATE_TEST_SUITE_P(Modes, RequestControlMode,
                         ::testing::Values(ModeCase{0, false, false, false}, ModeCase{1, true, true, true},
                                           ModeCase{3, false, false, false}, ModeCase{4, false, true, true}),
    [](const auto& i) { return "mode_" + std::to_string(i.param.mode); });

// Catches a value outside the table touching the entries.
TEST_F(DriverObject, UnknownModeChangesNothing) {
  const std::string control = "ImagingSubsystem/ImageRequestCtrl/Base/";
  WriteInt(control + "Mode", 4);
  EXPECT_EQ(m_pDriver->DriverRequestControlPropChanged(Find(control + "Mode").GetHandle()), 0);
  Find(control + "Mode").WriteInt(7);
  EXPECT_EQ(m_pDriver->DriverRequestControlPropChanged(Find(control + "Mode").GetHandle()), 0);
  EXPECT_EQ(View(control + "Setting").flags & 0x10, 0);
  EXPECT_NE(View(control + "ResultQueue").flags & 0x10, 0);
}

// Catches a published "System" whose changes do not reach the driver.
TEST_F(DriverObject, SystemSettingsReachTheDriver) {
  WriteInt("System/WorkerPriority", 4);
  EXPECT_EQ(m_pDriver->WorkerPriority(), 4);
  WriteInt("System/RequestCount", 5);
  EXPECT_EQ(m_pDriver->GetRequestCount(), 5);
  // Without eight entries in "ImageProcessing" the refresh stops quietly.
  EXPECT_NO_THROW(m_pDriver->TriggerSettingRefresh());
}

// Catches an AOI list whose summary text does not follow its values.
TEST_F(DriverObject, AoiSummaryText) {
  const CCompHandle base = m_pDriver->GetBaseSetting();
  const CCompHandle aoi = base.CreateDerivedList(m_pDriver->GetAoiTemplate(), "Aoi", -1);
  WriteInt("ImagingSubsystem/Setting/Base/Aoi/H", 480);
  WriteInt("ImagingSubsystem/Setting/Base/Aoi/W", 640);
  EXPECT_EQ(aoi.GetStringParam(25), "X:0 Y:0 W:640 H:480");
  WriteInt("ImagingSubsystem/Setting/Base/Aoi/X", 8);
  EXPECT_EQ(aoi.GetStringParam(25), "X:8 Y:0 W:640 H:480");
}

} // namespace
} // namespace qxtest

namespace qxtest {
namespace {

using HostMethods = DriverTest;
using qxhost::Arg;

// Catches creation methods that accept a missing source or report a failed
// lookup as success, and argument checks of the settings methods.
TEST_F(HostMethods, ArgumentChecks) {
  EXPECT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("New"), Arg::Str("")}), -2112);
  EXPECT_FALSE(View("ImagingSubsystem/Setting/New").found);
  EXPECT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("New"), Arg::Str("Base")}), 0);
  EXPECT_EQ(View("ImagingSubsystem/Setting/New/BasedOn").text, "Base");
  EXPECT_EQ(Call("Methods/CreateRequestControl@iss", {Arg::Str("Ctl"), Arg::Str("Nope")}), -2019);
  EXPECT_FALSE(View("ImagingSubsystem/ImageRequestCtrl/Ctl").found);
  EXPECT_EQ(Call("Methods/CreateRequestControl@iss", {Arg::Str("Ctl"), Arg::Str("Base")}), 0);
  EXPECT_TRUE(View("ImagingSubsystem/ImageRequestCtrl/Ctl/Mode").found);
  EXPECT_EQ(Call("Methods/CreateSetting@iss", {Arg::Str("Only")}), -2113);
  EXPECT_EQ(Call("Methods/SaveSettings@isii", {Arg::Str("s"), Arg::Int(0), Arg::Int(1), Arg::Int(2)}), -2113);
  EXPECT_EQ(Call("Methods/LoadSettings@isii", {Arg::Str("s"), Arg::Int(0)}), -2113);
}

} // namespace
} // namespace qxtest
