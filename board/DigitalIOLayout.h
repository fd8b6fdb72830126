// Positions and values of the digital-I/O lists below "IOSubSystem", shared by the capture node's I/O files.
#pragma once

namespace qx::dio {

// Positions of "IOSubSystem" and of "DigitalOutputs".
enum TIOSubSystemEntry : int { ioPulseStartConfigurations = 0, ioDigitalOutputs = 2, ioDigitalInputs = 3 };
constexpr int kControlModePosition = 0;

// "ControlMode": who makes the pulse programs of the outputs.
enum TControlMode : int { cmPulseStartConfiguration = 0, cmHardwareRealTimeController = 1 };

// The settings of one output, by their position in its list ("GP-OUT"); position 5 stays empty.
enum TOutputEntry : int {
  oeMode = 0,
  oeState = 1,
  oePolarity = 2,
  oeDelay = 3,
  oeWidth = 4,
  oeStartLevel = 6,
  oePolaritySwitchAfter = 7,
  oeDigitalSignal = 8,
  oePulseStartConfiguration = 9,
};

enum TOutputMode : int {
  omManual = 0,
  omSinglePulse = 1,
  omUserDefinedPulse = 2,
  omPassThrough = 4,
  omPassThroughInverted = 5,
  omControllerProgram = 7,
};

// The settings of one pulse-start configuration ("PulseStartConfiguration"), by position.
enum TPulseStartEntry : int {
  peTrigger = 0,
  peDigitalSignal = 1,
  peFrequency = 2,
  peDivider = 3,
  peMoment = 4,
  peRotaryDecoder = 6,
};

// "PulseStartTrigger": what starts the configuration's pulse train.
enum TPulseStart : int { psDigitalSignal = 0, psPeriodically = 1, psRotaryDecoder = 2 };

// Sets a flag for as long as it lives.
class TFlagScope {
public:
  explicit TFlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~TFlagScope() { m_flag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& m_flag;
};

} // namespace qx::dio
