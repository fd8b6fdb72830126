// The published controller lists: step lists, summaries, compile on edit, start and stop, ".rtp" files.
#include "rtcontroller/HRTCVantikor.h"

#include "foundation/CCompHandle.h"
#include "foundation/Eqx.h"
#include "foundation/LogMsgWriter.h"
#include "platform/proplib/qxPropHandling.h"
#include "tests/foundation/LogTestSupport.h"
#include "tests/support/PlatformRootScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace qx;
using Words = std::vector<uint32_t>;

namespace {

// Stands in for the capture node: records what reaches the board.
struct BoardDouble {
  // Each entry pairs the machine index with its own copy of the words, so a test can still compare
  // them after the engine has compiled again.
  std::vector<std::pair<int, Words>> uploads;
  std::vector<std::pair<int, bool>> runs;
  // Returned from each Upload call. A test sets it negative to play a failing board; assigning a
  // new BoardDouble puts it back to 0.
  int uploadResult = 0;

  // Static because the engine takes a plain function pointer plus a context pointer; the context
  // is the fixture's board_, cast back here.
  static int Upload(void* context, int machine, int count, const uint32_t* words) {
    auto* self = static_cast<BoardDouble*>(context);
    self->uploads.emplace_back(machine, Words(words, words + count));
    return self->uploadResult;
  }
  static int Run(void* context, int machine, bool run) {
    static_cast<BoardDouble*>(context)->runs.emplace_back(machine, run);
    return 0;
  }
};

// Runs a real engine on a real property tree with only the board replaced. Tests write tree
// entries as a user would, the engine's handlers react inside those writes, and the results are
// read back from the tree, from board_ and from the captured debugger text.
class ControllerLists : public qxtest::PlatformRootTest {
protected:
  void SetUp() override {
    folder_ = platformRoot_.Root();
    // Error lines to the debugger, so that the tests can read them.
    qxtest::WriteDebugFlags("<DebugWriter name=\"HRTC\" flags=\"1000\" outputmask=\"10\" />");
    writer_ = std::make_unique<LogMsgWriter>("HRTC");
    // 0xFFFFFF is the largest count one wait word may carry; longer waits are split over several
    // words. Tests that need another limit call Build again.
    Build(0xFFFFFF);
    // Comes last, so that text written while the lists were built cannot satisfy a later search
    // for an error line.
    debugger_.Clear();
  }
  // A fresh library tree with the driver's lists and an engine of two controllers.
  void Build(uint64_t maxWait) {
    // The old engine goes before the tree is reset, because its controller lists live in that
    // tree. The same order is kept in TearDown.
    engine_.reset();
    ASSERT_EQ(PropLibResetAll(), 0);
    // Assigning a fresh value empties the records but keeps the address of board_, which is the
    // context pointer handed to the engine below.
    board_ = BoardDouble();
    const CCompHandle root(0);
    const CCompHandle driver = root.CreateList("DriverData", 0, 3);
    const CCompHandle device = root.CreateList("Device", 0, 3);
    state_ = device.CreateProperty("State", vtInt, 3, 1);
    // 1 is the state in which a program may run. With 2, a change to Run is turned back to Stop.
    state_.WriteInt(1);
    templates_ = driver.CreateList("DriverTemplates", 0, 3);
    methods_ = driver.CreateList("Callbacks", 0, 3);
    io_ = driver.CreateList("IOSubSystem", 0, 3);
    io_.CreateProperty("OutputMode", vtInt, 3, 1, std::string(), 0);
    // Two controllers of 256 program words each, clocked at 50 MHz. One microsecond is therefore
    // 50 clocks, which explains the wait words expected below: 20 us give 1000 clocks, or 0x3E8.
    engine_ = std::make_unique<HRTCVantikor>(2, 256, maxWait, 50000000);
    // The lists come out with twelve digital outputs, twelve digital inputs and one sensor head.
    // The expected summary texts and default vectors depend on these counts.
    engine_->CreateControllerLists(writer_.get(), &BoardDouble::Upload, &BoardDouble::Run, &board_, state_,
                                   templates_, methods_, io_, 1, 12, 12, 1);
  }
  void TearDown() override {
    engine_.reset();
    PropLibResetAll();
  }

