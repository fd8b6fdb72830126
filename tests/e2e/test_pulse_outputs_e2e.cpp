// End-to-end tests of the board's pulse outputs: pulse-start configurations and output settings written through
// the tree load the on-board controllers, which the simulated board runs in simulated time; the tests read back the
// controller messages word for word and the output pin's timeline.
// qx-test-labels: threads
#include <algorithm>
#include <string>
#include <vector>

#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;

constexpr const char* kSerial = "VC000100001"; // a board with J1 to J4 and the general-purpose connector J6
constexpr uint32_t kClock = 53333333;            // the board's controller clock
constexpr uint32_t kFlashOutJ3 = 8;              // hardware output of "Flash-Out(J3.2/J3.3)", controller 0's bit 4

qxhost::Component Named(const qxhost::Component& list, const std::string& name) {
  for (const qxhost::Entry& e : list.Entries())
    if (e.name == name) return e.component;
  ADD_FAILURE() << "no " << name << " in " << list.Name();
  return qxhost::Component(QXP_INVALID_HANDLE);
}

uint64_t Clocks(uint64_t microseconds) { return microseconds * kClock / 1000000; }

// The words of a single pulse (Delay_us, then Width_us high on bit 4) that repeats every `period` clocks (0: once
// per start), as the controller runs them: set low, wait, set high, wait, set low, fill the period, jump to 0.
std::vector<uint32_t> PulseWords(uint32_t delayUs, uint32_t widthUs, uint64_t period) {
  const uint64_t high = Clocks(delayUs), low = Clocks(delayUs + widthUs) - Clocks(delayUs);
  std::vector<uint32_t> words = {0x20FFF000, 0x30000000u | static_cast<uint32_t>(high), 0x20FFF010,
                                 0x30000000u | static_cast<uint32_t>(low), 0x20FFF000};
  if (period > high + low) words.push_back(0x30000000u | static_cast<uint32_t>(period - high - low));
  words.push_back(0x80000000);
  return words;
}

class PulseOutputTest : public CaptureTest {
protected:
  void OpenBoard() {
    Open(kSerial, qxsim::SimCameraModel{});
    flash = Named(driverData.Child("IOSubSystem/DigitalOutputs"), "Flash-Out(J3.2/J3.3)");
  }
  qxhost::Component Configuration() const {
    return driverData.Child("IOSubSystem/PulseStartConfigurations/PulseStartConfiguration0");
  }
  // A single pulse of 100 us after 100 us, high, following configuration 0.
  void MakeSinglePulse() const {
    flash.Child("Polarity").WriteString("High");
    flash.Child("Delay_us").WriteInt(100);
    flash.Child("Width_us").WriteInt(200);
    flash.Child("Mode").WriteString("SinglePulse");
  }
  std::vector<qxsim::SimControllerMessage> NewControllerMessages() {
    std::vector<qxsim::SimControllerMessage> all = board->ControllerMessages();
    std::vector<qxsim::SimControllerMessage> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return fresh;
  }

  qxhost::Component flash{QXP_INVALID_HANDLE};
  size_t seen = 0;
};

// Catches a pulse program that never reaches the controller, one whose words time the pulse wrong (delay, width,
// the period's fill), a controller that is loaded but not started, and an output pin that does not follow it.
TEST_F(PulseOutputTest, PeriodicPulseTogglesThePinAtTheProgrammedTimes) {
  OpenBoard();
  Configuration().Child("PulseStartTrigger").WriteString("Periodically");
  Configuration().Child("Frequency_Hz").WriteDouble(1000.0);
  NewControllerMessages();
  MakeSinglePulse();
  const std::vector<qxsim::SimControllerMessage> sent = NewControllerMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].controller, 0u);
  EXPECT_EQ(sent[0].run, 1);
  const uint64_t period = kClock / 1000;
  EXPECT_EQ(sent[0].words, PulseWords(100, 200, period));

  const uint64_t start = board->SimulatedClock();
  board->AdvanceTime(3000);
  std::vector<qxsim::SimPinChange> expected;
  for (uint64_t p = 0; p < 3; ++p) {
    expected.push_back({start + p * period + Clocks(100), kFlashOutJ3, 1});
    expected.push_back({start + p * period + Clocks(300), kFlashOutJ3, 0});
  }
  EXPECT_EQ(board->PinTimeline(kFlashOutJ3), expected);
}

