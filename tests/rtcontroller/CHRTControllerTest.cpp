// Pulse trains and acquisition trigger programs of the pulse-program builder.
#include "rtcontroller/CHRTController.h"

#include "foundation/Eqx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using qx::CHRTController;
using qx::PinTimeline;
using qx::TriggerSignalConfig;
using Words = std::vector<uint32_t>;

namespace {

// Word spellings of the expected programs.
constexpr uint32_t NOP = 0x00000000;
constexpr uint32_t W(uint32_t mask, uint32_t levels) { return 0x10000000 | mask << 12 | levels; }
constexpr uint32_t OUT(uint32_t v) { return 0x20FFF000 | v; }
constexpr uint32_t INC(uint32_t reg) { return 0x50000001 | reg << 24; }
constexpr uint32_t J(uint32_t target) { return 0x80000000 | target << 16; }

TEST(PulseBuilder, EncodersAndLongWaits) {
  CHRTController c(1, 50000000, 256);
  EXPECT_EQ(c.AddWait(0x1000000), 2);
  EXPECT_EQ(c.AddWait(0xFFFFFF), 3);
  EXPECT_EQ(c.AddWait(0), 3);
  EXPECT_EQ(c.AddSetOutputs(0xF5F5F5F5), 4); // bits 27..24 and 11..0 of the pin word
  EXPECT_EQ(c.AddWaitInputs(0x1004, 0x1004), 5);
  EXPECT_EQ(c.AddJump(0, 255), 6);
  EXPECT_EQ(c.AddJumpOnNotZero(2, 7), 7);
  EXPECT_EQ(c.AddRegisterSet(3, 0xFFFFFF), 8);
  EXPECT_EQ(c.GetWords(), (Words{0x30FFFFFF, 0x30000001, 0x30FFFFFF, 0x25FFF5F5, 0x10004004, 0x80FF0000,
                                 0x92070000, 0x43FFFFFF}));
  CHRTController requestBuilder;
  EXPECT_EQ(requestBuilder.GetClock(), 53333333u);
  EXPECT_EQ(requestBuilder.GetMaxWords(), 256);
  EXPECT_TRUE(requestBuilder.GetWords().empty());
}

const std::vector<PinTimeline::Step> kTwoSteps{{0x001, 0}, {0x000, 10}};

TEST(PulseBuilder, PeriodicTrainFillsThePeriod) {
  CHRTController c(0, 50000000, 256);
  c.BuildPeriodicPulseTrain(kTwoSteps, 0, 0, 1000.0, 1);
  EXPECT_EQ(c.GetWords(), (Words{0x20FFF001, 0x300001F4, 0x20FFF000, 0x3000C15C, 0x80000000}));
  // A period shorter than the steps adds no filling wait.
  c.BuildPeriodicPulseTrain(kTwoSteps, 0, 0, 1000000.0, 1);
  EXPECT_EQ(c.GetWords(), (Words{0x20FFF001, 0x300001F4, 0x20FFF000, 0x80000000}));
}

TEST(PulseBuilder, TrainStartedByInputEdges) {
  CHRTController c(0, 50000000, 256);
  c.BuildPeriodicPulseTrain(kTwoSteps, 0x004, 1, 0.0, 3);
  EXPECT_EQ(c.GetWords(), (Words{0x40000003, 0x10004000, 0x10004004, 0x60000001, 0x90010000, 0x20FFF001,
                                 0x300001F4, 0x20FFF000, 0x80000000}));
  c.BuildPeriodicPulseTrain(kTwoSteps, 0x004, 0, 0.0, 1); // falling edge: high, then low
  EXPECT_EQ(c.GetWords()[1], 0x10004004u);
  EXPECT_EQ(c.GetWords()[2], 0x10004000u);
}

TEST(PulseBuilder, TriggerWaitWithDividerDelayAndLines) {
  CHRTController c(0, 50000000, 256);
  TriggerSignalConfig x;
  x.mode = 1;
  x.pins = 0x1;
  x.activation = qx::taRisingEdge;
  x.divider = 3;
  x.delay = 2.9; // counts as 2 us
  x.delayLines = 2;
  x.lineBits = 0x2;
  c.AddNop();
  EXPECT_EQ(c.AddTriggerWait(x), 7);
  EXPECT_EQ(c.AddLineDelay(x), 12);
  EXPECT_EQ(c.GetWords(), (Words{NOP, 0x40000003, W(1, 0), W(1, 1), 0x60000001, 0x90020000, 0x30000064,
                                 0x40000002, W(2, 2), W(2, 0), 0x60000001, 0x90080000}));
  x.divider = 1; // no counting loop
  x.delay = 0;
  c.Clear();
  EXPECT_EQ(c.AddTriggerWait(x), 2);
}

struct TriggerCase {
  const char* name;
  TriggerSignalConfig a, fs, fe;
  uint32_t start;
  Words words;
};

TriggerSignalConfig Cfg(int mode, uint32_t pins, int activation, int overlap = 0) {
  TriggerSignalConfig c;
  c.mode = mode;
  c.pins = pins;
  c.activation = activation;
  c.overlap = overlap;
  c.divider = 1;
  return c;
}

const TriggerSignalConfig kOff = Cfg(0, 0, 0);
const TriggerSignalConfig kA = Cfg(1, 0x1, qx::taFallingEdge);   // T: W(1,1) W(1,0)
const TriggerSignalConfig kA2 = Cfg(1, 0x2, qx::taFallingEdge);  // same pins as kFS
const TriggerSignalConfig kFS = Cfg(1, 0x2, qx::taRisingEdge);   // T: W(2,0) W(2,2)
const TriggerSignalConfig kFE = Cfg(1, 0x4, qx::taLevelHigh);    // T: W(4,4)

class TriggerPrograms : public testing::TestWithParam<TriggerCase> {};

// Every combination of the three trigger controls, word for word.
TEST_P(TriggerPrograms, WordForWord) {
  const TriggerCase& c = GetParam();
  CHRTController builder(0, 50000000, 256);
  builder.AddNop(); // a previous program is replaced
  builder.BuildTriggerProgram(c.a, c.fs, c.fe, c.start);
  EXPECT_EQ(builder.GetWords(), c.words);
}

INSTANTIATE_TEST_SUITE_P(
    PulseBuilder, TriggerPrograms,
    testing::Values(
        // the documented example: frame start on a rising edge of input 0, start value 2
        TriggerCase{"FrameStartOnly", kOff, Cfg(1, 0x1, qx::taRisingEdge), kOff, 2,
                    {0x20FFF002, 0x10001000, 0x10001001, 0x52000001, 0x20FFF000, 0x20FFF080, 0x00000000,
                     0x10001000, 0x10001001, 0x52000001, 0x20FFF000, 0x20FFF080, 0x80060000}},
        TriggerCase{"AllOnStopEqualsAcquisitionStart", kA, kFS, kA, 1,
                    {OUT(1), W(1, 1), W(1, 0), INC(1), NOP, W(2, 0), W(2, 2), INC(2), OUT(0), W(1, 1), W(1, 0), OUT(1),
                     OUT(4), J(4)}},
        TriggerCase{"AllOnStopEqualsAcquisitionStartSamePins", kA2, kFS, kA2, 1,
                    {OUT(1), NOP, W(2, 0), W(2, 2), INC(2), OUT(0), W(2, 2), W(2, 0), OUT(1), OUT(4), J(1)}},
        TriggerCase{"AllOnStopEqualsFrameStart", kA, kFS, kFS, 1,
                    {OUT(1), W(2, 0), W(2, 2), INC(2), NOP, W(1, 1), W(1, 0), INC(1), OUT(0), W(2, 0), W(2, 2), OUT(1),
                     OUT(4), J(4)}},
        TriggerCase{"AllOnStopEqualsNeither", kA, kFS, kFE, 1,
                    {OUT(1), W(1, 1), W(1, 0), INC(1), W(2, 0), W(2, 2), INC(2), OUT(0), W(4, 4), OUT(1), OUT(4), J(0)}},
        TriggerCase{"AcquisitionAndFrameStart", kA, kFS, kOff, 1,
                    {OUT(1), W(1, 1), W(1, 0), INC(1), W(2, 0), W(2, 2), INC(2), OUT(0), NOP, J(8)}},
        TriggerCase{"AcquisitionStartAndStop", kA, kOff, kFE, 2,
                    {OUT(2), W(1, 1), W(1, 0), INC(1), OUT(0), NOP, W(4, 4), OUT(2), OUT(4), J(5)}},
        TriggerCase{"AcquisitionStartOnly", kA, kOff, kOff, 1,
                    {OUT(1), W(1, 1), W(1, 0), INC(1), OUT(0), OUT(128), NOP, W(1, 1), W(1, 0), INC(1), OUT(0),
                     OUT(128), J(6)}},
        TriggerCase{"FrameStartAndEqualStop", kOff, kFS, kFS, 1,
                    {OUT(1), W(2, 0), W(2, 2), INC(2), OUT(0), NOP, W(2, 0), W(2, 2), INC(2), OUT(4), OUT(0), J(5)}},
        TriggerCase{"FrameStartAndOtherStop", kOff, kFS, kFE, 1,
                    {OUT(1), W(2, 0), W(2, 2), INC(2), OUT(0), W(4, 4), OUT(1), OUT(4), J(0)}},
        TriggerCase{"FrameStartOverlapPreviousFrame", kOff, Cfg(1, 0x2, qx::taRisingEdge, 2), kOff, 1,
                    {OUT(1), W(2, 0), W(2, 2), INC(2), OUT(0), OUT(128), NOP, W(2, 0), W(2, 2), INC(2), OUT(4), OUT(0),
                     J(6)}},
        TriggerCase{"FrameStartLevelHigh", kOff, Cfg(1, 0x2, qx::taLevelHigh), kOff, 1,
                    {OUT(1), W(2, 2), INC(2), OUT(0), OUT(128), W(2, 2), W(2, 0), OUT(0), OUT(128), NOP, J(9)}},
        TriggerCase{"FrameStartLevelLow", kOff, Cfg(1, 0x2, qx::taLevelLow), kOff, 1,
                    {OUT(1), W(2, 0), INC(2), OUT(0), OUT(128), W(2, 0), W(2, 2), OUT(0), OUT(128), NOP, J(9)}},
        TriggerCase{"FrameStopOnly", kOff, kOff, kFE, 2, {OUT(2), OUT(0), W(4, 4), OUT(2), OUT(4), J(1)}},
        TriggerCase{"AllOff", kOff, kOff, kOff, 1, {OUT(1), OUT(0), NOP, J(2)}}),
    [](const testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

// Line delays of a level-triggered frame start run after the first wait only.
TEST(PulseBuilder, LevelTriggerRepeatsWithoutLineDelay) {
  TriggerSignalConfig fs = Cfg(1, 0x2, qx::taLevelHigh);
  fs.delayLines = 1;
  fs.lineBits = 0x1;
  CHRTController c(0, 50000000, 256);
  c.BuildTriggerProgram(kOff, fs, kOff, 1);
  EXPECT_EQ(c.GetWords(), (Words{OUT(1), W(2, 2), 0x40000001, W(1, 1), W(1, 0), 0x60000001, 0x90030000, INC(2),
                                 OUT(0), OUT(128), W(2, 2), W(2, 0), OUT(0), OUT(128), NOP, J(14)}));
}

struct RefusalCase {
  const char* name;
  std::function<void(CHRTController&)> build;
  std::string message;
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Values that do not fit their word field are refused instead of wrapping, and a
// refused generation leaves the previous program in place.
TEST_P(Refusals, KeepThePreviousProgram) {
  const RefusalCase& c = GetParam();
  CHRTController builder(0, 50000000, 16);
  builder.BuildTriggerProgram(kOff, kOff, kOff, 1);
  const Words before = builder.GetWords();
  try {
    c.build(builder);
    FAIL() << "no exception";
  } catch (const qx::EqxHRTCCompiler& e) {
    EXPECT_EQ(e.GetMessage(), c.message);
    EXPECT_EQ(e.GetCode(), -1);
  }
  EXPECT_EQ(builder.GetWords(), before);
}

TriggerSignalConfig With(TriggerSignalConfig c, void (*change)(TriggerSignalConfig&)) {
  change(c);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    PulseBuilder, Refusals,
    testing::Values(
        RefusalCase{"DividerTooLarge",
                    [](auto& b) {
                      b.BuildTriggerProgram(kOff, With(kFS, [](auto& c) { c.divider = 0x1000000; }), kOff, 1);
                    },
                    "Register value too large"},
        RefusalCase{"NegativeDelayLines",
                    [](auto& b) {
                      b.BuildTriggerProgram(kOff, With(kFS, [](auto& c) { c.delayLines = -1; }), kOff, 1);
                    },
                    "Register value too large"},
        RefusalCase{"NegativeDelay",
                    [](auto& b) { b.BuildTriggerProgram(kOff, With(kFS, [](auto& c) { c.delay = -1.0; }), kOff, 1); },
                    "Invalid trigger delay"},
        RefusalCase{"NaNDelay",
                    [](auto& b) {
                      b.BuildTriggerProgram(kOff, With(kFS, [](auto& c) { c.delay = std::nan(""); }), kOff, 1);
                    },
                    "Invalid trigger delay"},
        // 1000 s at 50 MHz would need 2981 wait words
        RefusalCase{"DelayLongerThanTheController",
                    [](auto& b) { b.BuildTriggerProgram(kOff, With(kFS, [](auto& c) { c.delay = 1e9; }), kOff, 1); },
                    "Program too long: 2984 words, the controller holds 16"},
        RefusalCase{"CountTooLarge", [](auto& b) { b.BuildPeriodicPulseTrain(kTwoSteps, 1, 0, 0.0, 0x1000000); },
                    "Register value too large"},
        RefusalCase{"FrequencyTooLow", [](auto& b) { b.BuildPeriodicPulseTrain(kTwoSteps, 0, 0, 1e-300, 1); },
                    "Pulse frequency too low"},
        RefusalCase{"StepsOutOfOrder",
                    [](auto& b) { b.BuildPeriodicPulseTrain({{0x1, 10}, {0x0, 5}}, 0, 0, 1000.0, 1); },
                    "Pulse steps out of order"},
        RefusalCase{"TooManySteps",
                    [](auto& b) {
                      std::vector<PinTimeline::Step> steps;
                      for (uint32_t i = 0; i < 16; ++i) steps.push_back({i & 1, i});
                      b.BuildPeriodicPulseTrain(steps, 0, 0, 1.0, 1);
                    },
                    "Program too long: 17 words, the controller holds 16"},
        RefusalCase{"JumpTargetTooLarge", [](auto& b) { b.AddJump(0, 256); }, "Jump address value too large"},
        RefusalCase{"JumpRegisterTooLarge", [](auto& b) { b.AddJumpOnNotZero(16, 0); }, "Invalid register"},
        RefusalCase{"HugeWait", [](auto& b) { b.AddWait(uint64_t{1} << 60); },
                    "Program too long: 68719480837 words, the controller holds 16"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
