// The HD-SDI request path through the driver core and the simulated board: the connector's pin name, the rule that
// keeps input 0's 3G signal to itself, the parameter block's change flag with the decoder's mode, two lines in one and
// a weave without memory.
#include <cstring>
#include <string>
#include <vector>

#include "driver/CProcHead.h"
#include "platform/simboard/SimSdiVideo.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/CDecoderControl.h"
#include "tests/sdi/HDSDINodeFixture.h"
#include "tests/support/AwaitCondition.h"

namespace qx {
namespace {

using namespace std::chrono_literals;
using test::HDSDINodeTest;

// The port register of input 0's decoder in the board's logic.
constexpr uint32_t kPortRegister0 = 0x200;

class HDSDIRequestTest : public HDSDINodeTest {
protected:
  // Opens the board with the information thread polling every 10 ms.
  void OpenPolling(const std::string& serial = test::kSdiSerial) {
    ASSERT_EQ(Open(serial), 0) << LogText();
    opened = serial;
    SetPeriod(10);
    // Opening waits for the information thread's first pass only so long (a slow run goes on without it): the
    // first capture must see what every later pass reports, so wait until the inputs are polled and the setting
    // follows input 0's rate class.
    const bool both = node->GetHardwareVersion() >= CVantikorHDSDIFunc::kMultiChannelRevision;
    const int rateClass = Sim()->SdiVideo(0).standard >= 32 ? 13 : 12;
    ASSERT_TRUE(qxtest::AwaitCondition(
        [&] {
          return node->GetVideoInputInfo(0).polled != 0 && (!both || node->GetVideoInputInfo(1).polled != 0) &&
                 Setting("Connector/CameraOutputUsed").ReadInt() == rateClass;
        },
        10s))
        << LogText();
  }
  // The simulated board opened.
  std::shared_ptr<qxsim::SimBoard> Sim() const { return Board(opened); }
  // Gives input `channel` the standard and waits until the node and the setting's rate class follow it.
  void SetStandard(uint32_t code, uint32_t channel = 0) {
    Sim()->Sdi().SetSignal(channel, qxsim::SimSdiSignal{true, code});
    const int rateClass = code >= 32 ? 13 : 12;
    ASSERT_TRUE(qxtest::AwaitCondition(
        [&] {
          return node->GetVideoInputInfo(static_cast<int>(channel)).videoStandardCode == static_cast<int>(code) &&
                 (channel != 0 || Setting("Connector/CameraOutputUsed").ReadInt() == rateClass);
        },
        10s))
        << "standard " << code;
  }
  // The values the board received in writes of its logic register at `address` since the last ClearControls.
  std::vector<uint32_t> RegisterWrites(uint32_t address) const {
    std::vector<uint32_t> values;
    for (const auto& c : Sim()->Controls()) {
      vantikor::RegisterRecord record{};
      if (c.code != vantikor::IoctlRegisterWrite || c.input.size() < sizeof record) continue;
      std::memcpy(&record, c.input.data(), sizeof record);
      if (record.address == address) values.push_back(record.value);
    }
    return values;
  }
  // Captures one image and gives its request back; the block the board took for it.
  qxsim::SimParams CaptureBlock() {
    const int nr = Capture();
    EXPECT_GE(nr, 0) << LogText();
    if (nr >= 0) {
      EXPECT_EQ(Request(nr, "Result").ReadInt(), 0);
      Unlock(nr);
    }
    const std::vector<qxsim::SimParams> blocks = Sim()->ParameterBlocks();
    return blocks.empty() ? qxsim::SimParams{} : blocks.back();
  }

  std::string opened = test::kSdiSerial;
};

// Catches a connector that keeps showing "???" instead of the selected input's connector.
TEST_F(HDSDIRequestTest, PinDescriptionNamesTheSelectedInput) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Setting("Connector/PinDescription").ReadString(), "SDI(J1)");
  Setting("Connector/VideoChannel").WriteInt(1);
  EXPECT_EQ(Setting("Connector/PinDescription").ReadString(), "SDI(J2)");
}

// Catches a request on input 1 prepared while input 0 carries a 3G signal (or refused with another code or without
// its line), and input 0 refused by the rule.
TEST_F(HDSDIRequestTest, Input0sThreeGSignalKeepsTheOtherInputOut) {
  qxsim::SimBoardConfig config = Board()->Config();
  config.identity.serial = "VS000900009";
  config.identity.revision = "1.00";
  qxsim::SimKernelDriver::Instance().AddBoard(config);
  ASSERT_GT(DriverEnum(hostList.GetHandle()), 0);
  OpenPolling("VS000900009");
  SetStandard(43);
  Setting("Connector/VideoChannel").WriteInt(1);
  EXPECT_EQ(Single(), CVantikorHDSDIFunc::kInputSharingRefused);
  EXPECT_NE(LogText().find("qx::CVantikorHDSDIFunc::Prepare: error fffff7b4"), std::string::npos) << LogText();
  Setting("Connector/VideoChannel").WriteInt(0);
  CaptureBlock();
  SetStandard(11);
  Setting("Connector/VideoChannel").WriteInt(1);
  EXPECT_EQ(CaptureBlock().Get(vantikor::param::Channel), 1u);
}

