// The signal and output records of the capture node's pin tables: qx::DigitalSignal and qx::DigitalOutputDescriptor.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qx {

// One selectable signal of the board: a pin, a controller output or a pulse-start configuration. Copied by value;
// the board nodes' tables give every signal the value of its map key.
struct DigitalSignal {
  std::string name;
  int32_t value = 0;
  // What selects the signal in the hardware; its meaning depends on the map that holds the record (the trigger
  // source code, the bit in the controllers' input word, the source number of an output's multiplexer).
  int32_t hardwareCode = 0;
  // The number under which the kernel reads the level of a digital input.
  int32_t inputNumber = 0;
  bool flag = false;
  int32_t reserved = 0;
};

// Signals by their key, iterated in ascending key order.
using DigitalSignalMap = std::map<int32_t, DigitalSignal>;

// One physical digital output: its published name, its number in the kernel's output messages, its bit in the word
// of the controller that makes its pulses, and the signals and pulse-start configurations that may drive it. Each
// copy owns its two maps.
struct DigitalOutputDescriptor {
  std::string name;
  int32_t hardwareOutput = 0;
  int32_t pinMask = 0;
  DigitalSignalMap signals;
  DigitalSignalMap pulseStarts;
};

using DigitalOutputList = std::vector<DigitalOutputDescriptor>;

} // namespace qx