// Catches a pulse started by a digital input that runs without the input's edge, on the wrong edge, or before the
// divider's count of edges.
TEST_F(PulseOutputTest, InputEdgesStartThePulse) {
  OpenBoard();
  Configuration().Child("DigitalSignal").WriteString("Trigger-In(J3.4/J3.5)");
  Configuration().Child("TriggerMoment").WriteString("RisingEdge");
  Configuration().Child("Divider").WriteInt(2);
  MakeSinglePulse();
  board->AdvanceTime(1000);
  board->SetInputLevel(0, 1); // first rising edge of Trigger-In(J3.4/J3.5): not yet
  board->AdvanceTime(1000);
  board->SetInputLevel(0, 0);
  board->AdvanceTime(1000);
  EXPECT_TRUE(board->PinTimeline(kFlashOutJ3).empty());
  const uint64_t edge = board->SimulatedClock();
  board->SetInputLevel(0, 1); // the second one starts the pulse
  board->AdvanceTime(5000);
  EXPECT_EQ(board->PinTimeline(kFlashOutJ3),
            (std::vector<qxsim::SimPinChange>{{edge + Clocks(100), kFlashOutJ3, 1}, {edge + Clocks(300), kFlashOutJ3, 0}}));
}

// A change to a running periodic pulse, what the controller must receive for it and whether it keeps running.
struct PulseChange {
  const char* name;
  const char* before; // a configuration setting written first ("" none), with its value
  const char* beforeValue;
  const char* path; // below the output ("Width_us") or the configuration ("PulseStartTrigger")
  bool onConfiguration;
  const char* value;
  enum { Nothing, Stop } message;
  bool runningAfter;
  const char* readBack; // the value the property holds afterwards
};

class PulseChangeTest : public PulseOutputTest, public ::testing::WithParamInterface<PulseChange> {};

// Catches a configuration without a usable start that loads and starts an empty program, a 0 Hz train that repeats
// its pulses back to back, and a pulse longer than its period that reaches the board or keeps the refused value.
TEST_P(PulseChangeTest, ChangesOfARunningPulse) {
  const PulseChange& c = GetParam();
  OpenBoard();
  Configuration().Child("PulseStartTrigger").WriteString("Periodically");
  Configuration().Child("Frequency_Hz").WriteDouble(1000.0);
  MakeSinglePulse();
  if (*c.before != '\0') Configuration().Child(c.before).WriteString(c.beforeValue);
  const std::vector<uint32_t> running = board->ControllerProgram(0);
  NewControllerMessages();
  board->ClearControls();
  const qxhost::Component target = (c.onConfiguration ? Configuration() : flash).Child(c.path);
  target.WriteString(c.value);

  const std::vector<qxsim::SimControllerMessage> sent = NewControllerMessages();
  if (c.message == PulseChange::Stop) {
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].controller, 0u);
    EXPECT_EQ(sent[0].run, 0);
    EXPECT_TRUE(sent[0].words.empty());
  } else {
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(board->ControllerProgram(0), running);
    EXPECT_NE(LogText().find("longer than its period"), std::string::npos);
  }
  for (const qxsim::SimControlRecord& r : board->Controls()) {
    EXPECT_NE(r.code, vantikor::IoctlOutputConnect) << "the output stays connected as it was";
    if (r.code == vantikor::IoctlController) {
      EXPECT_EQ(r.input.size(), 72u);
    }
  }
  EXPECT_EQ(board->ControllerRunning(0), c.runningAfter);
  EXPECT_EQ(target.ReadString(), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PulseChangeTest,
    ::testing::Values(
        PulseChange{"a signal the board does not have stops the controller", "DigitalSignal", "4096",
                    "PulseStartTrigger", true, "DigitalSignal", PulseChange::Stop, false, "DigitalSignal"},
        PulseChange{"0 Hz stops the controller", "", "", "Frequency_Hz", true, "0", PulseChange::Stop, false,
                    "0.000 Hz"},
        PulseChange{"a pulse longer than the period is refused", "", "", "Width_us", false, "2000",
                    PulseChange::Nothing, true, "200"},
        PulseChange{"a period shorter than the pulse is refused", "", "", "Frequency_Hz", true, "5000",
                    PulseChange::Nothing, true, "1000.000 Hz"}),
    qx::test::ByNameMember());

