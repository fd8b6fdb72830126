// End-to-end tests of the rotary decoders of the boards with an on-board processor: the decoder lists inside the
// pulse-start configurations, the control-register writes the board receives, "Reset@i", and the count of a
// decoder the board runs as its register programs it.
// qx-test-labels: threads
#include <cstring>
#include <string>
#include <vector>

#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::CaptureTest;

constexpr const char* kSerial = "VE000100003"; // J1 to J4 and J6, firmware 69
constexpr uint32_t kDecoderA = 0x2008418;
constexpr uint32_t kDecoderB = 0x2008618;

struct RegisterWrite {
  uint32_t address;
  uint32_t value;
  bool operator==(const RegisterWrite&) const = default;
};
void PrintTo(const RegisterWrite& w, std::ostream* os) { *os << std::hex << "{0x" << w.address << ", 0x" << w.value << "}"; }

// The handler method of every decoder list, found below the library's lists.
qxhost::Component FindMethod(const qxhost::Component& list, const std::string& name, int depth = 0) {
  for (const qxhost::Entry& e : list.Entries()) {
    if (e.name == name) return e.component;
    if (depth < 3 && e.component.IsList()) {
      const qxhost::Component found = FindMethod(e.component, name, depth + 1);
      if (found.Handle() != QXP_INVALID_HANDLE) return found;
    }
  }
  return qxhost::Component(QXP_INVALID_HANDLE);
}

class RotaryDecoderTest : public CaptureTest {
protected:
  void OpenBoard() { Open(kSerial, qxsim::SimCameraModel{}); }
  qxhost::Component Configuration(int k) const {
    return driverData.Child("IOSubSystem/PulseStartConfigurations/PulseStartConfiguration" + std::to_string(k));
  }
  qxhost::Component Decoder(int k) const { return Configuration(k).Child("RotaryDecoderCharacteristics"); }
  // The register writes the board received since the last call.
  std::vector<RegisterWrite> NewRegisterWrites() {
    std::vector<RegisterWrite> writes;
    for (const qxsim::SimControlRecord& r : board->Controls()) {
      if (r.code != vantikor::IoctlRegisterWrite || r.input.size() != sizeof(vantikor::RegisterRecord)) continue;
      vantikor::RegisterRecord record;
      std::memcpy(&record, r.input.data(), sizeof record);
      writes.push_back({record.address, record.value});
    }
    board->ClearControls();
    return writes;
  }
};

// One step of a register case: a write to the configuration ("PulseStartTrigger") or to its decoder
// ("Decoder/Mode"), or a call of "Decoder/Reset@i".
struct Step {
  const char* path;
  const char* value;
};
struct RegisterCase {
  const char* name;
  int configuration;
  uint32_t preset; // the register before the steps
  std::vector<Step> steps;
  std::vector<RegisterWrite> expected; // what the last step writes
  uint32_t after;                      // the register at the end
};

class RotaryRegisterTest : public RotaryDecoderTest, public ::testing::WithParamInterface<RegisterCase> {};

