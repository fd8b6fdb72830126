// CHRTController: builds pulse trains and acquisition trigger programs for one on-board controller.
#pragma once

#include "rtcontroller/PinTimeline.h"

#include <cstdint>
#include <vector>

namespace qx {

// One trigger control of a setting as the capture node reads it.
struct TriggerSignalConfig {
  int32_t mode = 0;         // TriggerMode: 0 Off, 1 On
  uint32_t pins = 0;        // input bit mask of the TriggerSource
  int32_t activation = 0;   // 2 FallingEdge, 3 RisingEdge, 8 LevelHigh, 9 LevelLow
  int32_t overlap = 0;      // 0 Off, 2 PreviousFrame
  double delay = 0.0;       // TriggerDelayAbs_us
  int32_t divider = 0;      // TriggerDivider
  int32_t delayLines = 0;   // TriggerDelayLines
  uint32_t lineBits = 0;    // input bit mask of the line signal counted for the line delay
  bool operator==(const TriggerSignalConfig&) const = default;
};

// Trigger modes and activations the builder distinguishes.
enum TriggerActivation : int32_t {
  taFallingEdge = 2,
  taRisingEdge = 3,
  taLevelHigh = 8,
  taLevelLow = 9,
};
constexpr int32_t kTriggerModeOn = 1;
constexpr int32_t kTriggerOverlapPreviousFrame = 2;

// The builder of one controller program: the controller's index, clock and words,
// the word encoders and the program generators. The capture node owns one per
// controller and one in each request's data; each is used by one thread at a time
// (the thread that prepares the request or rebuilds the outputs). No lock.
//
// Every value must fit its word field: a register value outside 0..0xFFFFFF, a jump
// target outside 0..255, a register outside 0..15, steps out of order, a delay or a
// period that does not fit 64-bit clock counts, or a program longer than the
// controller holds raise qx::EqxHRTCCompiler. A generator that raises leaves the
// previous program in place.
class CHRTController {
public:
  CHRTController() : CHRTController(0, 53333333, 256) {}
  CHRTController(int controllerIndex, uint32_t clockHz, int maxWords);
  CHRTController(const CHRTController&) = default;
  CHRTController& operator=(const CHRTController&) = default;
  virtual ~CHRTController();

  int GetControllerIndex() const { return m_controllerIndex; }
  void SetControllerIndex(int index) { m_controllerIndex = index; }
  uint32_t GetClock() const { return m_clock; }
  void SetClock(uint32_t clockHz) { m_clock = clockHz; }
  int GetMaxWords() const { return m_maxWords; }
  const std::vector<uint32_t>& GetWords() const { return m_words; }
  void Clear() { m_words.clear(); }

  // ---- word encoders: each returns the new number of words --------------------
  int AddNop();
  int AddJump(int reg, int target);
  int AddJumpOnNotZero(int reg, int target);
  int AddRegisterSet(int reg, int64_t value);
  int AddRegisterAdd(int reg, int64_t value);
  int AddRegisterSub(int reg, int64_t value);
  int AddWaitInputs(uint32_t mask, uint32_t levels);
  // All twelve outputs driven: levels from bits 11..0, bits 27..24 copied from the pin word.
  int AddSetOutputs(uint32_t pinWord);
  int AddWait(uint64_t clocks);

  // ---- generators ---------------------------------------------------------------
  // `steps`: merged timeline. frequencyHz > 0: periodic; otherwise started by
  // `count` edges on `inputMask` (polarity 0 falling, else rising).
  void BuildPeriodicPulseTrain(const std::vector<PinTimeline::Step>& steps, uint32_t inputMask, int polarity,
                               double frequencyHz, int count);
  // The two halves of one trigger control; both append.
  int AddTriggerWait(const TriggerSignalConfig& config);
  int AddLineDelay(const TriggerSignalConfig& config);
  // The acquisition trigger program; `startValue` is 1 or 2.
  void BuildTriggerProgram(const TriggerSignalConfig& acquisitionStart, const TriggerSignalConfig& frameStart,
                           const TriggerSignalConfig& frameStop, uint32_t startValue);

private:
  int Append(uint32_t word);
  int AddRegisterWord(uint32_t opcode, int reg, int64_t value);
  int AddJumpWord(uint32_t opcode, int reg, int target);
  uint64_t MicrosecondsToClocks(uint64_t microseconds) const;
  // Runs `build` on an empty word list; restores the previous words when it raises.
  template <class Build> void Generate(Build build);
  void CheckLength(std::size_t words) const;
  void BuildTriggerWords(const TriggerSignalConfig& a, const TriggerSignalConfig& fs, const TriggerSignalConfig& fe,
                         uint32_t s);

  int m_controllerIndex;
  uint32_t m_clock;
  std::vector<uint32_t> m_words;
  int m_maxWords;
};

} // namespace qx
