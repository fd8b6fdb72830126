// Building and merging pin-state timelines.
#include "rtcontroller/PinTimeline.h"

#include "foundation/Eqx.h"

#include <gtest/gtest.h>

#include <vector>
#include "tests/support/CaseName.h"

using qx::PinTimeline;
using Steps = std::vector<PinTimeline::Step>;

namespace {

struct ToggleCase {
  int32_t start;
  std::vector<int32_t> durations;
  Steps steps;
};

class ToggleSteps : public testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleSteps, EveryPinTogglesAfterEachDuration) {
  const ToggleCase& c = GetParam();
  PinTimeline t;
  t.BuildToggleSteps(0x9, 1, {7}); // replaced by the next build
  t.BuildToggleSteps(0x5, c.start, c.durations);
  EXPECT_EQ(t.GetSteps(), c.steps);
  EXPECT_EQ(t.GetPinMask(), 0x5u);
  EXPECT_EQ(t.GetControllerIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Timeline, ToggleSteps,
                         testing::Values(ToggleCase{1, {100, 50}, {{0x5, 0}, {0x0, 100}, {0x5, 150}}},
                                         ToggleCase{0, {100, 50}, {{0x0, 0}, {0x5, 100}, {0x0, 150}}},
                                         ToggleCase{1, {}, {{0x5, 0}}},
                                         ToggleCase{-1, {10}, {{0x0, 0}, {0x5, 10}}}),
    [](const auto& i) { return ::qx::test::CaseName("start " + std::to_string(i.param.start) + " " + std::to_string(i.param.durations.size()) + " durations"); });

// Positions are 32 bits: a negative duration or a sum beyond them would leave the
// steps unsorted; both are refused and the previous steps stay.
TEST(Timeline, DurationsThatDoNotFitAreRefused) {
  PinTimeline t;
  t.BuildToggleSteps(0x1, 1, {10});
  const Steps before = t.GetSteps();
  EXPECT_THROW(t.BuildToggleSteps(0x2, 1, {10, -1}), qx::EqxHRTCCompiler);
  EXPECT_THROW(t.BuildToggleSteps(0x2, 1, {0x7FFFFFFF, 0x7FFFFFFF, 2}), qx::EqxHRTCCompiler);
  EXPECT_EQ(t.GetSteps(), before);
  EXPECT_EQ(t.GetPinMask(), 0x1u);
  t.BuildToggleSteps(0x2, 1, {0x7FFFFFFF, 0x7FFFFFFF, 1}); // ends exactly at 0xFFFFFFFF
  EXPECT_EQ(t.GetSteps().back().position, 0xFFFFFFFFu);
  t.Clear();
  EXPECT_TRUE(t.GetSteps().empty());
  EXPECT_EQ(t.GetPinMask(), 0x2u);
}

// The merge example: {0x1, 0}, {0x0, 10} into an empty timeline, then {0x2, 5}, {0x0, 20}
// (built here with a leading low phase at 0, which the union at position 0 absorbs).
TEST(Timeline, MergeCombinesTheLevelsOfBothGroups) {
  PinTimeline a;
  a.BuildToggleSteps(0x1, 1, {10});
  PinTimeline merged;
  merged.Merge(a, a.GetPinMask());
  EXPECT_EQ(merged.GetSteps(), (Steps{{0x1, 0}, {0x0, 10}})) << "merging into an empty timeline copies";
  EXPECT_EQ(merged.GetPinMask(), 0x1u);

  PinTimeline b;
  b.BuildToggleSteps(0x2, 0, {5, 15}); // {0x0, 0}, {0x2, 5}, {0x0, 20}
  merged.Merge(b, b.GetPinMask());
  EXPECT_EQ(merged.GetSteps(), (Steps{{0x1, 0}, {0x3, 5}, {0x2, 10}, {0x0, 20}}));
  EXPECT_EQ(merged.GetPinMask(), 0x3u);
  EXPECT_EQ(b.GetSteps().size(), 3u) << "the other timeline is not changed";
}

// Steps at the same position become one step holding the union of both words; a
// timeline's own pins keep their level until its next step.
TEST(Timeline, MergeAtEqualPositions) {
  PinTimeline first;
  first.BuildToggleSteps(0x1, 1, {10});
  PinTimeline second;
  second.BuildToggleSteps(0x2, 1, {5, 15}); // {0x2, 0}, {0x0, 5}, {0x2, 20}
  first.Merge(second, 0x2);
  EXPECT_EQ(first.GetSteps(), (Steps{{0x3, 0}, {0x1, 5}, {0x0, 10}, {0x2, 20}}));
  first.Merge(first, first.GetPinMask()); // merging with itself doubles every step
  EXPECT_EQ(first.GetSteps().size(), 4u);
  EXPECT_EQ(first.GetSteps()[1], (PinTimeline::Step{0x1, 5}));
}

} // namespace