// Catches a control word with a field in the wrong bits or from the wrong setting, bits the word does not name
// that are not kept, a decoder programmed while its configuration does not use it, a write of a word the register
// already holds, a switch-off that does not clear the register, and a reset that is not 0 then the value again.
TEST_P(RotaryRegisterTest, TheBoardReceivesTheControlWord) {
  const RegisterCase& c = GetParam();
  OpenBoard();
  const uint32_t address = c.configuration == 0 ? kDecoderA : kDecoderB;
  board->SetRegister(address, c.preset);
  NewRegisterWrites();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    if (i + 1 == c.steps.size()) NewRegisterWrites();
    const std::string path = s.path;
    if (path == "Decoder/Reset@i") {
      ASSERT_EQ(Decoder(c.configuration).Child("Reset@i").Call({qxhost::Arg::Int(0)}), 0);
    } else if (path.rfind("Decoder/", 0) == 0) {
      Decoder(c.configuration).Child(path.substr(8)).WriteString(s.value);
    } else {
      Configuration(c.configuration).Child(path).WriteString(s.value);
    }
  }
  EXPECT_EQ(NewRegisterWrites(), c.expected);
  EXPECT_EQ(board->GetRegister(address), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Words, RotaryRegisterTest,
    ::testing::Values(
        RegisterCase{"X4 Left Low InhibitBackward on decoder A",
                     0,
                     0,
                     {{"Decoder/PulseMultiplication", "X4"},
                      {"Decoder/Direction", "Left"},
                      {"Decoder/CutOffFrequency", "Low"},
                      {"Decoder/Mode", "InhibitBackward"},
                      {"PulseStartTrigger", "RotaryDecoder"}},
                     {{kDecoderA, 0x1E}},
                     0x1E},
        RegisterCase{"DigIn2 on decoder B selects the third pair",
                     1,
                     0,
                     {{"PulseStartTrigger", "RotaryDecoder"}, {"Decoder/DigitalSignalA", "DigIn2(J6.11)"}},
                     {{kDecoderB, 0x301}},
                     0x301},
        RegisterCase{"bits the word does not name are kept", 0, 0xFFFF0060, {{"PulseStartTrigger", "RotaryDecoder"}},
                     {{kDecoderA, 0xFFFF0261}}, 0xFFFF0261},
        RegisterCase{"the same word is not written again", 0, 0x201, {{"PulseStartTrigger", "RotaryDecoder"}}, {}, 0x201},
        RegisterCase{"leaving the decoder switches it off",
                     0,
                     0,
                     {{"PulseStartTrigger", "RotaryDecoder"}, {"PulseStartTrigger", "Periodically"}},
                     {{kDecoderA, 0}},
                     0},
        RegisterCase{"a decoder already off is not written", 0, 0, {{"PulseStartTrigger", "Periodically"}}, {}, 0},
        RegisterCase{"a decoder not in use is not programmed", 0, 0, {{"Decoder/Direction", "Left"}}, {}, 0},
        RegisterCase{"reset writes 0 then the value", 0, 0x1E5, {{"Decoder/Reset@i", ""}},
                     {{kDecoderA, 0}, {kDecoderA, 0x1E5}}, 0x1E5}),
    qx::test::ByNameMember());

// Catches a B signal that does not follow the A signal, and decoder lists shown while their configuration does not
// use them.
TEST_F(RotaryDecoderTest, SignalBFollowsSignalAAndTheListShowsInRotaryMode) {
  OpenBoard();
  EXPECT_EQ(Decoder(0).Child("RotaryDecoderID").ReadInt(), kDecoderA);
  EXPECT_EQ(Decoder(1).Child("RotaryDecoderID").ReadInt(), kDecoderB);
  EXPECT_TRUE(Decoder(1).IsHidden());
  Configuration(1).Child("PulseStartTrigger").WriteString("RotaryDecoder");
  EXPECT_FALSE(Decoder(1).IsHidden());
  EXPECT_TRUE(Configuration(1).Child("DigitalSignal").IsHidden());
  EXPECT_FALSE(Configuration(1).Child("Divider").IsHidden());
  Decoder(1).Child("DigitalSignalA").WriteString("DigIn2(J6.11)");
  EXPECT_EQ(Decoder(1).Child("DigitalSignalB").ReadString(), "DigIn3(J6.12)");
}

// Catches decoder settings that take values outside their tables, and refused writes that reach the register.
TEST_F(RotaryDecoderTest, RefusedDecoderWritesChangeNothing) {
  OpenBoard();
  Configuration(0).Child("PulseStartTrigger").WriteString("RotaryDecoder");
  NewRegisterWrites();
  const struct {
    const char* property;
    int64_t value;
  } writes[] = {{"DigitalSignalA", 9999}, {"DigitalSignalA", 32}, {"Mode", 0},          {"PulseMultiplication", 4},
                {"Direction", 2},         {"CutOffFrequency", 7}, {"RotaryDecoderID", 5}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.property);
    const qxhost::Component p = Decoder(0).Child(w.property);
    const int64_t before = p.ReadInt();
    EXPECT_THROW(p.WriteInt(w.value), qxhost::HostError);
    EXPECT_EQ(p.ReadInt(), before);
  }
  EXPECT_TRUE(NewRegisterWrites().empty());
  EXPECT_EQ(board->GetRegister(kDecoderA), 0x201u);
}