  // Builds the handle of the list itself by putting its list ID into the upper 16 bits, so ID 3
  // gives 0x00030000, and then asks for the child. The shift is done unsigned so that an ID of
  // 0x8000 or more does not overflow a signed int.
  static CCompHandle At(const CCompHandle& list, int position) {
    return CCompHandle(static_cast<int>(static_cast<uint32_t>(list.GetListID()) << 16)).ChildAt(position);
  }
  // Looked up anew on each call instead of being cached, so these helpers still work after Build
  // has replaced the tree or a size change has deleted and created steps.
  CCompHandle Controller(int n) const { return At(engine_->GetControllerRoot(), n); }
  CCompHandle Mode(int n = 0) const { return At(Controller(n), hceMode); }
  CCompHandle Size(int n = 0) const { return At(Controller(n), hceProgramSize); }
  CCompHandle Program(int n = 0) const { return At(Controller(n), hceProgram); }
  CCompHandle Step(int k, int n = 0) const { return At(Program(n), k); }
  // The step index comes first, then the entry position, and the controller last, so that tests on
  // controller 0 can leave it out.
  CCompHandle StepEntry(int k, int position, int n = 0) const { return At(Step(k, n), position); }
  std::string Text(const CCompHandle& h) const { return h.GetStringParam(QXP_SEL_TEXT25); }
  std::string State(int n = 0) const { return At(Controller(n), hceProgramState).ReadString(); }
  // Bit 0x10 of the flags marks a hidden entry, so visible means that the bit is clear.
  bool Visible(const CCompHandle& h) const { return (h.GetIntParam(QXP_SEL_FLAGS_GET) & 0x10) == 0; }
  // Two results are kept apart: PropLibCallMethod returns 0 when the call was delivered, while the
  // handler's own code arrives in result. The check is an EXPECT because ASSERT macros cannot be
  // used in a function that returns a value.
  int Call(int n, int position) const {
    int result = 0;
    EXPECT_EQ(PropLibCallMethod(At(Controller(n), position).GetHandle(), nullptr, 0, &result, 1), 0);
    return result;
  }
  void SetFile(const std::string& name, int n = 0) const { At(Controller(n), hceFilename).WriteString(name); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // Writes only as many elements as it is given; the remaining outputs keep what they held, which
  // is Keep in a fresh list.
  void SetOutputs(int k, std::vector<int> values) const {
    const CCompHandle p = StepEntry(k, hseDigitalOutputs);
    for (std::size_t i = 0; i < values.size(); ++i) p.WriteInt(values[i], static_cast<int>(i));
  }

  qxtest::DebugOutputCapture debugger_;
  // Handed to the engine as a raw pointer. It is declared before engine_ and therefore destroyed
  // after it.
  std::unique_ptr<LogMsgWriter> writer_;
  std::filesystem::path folder_;
  // These handles stay invalid until Build fills them; a default tree position would be a real
  // handle and could hide a missing setup.
  CCompHandle state_{CCompHandle::kInvalid};
  CCompHandle templates_{CCompHandle::kInvalid};
  CCompHandle methods_{CCompHandle::kInvalid};
  CCompHandle io_{CCompHandle::kInvalid};
  BoardDouble board_;
  // Declared last so that it is destroyed first, while the writer and the board record it points
  // to still exist.
  std::unique_ptr<HRTCVantikor> engine_;
};

TEST_F(ControllerLists, FreshListsHoldFiveNopSteps) {
  EXPECT_EQ(engine_->GetControllerRoot().GetName(), "HardwareRealTimeController");
  EXPECT_EQ(engine_->GetControllerRoot().GetHandle() & 0xFFFF, 1);
  EXPECT_EQ(Controller(0).GetName(), "HRTCtrl_0");
  EXPECT_EQ(Controller(1).GetName(), "HRTCtrl_1");
  EXPECT_FALSE(Controller(2).IsValid());
  EXPECT_TRUE(engine_->IsReady());
  EXPECT_EQ(Size().ReadInt(), 5);
  EXPECT_EQ(Mode().ReadAsString(), "Stop");
  EXPECT_EQ(At(Controller(0), hceFilename).ReadString(), "default.rtp");
  ASSERT_EQ(Program().GetIntParam(QXP_SEL_CHILD_COUNT), 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Step(k).GetName(), "Step" + std::to_string(k));
    EXPECT_EQ(Text(Step(k)), "{Nop}");
    EXPECT_TRUE(Visible(StepEntry(k, hseOpCode)));
    // Starts at 1 because entry 0 is the opcode, the one entry a Nop step shows.
    for (int p = 1; p <= hseRegisterValue; ++p) EXPECT_FALSE(Visible(StepEntry(k, p))) << "step " << k << " entry " << p;
  }
  std::vector<int> outputs;
  StepEntry(0, hseDigitalOutputs).ReadInts(outputs);
  EXPECT_EQ(outputs, std::vector<int>(12, hpvKeep));
  std::vector<int> inputs;
  StepEntry(0, hseDigitalInputs).ReadInts(inputs);
  EXPECT_EQ(inputs, std::vector<int>(12, hpvIgnore));
  // Creating the lists must not reach the board; an upload needs a change of Mode.
  EXPECT_TRUE(board_.uploads.empty());
}

TEST_F(ControllerLists, ProgramSizeDeletesAndDerivesSteps) {
  // A marker value in a step that is about to be deleted. If it were still there after growing
  // back, the step would have been kept or copied rather than derived.
  StepEntry(3, hseClocks).WriteInt(77);
  Size().WriteInt(3);
  EXPECT_EQ(Program().GetIntParam(QXP_SEL_CHILD_COUNT), 3);
  EXPECT_FALSE(Step(3).IsValid());
  Size().WriteInt(5);
  ASSERT_EQ(Program().GetIntParam(QXP_SEL_CHILD_COUNT), 5);
  EXPECT_EQ(Step(3).GetName(), "Step3");
  EXPECT_EQ(Step(4).GetName(), "Step4");
  EXPECT_EQ(StepEntry(3, hseClocks).ReadInt(), 0) << "a derived step starts from the template";
}

TEST_F(ControllerLists, RunOnlyWhileTheDeviceIsPresent) {
  state_.WriteInt(2); // Initializing
  Mode().WriteInt(hmRun);
  // The handler writes the refused mode back, so the tree does not claim a program is running when
  // nothing was sent to the board.
  EXPECT_EQ(Mode().ReadInt(), hmStop);
  EXPECT_TRUE(board_.uploads.empty());
  EXPECT_TRUE(board_.runs.empty());
}

TEST_F(ControllerLists, RunCompilesUploadsAndStartsOnce) {
  Mode().WriteInt(hmRun);
  ASSERT_EQ(board_.uploads.size(), 1u);
  // A Nop compiles to the word 0, so five default steps give five zero words for machine 0.
  EXPECT_EQ(board_.uploads[0], (std::pair<int, Words>{0, Words(5, 0)}));
  EXPECT_EQ(board_.runs, (std::vector<std::pair<int, bool>>{{0, true}}));
  EXPECT_EQ(engine_->GetRunState(0), hmRun);
  EXPECT_EQ(State(), "Successfully compiled 5 program steps");
  EXPECT_EQ(Text(Controller(0)), "HRTC: Program running");
  Mode().WriteInt(hmRun);        // no change: no handler call
  Mode().WriteInt(hmRunRestart); // running already: nothing compiled or started
  EXPECT_EQ(board_.uploads.size(), 1u);
  EXPECT_EQ(engine_->GetRunState(0), hmRunRestart);
  Mode().WriteInt(hmStop);
  EXPECT_EQ(board_.runs.back(), (std::pair<int, bool>{0, false}));
  // A stopped controller reports 0, whichever run mode it had before.
  EXPECT_EQ(engine_->GetRunState(0), 0);
  EXPECT_EQ(Text(Controller(0)), "HRTC: Program stopped");
}

TEST_F(ControllerLists, EditStopsARunningProgramAndRestartsOnlyInRunRestart) {
  StepEntry(0, hseOpCode).WriteInt(hocWaitClocks);
  // The wait still has 0 clocks here and emits no word, so this first program consists of the four
  // Nop steps.
  Mode().WriteInt(hmRun);
  ASSERT_EQ(board_.uploads.size(), 1u);
  // In plain Run an edit stops the program and sets Mode back to Stop. The upload count stays at
  // 1, so the edited program does not reach the board until Mode is set again.
  StepEntry(0, hseClocks).WriteInt(10);
  EXPECT_EQ(Mode().ReadInt(), hmStop);
  EXPECT_EQ(board_.runs.back(), (std::pair<int, bool>{0, false}));
  EXPECT_EQ(board_.uploads.size(), 1u);

  Mode().WriteInt(hmRunRestart);
  ASSERT_EQ(board_.uploads.size(), 2u);
  // In RunRestart the same kind of edit compiles, uploads and starts again, and Mode keeps its
  // value.
  StepEntry(0, hseClocks).WriteInt(20);
  EXPECT_EQ(Mode().ReadInt(), hmRunRestart);
  ASSERT_EQ(board_.uploads.size(), 3u);
  // 20 us at 50 MHz are 1000 clocks, 0x3E8, under the wait opcode 3; the four zeros are the Nop
  // steps behind it.
  EXPECT_EQ(board_.uploads.back().second, (Words{0x300003E8, 0, 0, 0, 0}));
  EXPECT_EQ(board_.runs.back(), (std::pair<int, bool>{0, true}));
  EXPECT_EQ(engine_->GetRunState(0), hmRunRestart);
}

struct SummaryCase {
  const char* name;
  int opcode;
  std::vector<std::pair<int, int>> writes; // {entry position, value} before the opcode
  std::string text;
  std::vector<int> shown; // visible entry positions
};

// Combines the fixture with a parameter through WithParamInterface, because TestWithParam would
// bring in a second testing::Test base.
class StepSummaries : public ControllerLists, public testing::WithParamInterface<SummaryCase> {};

// Catches wrong texts and properties shown that the opcode does not use.
TEST_P(StepSummaries, ShowOnlyWhatTheOpcodeUses) {
  const SummaryCase& c = GetParam();
  // The operands are written while the step is still a Nop, so the opcode write alone has to
  // produce a summary with the values already there.
  for (const auto& [position, value] : c.writes) StepEntry(1, position).WriteInt(value);
  StepEntry(1, hseOpCode).WriteInt(c.opcode);
  EXPECT_EQ(Text(Step(1)), c.text);
  // Goes through all nine entries, so an entry that is wrongly hidden fails as well as one that is
  // wrongly shown.
  for (int p = 0; p <= hseRegisterValue; ++p) {
    const bool expected = std::find(c.shown.begin(), c.shown.end(), p) != c.shown.end();
    EXPECT_EQ(Visible(StepEntry(1, p)), expected) << "entry " << p;
  }
}

// The positions in the last column are 0 opcode, 1 clocks, 2 digital inputs, 3 digital outputs, 4
// address, 5 frame ID, 6 sensor heads, 7 register and 8 register value. Texts are compared
// exactly, including the blank after the comma that TriggerReset and ExposeSet have and TriggerSet
// does not.
INSTANTIATE_TEST_SUITE_P(
    ControllerLists, StepSummaries,
    testing::Values(
        SummaryCase{"Jump", hocJump, {}, "{Jump,[Address: 0]}", {0, 4}},
        SummaryCase{"WaitClocks", hocWaitClocks, {{hseClocks, 100}}, "{WaitClocks,100}", {0, 1}},
        SummaryCase{"SetDigout", hocSetDigout, {{hseDigitalOutputs, 1}}, "{SetDigout,[On, Keep, Keep, Keep, Keep, "
                    "Keep, Keep, Keep, Keep, Keep, Keep, Keep]}", {0, 3}},
        SummaryCase{"WaitDigin", hocWaitDigin, {}, "{WaitDigin,[Ignore, Ignore, Ignore, Ignore, Ignore, Ignore, "
                    "Ignore, Ignore, Ignore, Ignore, Ignore, Ignore]}", {0, 2}},
        SummaryCase{"TriggerSet", hocTriggerSet, {{hseFrameID, 3}, {hseSensorHeads, 1}}, "{TriggerSet,[FrameID: 3, [On]]}",
                    {0, 5, 6}},
        SummaryCase{"TriggerReset", hocTriggerReset, {}, "{TriggerReset, [Keep]}", {0, 6}},
        SummaryCase{"ExposeSet", hocExposeSet, {}, "{ExposeSet, [Keep]}", {0, 6}},
        SummaryCase{"FrameNrReset", hocFrameNrReset, {}, "{FrameNrReset}", {0}},
        SummaryCase{"JumpOnNotZero", hocJumpOnNotZero, {{hseControllerRegister, 1}, {hseAddress, 3}},
                    "{JumpOnNotZero,[Register: 1, Address: 3]}", {0, 4, 7}},
        SummaryCase{"RegisterSub", hocRegisterSub, {{hseControllerRegister, 2}, {hseRegisterValue, 1}},
                    "{RegisterSub,[Register: 2, Value: 1]}", {0, 7, 8}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerLists, PublishedStepsCompileWordForWord) {
  // Pin words hold the levels in the low 12 bits and the mask in the 12 bits above. On and Off on
  // outputs 0 and 1 give levels 0x001 and mask 0x003, hence 0x20003001.
  SetOutputs(0, {hpvOn, hpvOff});
  StepEntry(0, hseOpCode).WriteInt(hocSetDigout);
  // Head 0 drives output bit 8, so levels and mask are both 0x100 and the word becomes 0x20100100.
  StepEntry(1, hseSensorHeads).WriteInt(hpvOn);
  StepEntry(1, hseOpCode).WriteInt(hocTriggerSet);
  StepEntry(2, hseOpCode).WriteInt(hocExposeSet); // no board word
  StepEntry(3, hseControllerRegister).WriteInt(2);
  StepEntry(3, hseRegisterValue).WriteInt(1);
  StepEntry(3, hseOpCode).WriteInt(hocRegisterSub);
  StepEntry(4, hseControllerRegister).WriteInt(1);
  // The address is a step number. In the compiled word 0x91020000 the digit 1 is the register and
  // 02 the target word, one less than the step number because step 2 emits nothing.
  StepEntry(4, hseAddress).WriteInt(3);
  StepEntry(4, hseOpCode).WriteInt(hocJumpOnNotZero);
  Mode().WriteInt(hmRun);
  ASSERT_EQ(board_.uploads.size(), 1u);
  // Step 3 is word 2: ExposeSet emits nothing.
  EXPECT_EQ(board_.uploads[0].second, (Words{0x20003001, 0x20100100, 0x62000001, 0x91020000}));
  EXPECT_EQ(engine_->GetWords(0), board_.uploads[0].second);
  // An unsupported opcode does not stop the compilation; this log line, which SetUp's debug flags
  // let through, is the trace it leaves.
  EXPECT_NE(debugger_.Text().find("qx::HRTCVantikor::CompileProg: Unsupported opcode 7\n"), std::string::npos)
      << debugger_.Text();
}

TEST_F(ControllerLists, OnlyTheProgramSizeIsCompiled) {
  StepEntry(4, hseOpCode).WriteInt(hocRegisterAdd);
  // Calls the compiler directly with a size below the five steps in the list. The RegisterAdd in
  // step 4 must then add no word, and Mode and the board are not involved.
  engine_->CompileProg(Controller(0), 3);
  EXPECT_EQ(engine_->GetWords(0), (Words{0, 0, 0}));
  EXPECT_EQ(State(), "Successfully compiled 3 program steps");
}

struct CompileErrorCase {
  const char* name;
  std::vector<std::pair<int, int>> step0; // {entry position, value}, the opcode last
  uint64_t maxWait;
  std::string state;
};

class CompileErrors : public ControllerLists, public testing::WithParamInterface<CompileErrorCase> {};

// A refused program is not started, Mode goes back to Stop and ProgramState names the fault.
TEST_P(CompileErrors, LandInProgramState) {
  const CompileErrorCase& c = GetParam();
  // SetUp has already built with the default limit. A rebuild discards the whole tree, so it has
  // to happen before the step values are written.
  if (c.maxWait != 0xFFFFFF) Build(c.maxWait);
  for (const auto& [position, value] : c.step0) StepEntry(0, position).WriteInt(value);
  Mode().WriteInt(hmRun);
  EXPECT_EQ(State(), c.state);
  EXPECT_EQ(Mode().ReadInt(), hmStop);
  EXPECT_EQ(engine_->GetRunState(0), 0);
  EXPECT_TRUE(board_.uploads.empty());
  // A stop sent to the board is accepted here, but the last command must not be a start.
  EXPECT_TRUE(board_.runs.empty() || board_.runs.back().second == false);
}

// Address 5 equals the program size, so it is the smallest illegal one. In WaitCountTooLarge
// 1000000 us make 50000000 clocks, more than 0xFFFFFF; the raised limit keeps the wait from being
// split into three words, so the check on the word itself has to catch it.
INSTANTIATE_TEST_SUITE_P(
    ControllerLists, CompileErrors,
    testing::Values(
        CompileErrorCase{"JumpNotBelowSize", {{hseAddress, 5}, {hseOpCode, hocJump}}, 0xFFFFFF,
                         "Illegal Jump Addr 5 in Step0"},
        CompileErrorCase{"JumpOnZeroNotBelowSize", {{hseAddress, 7}, {hseOpCode, hocJumpOnZero}}, 0xFFFFFF,
                         "Illegal Jump Addr 7 in Step0"},
        // a wait count above 24 bits would corrupt the word's opcode
        CompileErrorCase{"WaitCountTooLarge", {{hseClocks, 1000000}, {hseOpCode, hocWaitClocks}}, 0x100000000ull,
                         "Wait clock count too large"},
        // 2000 s at 50 MHz are 5961 wait words (and four Nop): more than the controller holds
        CompileErrorCase{"ProgramLongerThanTheController", {{hseClocks, 2000000000}, {hseOpCode, hocWaitClocks}},
                         0xFFFFFF, "Program too long: 5965 words, the controller holds 256"}),
    [](const testing::TestParamInfo<CompileErrorCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerLists, FailedUploadDoesNotStartTheController) {
  board_.uploadResult = -5;
  Mode().WriteInt(hmRun);
  // The upload is tried once and not repeated; its result code ends up in ProgramState.
  EXPECT_EQ(board_.uploads.size(), 1u);
  EXPECT_TRUE(board_.runs.empty() || board_.runs.back().second == false);
  EXPECT_EQ(Mode().ReadInt(), hmStop);
  EXPECT_EQ(engine_->GetRunState(0), 0);
  EXPECT_EQ(State(), "Error while uploading the program: -5");
}

TEST_F(ControllerLists, UpdateAllProgsRestartsRunningPrograms) {
  Mode(1).WriteInt(hmRun);
  ASSERT_EQ(board_.uploads.size(), 1u);
  // Drops the start caused by the Mode write, so that the comparison below sees only what
  // UpdateAllProgs sends.
  board_.runs.clear();
  engine_->UpdateAllProgs();
  // One upload came from the Mode write and one from the update. The stopped controller 0 gets
  // none, only a stop command.
  EXPECT_EQ(board_.uploads.size(), 2u);
  EXPECT_EQ(board_.uploads.back().first, 1);
  // controller 0 is stopped again, controller 1 started again
  EXPECT_EQ(board_.runs, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
}

TEST_F(ControllerLists, NoMachinesNoLists) {
  // An empty list of its own, so that a child count of 0 proves the engine created nothing in it.
  const CCompHandle otherParent = templates_.CreateList("Other", 0, 3);
  HRTCVantikor none(0, 256, 0xFFFFFF, 50000000);
  none.CreateControllerLists(nullptr, &BoardDouble::Upload, &BoardDouble::Run, &board_, state_, otherParent,
                             methods_, otherParent, 0, 12, 12, 1);
  EXPECT_TRUE(none.IsReady());
  EXPECT_EQ(none.GetControllerRoot().GetHandle(), CCompHandle::kInvalid);
  EXPECT_EQ(otherParent.GetIntParam(QXP_SEL_CHILD_COUNT), 0);
  EXPECT_EQ(none.UpdateAllProgs(), 0);
}

TEST_F(ControllerLists, HandlerStubsCheckTheirArguments) {
  const CCompHandle update = CCompHandle::FindComponent(methods_, "HRTCUpdateProg@ii");
  ASSERT_TRUE(update.IsValid());
  int result = 0;
  // Called without the handle argument. Delivery still succeeds with 0, and the handler's own
  // result carries the error.
  ASSERT_EQ(PropLibCallMethod(update.GetHandle(), nullptr, 0, &result, 1), 0);
  EXPECT_EQ(result, -2112);
  // A handle the library does not know: the handler reports the library's error and logs it.
  const QxValRecord bogus = IntRecord(0x7FF00001);
  ASSERT_EQ(PropLibCallMethod(update.GetHandle(), &bogus, 1, &result, 1), 0);
  EXPECT_LT(result, -2000);
  EXPECT_NE(debugger_.Text().find("qx::HRTC::UpdateProg: ERROR!!! Exception "), std::string::npos) << debugger_.Text();
}

// A controller list beyond the machine count is left alone.
TEST_F(ControllerLists, ListsBeyondTheMachineCountAreIgnored) {
  const CCompHandle controllerTemplate = CCompHandle::FindComponent(templates_, "RTCtrl");
  ASSERT_TRUE(controllerTemplate.IsValid());
  // Derived from the engine's own controller template, so writing its Mode calls the same handler
  // as for the real controllers. The index 2 is one past the last of the two machines.
  const CCompHandle extra = engine_->GetControllerRoot().CreateDerivedList(controllerTemplate, "HRTCtrl_2");
  At(extra, hceMode).WriteInt(hmRun);
  EXPECT_NE(debugger_.Text().find("qx::HRTC::UpdateProg: illegal machine index = 2\n"), std::string::npos)
      << debugger_.Text();
  EXPECT_TRUE(board_.uploads.empty());
  // The handler returns before it touches the list, so the written value stays instead of being
  // set back to Stop.
  EXPECT_EQ(At(extra, hceMode).ReadInt(), hmRun);
}

// The step count is part of the program: a file of 7 steps loaded into a list of 3 brings all 7 back.
TEST_F(ControllerLists, ProgramFilesRestoreTheStepCount) {
  Size().WriteInt(7);
  // The marker sits in the last step, the first to be lost if the file were loaded without
  // restoring the size.
  StepEntry(6, hseRegisterValue).WriteInt(42);
  StepEntry(6, hseOpCode).WriteInt(hocRegisterSet);
  SetFile(Path("seven.rtp"));
  ASSERT_EQ(Call(0, hceSave), 0);
  // Deletes steps 3 to 6, so the load has to create them again before it can fill them.
  Size().WriteInt(3);
  ASSERT_EQ(Call(0, hceLoad), 0) << State();
  EXPECT_EQ(Size().ReadInt(), 7);
  ASSERT_EQ(Program().GetIntParam(QXP_SEL_CHILD_COUNT), 7);
  EXPECT_EQ(StepEntry(6, hseOpCode).ReadInt(), hocRegisterSet);
  EXPECT_EQ(StepEntry(6, hseRegisterValue).ReadInt(), 42);
  EXPECT_EQ(Text(Step(6)), "{RegisterSet,[Register: 0, Value: 42]}");
  EXPECT_EQ(Mode().ReadInt(), hmStop);
  EXPECT_TRUE(board_.uploads.empty()) << "loading a program does not start it";
}

// A program file names its own "Filename". Catches a load that takes it, so
// that a crafted file moves where the next Save writes.
TEST_F(ControllerLists, LoadKeepsTheFileNameItWasLoadedFrom) {
  SetFile(Path("elsewhere.rtp"));
  ASSERT_EQ(Call(0, hceSave), 0);
  // The file now lies under a new name while its content still carries the old one, so the two can
  // be told apart.
  std::filesystem::rename(Path("elsewhere.rtp"), Path("crafted.rtp"));
  SetFile(Path("crafted.rtp"));
  ASSERT_EQ(Call(0, hceLoad), 0) << State();
  EXPECT_EQ(At(Controller(0), hceFilename).ReadString(), Path("crafted.rtp"));
  // This Save must go to crafted.rtp; if the load had taken over the stored name, elsewhere.rtp
  // would appear again.
  ASSERT_EQ(Call(0, hceSave), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere.rtp")));
}

class RunningProgramFiles : public ControllerLists, public ::testing::WithParamInterface<int> {};

// A file saved while its program ran, loaded into a controller with fewer
// steps. Catches a program uploaded and started before all its steps exist
// and hold their values, and more than one upload for one load.
TEST_P(RunningProgramFiles, LoadUploadsTheWholeProgramOnce) {
  Size().WriteInt(7);
  StepEntry(1, hseClocks).WriteInt(250);
  StepEntry(1, hseOpCode).WriteInt(hocWaitClocks);
  StepEntry(6, hseRegisterValue).WriteInt(42);
  StepEntry(6, hseOpCode).WriteInt(hocRegisterSet);
  Mode().WriteInt(GetParam());
  ASSERT_EQ(board_.uploads.size(), 1u);
  // The words compiled from the complete program serve as the reference for the upload that the
  // load triggers.
  const Words program = board_.uploads[0].second;
  SetFile(Path("running.rtp"));
  ASSERT_EQ(Call(0, hceSave), 0);

  // Stopped first, so that the edits that follow do not restart the controller in the RunRestart
  // case.
  Mode().WriteInt(hmStop);
  Size().WriteInt(3);
  // Changes a step that survives the shrinking, so the load has to restore existing steps as well
  // as create missing ones.
  StepEntry(1, hseOpCode).WriteInt(hocNop);
  board_ = BoardDouble();
  ASSERT_EQ(Call(0, hceLoad), 0) << State();
  EXPECT_EQ(Size().ReadInt(), 7);
  EXPECT_EQ(Mode().ReadInt(), GetParam());
  ASSERT_EQ(board_.uploads.size(), 1u);
  EXPECT_EQ(board_.uploads[0].second, program);
  // Exactly one start and no stop: the size, step and mode values restored by the load must not
  // each reach the board.
  EXPECT_EQ(board_.runs, (std::vector<std::pair<int, bool>>{{0, true}}));
  EXPECT_EQ(engine_->GetRunState(0), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, RunningProgramFiles, ::testing::Values(hmRun, hmRunRestart),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test name suffixes may hold only letters, digits and underscores, and
                           // these read better than the bare mode numbers.
                           return std::string(info.param == hmRun ? "Run" : "RunRestart");
                         });

TEST_F(ControllerLists, FileNamesMustEndInRtp) {
  SetFile(Path("prog.txt"));
  EXPECT_EQ(Call(0, hceLoad), -2112);
  EXPECT_EQ(State(), "Invalid file type! The file must be of type '.rtp'!");

  // A name without an extension gets ".rtp" added for the file on disk, while the Filename entry
  // keeps what was typed.
  SetFile(Path("prog"));
  EXPECT_EQ(Call(0, hceSave), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("prog.rtp")));
  EXPECT_EQ(State(), "RTCProg to " + Path("prog.rtp") + " successfully saved");
  EXPECT_EQ(At(Controller(0), hceFilename).ReadString(), Path("prog"));

  // The extension is compared without regard to case, so an upper-case name must load too.
  std::filesystem::rename(Path("prog.rtp"), Path("PROG.RTP"));
  SetFile(Path("PROG.RTP"));
  EXPECT_EQ(Call(0, hceLoad), 0);
  EXPECT_EQ(State(), "RTCProg from " + Path("PROG.RTP") + " successfully loaded");
}

// A program written by Save comes back whole, and a broken file changes nothing.
TEST_F(ControllerLists, ProgramFilesRoundTripAndBrokenFilesChangeNothing) {
  SetOutputs(0, {hpvOn, hpvOff});
  StepEntry(0, hseOpCode).WriteInt(hocSetDigout);
  StepEntry(1, hseClocks).WriteInt(250);
  StepEntry(1, hseOpCode).WriteInt(hocWaitClocks);
  StepEntry(2, hseAddress).WriteInt(1);
  StepEntry(2, hseOpCode).WriteInt(hocJump);
  SetFile(Path("loop.rtp"));
  ASSERT_EQ(Call(0, hceSave), 0);

  // Moves the opcodes, the clocks and the outputs away from the saved values, so that each check
  // after the load proves something was restored.
  for (int k = 0; k < 3; ++k) StepEntry(k, hseOpCode).WriteInt(hocNop);
  StepEntry(1, hseClocks).WriteInt(1);
  SetOutputs(0, {hpvKeep, hpvKeep});
  ASSERT_EQ(Call(0, hceLoad), 0) << State();
  EXPECT_EQ(StepEntry(0, hseOpCode).ReadInt(), hocSetDigout);
  EXPECT_EQ(StepEntry(0, hseDigitalOutputs).ReadInt(1), hpvOff);
  EXPECT_EQ(StepEntry(1, hseClocks).ReadInt(), 250);
  EXPECT_EQ(StepEntry(2, hseOpCode).ReadInt(), hocJump);
  EXPECT_EQ(Text(Step(2)), "{Jump,[Address: 1]}");
  Mode().WriteInt(hmRun);
  ASSERT_EQ(board_.uploads.size(), 1u);
  // 250 us at 50 MHz are 12500 clocks, 0x30D4. Step 0 emits one word, so the jump to step 1 goes
  // to word 1.
  EXPECT_EQ(board_.uploads[0].second, (Words{0x20003001, 0x300030D4, 0x80010000, 0, 0}));
  Mode().WriteInt(hmStop);

  // Truncate the file in the middle: the load is refused and the program stays.
  std::string content;
  {
    std::ifstream in(Path("loop.rtp"), std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Makes sure there is enough content for half of it to be a file that breaks off rather than an
  // almost empty one.
  ASSERT_GT(content.size(), 40u);
  {
    std::ofstream out(Path("broken.rtp"), std::ios::binary);
    out << content.substr(0, content.size() / 2);
  }
  // 99 differs from the 250 in the file, so a load that applied the first half before failing
  // would show up here.
  StepEntry(1, hseClocks).WriteInt(99);
  SetFile(Path("broken.rtp"));
  const int result = Call(0, hceLoad);
  EXPECT_LT(result, 0);
  // rfind with start position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(State().rfind("Error while loading RTCProg from " + Path("broken.rtp") + ": ", 0), 0u) << State();
  EXPECT_EQ(StepEntry(1, hseClocks).ReadInt(), 99);
  EXPECT_EQ(StepEntry(0, hseOpCode).ReadInt(), hocSetDigout);
  EXPECT_EQ(StepEntry(2, hseOpCode).ReadInt(), hocJump);

  SetFile(Path("missing.rtp"));
  EXPECT_LT(Call(0, hceLoad), 0);
  EXPECT_EQ(StepEntry(1, hseClocks).ReadInt(), 99);
}

} // namespace
