// Test support of the register layer: the simulated HD-SDI board, its device and the driver lists.
#include "tests/sdi/SdiTestSupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/DataDirectories.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx::test {

// Builds the surroundings of each register-layer case and reads back what the simulated board
// received. The constructor writes the debug flags before it creates the log writer, reloads the
// simulated driver, opens the first HD-SDI board it finds and hangs the driver lists into an
// emptied property library. Clearing the controls comes last, so a case sees just the traffic it
// causes itself. Cases then act through the device or the property library and check the result
// with Controls, and with Records, which is built on it.
SdiTest::SdiTest() {
  // Error lines of the device's writer go to the debugger output, which the case captures.
  const std::string logs = GetLogDirectory();
  std::filesystem::create_directories(logs);
  std::ofstream(logs + "/qxDebugFlags.qxd")
      << "<?xml version=\"1.0\"?>\n<DebugWriterList>\n<DebugWriter name=\"qxVANTIKOR4\" flags=\"1000\" "
         "outputmask=\"10\" />\n</DebugWriterList>\n";
  m_pWriter = std::make_unique<LogMsgWriter>("qxVANTIKOR4");

  auto& sim = qxsim::SimKernelDriver::Instance();
  sim.Reload();
  // One index serves both the simulated board and the device to open, so the registers a case sets
  // belong to the board its module talks to.
  for (uint32_t i = 0; i < sim.BoardCount(); ++i) {
    if (!sim.Board(i)->IsSdi()) continue;
    m_board = sim.Board(i);
    EXPECT_TRUE(m_module.open(nullptr, vantikor::kInterfaceClass, i));
    break;
  }
  if (!m_board) ADD_FAILURE() << "no HD-SDI board in the default set";

  PropLibResetAll();
  const CCompHandle root;
  const CCompHandle driverData = root.CreateList("DriverData", 0, 3);
  m_owner.device = &m_module;
  m_owner.log = m_pWriter.get();
  m_owner.settingTemplate = driverData.CreateList("Setting", 0, 3);
  m_owner.callbacks = driverData.CreateList("Callbacks", 0, 3);
  m_hardwareSettings = driverData.CreateList("HardwareSettings", 0, 3);
  if (m_board) m_board->ClearControls();
}

// A derived fixture's destructor has already run here, so its receivers are gone before the device
// closes and the property library is emptied. The final reload drops the signals and register
// values this case set.
SdiTest::~SdiTest() {
  m_module.close();
  m_board.reset();
  PropLibResetAll();
  qxsim::SimKernelDriver::Instance().Reload();
}

std::vector<qxsim::SimControlRecord> SdiTest::Controls(uint32_t code) const {
  std::vector<qxsim::SimControlRecord> found;
  for (auto& record : m_board->Controls())
    if (record.code == code) found.push_back(std::move(record));
  return found;
}

std::vector<std::vector<uint32_t>> SdiTest::Records(uint32_t code) const {
  std::vector<std::vector<uint32_t>> records;
  for (const auto& control : Controls(code)) {
    // Whole words only: a 16-byte record gives 4 words, and bytes that do not fill a last word are
    // left out.
    std::vector<uint32_t> words(control.input.size() / 4);
    std::memcpy(words.data(), control.input.data(), words.size() * 4);
    records.push_back(std::move(words));
  }
  return records;
}

int SdiTest::Execute(const CCompHandle& registerList) {
  int result = 0;
  // A call that writes no result leaves the 0 set above.
  Component(registerList, rlpExecute).CallMethod(&result, nullptr, 0);
  return result;
}

bool SdiTest::Hidden(const CCompHandle& component) {
  return (component.GetIntParam(QXP_SEL_FLAGS_GET) & cfInvisible) != 0;
}

std::vector<std::string> SdiTest::DictTexts(const CCompHandle& property) {
  std::vector<std::pair<std::string, int>> entries;
  std::vector<std::string> texts;
  for (const auto& entry : property.GetDictEntries(entries)) texts.push_back(entry.first);
  return texts;
}

} // namespace qx::test
