// The simulated board's controllers: programs run in simulated time against the inputs, their outputs observed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/simboard/SimControllers.h"
#include "tests/support/CaseName.h"

namespace qxsim {
namespace {

struct Change {
    uint64_t clock;
    uint32_t outputs;
    bool operator==(const Change&) const = default;
};

void PrintTo(const Change& c, std::ostream* os) { *os << "{" << c.clock << ", 0x" << std::hex << c.outputs << "}"; }

// One program on machine 0: input levels set at given clocks, the clock run to, and the output changes expected.
struct ProgramCase {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<std::pair<uint64_t, uint32_t>> inputs; // (clock, input word), in clock order
    uint64_t runTo;
    std::vector<Change> expected;
    bool runningAtEnd;
};

class SimControllersTest : public ::testing::TestWithParam<ProgramCase> {};

// Catches waits that take the wrong number of clocks, outputs that change at the wrong clock or keep other bits,
// input waits that pass on the wrong level or count the wrong number of edges, registers and jumps that loop the
// wrong way, and a program parked on a jump to itself that hangs the board instead of idling.
TEST_P(SimControllersTest, OutputsChangeAtTheProgrammedClocks) {
    const ProgramCase& c = GetParam();
    SimControllers controllers;
    std::vector<Change> seen;
    controllers.SetOutputObserver([&](uint32_t machine, uint64_t clock, uint32_t before, uint32_t after) {
        if (machine == 0 && before != after)
            seen.push_back({clock, after});
    });
    controllers.Load(0, c.words);
    controllers.Run(0, true);
    for (const auto& [clock, word] : c.inputs) {
        controllers.Advance(clock - controllers.Now());
        controllers.SetInputs(word);
    }
    controllers.Advance(c.runTo - controllers.Now());
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(controllers.Running(0), c.runningAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SimControllersTest,
    ::testing::Values(
        // The periodic train of the pulse-program builder: high at 0, low after 500 clocks, period 50000.
        ProgramCase{"periodic train",
                    {0x20FFF001, 0x300001F4, 0x20FFF000, 0x3000C15C, 0x80000000},
                    {},
                    120000,
                    {{0, 1}, {500, 0}, {50000, 1}, {50500, 0}, {100000, 1}, {100500, 0}},
                    true},
        // Started by three rising edges of input bit 2, then one pulse of 500 clocks, then again.
        ProgramCase{"three rising edges start the train",
                    {0x40000003, 0x10004000, 0x10004004, 0x60000001, 0x90010000, 0x20FFF001, 0x300001F4, 0x20FFF000,
                     0x80000000},
                    {{100, 4}, {200, 0}, {300, 4}, {400, 0}, {1000, 4}, {1200, 0}},
                    3000,
                    {{1000, 1}, {1500, 0}},
                    true},
        // Only the outputs the mask names change; bits 27..24 come with the word.
        ProgramCase{"masked outputs",
                    {0x200FF0FF, 0x30000010, 0x2F00F000, 0x00000000, 0x80030000},
                    {},
                    1000,
                    {{0, 0xFF}, {16, 0x0F0000F0}},
                    true},
        ProgramCase{"an unknown opcode stops the controller", {0x20FFF001, 0x70000000, 0x20FFF000}, {}, 100,
                    {{0, 1}}, false},
        ProgramCase{"running past the last word stops it", {0x20FFF001, 0x30000005, 0x20FFF000}, {}, 100,
                    {{0, 1}, {5, 0}}, false}),
    qx::test::ByNameMember());

// Catches a controller that loses its place in a wait when time moves on in small steps, and a load that leaves it
// running.
TEST(SimControllers, WaitsSpanManyAdvancesAndLoadsStop) {
    SimControllers controllers;
    std::vector<uint64_t> clocks;
    controllers.SetOutputObserver([&](uint32_t, uint64_t clock, uint32_t, uint32_t) { clocks.push_back(clock); });
    controllers.Load(1, {0x20FFF001, 0x30FFFFFF, 0x30000002, 0x20FFF000, 0x80000000});
    controllers.Run(1, true);
    for (int i = 0; i < 200; ++i)
        controllers.Advance(0x30000);
    EXPECT_EQ(clocks, (std::vector<uint64_t>{0, 0x1000001, 0x1000001, 0x2000002, 0x2000002}));
    controllers.Load(1, {0x20FFF000});
    EXPECT_FALSE(controllers.Running(1));
}

} // namespace
} // namespace qxsim