// Catches outputs of one pulse-start configuration that are not merged into one program (the later one replacing
// the earlier), and a change of one of them that drops the other's pulses.
TEST_F(PulseOutputTest, OutputsOfOneConfigurationShareItsProgram) {
  OpenBoard();
  Configuration().Child("PulseStartTrigger").WriteString("Periodically");
  Configuration().Child("Frequency_Hz").WriteDouble(1000.0);
  MakeSinglePulse();
  const qxhost::Component digitalOut0 = Named(driverData.Child("IOSubSystem/DigitalOutputs"), "Digital-Out0(J6.13)");
  digitalOut0.Child("Polarity").WriteString("High");
  digitalOut0.Child("Delay_us").WriteInt(400);
  digitalOut0.Child("Width_us").WriteInt(100);
  NewControllerMessages();
  digitalOut0.Child("Mode").WriteString("SinglePulse");
  std::vector<qxsim::SimControllerMessage> sent = NewControllerMessages();
  ASSERT_EQ(sent.size(), 1u);
  // Flash-Out (bit 4) high from 100 to 300 us, Digital-Out0 (bit 6) from 400 to 500 us; each wait is its own
  // interval's clocks.
  const uint32_t w1 = static_cast<uint32_t>(Clocks(100)), w2 = static_cast<uint32_t>(Clocks(200));
  const uint32_t w3 = static_cast<uint32_t>(Clocks(100)), w4 = static_cast<uint32_t>(Clocks(100));
  const uint32_t fill = static_cast<uint32_t>(kClock / 1000) - (w1 + w2 + w3 + w4);
  EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{0x20FFF000, 0x30000000 | w1, 0x20FFF010, 0x30000000 | w2, 0x20FFF000,
                                                  0x30000000 | w3, 0x20FFF040, 0x30000000 | w4, 0x20FFF000,
                                                  0x30000000 | fill, 0x80000000}));
  const uint64_t start = board->SimulatedClock();
  board->AdvanceTime(1000);
  EXPECT_EQ(board->PinTimeline(kFlashOutJ3),
            (std::vector<qxsim::SimPinChange>{{start + w1, kFlashOutJ3, 1}, {start + w1 + w2, kFlashOutJ3, 0}}));
  const uint32_t digitalOut0Pin = 10;
  EXPECT_EQ(board->PinTimeline(digitalOut0Pin),
            (std::vector<qxsim::SimPinChange>{{start + w1 + w2 + w3, digitalOut0Pin, 1},
                                              {start + w1 + w2 + w3 + w4, digitalOut0Pin, 0}}));

  flash.Child("Width_us").WriteInt(250);
  sent = NewControllerMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::count(sent[0].words.begin(), sent[0].words.end(), 0x20FFF040u), 1) << "Digital-Out0 kept";
  EXPECT_EQ(std::count(sent[0].words.begin(), sent[0].words.end(), 0x20FFF010u), 1);
}

// Catches writes outside the offered values that are taken, reach the board or change the running program.
TEST_F(PulseOutputTest, RefusedWritesChangeNothing) {
  OpenBoard();
  Configuration().Child("PulseStartTrigger").WriteString("Periodically");
  Configuration().Child("Frequency_Hz").WriteDouble(1000.0);
  MakeSinglePulse();
  const std::vector<uint32_t> running = board->ControllerProgram(0);
  NewControllerMessages();
  board->ClearControls();
  const struct {
    qxhost::Component property;
    int64_t value;
  } writes[] = {{flash.Child("PulseStartConfiguration"), 5},
                {flash.Child("Mode"), 3},
                {Configuration().Child("PulseStartTrigger"), 7},
                {Configuration().Child("TriggerMoment"), 3},
                {driverData.Child("IOSubSystem/DigitalOutputs/ControlMode"), 5}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.property.Name());
    const int64_t before = w.property.ReadInt();
    EXPECT_THROW(w.property.WriteInt(w.value), qxhost::HostError);
    EXPECT_EQ(w.property.ReadInt(), before);
  }
  EXPECT_TRUE(board->Controls().empty());
  EXPECT_TRUE(board->ControllerRunning(0));
  EXPECT_EQ(board->ControllerProgram(0), running);
}

// Catches the controller engine not wired to the board: in controller mode the step-list programs of
// "HardwareRealTimeController" are loaded (load message, then start) and stopped (72 bytes) through the board.
TEST_F(PulseOutputTest, ControllerModeRunsTheStepListPrograms) {
  OpenBoard();
  const qxhost::Component io = driverData.Child("IOSubSystem");
  EXPECT_TRUE(io.Child("HardwareRealTimeController").IsHidden());
  io.Child("DigitalOutputs/ControlMode").WriteString("HardwareRealTimeController");
  EXPECT_FALSE(io.Child("HardwareRealTimeController").IsHidden());
  EXPECT_TRUE(io.Child("PulseStartConfigurations").IsHidden());
  NewControllerMessages();

  const qxhost::Component controller = io.Child("HardwareRealTimeController/HRTCtrl_1");
  controller.Child("RTCtrProgram/Step4/OpCode").WriteString("Jump"); // back to step 0: the program keeps running
  NewControllerMessages();
  controller.Child("Mode").WriteString("Run");
  std::vector<qxsim::SimControllerMessage> sent = NewControllerMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].controller, 1u);
  EXPECT_EQ(sent[0].run, -1) << "a load message";
  EXPECT_FALSE(sent[0].words.empty());
  EXPECT_EQ(sent[1].controller, 1u);
  EXPECT_EQ(sent[1].run, 1);
  EXPECT_TRUE(sent[1].words.empty());
  EXPECT_TRUE(board->ControllerRunning(1));
  EXPECT_EQ(board->ControllerProgram(1), sent[0].words);

  board->ClearControls();
  controller.Child("Mode").WriteString("Stop");
  sent = NewControllerMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].run, 0);
  ASSERT_EQ(board->Controls().size(), 1u);
  EXPECT_EQ(board->Controls()[0].input.size(), 72u);
  EXPECT_FALSE(board->ControllerRunning(1));
}

} // namespace