// Catches decoders published by firmware that has none, and such a board's pulse-start changes not reaching its
// controllers.
TEST_F(RotaryDecoderTest, FirmwareWithoutDecodersPublishesNone) {
  ASSERT_GT(host->Enumerate(), 0);
  qxsim::SimBoardConfig config = Board(kSerial)->Config();
  config.identity.serial = "VE000900058";
  config.identity.firmwareVersion = 58;
  qxsim::SimKernelDriver::Instance().AddBoard(config);
  ASSERT_GT(host->Enumerate(), 0);
  board = Board("VE000900058");
  ASSERT_NE(board, nullptr);
  driverData = host->Open(host->Device("VE000900058"));
  qxhost::Component decoder;
  EXPECT_FALSE(Configuration(0).TryChild("RotaryDecoderCharacteristics", decoder));
  for (const auto& [text, value] : Configuration(0).Child("PulseStartTrigger").Dictionary())
    EXPECT_NE(text, "RotaryDecoder");
  EXPECT_EQ(FindMethod(qxhost::Component(), "VANTIKORRotaryDecoderChanged@ii").Handle(), QXP_INVALID_HANDLE);
  const size_t before = board->ControllerMessages().size();
  Configuration(0).Child("PulseStartTrigger").WriteString("Periodically");
  EXPECT_GT(board->ControllerMessages().size(), before) << "the change reaches controller 0";
}

// A decoder's setting and the quadrature cycles the board's inputs go through; the count the decoder reaches.
struct CountCase {
  const char* name;
  const char* multiplication;
  const char* direction;
  const char* mode;
  std::vector<int> cycles; // forward (positive) and backward (negative) runs of whole cycles, in order
  int64_t expected;
};

class RotaryCountTest : public RotaryDecoderTest, public ::testing::WithParamInterface<CountCase> {};

// Catches a decoder programmed with settings that make the board count the wrong edges, the wrong way, or count
// backward motion its mode inhibits.
TEST_P(RotaryCountTest, TheDecoderCountsTheShaftsSteps) {
  const CountCase& c = GetParam();
  OpenBoard();
  Decoder(0).Child("PulseMultiplication").WriteString(c.multiplication);
  Decoder(0).Child("Direction").WriteString(c.direction);
  Decoder(0).Child("Mode").WriteString(c.mode);
  Configuration(0).Child("PulseStartTrigger").WriteString("RotaryDecoder");
  // Trigger-In(J3.4/J3.5) (input 0) is A, Sync-In(J3.6/J3.7) (input 1) is B; forward A leads B.
  for (const int run : c.cycles) {
    const uint32_t first = run > 0 ? 0 : 1, second = run > 0 ? 1 : 0;
    for (int i = 0; i < std::abs(run); ++i) {
      board->SetInputLevel(first, 1);
      board->SetInputLevel(second, 1);
      board->SetInputLevel(first, 0);
      board->SetInputLevel(second, 0);
    }
  }
  EXPECT_EQ(board->RotaryCount(kDecoderA), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RotaryCountTest,
    ::testing::Values(CountCase{"X1 forward", "X1", "Right", "NoInhibit", {3}, 3},
                      CountCase{"X4 forward", "X4", "Right", "NoInhibit", {3}, 12},
                      CountCase{"X2 left", "X2", "Left", "NoInhibit", {2}, -4},
                      CountCase{"X1 back and forth", "X1", "Right", "NoInhibit", {3, -1}, 2},
                      CountCase{"X4 backward inhibited", "X4", "Right", "InhibitBackward", {1, -1}, 4},
                      CountCase{"X4 until the last position", "X4", "Right", "InhibitBackwardUntilLastPos", {2, -1, 2},
                                12}),
    qx::test::ByNameMember());

// Catches the decoder handlers letting a failure escape into the library instead of answering -2124.
TEST_F(RotaryDecoderTest, AFailingDecoderHandlerAnswersTheExceptionCode) {
  OpenBoard();
  const qxhost::Component handler = FindMethod(qxhost::Component(), "VANTIKORRotaryDecoderChanged@ii");
  ASSERT_NE(handler.Handle(), QXP_INVALID_HANDLE);
  EXPECT_EQ(handler.Call({qxhost::Arg::Int(0x7FFF0001), qxhost::Arg::Int(0)}), -2124);
  EXPECT_EQ(Decoder(0).Child("Reset@i").Call({qxhost::Arg::Int(0)}), 0) << "the decoders still work";
}

} // namespace
