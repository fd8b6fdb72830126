// End-to-end tests of the CameraLink boards' pins and connectors: each variant's trigger sources and channels, the
// connector's pin description, camera power and the channel-link reset.
// qx-test-labels: threads
#include <algorithm>
#include <ostream>

#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;

struct Variant {
  const char* name;
  const char* serial;
  std::vector<std::string> triggerSources;
  int channels;
};

std::ostream& operator<<(std::ostream& out, const Variant& v) { return out << v.name; }

class ConnectorTest : public CaptureTest, public ::testing::WithParamInterface<Variant> {};

const std::vector<std::string> kJ1 = {"LineValid(J1)", "FrameValid(J1)"};
const std::vector<std::string> kJ2 = {"LineValid(J2)", "FrameValid(J2)"};
const std::vector<std::string> kJ3 = {"Trigger-In(J3.4/J3.5)", "Sync-In(J3.6/J3.7)"};
const std::vector<std::string> kJ4 = {"Trigger-In(J4.4/J4.5)", "Sync-In(J4.6/J4.7)"};
const std::vector<std::string> kControllers = {"HRTCtrl_0", "HRTCtrl_1"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  return all;
}

// Catches a variant that offers a trigger source of a connector it does not have (or lacks one it has), a second
// video channel on a one-channel board (refused, the value kept), and a pin description that does not follow the
// channel.
TEST_P(ConnectorTest, OffersTheVariantsSourcesAndChannels) {
  const Variant& v = GetParam();
  Open(v.serial, qxsim::SimCameraModel{});
  std::vector<std::string> sources;
  for (const auto& [name, value] : Setting().Child("Camera/TriggerControls/FrameStart/TriggerSource").Dictionary())
    sources.push_back(name);
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, v.triggerSources);
  const qxhost::Component connector = Setting().Child("Connector");
  EXPECT_EQ(connector.Child("PinDescription").ReadString(), "Base1(J1)");
  if (v.channels == 2) {
    connector.Child("VideoChannel").WriteInt(1);
    EXPECT_EQ(connector.Child("PinDescription").ReadString(), "Base2(J3)");
  } else {
    EXPECT_THROW(connector.Child("VideoChannel").WriteInt(1), qxhost::HostError) << "a second channel";
    EXPECT_EQ(connector.Child("PinDescription").ReadString(), "Base1(J1)");
  }
  EXPECT_EQ(connector.Child("VideoChannel").ReadInt(), v.channels - 1);
}

const Variant kVariants[] = {
    {"CLe", "VC000100001", Join({kJ1, kJ2, kJ3, kJ4, kControllers}), 2},
    {"CLb", "VE000100002", Join({kJ1, kJ3, kControllers}), 1},
    {"CLm", "VE000100003", Join({kJ1, kJ2, kJ3, kJ4, kControllers}), 2},
    {"CLf", "VE000100004", Join({kJ1, kJ3, kJ4, kControllers}), 1},
};
INSTANTIATE_TEST_SUITE_P(Variants, ConnectorTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return qx::test::CaseName(info.param.name); });

// Catches camera power that does not reach the board with its value, and a channel-link reset that is not sent
// once per call.
TEST_F(CaptureTest, CameraPowerAndChannelLinkResetReachTheBoard) {
  Open("VE000100002", qxsim::SimCameraModel{});
  board->ClearControls();
  DeviceSetting().Child("PowerOverCameraLink").WriteString("Off");
  EXPECT_EQ(board->CameraPower(), 0u);
  DeviceSetting().Child("PowerOverCameraLink").WriteString("On");
  EXPECT_EQ(board->CameraPower(), 1u);
  ASSERT_EQ(DeviceSetting().Child("ResetChannelLink@v").Call(), 0);
  ASSERT_EQ(DeviceSetting().Child("ResetChannelLink@v").Call(), 0);
  std::vector<std::vector<uint8_t>> power;
  int resets = 0;
  for (const qxsim::SimControlRecord& c : board->Controls()) {
    if (c.code == vantikor::IoctlCameraPower) power.push_back(c.input);
    resets += c.code == vantikor::IoctlReset3 && c.input.empty();
  }
  const std::vector<uint8_t> off = {0, 0, 0, 0, 0, 0, 0, 0}, on = {0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(power, (std::vector<std::vector<uint8_t>>{off, on}));
  EXPECT_EQ(resets, 2);
}

} // namespace
