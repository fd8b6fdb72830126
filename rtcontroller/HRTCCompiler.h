// HRTCCompiler and HRTCCompilerVantikor: encode and check the 32-bit words of controller programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx {

// Controller word opcodes (bits 31..28).
enum HRTCWordOpCode : uint32_t {
  hwoNop = 0x0,
  hwoWaitInputs = 0x1,
  hwoSetOutputs = 0x2,
  hwoWaitClocks = 0x3,
  hwoRegisterSet = 0x4,
  hwoRegisterAdd = 0x5,
  hwoRegisterSub = 0x6,
  hwoJump = 0x8,
  hwoJumpOnNotZero = 0x9,
  hwoJumpOnZero = 0xA,
};

// Largest clock count of one wait word, largest register value, largest jump target word.
constexpr uint32_t kHRTCMaxWaitClocks = 0xFFFFFF;
constexpr uint32_t kHRTCMaxRegisterValue = 0xFFFFFF;
constexpr uint32_t kHRTCMaxJumpTarget = 0xFF;

// The generic instruction compiler: waits, jumps and register operations appended to
// a word list in execution order. Every operand is checked before anything is
// appended; a refused operand raises qx::EqxHRTCCompiler (code -1) and leaves the
// words compiled so far untouched. Owned by the board program engine, one per
// controller; used by the thread that runs the engine's change handlers. No lock.
class HRTCCompiler {
public:
  // `maxWaitCount`: the largest clock count put into one wait word; `clockHz`: the controller clock.
  HRTCCompiler(uint64_t maxWaitCount, uint32_t clockHz);
  HRTCCompiler(const HRTCCompiler&) = delete;
  HRTCCompiler& operator=(const HRTCCompiler&) = delete;
  virtual ~HRTCCompiler();

  void Clear() { m_words.clear(); }
  const std::vector<uint32_t>& GetWords() const { return m_words; }
  uint64_t GetMaxWaitCount() const { return m_maxWaitCount; }
  // Controller clock in MHz.
  double GetClock() const { return m_clock; }

  void AddNop();
  // Appends 0x80000000 | operand; the target word index sits in bits 23..16.
  void AddJump(uint32_t operand);
  // Appends the wait words for `microseconds`; nothing when it is 0 clocks.
  void AddWaitMicroseconds(uint32_t microseconds);
  // Number of words AddWaitMicroseconds appends for the same time.
  std::size_t WaitWordCount(uint32_t microseconds) const;

  void AddRegisterSet(int reg, uint32_t value);
  void AddRegisterAdd(int reg, uint32_t value);
  void AddRegisterSub(int reg, uint32_t value);
  // `target` is the index of the word jumped to.
  void AddJumpOnNotZero(int reg, uint32_t target);
  void AddJumpOnZero(int reg, uint32_t target);

protected:
  std::vector<uint32_t> m_words;

private:
  uint64_t ClocksFor(uint32_t microseconds) const;
  void AddRegisterWord(uint32_t opcode, int reg, uint32_t value);
  void AddRegisterJump(uint32_t opcode, int reg, uint32_t target);
  static void CheckRegister(int reg, uint32_t value);

  uint64_t m_maxWaitCount;
  double m_clock;
};

// The board's compiler: adds the two-field instructions for digital inputs and outputs.
class HRTCCompilerVantikor : public HRTCCompiler {
public:
  using HRTCCompiler::HRTCCompiler;

  void AddWord(uint32_t word) { m_words.push_back(word); }
  // Appends (opcode << 28) | (secondField << 12) | firstField; fields above 4095 are refused.
  void AddBoardInstruction(uint32_t opcode, uint32_t firstField, uint32_t secondField);
  void AddSetDigitalOutputs(uint32_t levels, uint32_t mask) { AddBoardInstruction(hwoSetOutputs, levels, mask); }
  void AddWaitDigitalInputs(uint32_t levels, uint32_t mask) { AddBoardInstruction(hwoWaitInputs, levels, mask); }
};

} // namespace qx
