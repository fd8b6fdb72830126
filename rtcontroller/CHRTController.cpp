// CHRTController: builds pulse trains and acquisition trigger programs for one on-board controller.
#include "rtcontroller/CHRTController.h"

#include "foundation/Eqx.h"
#include "rtcontroller/HRTCCompiler.h"

#include <cmath>
#include <string>

namespace qx {

// Assembles programs of 32-bit words for one controller. The encoders check their fields and
// append to one shared word list, and the generators call them in program order, starting from an
// empty list so that jump targets count from word 0. An encoder returns the new word count, which
// is also the address of the next word, and the loops are built on that. A generator that fails
// gets the earlier list back, while a direct encoder call that fails leaves the list as it was
// before that call.
CHRTController::CHRTController(int controllerIndex, uint32_t clockHz, int maxWords)
    : m_controllerIndex(controllerIndex), m_clock(clockHz), m_maxWords(maxWords) {}

CHRTController::~CHRTController() = default;

void CHRTController::CheckLength(std::size_t words) const {
  // A negative capacity is tested first, because converted to size_t it would become a huge limit
  // that lets everything through.
  if (m_maxWords < 0 || words > static_cast<std::size_t>(m_maxWords)) {
    throw EqxHRTCCompiler("Program too long: " + std::to_string(words) + " words, the controller holds " +
                          std::to_string(m_maxWords));
  }
}

int CHRTController::Append(uint32_t word) {
  CheckLength(m_words.size() + 1);
  m_words.push_back(word);
  // The count is the address of the word that comes next; the word just added sits at count minus
  // 1.
  return static_cast<int>(m_words.size());
}

int CHRTController::AddNop() { return Append(0); }

int CHRTController::AddJumpWord(uint32_t opcode, int reg, int target) {
  if (reg < 0 || reg > 0xF) {
    throw EqxHRTCCompiler("Invalid register");
  }
  if (target < 0 || target > static_cast<int>(kHRTCMaxJumpTarget)) {
    throw EqxHRTCCompiler("Jump address value too large");
  }
  // Opcode in bits 31..28, register in 27..24, target in 23..16. Register 0 and target 5 add
  // 0x00050000 to the opcode.
  return Append((opcode << 28) | (static_cast<uint32_t>(reg) << 24) | (static_cast<uint32_t>(target) << 16));
}

int CHRTController::AddJump(int reg, int target) { return AddJumpWord(hwoJump, reg, target); }
int CHRTController::AddJumpOnNotZero(int reg, int target) { return AddJumpWord(hwoJumpOnNotZero, reg, target); }

int CHRTController::AddRegisterWord(uint32_t opcode, int reg, int64_t value) {
  if (value < 0 || value > static_cast<int64_t>(kHRTCMaxRegisterValue)) {
    throw EqxHRTCCompiler("Register value too large");
  }
  if (reg < 0 || reg > 0xF) {
    throw EqxHRTCCompiler("Invalid register");
  }
  return Append((opcode << 28) | (static_cast<uint32_t>(reg) << 24) | static_cast<uint32_t>(value));
}

int CHRTController::AddRegisterSet(int reg, int64_t value) { return AddRegisterWord(hwoRegisterSet, reg, value); }
int CHRTController::AddRegisterAdd(int reg, int64_t value) { return AddRegisterWord(hwoRegisterAdd, reg, value); }
int CHRTController::AddRegisterSub(int reg, int64_t value) { return AddRegisterWord(hwoRegisterSub, reg, value); }

int CHRTController::AddWaitInputs(uint32_t mask, uint32_t levels) {
  // The mask goes to bits 23..12 and the levels to bits 11..0: waiting for input bit 2 to be high
  // (mask 4, levels 4) gives 0x10004004.
  return Append(0x10000000u | (mask & 0xFFF) << 12 | (levels & 0xFFF));
}

// The pin word 128 becomes 0x20FFF080. Bits outside the two copied fields are dropped, so they
// cannot disturb the opcode.
int CHRTController::AddSetOutputs(uint32_t pinWord) { return Append(0x20FFF000u | (pinWord & 0x0F000FFF)); }

int CHRTController::AddWait(uint64_t clocks) {
  // No wait needs no word, so the count comes back unchanged.
  if (clocks == 0) {
    return static_cast<int>(m_words.size());
  }
  // Refuse a wait that cannot fit before a single word is appended.
  CheckLength(m_words.size() + (clocks - 1) / kHRTCMaxWaitClocks + 1);
  // Stopping at the maximum, not below it, leaves a rest of 1 up to the maximum, so the last word
  // is not an empty wait. Twice the maximum plus 1 gives three words, as the length check above
  // counted.
  while (clocks > kHRTCMaxWaitClocks) {
    m_words.push_back(0x30000000u | kHRTCMaxWaitClocks);
    clocks -= kHRTCMaxWaitClocks;
  }
  m_words.push_back(0x30000000u | static_cast<uint32_t>(clocks));
  return static_cast<int>(m_words.size());
}

uint64_t CHRTController::MicrosecondsToClocks(uint64_t microseconds) const {
  // Callers keep microseconds below 2^32, so the product fits 64 bits.
  return microseconds * m_clock / 1000000;
}

template <class Build> void CHRTController::Generate(Build build) {
  std::vector<uint32_t> previous;
  // The list is empty from here on, so addresses inside the new program start at 0.
  previous.swap(m_words);
  try {
    build();
  } catch (...) {
    m_words.swap(previous);
    throw;
  }
}

void CHRTController::BuildPeriodicPulseTrain(const std::vector<PinTimeline::Step>& steps, uint32_t inputMask,
                                             int polarity, double frequencyHz, int count) {
  Generate([&] {
    uint64_t period = 0;
    if (frequencyHz > 0) {
      const double p = static_cast<double>(m_clock) / frequencyHz;
      // Written as a negation so that an infinite or NaN quotient is refused too; converting such
      // a value to an integer would be undefined.
      if (!(p < 18446744073709551616.0)) {
        throw EqxHRTCCompiler("Pulse frequency too low");
      }
      period = static_cast<uint64_t>(p);
    } else {
      // The set word is word 0 and the returned 1 is the address of the first wait, so the jump
      // below repeats the waits without reloading the counter.
      const int loop = AddRegisterSet(0, count);
      if (polarity == 0) {
        // The opposite level is awaited first, so an input already low does not count as a falling
        // edge.
        AddWaitInputs(inputMask, inputMask);
        AddWaitInputs(inputMask, 0);
      } else {
        AddWaitInputs(inputMask, 0);
        AddWaitInputs(inputMask, inputMask);
      }
      AddRegisterSub(0, 1);
      AddJumpOnNotZero(0, loop);
    }
    uint32_t previousPosition = 0;
    uint64_t total = 0;
    for (const PinTimeline::Step& step : steps) {
      // An unsorted list would turn into a wait of about 2^32 microseconds.
      if (step.position < previousPosition) {
        throw EqxHRTCCompiler("Pulse steps out of order");
      }
      // Each gap is truncated by itself. Steps at 0, 10 and 25 us at 53333333 Hz wait 0, 533 and
      // 799 clocks.
      const uint64_t e = MicrosecondsToClocks(step.position - previousPosition);
      AddWait(e);
      previousPosition = step.position;
      AddSetOutputs(step.pinWord);
      total += e;
    }
    // The rest is taken from the truncated sum, so rounding does not lengthen the period: at 1 kHz
    // the steps above use 1332 of 53333 clocks and 52001 remain. The comparison also prevents an
    // unsigned wrap when the steps outlast the period.
    if (frequencyHz > 0 && period > total) {
      AddWait(period - total);
    }
    Append(0x80000000u);
  });
}

int CHRTController::AddTriggerWait(const TriggerSignalConfig& x) {
  // A negative, NaN or huge delay has no clock count: refuse it.
  if (!(x.delay >= 0.0 && x.delay < 4294967296.0)) {
    throw EqxHRTCCompiler("Invalid trigger delay");
  }
  int loop = 0;
  // A divider of 0 or 1 takes the first event and needs no counter.
  if (x.divider > 1) {
    loop = AddRegisterSet(0, x.divider);
  }
  const uint64_t delay = MicrosecondsToClocks(static_cast<uint64_t>(x.delay));
  const uint32_t p = x.pins;
  switch (x.activation) {
  // An edge is two waits, the level before it and the level after it; a level trigger is one wait
  // and passes at once if the level is already there.
  case taFallingEdge:
    AddWaitInputs(p, p);
    AddWaitInputs(p, 0);
    break;
  case taRisingEdge:
    AddWaitInputs(p, 0);
    AddWaitInputs(p, p);
    break;
  case taLevelHigh:
    AddWaitInputs(p, p);
    break;
  // LevelLow and any unknown activation wait for low.
  default:
    AddWaitInputs(p, 0);
    break;
  }
  if (x.divider > 1) {
    AddRegisterSub(0, 1);
    AddJumpOnNotZero(0, loop);
  }
  // The delay follows the divider loop, so it runs once after the last counted event.
  return AddWait(delay);
}

int CHRTController::AddLineDelay(const TriggerSignalConfig& x) {
  // A negative line count enters here and is refused by the register range check.
  if (x.delayLines != 0) {
    AddRegisterSet(0, x.delayLines);
    // The result is the address of the second wait, so w - 1 is the first one. If the set word is
    // word 4, the waits are 5 and 6, w is 6 and the loop returns to 5.
    const int w = AddWaitInputs(x.lineBits, x.lineBits);
    AddWaitInputs(x.lineBits, 0);
    AddRegisterSub(0, 1);
    AddJumpOnNotZero(0, w - 1);
  }
  return static_cast<int>(m_words.size());
}

void CHRTController::BuildTriggerProgram(const TriggerSignalConfig& acquisitionStart,
                                         const TriggerSignalConfig& frameStart, const TriggerSignalConfig& frameStop,
                                         uint32_t startValue) {
  Generate([&] { BuildTriggerWords(acquisitionStart, frameStart, frameStop, startValue); });
}

void CHRTController::BuildTriggerWords(const TriggerSignalConfig& a, const TriggerSignalConfig& fs,
                                       const TriggerSignalConfig& fe, uint32_t s) {
  auto T = [this](const TriggerSignalConfig& x) {
    AddTriggerWait(x);
    AddLineDelay(x);
  };
  auto Inc = [this](int reg) { AddRegisterAdd(reg, 1); };
  auto Out = [this](uint32_t v) { AddSetOutputs(v); };
  // Appends a nop and yields its own address as a jump target.
  auto Mark = [this] { return AddNop() - 1; };
  auto Back = [this](int target) { AddJump(0, target); };
  // A nop and a jump back to it: the program stays here.
  auto Park = [&] { Back(Mark()); };
  const bool aOn = a.mode == kTriggerModeOn;
  const bool fsOn = fs.mode == kTriggerModeOn;
  const bool feOn = fe.mode == kTriggerModeOn;

  Out(s);
  if (aOn && fsOn) {
    const bool samePins = a.pins == fs.pins;
    // The comparisons cover every field, so signals on the same pins with different delays count
    // as different.
    if (feOn && !(fe == a) && fe == fs) {
      if (!samePins) {
        T(fs);
        Inc(2);
      }
      const int m = Mark();
      T(a);
      Inc(1);
      Out(0);
      T(fe);
      // Each output word drives all twelve levels, so the 4 that follows also clears the bits of
      // the start value.
      Out(s);
      Out(4);
      Back(m);
      return;
    }
    // With shared pins the frame start wait covers both signals; a separate wait would use up an
    // event of its own.
    if (!samePins) {
      T(a);
      Inc(1);
    }
    if (feOn && fe == a) {
      const int m = Mark();
      T(fs);
      Inc(2);
      Out(0);
      T(fe);
      Out(s);
      Out(4);
      // Goes back to the frame start wait, so the acquisition start is awaited once.
      Back(m);
    } else if (feOn) {
      T(fs);
      Inc(2);
      Out(0);
      T(fe);
      Out(s);
      Out(4);
      // Goes back to word 0, so acquisition start is awaited again if it has its own pins.
      Back(0);
    } else {
      T(fs);
      Inc(2);
      Out(0);
      Park();
    }
  } else if (aOn) {
    T(a);
    Inc(1);
    Out(0);
    if (feOn) {
      const int m = Mark();
      T(fe);
      Out(s);
      Out(4);
      Back(m);
    } else {
      Out(128);
      const int m = Mark();
      T(a);
      Inc(1);
      Out(0);
      Out(128);
      Back(m);
    }
  } else if (fsOn) {
    T(fs);
    Inc(2);
    Out(0);
    if (feOn && fe == fs) {
      const int m = Mark();
      T(fe);
      Inc(2);
      Out(4);
      Out(0);
      Back(m);
    } else if (feOn) {
      T(fe);
      Out(s);
      Out(4);
      Back(0);
    } else if (fs.overlap == kTriggerOverlapPreviousFrame) {
      Out(128);
      const int m = Mark();
      T(fs);
      Inc(2);
      Out(4);
      Out(0);
      Back(m);
    } else if (fs.activation == taLevelHigh || fs.activation == taLevelLow) {
      Out(128);
      TriggerSignalConfig edge = fs;
      // The level's end is the opposite edge. The copy keeps the delay and divider, but the line
      // delay is not added for it.
      edge.activation = fs.activation == taLevelHigh ? taFallingEdge : taRisingEdge;
      AddTriggerWait(edge);
      Out(0);
      Out(128);
      Park();
    } else {
      Out(128);
      const int m = Mark();
      T(fs);
      Inc(2);
      Out(0);
      Out(128);
      Back(m);
    }
  } else if (feOn) {
    Out(0);
    T(fe);
    Out(s);
    Out(4);
    // Word 0 sets the start value and word 1 sets the outputs to 0, so the repeat begins with the
    // zero outputs.
    Back(1);
  } else {
    Out(0);
    Park();
  }
}

} // namespace qx
