// HRTCStep and CompileHRTCSteps: a controller's step list as plain records, compiled into words in two passes.
#include "rtcontroller/HRTCStepProgram.h"

#include "foundation/Eqx.h"

#include <string>

namespace qx {

// Turns step records into controller words in two passes, because a jump names a step while the
// board needs a word index, and one wait step can take several words. The first pass adds up the
// word counts to find where each step starts; the second emits the words and resolves jumps
// against that table. Both passes must agree on the size of each opcode, or jumps land on wrong
// words. Pin vectors become level and mask bits separately, with pins neither on nor off left out
// of the mask.
HRTCPinLevels HRTCPinVectorToLevels(const std::vector<int>& values, int firstBit, int bitStride) {
  HRTCPinLevels result;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int v = values[k];
    if (v != hpvOff && v != hpvOn) {
      continue;
    }
    const long long bit = firstBit + static_cast<long long>(k) * bitStride;
    if (bit < 0 || bit > 31) {
      throw EqxHRTCCompiler("shift value too large for this data type");
    }
    result.mask |= 1u << bit;
    if (v == hpvOn) {
      result.levels |= 1u << bit;
    }
  }
  return result;
}

namespace {

bool IsJump(int opcode) { return opcode == hocJump || opcode == hocJumpOnZero || opcode == hocJumpOnNotZero; }

// Words a step emits; 0 for the opcodes the board has no instruction for.
std::size_t WordCount(const HRTCCompilerVantikor& compiler, const HRTCStep& step) {
  switch (step.opcode) {
  case hocWaitClocks:
    return compiler.WaitWordCount(step.clocksUs);
  case hocNop:
  case hocSetDigout:
  case hocWaitDigin:
  case hocJump:
  case hocJumpOnZero:
  case hocJumpOnNotZero:
  case hocTriggerSet:
  case hocTriggerReset:
  case hocRegisterSet:
  case hocRegisterAdd:
  case hocRegisterSub:
    return 1;
  default:
    return 0;
  }
}

[[noreturn]] void RaiseIllegalJump(const HRTCStep& step, const std::string& why) {
  throw Eqx("Illegal Jump Addr " + std::to_string(step.address) + " in Step" + std::to_string(step.number) + why, -1);
}

// The word index a jump step goes to.
uint32_t JumpTarget(const HRTCStep& step, const std::vector<std::size_t>& firstWord, int programSize) {
  if (step.address < 0 || step.address >= programSize) {
    RaiseIllegalJump(step, "");
  }
  const std::size_t total = firstWord.back();
  // An address can be below programSize yet past the supplied steps; it then maps to the total and
  // is refused below. A step without words shares its start with the next step, so a jump to it
  // continues there.
  const std::size_t target =
      static_cast<std::size_t>(step.address) < firstWord.size() - 1 ? firstWord[step.address] : total;
  if (target >= total) {
    RaiseIllegalJump(step, ": the target lies beyond the last program word");
  }
  if (target > kHRTCMaxJumpTarget) {
    RaiseIllegalJump(step, ": target word " + std::to_string(target) + " is beyond the jump range");
  }
  return static_cast<uint32_t>(target);
}

} // namespace

std::vector<HRTCSkippedStep> CompileHRTCSteps(HRTCCompilerVantikor& compiler, const std::vector<HRTCStep>& steps,
                                              int programSize) {
  // Clearing comes first, so after an exception the compiler holds only the words emitted before
  // the refused step, not the previous program.
  compiler.Clear();
  // Pass one: the first word of every step; the last entry is the word count.
  std::vector<std::size_t> firstWord;
  firstWord.reserve(steps.size() + 1);
  std::size_t words = 0;
  for (const HRTCStep& step : steps) {
    firstWord.push_back(words);
    words += WordCount(compiler, step);
  }
  // This closing entry keeps back() valid even for an empty step list.
  firstWord.push_back(words);

  // Pass two: emit.
  std::vector<HRTCSkippedStep> skipped;
  for (const HRTCStep& step : steps) {
    if (IsJump(step.opcode)) {
      const uint32_t target = JumpTarget(step, firstWord, programSize);
      if (step.opcode == hocJump) {
        // AddJump takes the raw operand, so the index is shifted here: word 3 gives 0x80030000.
        // The register jumps shift it themselves.
        compiler.AddJump(target << 16);
      } else if (step.opcode == hocJumpOnZero) {
        compiler.AddJumpOnZero(step.reg, target);
      } else {
        compiler.AddJumpOnNotZero(step.reg, target);
      }
      continue;
    }
    switch (step.opcode) {
    case hocNop:
      compiler.AddNop();
      break;
    case hocSetDigout:
    case hocTriggerSet:
    case hocTriggerReset:
      compiler.AddSetDigitalOutputs(step.levels, step.mask);
      break;
    case hocWaitDigin:
      compiler.AddWaitDigitalInputs(step.levels, step.mask);
      break;
    case hocWaitClocks:
      compiler.AddWaitMicroseconds(step.clocksUs);
      break;
    case hocRegisterSet:
      compiler.AddRegisterSet(step.reg, step.value);
      break;
    case hocRegisterAdd:
      compiler.AddRegisterAdd(step.reg, step.value);
      break;
    case hocRegisterSub:
      compiler.AddRegisterSub(step.reg, step.value);
      break;
    default:
      skipped.push_back({step.number, step.opcode});
      break;
    }
  }
  return skipped;
}

} // namespace qx
