// End-to-end tests of the board's digital inputs and outputs below "IOSubSystem": the output messages the board
// receives, the input levels read through the tree, and the controllers' clock when the board does not tell it.
// qx-test-labels: threads
#include <cstring>

#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/e2e/E2ECapture.h"

namespace {

using qxtest::CaptureTest;

constexpr const char* kSerial = "VC000100001"; // a board with J1 to J4 and the general-purpose connector J6

// A component of a list by its exact name (the pins' names hold '/', which a path cannot).
qxhost::Component Named(const qxhost::Component& list, const std::string& name) {
  for (const qxhost::Entry& e : list.Entries())
    if (e.name == name) return e.component;
  ADD_FAILURE() << "no " << name << " in " << list.Name();
  return qxhost::Component(QXP_INVALID_HANDLE);
}

// The 192 bytes of a digital-output message as the board's kernel interface lays them out: count, output number,
// state (set by hand only), source and invert (connect only); every other entry zero.
std::vector<uint8_t> OutputMessage(uint32_t code, uint32_t output, uint32_t state, uint32_t source, uint32_t invert) {
  vantikor::KernelMessageEntry m[vantikor::output::kEntries] = {};
  m[0].SetValue(vantikor::output::Count, 8);
  m[1].SetValue(vantikor::output::Number, output);
  if (code == vantikor::IoctlOutputManual) m[3].SetValue(vantikor::output::State, state);
  if (code == vantikor::IoctlOutputConnect) {
    m[5].SetValue(vantikor::output::Source, source);
    m[6].SetValue(vantikor::output::Invert, invert);
  }
  std::vector<uint8_t> bytes(sizeof m);
  std::memcpy(bytes.data(), m, sizeof m);
  return bytes;
}

class DigitalIOTest : public CaptureTest {
protected:
  qxhost::Component Outputs() const { return driverData.Child("IOSubSystem/DigitalOutputs"); }
  qxhost::Component Inputs() const { return driverData.Child("IOSubSystem/DigitalInputs"); }

  // The digital-output messages the board received since the last call.
  std::vector<std::vector<uint8_t>> NewOutputMessages() {
    std::vector<std::vector<uint8_t>> messages;
    for (const qxsim::SimControlRecord& r : board->Controls())
      if (r.code == vantikor::IoctlOutputConnect || r.code == vantikor::IoctlOutputManual) {
        std::vector<uint8_t> tagged(r.input);
        tagged.insert(tagged.begin(), static_cast<uint8_t>(r.code == vantikor::IoctlOutputManual));
        messages.push_back(std::move(tagged));
      }
    board->ClearControls();
    return messages;
  }
  static std::vector<uint8_t> Expect(uint32_t code, uint32_t output, uint32_t state, uint32_t source, uint32_t invert) {
    std::vector<uint8_t> tagged = OutputMessage(code, output, state, source, invert);
    tagged.insert(tagged.begin(), static_cast<uint8_t>(code == vantikor::IoctlOutputManual));
    return tagged;
  }
};

// One write to an output of "Flash-Out(J3.2/J3.3)" (hardware output 8) and what the board must receive for it.
struct OutputStep {
  const char* name;
  const char* property;
  const char* value;
  uint32_t code;
  uint32_t state, source, invert;
  const char* shown; // the one setting besides "Mode" that the mode shows
};

// Catches a wrong or missing message for setting an output by hand and for connecting it to an input (inverted
// or not) or to its pulse-start configuration's controller, a message with stray entries, and settings shown that
// the mode does not use.
TEST_F(DigitalIOTest, EveryOutputChangeSendsItsExactMessage) {
  Open(kSerial, qxsim::SimCameraModel{});
  const qxhost::Component flash = Named(Outputs(), "Flash-Out(J3.2/J3.3)");
  board->ClearControls();
  const OutputStep steps[] = {
      {"ManualOn", "State", "On", vantikor::IoctlOutputManual, 1, 0, 0, "State"},
      {"ManualOff", "State", "Off", vantikor::IoctlOutputManual, 0, 0, 0, "State"},
      {"PassThroughInverted", "Mode", "DigitalInputPassThroughInv", vantikor::IoctlOutputConnect, 0, 0, 1,
       "DigitalSignal"},
      {"OtherSignal", "DigitalSignal", "Sync-In(J3.6/J3.7)", vantikor::IoctlOutputConnect, 0, 1, 1, "DigitalSignal"},
      {"PassThrough", "Mode", "DigitalInputPassThrough", vantikor::IoctlOutputConnect, 0, 1, 0, "DigitalSignal"},
      {"SinglePulse", "Mode", "SinglePulse", vantikor::IoctlOutputConnect, 0, 6, 0, "Delay_us"},
  };
  for (const OutputStep& s : steps) {
    SCOPED_TRACE(s.name);
    flash.Child(s.property).WriteString(s.value);
    const std::vector<std::vector<uint8_t>> sent = NewOutputMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Expect(s.code, 8, s.state, s.source, s.invert));
    EXPECT_FALSE(flash.Child(s.shown).IsHidden());
    EXPECT_EQ(flash.Child("StartLevel").IsHidden(), true);
  }
  EXPECT_TRUE(flash.Child("DigitalSignal").IsHidden()) << "a pulse output does not pass a signal through";
  EXPECT_FALSE(flash.Child("PulseStartConfiguration").IsHidden());
}

