// HRTCStep and CompileHRTCSteps: a controller's step list as plain records, compiled into words in two passes.
#pragma once

#include "rtcontroller/HRTCCompiler.h"

#include <cstdint>
#include <vector>

namespace qx {

// Step opcodes as published in a step's "OpCode" (10 to 14 are the board's).
enum HRTCOpCode : int {
  hocNop = 0,
  hocSetDigout = 1,
  hocWaitDigin = 2,
  hocWaitClocks = 3,
  hocJump = 4,
  hocTriggerSet = 5,
  hocTriggerReset = 6,
  hocExposeSet = 7,
  hocExposeReset = 8,
  hocFrameNrReset = 9,
  hocJumpOnZero = 10,
  hocJumpOnNotZero = 11,
  hocRegisterSet = 12,
  hocRegisterAdd = 13,
  hocRegisterSub = 14,
};

// Pin vector values: "Off" 0, "On" 1; "Ignore" 2 and "Keep" 3 leave a pin alone.
enum HRTCPinValue : int { hpvOff = 0, hpvOn = 1, hpvIgnore = 2, hpvKeep = 3 };

// One step as the compiler needs it; only the fields of its opcode are read.
struct HRTCStep {
  int number = 0;       // step number: the position of the step in its program list
  int opcode = hocNop;
  uint32_t clocksUs = 0; // WaitClocks
  uint32_t levels = 0;   // SetDigout, WaitDigin, TriggerSet, TriggerReset: pin levels ...
  uint32_t mask = 0;     // ... and the pins driven or tested
  int address = 0;       // jumps: target step number
  int reg = 0;           // jumps on a register, register operations
  uint32_t value = 0;    // register operations
};

// A step that produced no word because the board has no instruction for its opcode.
struct HRTCSkippedStep {
  int number;
  int opcode;
};

// Levels and mask of a pin vector: element k drives bit firstBit + k * bitStride;
// "Off" sets the mask bit, "On" the mask and level bits, other values nothing.
// A bit beyond 31 raises qx::EqxHRTCCompiler.
struct HRTCPinLevels {
  uint32_t levels = 0;
  uint32_t mask = 0;
};
HRTCPinLevels HRTCPinVectorToLevels(const std::vector<int>& values, int firstBit = 0, int bitStride = 1);

// Compiles `steps` (at most the program size, in step order) into `compiler`'s words,
// which are emptied first. Pass one finds the first word of every step (a wait emits
// none or several words, unknown opcodes none); pass two emits the words, each jump
// going to the first word of its target step. A jump whose target is not below
// `programSize`, has no word at or after it, or lies beyond the 8-bit target field
// raises qx::Eqx (-1) "Illegal Jump Addr <addr> in Step<n>..."; operand errors raise
// qx::EqxHRTCCompiler. Returns the skipped steps, in order.
std::vector<HRTCSkippedStep> CompileHRTCSteps(HRTCCompilerVantikor& compiler, const std::vector<HRTCStep>& steps,
                                              int programSize);

} // namespace qx
