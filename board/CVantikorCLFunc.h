// The two CameraLink board variants: qx::CVantikorCLFunc (board type 0) and qx::CVantikorCLFunc2 (on-board processor).
#pragma once

#include <cstdint>
#include <map>

#include "board/CVantikorFunc.h"

namespace qx {

// The capture node of board type 0: the CameraLink node with its digital I/O and controllers set up.
class CVantikorCLFunc : public CVantikorFunc {
public:
  CVantikorCLFunc(CDriver* pDriver, CVantikorModule* pModule);
  ~CVantikorCLFunc() override;
};

// The capture node of the CameraLink boards with an on-board processor: it loads the processor's program, refuses
// firmware older than 54 (-2103) and, with firmware above 58, offers the rotary decoders as pulse-start sources.
// The board is checked before its acquisition thread starts, so a refused board leaves nothing running.
class CVantikorCLFunc2 : public CVantikorFunc {
public:
  static constexpr uint32_t kOldestFirmware = 54;
  static constexpr uint32_t kRecommendedFirmware = 69;
  static constexpr uint32_t kNewestFirmwareWithoutRotaryDecoders = 58;
  static constexpr int kBootFailure = -2103;
  // The control registers of the two rotary decoders.
  static constexpr uint32_t kRotaryDecoderA = 0x2008418;
  static constexpr uint32_t kRotaryDecoderB = 0x2008618;

  CVantikorCLFunc2(CDriver* pDriver, CVantikorModule* pModule);
  ~CVantikorCLFunc2() override;

  // "TriggerSoftware@i": one software trigger (the board's answer is not looked at). 0.
  int TriggerSoftware(int hMethod);

  // The pulse-start template with the value "RotaryDecoder" (firmware above 58).
  CCompHandle CreateDefPulseStartList(int hParent, const DigitalSignalMap& inputs) override;
  // "IOSubSystem" and, with firmware above 58, one decoder list in each pulse-start configuration that has a decoder.
  CCompHandle CreateIOSubSystem(const DigitalOutputList& outputs, const DigitalSignalMap& inputs,
                                const DigitalSignalMap& pulseStarts) override;
  // The base handler, then the configuration's decoder: shown and programmed while it starts the configuration,
  // hidden and switched off otherwise. The base handler's result.
  int PulseStartEventChanged(int hConfiguration) override;
  // "RotaryDecoderCharacteristics" at position 6 of `configuration`, for the decoder at `address`. Library errors
  // are logged and raise.
  CCompHandle CreateRotaryDecoderList(const CCompHandle& configuration, uint32_t address, const DigitalSignalMap& sources);
  // A decoder's settings changed: programmed while its configuration is in "RotaryDecoder", else switched off. 0.
  int OnRotaryDecoderChanged(int hChanged);
  // "Reset@i" of a decoder list: the register is written 0, then its value again. 0.
  int ResetRotaryDecoder(int hMethod);

  uint32_t GetFirmwareVersion() const { return m_firmwareVersion; }
  bool HasRotaryDecoders() const { return m_firmwareVersion > kNewestFirmwareWithoutRotaryDecoders; }
  // The signals each decoder may count, by the decoder's register address; and the input-pair code of a decoder's
  // first input signal.
  const std::map<uint32_t, DigitalSignalMap>& GetRotarySources() const { return m_rotarySources; }
  const std::map<int32_t, int32_t>& GetRotaryInputPairs() const { return m_rotaryInputPairs; }

private:
  // Loads the on-board processor and checks the firmware: throws -2103 when the board is refused.
  void BootAndCheckFirmware();
  void BuildRotaryDecoderTables();
  // Publishes "TriggerSoftware@i" in every setting's trigger controls (their template).
  void PublishSoftwareTrigger();

  enum TRotaryAction { raOff = 0, raProgram = 1, raReset = 2 };
  // Reads (IoctlRegisterRead) or writes a board register; true when the board answered with data.
  bool AccessRegister(uint32_t code, uint32_t address, uint32_t& value);
  // Brings a decoder's control register in step with its list; nothing when the register cannot be read.
  void WriteRotaryDecoder(const CCompHandle& decoder, TRotaryAction action);

  std::map<int32_t, int32_t> m_rotaryInputPairs;
  // Set while a decoder is programmed: its own write of the B signal does not program it again.
  bool m_programmingDecoder = false;
  uint32_t m_firmwareVersion = 0;
  std::map<uint32_t, DigitalSignalMap> m_rotarySources;
};

} // namespace qx
