// Tests of a settings load while requests are queued or in capture: the setting tree a request reads stays.
#include "driver/SettingHierarchyProcessor.h"
#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

using qxhost::Arg;

class SettingsInFlight : public EngineTest {
protected:
  int Load(const std::string& name) const {
    return DriverTest::Call("Methods/LoadSettings@isii", {Arg::Str(name), Arg::Int(1), Arg::Int(1)});
  }
  int SettingHandle(const std::string& name) const { return Find("ImagingSubsystem/Setting/" + name).GetHandle(); }
  // The first entry of a setting: a recreated setting may take the old one's place, never its entries.
  int SettingIdentity(const std::string& name) const {
    return Find("ImagingSubsystem/Setting/" + name).FirstChild().GetHandle();
  }
  std::string SettingUsed(int n) const {
    return View("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Info/SettingUsed").text;
  }
};

// Catches a load that deletes the settings requests in the device or in the queue still read (their setting
// handles would die under them): it is refused with -2137 and changes nothing, every request comes back with its
// setting, and the same load succeeds once no request is in flight.
TEST_F(SettingsInFlight, LoadThatReplacesSettingsWaitsForNoRequestInFlight) {
  ASSERT_EQ(DriverTest::Call("Methods/CreateSetting@iss", {Arg::Str("A"), Arg::Str("Base")}), 0);
  const int oldA = SettingIdentity("A");
  SetControl("Setting", SettingHandle("A"));
  ASSERT_EQ(DriverTest::Call("Methods/SaveSettings@isii", {Arg::Str("tree"), Arg::Int(1), Arg::Int(1)}), 0);

  m_pNode->m_hold = true;
  const int capturing = Single();
  ASSERT_GE(capturing, 0);
  ASSERT_TRUE(m_pNode->WaitInDevice(1, kLongWait_ms));
  SetHeadNotReady();
  const int waiting = Single();
  ASSERT_GE(waiting, 0);
  ASSERT_EQ(State(capturing), qx::rsCapturing);
  ASSERT_EQ(State(waiting), qx::rsWaiting);

  m_log.Clear();
  EXPECT_EQ(Load("tree"), -2137);
  EXPECT_NE(LogText().find("qx::CDriver::ReplaceDerivedSettings: ERROR!!! The stored setting hierarchy cannot "
                           "replace the settings while request "),
            std::string::npos);
  EXPECT_EQ(SettingIdentity("A"), oldA);

  m_pNode->m_hold = false;
  m_pNode->Release();
  m_pNode->m_ready = true;
  for (int n = 0; n < 2; ++n) {
    const int done = WaitFor(kLongWait_ms);
    ASSERT_TRUE(done == capturing || done == waiting) << done;
    EXPECT_EQ(Result(done), qx::rrOK);
    EXPECT_EQ(SettingUsed(done), "A");
    EXPECT_EQ(Unlock(done), 0);
  }

  EXPECT_EQ(Load("tree"), 0);
  EXPECT_NE(SettingIdentity("A"), oldA);
  EXPECT_EQ(Find("ImagingSubsystem/ImageRequestCtrl/Base/Setting").ReadInt(), SettingHandle("A"));
  const int again = Single();
  ASSERT_GE(again, 0);
  EXPECT_EQ(WaitFor(kLongWait_ms), again);
  EXPECT_EQ(SettingUsed(again), "A");
  EXPECT_EQ(Unlock(again), 0);
}

// Catches a delivered request that names the setting it was captured with by a handle the load gave to another
// setting (the new A takes the deleted X's place), and a control left on that handle: the request then names no
// setting, the control uses "Base".
TEST_F(SettingsInFlight, DeliveredRequestNamesNoOtherSetting) {
  ASSERT_EQ(DriverTest::Call("Methods/CreateSetting@iss", {Arg::Str("X"), Arg::Str("Base")}), 0);
  const int handleX = SettingHandle("X");
  SetControl("Setting", handleX);
  ASSERT_EQ(DriverTest::Call("Methods/SaveSettings@isii", {Arg::Str("tree"), Arg::Int(1), Arg::Int(1)}), 0);
  qx::SettingHierarchyProcessor(nullptr).store("tree", {{"Base", "Default"}, {"A", "Base"}}, 1, 1);
  const int delivered = Single();
  ASSERT_EQ(WaitFor(kLongWait_ms), delivered);
  ASSERT_EQ(SettingUsed(delivered), "X");

  ASSERT_EQ(Load("tree"), 0);
  EXPECT_FALSE(Find("ImagingSubsystem/Setting").HasChild("X"));
  EXPECT_EQ(SettingHandle("A"), handleX) << "the new setting no longer takes the deleted one's place";
  EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(delivered) + "/Info/SettingUsed").ReadInt(), -1);
  EXPECT_EQ(Find("ImagingSubsystem/ImageRequestCtrl/Base/Setting").ReadInt(), SettingHandle("Base"));
  EXPECT_EQ(Unlock(delivered), 0);
}

} // namespace
} // namespace qxtest