// Catches a change flag that ignores the detected standard or the interlacing (the decoder keeps the mode of the
// previous signal), a decoder rewritten for an unchanged request, and mode bits other than the standard's first
// matching mode.
TEST_F(HDSDIRequestTest, TheDecoderFollowsOnlyAChangedCaptureMode) {
  using vantikor::param::Changed;
  OpenPolling();
  Sim()->ClearControls();
  EXPECT_EQ(CaptureBlock().Get(Changed), 1u);
  EXPECT_EQ(RegisterWrites(kPortRegister0).size(), 1u);
  EXPECT_EQ(Sim()->Sdi().Register(kPortRegister0) & (gpb3GMode | gpbRawMode | gpbInterlaced), 0u);

  Sim()->ClearControls();
  EXPECT_EQ(CaptureBlock().Get(Changed), 0u);
  EXPECT_TRUE(RegisterWrites(kPortRegister0).empty()) << "an unchanged request leaves the decoder alone";

  // The same window and rate class in another standard, then interlaced.
  for (const uint32_t code : {11u, 10u}) {
    SetStandard(code);
    Sim()->ClearControls();
    EXPECT_EQ(CaptureBlock().Get(Changed), 1u) << "standard " << code;
    EXPECT_EQ(RegisterWrites(kPortRegister0).size(), 1u) << "standard " << code;
  }

  // 3G: four pixels per cycle of 10 bits, the 3G mode bit.
  SetStandard(43);
  Sim()->ClearControls();
  const qxsim::SimParams block = CaptureBlock();
  EXPECT_EQ(block.Get(Changed), 1u);
  EXPECT_EQ(Sim()->Sdi().Register(kPortRegister0) & (gpb3GMode | gpbRawMode | gpbInterlaced), gpb3GMode);
}

// Catches an interlaced image handed on unwoven as a good image when weaving finds no memory.
TEST_F(HDSDIRequestTest, AWeaveWithoutMemoryFailsTheRequest) {
  OpenPolling();
  SetStandard(10);
  node->SetWeaveScratchAllocator([](size_t) { return std::unique_ptr<uint8_t[]>(); });
  int nr = Capture();
  ASSERT_GE(nr, 0);
  EXPECT_EQ(Request(nr, "Result").ReadInt(), rrNotEnoughMemory);
  EXPECT_NE(LogText().find("no memory to weave"), std::string::npos);
  Unlock(nr);
  node->SetWeaveScratchAllocator(AllocateScratch);
  nr = Capture();
  ASSERT_GE(nr, 0);
  EXPECT_EQ(Request(nr, "Result").ReadInt(), 0);
  Unlock(nr);
}

// Catches a camera that sends two sensor lines in each SDI line delivered in the SDI's shape.
TEST_F(HDSDIRequestTest, TwoLinesInOneComeBackAsLines) {
  OpenPolling();
  qxsim::SimSdiVideo video;
  video.standard = 0;
  video.format = qxsim::SimSdiFormat::Raw10TwoLines;
  Sim()->SetSdiVideo(0, video);
  SetStandard(0);
  ASSERT_TRUE(qxtest::AwaitCondition([&] { return node->GetVideoInputInfo(0).flags == 0x40; }, 10s));
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Request(nr, "Result").ReadInt(), 0);
  // The 1280 words of a 720p line carry 2560 pixels of two sensor lines: 1280 x 1440.
  EXPECT_EQ(Request(nr, "Image/Width").ReadInt(), 1280);
  EXPECT_EQ(Request(nr, "Image/Height").ReadInt(), 1440);
  Unlock(nr);
}

// Catches the height of a frame that the trigger ended taken as the transferred bytes rounded to the nearest line:
// the part of a line the stop cut short is not image.
TEST_F(HDSDIRequestTest, ATriggerEndedFrameEndsAfterItsWholeLines) {
  OpenPolling();
  Setting("Camera/TriggerControls/FrameStart/TriggerMode").WriteInt(1);
  Setting("Camera/TriggerControls/FrameStart/TriggerOverlap").WriteInt(2);
  Sim()->SetManualFrames(true);
  const int nr = Single();
  ASSERT_GE(nr, 0) << LogText();
  ASSERT_TRUE(qxtest::AwaitCondition([&] { return Sim()->PendingReads() == 1; }, 10s));
  const qxsim::SimParams block = Sim()->ParameterBlocks().back();
  const uint32_t pitch = block.Get(vantikor::param::LinePitch);
  ASSERT_GT(pitch, 0u);
  // 10.6 lines transferred.
  vantikor::KernelMessageEntry entries[3];
  entries[0].SetValue(vantikor::result::Count, 3);
  entries[1].SetValue(vantikor::result::KernelResult, 0);
  entries[2].SetValue(vantikor::result::BytesTransferred, 10 * pitch + pitch * 6 / 10);
  std::vector<uint8_t> area(sizeof entries);
  std::memcpy(area.data(), entries, sizeof entries);
  Sim()->InjectResultArea(area);
  Sim()->StepFrames(1);
  ASSERT_EQ(Call("ImageRequestWaitFor@iii", {10000, 0}), nr) << LogText();
  EXPECT_EQ(Request(nr, "Result").ReadInt(), 0);
  EXPECT_EQ(Request(nr, "Image/Height").ReadInt(), 10);
  Unlock(nr);
}

} // namespace
} // namespace qx
