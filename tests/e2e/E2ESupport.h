// Support of the end-to-end tests: a platform root with the driver's log lines collected, and the loaded driver.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/DriverHost.h"
#include "platform/simboard/SimKernelDriver.h"
#include "tests/support/PlatformRootScope.h"

namespace qxtest {

// Each test runs below its own platform root, whose debug-flags file sends every level of the family's writers to
// the debugger output, which the test collects; the driver library is loaded after that (its module-wide writer
// reads the file while the library loads) and unloaded at the end.
class DriverLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    qxsim::SimKernelDriver::Instance().Reload();
    // The log folder below the root's default documents folder.
    const std::string dir = root.Root() + "/documents/Velgrin/Quorix/Logs";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/qxDebugFlags.qxd");
    out << "<?xml version=\"1.0\"?>\n<DebugWriterList>\n";
    for (int i = -1; i < 8; ++i)
      out << "<DebugWriter name=\"qxVANTIKOR" << (i < 0 ? std::string() : std::to_string(i))
          << "\" flags=\"111111\" outputmask=\"10\" />\n";
    out << "</DebugWriterList>\n";
    out.close();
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

inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

} // namespace qxtest
