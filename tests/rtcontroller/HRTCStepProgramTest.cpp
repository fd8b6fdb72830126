// Two-pass compilation of step lists into controller words.
#include "rtcontroller/HRTCStepProgram.h"

#include "foundation/Eqx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx;
using Words = std::vector<uint32_t>;

namespace {

HRTCStep Step(int number, int opcode) {
  HRTCStep s;
  s.number = number;
  s.opcode = opcode;
  return s;
}
HRTCStep Pins(int number, int opcode, const std::vector<int>& values, int firstBit = 0, int stride = 1) {
  HRTCStep s = Step(number, opcode);
  const HRTCPinLevels p = HRTCPinVectorToLevels(values, firstBit, stride);
  s.levels = p.levels;
  s.mask = p.mask;
  return s;
}
HRTCStep Wait(int number, uint32_t us) {
  HRTCStep s = Step(number, hocWaitClocks);
  s.clocksUs = us;
  return s;
}
HRTCStep Jump(int number, int opcode, int address, int reg = 0) {
  HRTCStep s = Step(number, opcode);
  s.address = address;
  s.reg = reg;
  return s;
}
HRTCStep Reg(int number, int opcode, int reg, uint32_t value) {
  HRTCStep s = Step(number, opcode);
  s.reg = reg;
  s.value = value;
  return s;
}
// Pads a program with Nop steps up to `size` entries.
std::vector<HRTCStep> Program(std::vector<HRTCStep> steps, int size) {
  for (int n = static_cast<int>(steps.size()); n < size; ++n) steps.push_back(Step(n, hocNop));
  return steps;
}

std::vector<int> Keep12(std::vector<int> head, int fill) {
  head.resize(12, fill);
  return head;
}

struct ProgramCase {
  const char* name;
  std::vector<HRTCStep> steps;
  int size;
  Words words;
};

class StepPrograms : public testing::TestWithParam<ProgramCase> {};

// The board's example step lists, word for word; the Nop padding shows that one-word steps
// map jumps to their own step number.
TEST_P(StepPrograms, CompileWordForWord) {
  const ProgramCase& c = GetParam();
  HRTCCompilerVantikor compiler(0xFFFFFF, 50000000);
  compiler.AddWord(0x12345678); // stale words of the previous compilation go away
  CompileHRTCSteps(compiler, c.steps, c.size);
  EXPECT_EQ(compiler.GetWords(), c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, StepPrograms,
    testing::Values(
        ProgramCase{"SetDigout", {Pins(0, hocSetDigout, Keep12({hpvOn, hpvOff}, hpvKeep))}, 1, {0x20003001}},
        ProgramCase{"WaitDiginAllIgnore", {Pins(0, hocWaitDigin, Keep12({}, hpvIgnore))}, 1, {0x10000000}},
        ProgramCase{"WaitDigin", {Pins(0, hocWaitDigin, Keep12({hpvIgnore, hpvOn, hpvOff}, hpvIgnore))}, 1,
                    {0x10006002}},
        ProgramCase{"TriggerSetHeadOn", {Pins(0, hocTriggerSet, {hpvOn}, 8, 2)}, 1, {0x20100100}},
        ProgramCase{"TriggerSetHeadOff", {Pins(0, hocTriggerSet, {hpvOff}, 8, 2)}, 1, {0x20100000}},
        ProgramCase{"TriggerResetHeadOn", {Pins(0, hocTriggerReset, {hpvOn}, 8, 2)}, 1, {0x20100100}},
        ProgramCase{"TriggerResetHeadOff", {Pins(0, hocTriggerReset, {hpvOff}, 8, 2)}, 1, {0x20100000}},
        ProgramCase{"JumpToLastStep", Program({Jump(0, hocJump, 4)}, 5), 5, {0x80040000, 0, 0, 0, 0}},
        ProgramCase{"JumpOnNotZero", Program({Jump(0, hocJumpOnNotZero, 3, 1)}, 5), 5, {0x91030000, 0, 0, 0, 0}},
        ProgramCase{"JumpOnZero", Program({Jump(0, hocJumpOnZero, 2, 3)}, 5), 5, {0xA3020000, 0, 0, 0, 0}},
        ProgramCase{"RegisterSub", {Reg(0, hocRegisterSub, 2, 1)}, 1, {0x62000001}},
        ProgramCase{"RegisterSet", {Reg(0, hocRegisterSet, 3, 0xFFFFFF)}, 1, {0x43FFFFFF}},
        ProgramCase{"RegisterAdd", {Reg(0, hocRegisterAdd, 0, 5)}, 1, {0x50000005}},
        ProgramCase{"WaitClocks", {Wait(0, 100), Wait(1, 0)}, 2, {0x30001388}},
        // ExposeSet, ExposeReset and FrameNrReset have no board word; the rest still compiles
        ProgramCase{"ExposeSetSkipped", {Step(0, hocExposeSet), Reg(1, hocRegisterAdd, 2, 7)}, 2, {0x52000007}},
        // A loop: set a counter, count it down, jump back while not zero
        ProgramCase{"CounterLoop",
                    {Reg(0, hocRegisterSet, 1, 3), Pins(1, hocSetDigout, Keep12({hpvOn}, hpvKeep)), Wait(2, 10),
                     Pins(3, hocSetDigout, Keep12({hpvOff}, hpvKeep)), Reg(4, hocRegisterSub, 1, 1),
                     Jump(5, hocJumpOnNotZero, 1, 1)},
                    6, {0x41000003, 0x20001001, 0x300001F4, 0x20001000, 0x61000001, 0x91010000}}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST(Engine, UnsupportedOpcodesAreReportedAndSkipped) {
  HRTCCompilerVantikor compiler(0xFFFFFF, 50000000);
  const auto skipped = CompileHRTCSteps(
      compiler, {Step(0, hocExposeSet), Step(1, hocExposeReset), Step(2, hocNop), Step(3, hocFrameNrReset), Step(4, 99)},
      5);
  ASSERT_EQ(skipped.size(), 4u);
  EXPECT_EQ(skipped[0].opcode, 7);
  EXPECT_EQ(skipped[1].opcode, 8);
  EXPECT_EQ(skipped[2].number, 3);
  EXPECT_EQ(skipped[3].opcode, 99);
  EXPECT_EQ(compiler.GetWords(), Words{0});
}

// A jump goes to the first word of its target step although waits before it emit none or several words.
TEST(Engine, JumpsMapStepNumbersToWordIndexes) {
  HRTCCompilerVantikor compiler(0xFFFFFF, 1000000);
  // Step 1 needs three wait words, step 2 none: step 3 starts at word 4.
  CompileHRTCSteps(compiler,
                   {Step(0, hocNop), Wait(1, 0x2000000), Wait(2, 0), Reg(3, hocRegisterAdd, 0, 1),
                    Jump(4, hocJump, 3), Jump(5, hocJumpOnZero, 2, 1)},
                   6);
  EXPECT_EQ(compiler.GetWords(),
            (Words{0, 0x30FFFFFF, 0x30FFFFFF, 0x30000002, 0x50000001, 0x80040000, 0xA1040000}));
}

struct JumpErrorCase {
  const char* name;
  std::vector<HRTCStep> steps;
  int size;
  uint64_t maxWait;
  std::string message;
};

class JumpErrors : public testing::TestWithParam<JumpErrorCase> {};

// Catches jumps that would leave the program or wrap in the 8-bit target field.
TEST_P(JumpErrors, AreRefusedWithTheirText) {
  const JumpErrorCase& c = GetParam();
  HRTCCompilerVantikor compiler(c.maxWait, 1000000);
  try {
    CompileHRTCSteps(compiler, c.steps, c.size);
    FAIL() << "no exception";
  } catch (const Eqx& e) {
    EXPECT_EQ(e.GetMessage(), c.message);
    EXPECT_EQ(e.GetCode(), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, JumpErrors,
    testing::Values(
        JumpErrorCase{"AddressNotBelowSize", Program({Step(0, hocNop), Step(1, hocNop), Jump(2, hocJump, 5)}, 5), 5,
                      0xFFFFFF, "Illegal Jump Addr 5 in Step2"},
        JumpErrorCase{"AddressFarAbove", Program({Jump(0, hocJumpOnNotZero, 7, 1)}, 5), 5, 0xFFFFFF,
                      "Illegal Jump Addr 7 in Step0"},
        // the target step and everything after it emit no word
        JumpErrorCase{"TargetWithoutWord", {Step(0, hocNop), Jump(1, hocJump, 2), Step(2, hocExposeSet)}, 3, 0xFFFFFF,
                      "Illegal Jump Addr 2 in Step1: the target lies beyond the last program word"},
        JumpErrorCase{"TargetAfterTheList", {Step(0, hocNop), Jump(1, hocJump, 3)}, 5, 0xFFFFFF,
                      "Illegal Jump Addr 3 in Step1: the target lies beyond the last program word"},
        // 300 one-clock wait words put step 1 at word 300
        JumpErrorCase{"TargetBeyondJumpRange", {Wait(0, 300), Step(1, hocNop), Jump(2, hocJumpOnZero, 1)}, 3, 1,
                      "Illegal Jump Addr 1 in Step2: target word 300 is beyond the jump range"}),
    [](const testing::TestParamInfo<JumpErrorCase>& info) { return std::string(info.param.name); });

TEST(Engine, OperandErrorsStopTheCompilation) {
  HRTCCompilerVantikor compiler(0xFFFFFF, 1000000);
  try {
    CompileHRTCSteps(compiler, {Step(0, hocNop), Reg(1, hocRegisterSet, 0, 0x1000000), Step(2, hocNop)}, 3);
    FAIL() << "no exception";
  } catch (const EqxHRTCCompiler& e) {
    EXPECT_EQ(e.GetMessage(), "Register value too large");
  }
  EXPECT_EQ(compiler.GetWords(), Words{0}) << "the words before the fault stay";
  EXPECT_THROW(CompileHRTCSteps(compiler, {Jump(0, hocJumpOnZero, 0, 4)}, 1), EqxHRTCCompiler);
}

TEST(Engine, PinVectors) {
  // head k drives output bit 8 + 2k
  const HRTCPinLevels heads = HRTCPinVectorToLevels({hpvOn, hpvOff, hpvKeep}, 8, 2);
  EXPECT_EQ(heads.levels, 0x100u);
  EXPECT_EQ(heads.mask, 0x500u);
  std::vector<int> wide(33, hpvKeep);
  EXPECT_EQ(HRTCPinVectorToLevels(wide).mask, 0u);
  wide[31] = hpvOn;
  EXPECT_EQ(HRTCPinVectorToLevels(wide).levels, 0x80000000u);
  // bit 32 would alias bit 0: refused with a compile error instead of a crash in a handler
  wide[32] = hpvOff;
  try {
    HRTCPinVectorToLevels(wide);
    FAIL() << "no exception";
  } catch (const EqxHRTCCompiler& e) {
    EXPECT_EQ(e.GetMessage(), "shift value too large for this data type");
  }
}

} // namespace
