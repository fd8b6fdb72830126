// Test support of the register layer: the simulated HD-SDI board opened through the kernel-device access, and a tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/CModule.h"
#include "foundation/LogMsgWriter.h"
#include "platform/simboard/SimKernelDriver.h"
#include "sdi/CRegisterAccess.h"
#include "tests/support/PlatformRootScope.h"

namespace qx::test {

// Each case below its own platform root with the default boards, the HD-SDI board's device opened through
// qx::CModule as the board driver opens it, an empty property library with the driver lists the views use
// ("Setting", "Callbacks", "HardwareSettings" below a root list), and a log writer whose error lines are captured.
class SdiTest : public ::testing::Test {
protected:
  SdiTest();
  ~SdiTest() override;

  qxsim::SimBoard& Board() const { return *m_board; }
  qxsim::SimSdiRegisters& Sim() const { return m_board->Sdi(); }
  // The controls of one code the board received since the last ClearControls.
  std::vector<qxsim::SimControlRecord> Controls(uint32_t code) const;
  // The records of one code's controls, as 32-bit words.
  std::vector<std::vector<uint32_t>> Records(uint32_t code) const;

  // Calls the register list's "Execute@i" through the property library, as the application does.
  static int Execute(const CCompHandle& registerList);
  static CCompHandle Component(const CCompHandle& registerList, int position) {
    return CRegisterAccess::Entry(registerList, position);
  }
  static int ValueOf(const CCompHandle& registerList) { return Component(registerList, rlpValue).ReadInt(); }
  static int BitFieldOf(const CCompHandle& registerList) { return Component(registerList, rlpBitField).ReadInt(); }
  static bool Hidden(const CCompHandle& component);
  // The texts of a property's translation table, in order.
  static std::vector<std::string> DictTexts(const CCompHandle& property);

  qxtest::PlatformRootScope m_root;
  qxtest::DebugOutputCapture m_log;
  std::unique_ptr<LogMsgWriter> m_pWriter;
  std::shared_ptr<qxsim::SimBoard> m_board;
  CModule m_module;
  RegisterViewOwner m_owner;
  CCompHandle m_hardwareSettings;
};

} // namespace qx::test
