// Support of the end-to-end tests: a platform root with the driver's log lines collected, and the loaded driver.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/DataDirectories.h"
#include "platform/host/DriverHost.h"
#include "platform/simboard/SimKernelDriver.h"
#include "tests/support/FamilyDebugFlags.h"
#include "tests/support/PlatformRootScope.h"

namespace qxtest {

// Each test runs below its own platform root, whose debug-flags file sends every level of the family's writers to
// the debugger output, which the test collects; the driver library is loaded after that (its module-wide writer
// reads the file while the library loads) and unloaded at the end.
class DriverLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    qxsim::SimKernelDriver::Instance().Reload();
    WriteFamilyDebugFlags(qx::GetLogDirectory(), 8);
    host.emplace();
  }
  void TearDown() override {
    host.reset();
    qxsim::SimKernelDriver::Instance().Reload();
  }
  std::string LogText() const { return log.Text(); }

  PlatformRootScope root;
  DebugOutputCapture log;
  std::optional<qxhost::DriverHost> host;
};

} // namespace qxtest
