// HRTCVantikor: the board's controller program engine (two controllers, programs of up to 256 steps).
#pragma once

#include "rtcontroller/HRTC.h"
#include "rtcontroller/HRTCCompiler.h"
#include "rtcontroller/HRTCStepProgram.h"

#include <memory>
#include <vector>

namespace qx {

// The board's implementation of the controller program model: adds the register
// instructions to the step vocabulary, describes their steps, compiles a controller
// list into words with one HRTCCompilerVantikor per controller (jumps mapped from
// step numbers to word indexes) and hands the words to the capture node through the
// upload callback. Owned and used as HRTC says; no lock.
class HRTCVantikor : public HRTC {
public:
  // The capture node passes (2, 256, 0xFFFFFF, the controller clock in Hz).
  HRTCVantikor(int machineCount, int maxProgramSize, uint64_t maxWaitCount, uint32_t clockHz);
  ~HRTCVantikor() override;

  // Compiles the first `programSize` steps; a program of more words than
  // the maximum program size (the controller's capacity) is refused.
  int CompileProg(const CCompHandle& controllerList, int programSize) override;
  int UpdateStepProperties(const CCompHandle& changed, int opcode, int& mask, std::string& text) override;
  int UploadProg(int machine) override;
  void AddDeviceOpCodes(const CCompHandle& stepTemplate, const CCompHandle& opCode) override;
  int GetMachineCount() const override { return m_machineCount; }
  int GetMaxProgramSize() const override { return m_maxProgramSize; }

  // The last program compiled for a machine (empty for an index out of range).
  const std::vector<uint32_t>& GetWords(int machine) const;
  // Reads one step list into the record the compiler takes (only what its opcode uses).
  static HRTCStep ReadStep(const CCompHandle& stepList);

private:
  std::vector<std::unique_ptr<HRTCCompilerVantikor>> m_compilers;
  int m_machineCount;
  int m_maxProgramSize;
};

} // namespace qx
