// A driver opened on a fake device for each test, with the application's view of its tree.
#include "tests/driver/DriverTestFixture.h"

#include <filesystem>
#include <fstream>

#include "foundation/DataDirectories.h"
#include "foundation/Eqx.h"

namespace qxtest {

// Each test gets its own fake device and driver, reached through the handle and pointer that Open
// stores. SetUp writes the log configuration before opening, Open closes an earlier driver before
// replacing its device, and TearDown closes the driver before freeing the device. Find works on
// the driver's own handles, while View, WriteInt and Call go through the host's components.
void DriverTest::SetUp() {
  CallLog().clear();
  // The device's writer logs every level to the debugger output, which m_log collects.
  const std::string logDir = qx::GetLogDirectory();
  std::filesystem::create_directories(logDir);
  std::ofstream(logDir + "/qxDebugFlags.qxd")
      << "<?xml version=\"1.0\"?>\n<DebugWriterList>\n"
         "<DebugWriter name=\"qxVANTIKOR0\" flags=\"101110\" outputmask=\"10\" />\n</DebugWriterList>\n";
  if (m_openInSetUp) {
    try {
      Open(m_values);
    } catch (const qx::Eqx& e) {
      FAIL() << "opening the driver failed: " << e.GetMessage() << "(" << e.GetCode() << ")";
    }
  }
}

void DriverTest::TearDown() {
  Close();
  m_pDevice.reset();
}

void DriverTest::Open(const FakeDeviceValues& values) {
  Close();
  m_pDevice.reset();
  m_pDevice = std::make_unique<FakeDevice>(values);
  m_hDriverData = FakeDriverInit(m_pDevice.get());
  m_pDriver = static_cast<FakeBoardDriver*>(nullptr);
  // The driver object behind "DriverData".
  qx::ValueRecord out = qx::PointerRecord(nullptr);
  int result = 0;
  // A handle holds the list ID above bit 16 and the position below it. Position 3 is "Methods" and
  // position 4 in it is "GetInstance@p", so moving either entry breaks Open.
  const CCompHandle methods((CCompHandle(m_hDriverData).GetListID() << 16) | 3);
  CCompHandle((methods.GetListID() << 16) | 4).CallMethod(&result, &out, 1);
  // The pointer arrives untyped, so it is cast to CDriver first and only then down to the derived
  // class.
  m_pDriver = static_cast<FakeBoardDriver*>(static_cast<qx::CDriver*>(out.v.p));
}

void DriverTest::Close() {
  // A null pointer marks the driver as closed, so a test may call Close itself before TearDown
  // does.
  if (m_pDriver) {
    qx::DestroyDriverInstance(m_hDriverData);
    m_pDriver = nullptr;
  }
}

CCompHandle DriverTest::Find(const std::string& path) const {
  return CCompHandle::FindComponent(CCompHandle(m_hDriverData), path);
}

ViewEntry DriverTest::View(const std::string& path) const {
  ViewEntry entry;
  qxhost::Component component;
  if (!qxhost::Component(m_hDriverData).TryChild(path, component)) {
    return entry;
  }
  entry.found = true;
  entry.position = component.Handle() & 0xFFFF;
  entry.flags = component.Flags();
  entry.type = component.Type();
  entry.doc = component.Doc();
  if (component.IsProperty()) {
    entry.text = component.ReadString();
  }
  return entry;
}

void DriverTest::WriteInt(const std::string& path, int value) const {
  qxhost::Component(m_hDriverData).Child(path).WriteInt(value);
}

int DriverTest::Call(const std::string& path, const std::vector<qxhost::Arg>& args) const {
  return qxhost::Component(m_hDriverData).Child(path).Call(args);
}

} // namespace qxtest
