// End-to-end tests of triggered capture: a setting's "TriggerControls" make the request's trigger program, which
// the simulated board runs against its inputs; a triggered request captures only when its trigger fires.
// qx-test-labels: threads
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;

qxsim::SimCameraModel SmallCamera() {
  qxsim::SimCameraModel camera;
  camera.name = "E2E";
  camera.width = 344;
  camera.height = 98;
  camera.bitsPerPixel = 8;
  camera.pixelsPerClock = 1;
  camera.color = qxsim::SimColor::Mono;
  return camera;
}

class TriggerTest : public CaptureTest {
protected:
  void OpenTriggered(const std::string& serial) {
    Open(serial, SmallCamera());
    Describe(SmallCamera());
    FrameStart().Child("TriggerMode").WriteString("On");
    FrameStart().Child("TriggerSource").WriteString("Trigger-In(J3.4/J3.5)");
  }
  qxhost::Component FrameStart() const { return Setting().Child("Camera/TriggerControls/FrameStart"); }
  // A request whose read the board holds, waiting for its trigger: its number.
  int Queue() {
    const int nr = Single();
    EXPECT_GE(nr, 0) << LogText();
    EXPECT_TRUE(AwaitPendingReads(1));
    return nr;
  }
  // The request completed with the camera's first frame.
  void ExpectFirstFrame(int nr) {
    ASSERT_EQ(WaitFor(), nr) << LogText();
    EXPECT_EQ(Result(nr), 0) << LogText();
    EXPECT_EQ(Info(nr, "FrameNr"), 0);
    EXPECT_EQ(Image(nr), Expected(SmallCamera(), 0, 1, 8));
    EXPECT_EQ(Unlock(nr), 0);
  }
};

// One hardware trigger: the source and its activation, and the input levels the board's pins go through; only the
// last change fires the trigger.
struct InputTrigger {
  const char* name;
  const char* source;
  const char* activation;
  int divider;
  uint32_t input; // the board's input number of the source
  std::vector<uint32_t> levels;
};

class InputTriggerTest : public TriggerTest, public ::testing::WithParamInterface<InputTrigger> {};

// Catches a triggered request that captures without its trigger (free-running, on the wrong edge, on the wrong
// input, before the divider's count), one that never captures when the trigger fires, and an image that is not
// the camera's frame.
TEST_P(InputTriggerTest, RequestCapturesWhenTheInputFires) {
  const InputTrigger& c = GetParam();
  OpenTriggered("VC000100001");
  FrameStart().Child("TriggerSource").WriteString(c.source);
  FrameStart().Child("TriggerActivation").WriteString(c.activation);
  FrameStart().Child("TriggerDivider").WriteInt(c.divider);
  const int nr = Queue();
  for (size_t i = 0; i + 1 < c.levels.size(); ++i) board->SetInputLevel(c.input, c.levels[i]);
  board->SetInputLevel(c.input ^ 1, 1); // the pin next to it fires nothing
  board->SetInputLevel(c.input ^ 1, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(board->PendingReads(), 1u) << "captured before its trigger";
  board->SetInputLevel(c.input, c.levels.back());
  ExpectFirstFrame(nr);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, InputTriggerTest,
    ::testing::Values(InputTrigger{"Trigger-In J3 falling edge", "Trigger-In(J3.4/J3.5)", "FallingEdge", 1, 0, {1, 0}},
                      InputTrigger{"Sync-In J3 rising edge", "Sync-In(J3.6/J3.7)", "RisingEdge", 1, 1, {1}},
                      InputTrigger{"Trigger-In J4 every second edge", "Trigger-In(J4.4/J4.5)", "FallingEdge", 2, 2,
                                   {1, 0, 1, 0}},
                      InputTrigger{"Sync-In J4 high level", "Sync-In(J4.6/J4.7)", "LevelHigh", 1, 3, {1}}),
    qx::test::ByNameMember());

// Catches a software trigger that is not published on the boards with an on-board processor, does not reach the
// board, or captures more than the one image it starts.
TEST_F(TriggerTest, SoftwareTriggerCapturesOneImage) {
  OpenTriggered("VE000100002");
  const int nr = Queue();
  const int second = Single();
  ASSERT_GE(second, 0);
  ASSERT_TRUE(AwaitPendingReads(2));
  ASSERT_EQ(FrameStart().Child("TriggerSoftware@i").Call({qxhost::Arg::Int(0)}), 0);
  ExpectFirstFrame(nr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(board->PendingReads(), 1u) << "one trigger, one image";
  ASSERT_EQ(FrameStart().Child("TriggerSoftware@i").Call({qxhost::Arg::Int(0)}), 0);
  ASSERT_EQ(WaitFor(), second);
  EXPECT_EQ(Result(second), 0);
}

// Catches a request waiting for a trigger that never comes that is lost or never returns instead of timing out,
// and a board that cannot capture after it.
TEST_F(TriggerTest, RequestWithoutItsTriggerTimesOut) {
  OpenTriggered("VC000100001");
  Setting().Child("Camera/ImageRequestTimeout_ms").WriteInt(100);
  const int nr = Capture();
  ASSERT_GE(nr, 0) << LogText();
  EXPECT_EQ(Request(nr).Child("Result").ReadString(), "Timeout");
  EXPECT_EQ(Unlock(nr), 0);
  const int next = Queue();
  board->SetInputLevel(0, 1);
  board->SetInputLevel(0, 0);
  ASSERT_EQ(WaitFor(), next) << LogText();
  EXPECT_EQ(Result(next), 0);
}

// Catches trigger settings that take values outside their tables or limits: each refused or clamped write keeps
// the control within what it offers.
TEST_F(TriggerTest, OutOfRangeTriggerSettingsAreRefusedOrClamped) {
  OpenTriggered("VC000100001");
  const struct {
    const char* property;
    int64_t value;
    bool refused;
    int64_t after;
  } writes[] = {{"TriggerSource", 12345, true, 64},  {"TriggerActivation", 5, true, 2}, {"TriggerMode", 7, true, 1},
                {"TriggerOverlap", 1, true, 0},      {"TriggerDivider", 0, false, 1},   {"TriggerDelayLines", -4, false, 0}};
  FrameStart().Child("TriggerSource").WriteString("Trigger-In(J4.4/J4.5)");
  for (const auto& w : writes) {
    SCOPED_TRACE(w.property);
    const qxhost::Component p = FrameStart().Child(w.property);
    if (w.refused) {
      EXPECT_THROW(p.WriteInt(w.value), qxhost::HostError);
    } else {
      try {
        p.WriteInt(w.value);
      } catch (const qxhost::HostError&) {
      }
    }
    EXPECT_EQ(p.ReadInt(), w.after);
  }
}

} // namespace
