// The simulated board's real-time controllers: programs of 32-bit words run against the inputs in simulated time.
#include "platform/simboard/SimControllers.h"

namespace qxsim {

namespace {

// Instructions a machine may run without its clock moving before it counts as parked.
constexpr uint32_t kSpinLimit = 65536;
// The low 24 bits of a word are its operand, and registers wrap at the same width.
constexpr uint32_t kValueMask = 0xFFFFFF;

// Eight bits, so jumps reach words 0 to 255 only.
uint32_t Target(uint32_t word) { return (word >> 16) & 0xFF; }

} // namespace

void SimControllers::Load(uint32_t machine, std::vector<uint32_t> words) {
    if (machine >= kMachines)
        return;
    Machine& m = machines_[machine];
    m.words = std::move(words);
    m.running = false;
    m.waiting = false;
    m.idle = false;
    m.pc = 0;
}

void SimControllers::Run(uint32_t machine, bool run) {
    if (machine >= kMachines)
        return;
    Machine& m = machines_[machine];
    if (!run) {
        m.running = false;
        m.waiting = false;
        return;
    }
    // Starting a running machine must not reset its pc or cut a wait short.
    if (m.running)
        return;
    m.running = true;
    m.pc = 0;
    m.waiting = false;
    m.idle = false;
    // Executes everything before the first wait at once, without needing an Advance.
    RunMachine(machine, now_);
}

bool SimControllers::Running(uint32_t machine) const { return machine < kMachines && machines_[machine].running; }

const std::vector<uint32_t>& SimControllers::Program(uint32_t machine) const {
    static const std::vector<uint32_t> none;
    return machine < kMachines ? machines_[machine].words : none;
}

uint32_t SimControllers::Outputs(uint32_t machine) const { return machine < kMachines ? machines_[machine].outputs : 0; }

uint32_t SimControllers::RegisterValue(uint32_t machine, uint32_t reg) const {
    return machine < kMachines && reg < 16 ? machines_[machine].registers[reg] : 0;
}

void SimControllers::SetInputs(uint32_t inputs) {
    inputs_ = inputs;
    for (uint32_t i = 0; i < kMachines; ++i) {
        // Gives a parked loop a fresh spin budget, since its input tests may now turn out
        // differently.
        machines_[i].idle = false;
        RunMachine(i, now_);
    }
}

void SimControllers::Advance(uint64_t clocks) {
    const uint64_t until = now_ + clocks;
    // Each machine runs the whole interval before the next one, so observer clocks ascend per
    // machine, not across machines. now_ moves only afterwards because RunMachine starts from it.
    for (uint32_t i = 0; i < kMachines; ++i)
        RunMachine(i, until);
    now_ = until;
}

void SimControllers::RunMachine(uint32_t index, uint64_t until) {
    Machine& m = machines_[index];
    if (!m.running || m.idle)
        return;
    uint64_t t = now_;
    if (m.waiting) {
        if (m.waitEnd > until)
            return;
        t = m.waitEnd;
        m.waiting = false;
        // pc stayed on the wait word during the wait. After a wait of 100 from clock 0, a second
        // Advance(60) resumes here at 100 and runs on to 120.
        ++m.pc;
    }
    uint32_t spins = 0;
    while (m.running) {
        if (m.pc >= m.words.size()) {
            m.running = false;
            return;
        }
        if (++spins > kSpinLimit) {
            m.idle = true;
            return;
        }
        const uint32_t w = m.words[m.pc];
        const uint32_t reg = (w >> 24) & 0xF;
        switch (w >> 28) {
        case 0x0:
            ++m.pc;
            break;
        case 0x1: {
            const uint32_t mask = (w >> 12) & 0xFFF;
            // Bits 23..12 select inputs and bits 11..0 give their levels: 0x10001001 waits for
            // input 0 high. pc stays here, so the next call tests again.
            if ((inputs_ & mask) != (w & mask))
                return; // waits for the inputs
            ++m.pc;
            break;
        }
        case 0x2: {
            const uint32_t mask = (w >> 12) & 0xFFF;
            const uint32_t before = m.outputs;
            // Unselected levels are kept, while the control bits always come from the word:
            // 0x20002002 turns 0x005 into 0x007.
            m.outputs = (before & ~mask & 0xFFF) | (w & mask) | (w & 0x0F000000u);
            if (observer_)
                observer_(index, t, before, m.outputs);
            ++m.pc;
            break;
        }
        case 0x3: {
            const uint32_t clocks = w & kValueMask;
            // A zero wait leaves the spin count alone, so a loop of them still parks.
            if (clocks == 0) {
                ++m.pc;
                break;
            }
            m.waitEnd = t + clocks;
            m.waiting = true;
            if (m.waitEnd > until)
                return;
            t = m.waitEnd;
            m.waiting = false;
            spins = 0;
            ++m.pc;
            break;
        }
        case 0x4:
            m.registers[reg] = w & kValueMask;
            ++m.pc;
            break;
        case 0x5:
            m.registers[reg] = (m.registers[reg] + (w & kValueMask)) & kValueMask;
            ++m.pc;
            break;
        case 0x6:
            // Wraps below zero: 0 minus 1 gives 0xFFFFFF.
            m.registers[reg] = (m.registers[reg] - (w & kValueMask)) & kValueMask;
            ++m.pc;
            break;
        case 0x8:
            m.pc = Target(w);
            break;
        case 0x9:
            // After a subtract this makes a countdown: a register loaded with 3 and lowered by 1
            // per pass runs the loop body three times.
            m.pc = m.registers[reg] != 0 ? Target(w) : m.pc + 1;
            break;
        case 0xA:
            m.pc = m.registers[reg] == 0 ? Target(w) : m.pc + 1;
            break;
        default:
            m.running = false; // an opcode the controller does not know stops it
            return;
        }
    }
}

} // namespace qxsim