// Catches an output that takes a signal of the other channel or a mode the table does not have, and a refused
// write that still reaches the board or changes the value.
TEST_F(DigitalIOTest, RefusedOutputWritesSendNothing) {
  Open(kSerial, qxsim::SimCameraModel{});
  const qxhost::Component flash = Named(Outputs(), "Flash-Out(J3.2/J3.3)");
  flash.Child("Mode").WriteString("DigitalInputPassThrough");
  board->ClearControls();
  EXPECT_THROW(flash.Child("DigitalSignal").WriteString("DigIn2(J6.11)"), qxhost::HostError);
  EXPECT_THROW(flash.Child("DigitalSignal").WriteInt(4096), qxhost::HostError);
  EXPECT_THROW(flash.Child("Mode").WriteInt(9), qxhost::HostError);
  EXPECT_TRUE(NewOutputMessages().empty());
  EXPECT_EQ(flash.Child("DigitalSignal").ReadString(), "Trigger-In(J3.4/J3.5)");
  EXPECT_EQ(flash.Child("Mode").ReadString(), "DigitalInputPassThrough");
}

// Catches levels read from the wrong input number, inputs not refreshed on a read, and an unanswered or
// out-of-range read taken as a level instead of "Ignore".
TEST_F(DigitalIOTest, InputsReadTheBoardsLevels) {
  Open(kSerial, qxsim::SimCameraModel{});
  const qxhost::Component inputs = Inputs();
  board->SetInputLevel(0, 1); // Trigger-In(J3.4/J3.5)
  board->SetInputLevel(1, 0); // Sync-In(J3.6/J3.7)
  board->SetInputLevel(4, 1); // DigIn0(J6.9)
  board->SetInputLevel(5, 7); // DigIn1(J6.10): no level
  EXPECT_EQ(Named(inputs, "Trigger-In(J3.4/J3.5)").ReadString(), "On");
  EXPECT_EQ(Named(inputs, "Sync-In(J3.6/J3.7)").ReadString(), "Off");
  EXPECT_EQ(Named(inputs, "DigIn0(J6.9)").ReadString(), "On");
  EXPECT_EQ(Named(inputs, "DigIn1(J6.10)").ReadString(), "Ignore");
  board->SetInputLevel(0, 0);
  EXPECT_EQ(Named(inputs, "Trigger-In(J3.4/J3.5)").ReadString(), "Off");

  board->SetNoBytes(vantikor::IoctlDigitalInputRead, true);
  for (const qxhost::Entry& e : inputs.Entries()) EXPECT_EQ(e.component.ReadString(), "Ignore") << e.name;
  EXPECT_NE(LogText().find("Kernel does not support digital inputs"), std::string::npos);
}

// Catches the unanswered clock query (-1) taken as a clock of 4,294,967,295 Hz: the error is logged and the
// controllers run at the default clock.
TEST_F(DigitalIOTest, UnansweredControllerClockFallsBackToTheDefault) {
  ASSERT_GT(host->Enumerate(), 0);
  board = Board(kSerial);
  ASSERT_NE(board, nullptr);
  board->SetQueryNoBytes(vantikor::kQueryControllerClock, true);
  driverData = host->Open(host->Device(kSerial));
  const std::string log = LogText();
  EXPECT_NE(log.find("did not tell its controller clock"), std::string::npos) << log;
  EXPECT_NE(log.find("HRTC frequency: 53333333 Hz"), std::string::npos) << log;
  EXPECT_EQ(log.find("HRTC frequency: -1 Hz"), std::string::npos);
}

} // namespace
