// Word encodings and operand checks of the instruction compilers.
#include "rtcontroller/HRTCCompiler.h"

#include "foundation/Eqx.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "tests/support/CaseName.h"

using qx::HRTCCompilerVantikor;
using Words = std::vector<uint32_t>;

namespace {

struct WaitCase {
  uint32_t clockHz;
  uint32_t microseconds;
  Words words;
};

class WaitWords : public testing::TestWithParam<WaitCase> {};

// Catches a wrong clock conversion (rounding instead of truncation) or a wrong split of long waits.
TEST_P(WaitWords, MatchesClockCount) {
  const WaitCase& c = GetParam();
  HRTCCompilerVantikor compiler(0xFFFFFF, c.clockHz);
  compiler.AddWaitMicroseconds(c.microseconds);
  EXPECT_EQ(compiler.GetWords(), c.words);
  EXPECT_EQ(compiler.WaitWordCount(c.microseconds), c.words.size());
}

INSTANTIATE_TEST_SUITE_P(Compiler, WaitWords,
                         testing::Values(WaitCase{50000000, 1, {0x30000032}}, WaitCase{50000000, 0, {}},
                                         WaitCase{53333333, 1, {0x30000035}},
                                         // 0x2000000 clocks at 1 MHz: two full words and the remainder
                                         WaitCase{1000000, 0x2000000, {0x30FFFFFF, 0x30FFFFFF, 0x30000002}},
                                         // exactly one full word: no empty remainder word
                                         WaitCase{1000000, 0xFFFFFF, {0x30FFFFFF}}),
    [](const auto& i) { return "clock_" + std::to_string(i.param.clockHz) + "_us_" + std::to_string(i.param.microseconds); });

struct EncodeCase {
  const char* name;
  std::function<void(HRTCCompilerVantikor&)> add;
  uint32_t word;      // expected word when `error` is empty
  std::string error;  // expected message of the refusal
};

class Encoding : public testing::TestWithParam<EncodeCase> {};

// Catches wrong field positions, a missed operand check, and checks made in the wrong order
// (the value is tested before the register).
TEST_P(Encoding, WordOrRefusal) {
  const EncodeCase& c = GetParam();
  HRTCCompilerVantikor compiler(0xFFFFFF, 50000000);
  compiler.AddNop();
  if (c.error.empty()) {
    c.add(compiler);
    EXPECT_EQ(compiler.GetWords(), (Words{0, c.word}));
    return;
  }
  try {
    c.add(compiler);
    FAIL() << "no exception";
  } catch (const qx::EqxHRTCCompiler& e) {
    EXPECT_EQ(e.GetMessage(), c.error);
    EXPECT_EQ(e.GetCode(), -1);
  }
  EXPECT_EQ(compiler.GetWords(), Words{0}) << "a refused operand must append nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, Encoding,
    testing::Values(
        EncodeCase{"Jump", [](auto& c) { c.AddJump(0xFFFFFF); }, 0x80FFFFFF, ""},
        EncodeCase{"JumpTooLarge", [](auto& c) { c.AddJump(0x1000000); }, 0, "Jump address value too large"},
        EncodeCase{"RegisterAdd", [](auto& c) { c.AddRegisterAdd(2, 7); }, 0x52000007, ""},
        EncodeCase{"RegisterSetBadRegister", [](auto& c) { c.AddRegisterSet(4, 1); }, 0, "Invalid register"},
        EncodeCase{"RegisterNegative", [](auto& c) { c.AddRegisterSub(-1, 1); }, 0, "Invalid register"},
        EncodeCase{"RegisterValueTooLarge", [](auto& c) { c.AddRegisterSet(0, 0x1000000); }, 0,
                   "Register value too large"},
        EncodeCase{"ValueCheckedFirst", [](auto& c) { c.AddRegisterSet(4, 0x1000000); }, 0,
                   "Register value too large"},
        EncodeCase{"RegisterSub", [](auto& c) { c.AddRegisterSub(2, 1); }, 0x62000001, ""},
        EncodeCase{"JumpOnNotZero", [](auto& c) { c.AddJumpOnNotZero(1, 5); }, 0x91050000, ""},
        EncodeCase{"JumpOnZero", [](auto& c) { c.AddJumpOnZero(0, 255); }, 0xA0FF0000, ""},
        // a target above 255 would spill into the register field
        EncodeCase{"JumpOnZeroTargetTooLarge", [](auto& c) { c.AddJumpOnZero(0, 256); }, 0,
                   "Jump address value too large"},
        EncodeCase{"JumpOnZeroBadRegister", [](auto& c) { c.AddJumpOnZero(5, 1); }, 0, "Invalid register"},
        EncodeCase{"BoardInstruction", [](auto& c) { c.AddBoardInstruction(2, 0xFFF, 0xFFF); }, 0x20FFFFFF, ""},
        EncodeCase{"BoardFirstFieldTooLarge", [](auto& c) { c.AddBoardInstruction(2, 4096, 0); }, 0,
                   "Invalid parameter"},
        EncodeCase{"BoardSecondFieldTooLarge", [](auto& c) { c.AddBoardInstruction(1, 0, 4096); }, 0,
                   "Invalid parameter"},
        EncodeCase{"SetOutputs", [](auto& c) { c.AddSetDigitalOutputs(0x001, 0x003); }, 0x20003001, ""},
        EncodeCase{"WaitInputs", [](auto& c) { c.AddWaitDigitalInputs(0x004, 0x004); }, 0x10004004, ""},
        EncodeCase{"Word", [](auto& c) { c.AddWord(0xDEADBEEF); }, 0xDEADBEEF, ""}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// A per-word maximum above the 24-bit count field would corrupt the opcode, and a
// maximum of 0 would never finish: both are refused instead of wrapping.
TEST(Compiler, WaitCountThatDoesNotFitAWordIsRefused) {
  HRTCCompilerVantikor wide(0x100000000ull, 1000000);
  wide.AddWaitMicroseconds(0xFFFFFF); // fits one word
  EXPECT_EQ(wide.GetWords(), Words{0x30FFFFFF});
  try {
    wide.AddWaitMicroseconds(0x1000000);
    FAIL() << "no exception";
  } catch (const qx::EqxHRTCCompiler& e) {
    EXPECT_EQ(e.GetMessage(), "Wait clock count too large");
  }
  EXPECT_EQ(wide.GetWords(), Words{0x30FFFFFF});

  HRTCCompilerVantikor none(0, 1000000);
  none.AddWaitMicroseconds(0); // no clocks, nothing to split
  EXPECT_THROW(none.AddWaitMicroseconds(1), qx::EqxHRTCCompiler);
  EXPECT_TRUE(none.GetWords().empty());
}

TEST(Compiler, ClearEmptiesTheWords) {
  HRTCCompilerVantikor compiler(0xFFFFFF, 50000000);
  compiler.AddNop();
  compiler.Clear();
  EXPECT_TRUE(compiler.GetWords().empty());
  EXPECT_DOUBLE_EQ(compiler.GetClock(), 50.0);
}

} // namespace
