// The simulated board's real-time controllers: programs of 32-bit words run against the inputs in simulated time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qxsim {

// The board's controllers as one engine with one simulated clock. Machines 0 to 3 are the on-board controllers the
// driver loads with controller messages; machines 4 and 5 run the trigger programs of video channels 0 and 1 that
// the reads' parameter blocks carry.
//
// Time is simulated: it moves only when Advance is called, counted in controller clocks from the board's start.
// Every instruction but a clock wait takes no time, so a program's outputs change exactly at the clock counts its
// waits add up to. A machine waits for its inputs until SetInputs gives the levels it waits for (at the time of
// that call); a loop that runs without any wait (a program parked on a jump to itself) idles until the inputs
// change. A machine that runs past its last word or meets an unknown opcode stops.
//
// The owner (the board) calls every member under its own lock; the output observer runs inside those calls.
class SimControllers {
public:
    static constexpr uint32_t kMachines = 6;
    static constexpr uint32_t kFirstTriggerMachine = 4;

    // Called for every set-outputs word executed: the machine, the clock, the output word before and after
    // (levels in bits 11..0, the control bits 27..24 as the word carries them).
    using OutputObserver = std::function<void(uint32_t machine, uint64_t clock, uint32_t before, uint32_t after)>;

    void SetOutputObserver(OutputObserver observer) { observer_ = std::move(observer); }
    // Replaces a machine's program and stops it; its registers and outputs stay as they were.
    void Load(uint32_t machine, std::vector<uint32_t> words);
    // Starts a stopped machine at word 0 at the current clock (a running one goes on), or stops it.
    void Run(uint32_t machine, bool run);
    bool Running(uint32_t machine) const;
    const std::vector<uint32_t>& Program(uint32_t machine) const;
    uint32_t Outputs(uint32_t machine) const;
    uint32_t RegisterValue(uint32_t machine, uint32_t reg) const;

    // The input word (bit k = controller input k high); the machines waiting for inputs go on at once.
    void SetInputs(uint32_t inputs);
    uint32_t Inputs() const { return inputs_; }
    // Moves the clock on by `clocks` and runs every machine up to it.
    void Advance(uint64_t clocks);
    uint64_t Now() const { return now_; }

private:
    struct Machine {
        std::vector<uint32_t> words;
        uint32_t pc = 0;
        uint32_t registers[16] = {};
        uint32_t outputs = 0;
        bool running = false;
        bool idle = false;          // looping without waits: nothing changes until the inputs do
        bool waiting = false;       // inside a clock wait that ends at waitEnd
        uint64_t waitEnd = 0;
    };

    // Runs one machine up to the clock `until` (the clock is now_ for everything that takes no time).
    void RunMachine(uint32_t index, uint64_t until);

    Machine machines_[kMachines];
    uint32_t inputs_ = 0;
    uint64_t now_ = 0;
    OutputObserver observer_;
};

} // namespace qxsim
