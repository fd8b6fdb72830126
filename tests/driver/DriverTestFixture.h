// A driver opened on a fake device for each test, with the application's view of its tree.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/HostComponent.h"
#include "tests/driver/DriverFakes.h"
#include "tests/support/PlatformRootScope.h"

namespace qxtest {

// One component as the application sees it.
struct ViewEntry {
  bool found = false;
  int position = -1;
  int flags = 0;
  int type = 0;
  std::string text;  // value as text (properties)
  std::string doc;
};

// Opens a FakeBoardDriver on a FakeDevice (with recording processing steps)
// and closes it through "DriverData" at the end of the test.
class DriverTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the driver (SetUp does, with `values`); closes a driver still open.
  void Open(const FakeDeviceValues& values = FakeDeviceValues());
  void Close();

  // A component below "DriverData" by path ("Info/State"), as the
  // application sees it (through the host's view of the tree).
  ViewEntry View(const std::string& path) const;
  // The driver's own handle of that component.
  CCompHandle Find(const std::string& path) const;
  // Writes a value with the application's rights.
  void WriteInt(const std::string& path, int value) const;
  // Calls a method below "DriverData" as the application does.
  int Call(const std::string& path, const std::vector<qxhost::Arg>& args) const;

  // The driver's log lines (errors and warnings included) as written so far.
  std::string LogText() const { return m_log.Text(); }

  PlatformRootScope m_root;
  DebugOutputCapture m_log;
  RecordingStepFactory m_steps;
  std::unique_ptr<FakeDevice> m_pDevice;
  FakeBoardDriver* m_pDriver = nullptr;
  int m_hDriverData = -1;
  FakeDeviceValues m_values;
  bool m_openInSetUp = true;
};

} // namespace qxtest
