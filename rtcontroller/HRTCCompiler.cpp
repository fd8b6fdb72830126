// HRTCCompiler and HRTCCompilerVantikor: encode and check the 32-bit words of controller programs.
#include "rtcontroller/HRTCCompiler.h"

#include "foundation/Eqx.h"

namespace qx {

HRTCCompiler::HRTCCompiler(uint64_t maxWaitCount, uint32_t clockHz)
    : m_maxWaitCount(maxWaitCount), m_clock(static_cast<double>(clockHz) / 1000000.0) {}

HRTCCompiler::~HRTCCompiler() = default;

void HRTCCompiler::AddNop() { m_words.push_back(0); }

void HRTCCompiler::AddJump(uint32_t operand) {
  if (operand > 0xFFFFFF) {
    throw EqxHRTCCompiler("Jump address value too large");
  }
  m_words.push_back(0x80000000u | operand);
}

uint64_t HRTCCompiler::ClocksFor(uint32_t microseconds) const {
  // At most 2^32 us times a clock below 4295 MHz: far inside 64 bits.
  const uint64_t clocks = static_cast<uint64_t>(static_cast<double>(microseconds) * m_clock);
  if (clocks == 0) {
    return 0;
  }
  // A wait word holds 24 bits of count: a larger per-word maximum would spill into
  // the opcode, and a maximum of 0 would never finish the wait.
  if (m_maxWaitCount == 0) {
    throw EqxHRTCCompiler("Invalid maximum wait count");
  }
  if (m_maxWaitCount > kHRTCMaxWaitClocks && clocks > kHRTCMaxWaitClocks) {
    throw EqxHRTCCompiler("Wait clock count too large");
  }
  return clocks;
}

std::size_t HRTCCompiler::WaitWordCount(uint32_t microseconds) const {
  const uint64_t clocks = ClocksFor(microseconds);
  return static_cast<std::size_t>((clocks + m_maxWaitCount - 1) / m_maxWaitCount);
}

void HRTCCompiler::AddWaitMicroseconds(uint32_t microseconds) {
  uint64_t clocks = ClocksFor(microseconds);
  while (clocks != 0) {
    const uint64_t n = clocks < m_maxWaitCount ? clocks : m_maxWaitCount;
    m_words.push_back((static_cast<uint32_t>(hwoWaitClocks) << 28) | static_cast<uint32_t>(n));
    clocks -= n;
  }
}

void HRTCCompiler::CheckRegister(int reg, uint32_t value) {
  if (value > kHRTCMaxRegisterValue) {
    throw EqxHRTCCompiler("Register value too large");
  }
  if (reg < 0 || reg > 3) {
    throw EqxHRTCCompiler("Invalid register");
  }
}

void HRTCCompiler::AddRegisterWord(uint32_t opcode, int reg, uint32_t value) {
  CheckRegister(reg, value);
  m_words.push_back((opcode << 28) | (static_cast<uint32_t>(reg) << 24) | value);
}

void HRTCCompiler::AddRegisterJump(uint32_t opcode, int reg, uint32_t target) {
  CheckRegister(reg, target);
  // The target field is bits 23..16: a larger index would spill into the register.
  if (target > kHRTCMaxJumpTarget) {
    throw EqxHRTCCompiler("Jump address value too large");
  }
  m_words.push_back((opcode << 28) | (static_cast<uint32_t>(reg) << 24) | (target << 16));
}

void HRTCCompiler::AddRegisterSet(int reg, uint32_t value) { AddRegisterWord(hwoRegisterSet, reg, value); }
void HRTCCompiler::AddRegisterAdd(int reg, uint32_t value) { AddRegisterWord(hwoRegisterAdd, reg, value); }
void HRTCCompiler::AddRegisterSub(int reg, uint32_t value) { AddRegisterWord(hwoRegisterSub, reg, value); }
void HRTCCompiler::AddJumpOnNotZero(int reg, uint32_t target) { AddRegisterJump(hwoJumpOnNotZero, reg, target); }
void HRTCCompiler::AddJumpOnZero(int reg, uint32_t target) { AddRegisterJump(hwoJumpOnZero, reg, target); }

void HRTCCompilerVantikor::AddBoardInstruction(uint32_t opcode, uint32_t firstField, uint32_t secondField) {
  if (firstField > 4095 || secondField > 4095 || opcode > 0xF) {
    throw EqxHRTCCompiler("Invalid parameter");
  }
  m_words.push_back((opcode << 28) | (secondField << 12) | firstField);
}

} // namespace qx
