// The HD-SDI board opened through the entry points with the board driver, its capture node and the request methods.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "board/BoardDriverFactory.h"
#include "board/DriverEntryPoints.h"
#include "foundation/ValBuffer.h"
#include "sdi/CVantikorHDSDIFunc.h"
#include "tests/board/BoardTestSupport.h"

namespace qx::test {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kSdiSerial = "VS000100005";

// The board driver that the entry points made last (the published tree owns it).
inline std::atomic<CDriver*> g_driver{nullptr};

inline std::unique_ptr<CDriver> RememberBoardDriver(DeviceVANTIKOR& device) {
  std::unique_ptr<CDriver> driver = CreateBoardDriver(device);
  g_driver = driver.get();
  return driver;
}

// Opens the HD-SDI board through DriverEnum and DriverInit, as the framework does, and finds the capture node.
class HDSDINodeTest : public qxtest::BoardTest {
protected:
  void SetUp() override {
    BoardTest::SetUp();
    previous = SetBoardDriverFactory(RememberBoardDriver);
    ASSERT_GT(DriverEnum(hostList.GetHandle()), 0);
  }
  void TearDown() override {
    Close();
    EXPECT_EQ(0, DriverEnumClose());
    SetBoardDriverFactory(previous);
    BoardTest::TearDown();
  }
  // Opens the board; the result of DriverInit.
  int Open(const std::string& serial = kSdiSerial) {
    const int result = DriverInit(DeviceList(serial).GetHandle(), &driverData);
    if (result != 0) return result;
    node = dynamic_cast<CVantikorHDSDIFunc*>(g_driver.load()->GetHeadFuncObj());
    EXPECT_NE(node, nullptr);
    return 0;
  }
  void Close() {
    if (driverData != -1) {
      EXPECT_EQ(DriverClose(driverData), 0);
    }
    driverData = -1;
    node = nullptr;
  }
  static std::shared_ptr<qxsim::SimBoard> Board(const std::string& serial = kSdiSerial) {
    auto& sim = qxsim::SimKernelDriver::Instance();
    for (size_t i = 0; i < sim.BoardCount(); ++i)
      if (sim.Board(i)->Config().identity.serial == serial) return sim.Board(i);
    return nullptr;
  }
  // The first component of that name below the driver's root list, depth first.
  CCompHandle Find(const std::string& name) const { return FindBelow(CCompHandle(driverData), name); }
  static CCompHandle FindBelow(const CCompHandle& list, const std::string& name) {
    for (CCompHandle c = list.FirstChild(); c.IsValid(); c = c.NextSibling()) {
      if (c.GetName() == name) return c;
      if (c.GetType() == QXP_CT_LIST) {
        if (const CCompHandle found = FindBelow(c, name); found.IsValid()) return found;
      }
    }
    return CCompHandle(-1);
  }
  void SetPeriod(int ms) const { Find("CameraInfoUpdatePeriod_msec").WriteInt(ms); }
  // A component by its path below the driver's root list.
  CCompHandle At(const std::string& path) const { return CCompHandle::FindComponent(CCompHandle(driverData), path); }
  CCompHandle Setting(const std::string& path) const { return At("ImagingSubsystem/Setting/Base/" + path); }

  // The request methods, called through the published "Methods" list as the application calls them.
  int Call(const std::string& name, const std::vector<int>& args) const {
    std::vector<ValueRecord> records;
    for (const int value : args) records.push_back(IntRecord(value));
    int result = 0;
    At("Methods/" + name).CallMethod(&result, records.data(), static_cast<int>(records.size()));
    return result;
  }
  int Single() const { return Call("ImageRequestSingle@ii", {0}); }
  int Unlock(int request) const { return Call("ImageRequestUnlock@ii", {request}); }
  // One request captured and waited for: its number, or the negative code of the step that failed.
  int Capture() const {
    const int nr = Single();
    if (nr < 0) return nr;
    const int waited = Call("ImageRequestWaitFor@iii", {10000, 0});
    return waited == nr ? nr : (waited < 0 ? waited : -1);
  }
  CCompHandle Request(int nr, const std::string& path) const {
    return At("ImagingSubsystem/Requests/Entry " + std::to_string(nr) + "/" + path);
  }

  BoardDriverFactory previous = nullptr;
  int driverData = -1;
  CVantikorHDSDIFunc* node = nullptr;
};

} // namespace qx::test
