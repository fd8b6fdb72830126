// Test support of the board layer: a platform root with chosen simulated boards, a host device list, log capture.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/VANTIKOREnumerator.h"
#include "foundation/DataDirectories.h"
#include "platform/simboard/SimKernelDriver.h"
#include "tests/support/FamilyDebugFlags.h"
#include "tests/support/PlatformRootScope.h"

namespace qxtest {

// A board with the given identity values (and the default camera of its variant).
inline qxsim::SimBoardConfig BoardConfig(const std::string& serial, const std::string& deviceType, uint32_t pciDeviceId,
                                         uint32_t firmwareVersion = 69, const std::string& revision = "Rev1.00",
                                         uint32_t boardInfo = 0) {
  qxsim::SimBoardConfig config;
  config.identity = {serial, deviceType, revision, firmwareVersion, pciDeviceId};
  config.boardInfo = boardInfo;
  config.camera[0] = config.camera[1] = qxsim::DefaultCamera(pciDeviceId, deviceType);
  return config;
}

// Each test runs below its own platform root with the boards it chooses (the default set unless it calls
// SetBoards), a host device list "Devices" below the root, and the debugger output collected. The enumerator,
// when a test makes one, logs through `writer`, named like the module-wide writer.
class BoardTest : public ::testing::Test {
protected:
  void SetUp() override {
    qxsim::SimKernelDriver::Instance().Reload();
    WriteFamilyDebugFlags(qx::GetLogDirectory());
    writer = std::make_unique<LogMsgWriter>("qxVANTIKOR");
    hostList = CCompHandle(0).CreateList("Devices", 0, 3);
  }
  void TearDown() override {
    enumerator.reset();
    if (hostList.IsValid()) hostList.DeleteList();
    writer.reset();
    qxsim::SimKernelDriver::Instance().Reload();
  }

  // Replaces the board set.
  static void SetBoards(const std::vector<qxsim::SimBoardConfig>& boards) {
    auto& sim = qxsim::SimKernelDriver::Instance();
    while (sim.BoardCount() != 0) sim.RemoveBoard(0);
    for (const auto& board : boards) sim.AddBoard(board);
  }
  static std::shared_ptr<qxsim::SimBoard> SimBoard(size_t index) {
    return qxsim::SimKernelDriver::Instance().Board(index);
  }

  // Creates the enumerator (when there is none) and enumerates once.
  int Enumerate() {
    if (!enumerator) enumerator = std::make_unique<qx::VANTIKOREnumerator>(hostList, writer.get());
    return enumerator->Enumerate();
  }
  // The names of the device lists below the host list, in order.
  std::vector<std::string> PublishedSerials() const {
    std::vector<std::string> names;
    for (CCompHandle h = hostList.FirstChild(); h.IsValid(); h = h.NextSibling()) names.push_back(h.GetName());
    return names;
  }
  // The device list of `serial`; -1 when none is published.
  CCompHandle DeviceList(const std::string& serial) const {
    const CCompHandle first = hostList.FirstChild();
    return first.IsValid() && first.HasChild(serial) ? first.FindChild(serial) : CCompHandle(-1);
  }
  static CCompHandle Entry(const CCompHandle& list, int position) { return list.FirstChild().ChildAt(position); }

  std::string LogText() const { return log.Text(); }

  PlatformRootScope root;
  DebugOutputCapture log;
  std::unique_ptr<LogMsgWriter> writer;
  CCompHandle hostList{-1};
  std::unique_ptr<qx::VANTIKOREnumerator> enumerator;
};

// Calls a method with argument records as an application does; the method's result (the call must succeed).
inline int CallMethod(const CCompHandle& method, const std::vector<qx::ValueRecord>& args) {
  int result = 0;
  EXPECT_EQ(0, PropLibCallMethod(method.GetHandle(), args.empty() ? nullptr : args.data(),
                                 static_cast<int>(args.size()), &result, 1));
  return result;
}

} // namespace qxtest
