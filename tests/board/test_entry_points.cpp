// Tests of the exported entry points, called directly: enumeration, opening and closing, and every bad input.
#include "board/BoardDriverFactory.h"
#include "board/DriverEntryPoints.h"
#include "driver/CGrabberDriver.h"
#include "tests/board/BoardTestSupport.h"

namespace {

using qxtest::BoardConfig;

// The driver core alone on the device, refusing a board with firmware 0 as the board driver does.
class TestBoardDriver : public qx::CGrabberDriver {
public:
  explicit TestBoardDriver(qx::DeviceVANTIKOR& device) : CGrabberDriver(&device) {}
};

std::unique_ptr<qx::CDriver> MakeTestDriver(qx::DeviceVANTIKOR& device) {
  if (device.GetDeviceListEntry(qx::DeviceBase::dlFirmwareVersion).ReadInt() == 0)
    throw qx::Eqx("The board runs its boot-only default firmware", -2103);
  return std::make_unique<TestBoardDriver>(device);
}

constexpr int kUntouched = 0x5A5A;

// The module's enumeration lives across the entry points; every test ends it again.
class EntryPointTest : public qxtest::BoardTest {
protected:
  void SetUp() override {
    BoardTest::SetUp();
    previous = qx::SetBoardDriverFactory(MakeTestDriver);
  }
  void TearDown() override {
    for (int h : open) DriverClose(h);
    EXPECT_EQ(0, DriverEnumClose());
    qx::SetBoardDriverFactory(previous);
    BoardTest::TearDown();
  }
  int Init(const CCompHandle& device, int* handle) {
    const int r = DriverInit(device.GetHandle(), handle);
    if (r == 0) open.push_back(*handle);
    return r;
  }
  int Close(int handle) {
    const int r = DriverClose(handle);
    if (r == 0) open.erase(std::remove(open.begin(), open.end(), handle), open.end());
    return r;
  }
  bool Writable(const CCompHandle& device, int position) const {
    return (Entry(device, position).GetIntParam(QXP_SEL_FLAGS_GET) & 2) != 0;
  }

  qx::BoardDriverFactory previous = nullptr;
  std::vector<int> open;
};

struct ParamCase {
  const char* name;
  bool set;
  bool nullValue;
  int result;
};

std::ostream& operator<<(std::ostream& out, const ParamCase& c) { return out << c.name; }

class ParamTest : public ::testing::TestWithParam<ParamCase> {};

// Catches parameter calls that read or write through their pointers, or answer success.
TEST_P(ParamTest, NoParameterIsSupported) {
  const ParamCase& c = GetParam();
  int value = kUntouched;
  void* pointer = c.nullValue ? nullptr : &value;
  EXPECT_EQ(c.result, c.set ? DriverSetParam(0, 1, pointer, 4) : DriverGetParam(-1, 7, pointer, 4));
  EXPECT_EQ(value, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Calls, ParamTest,
                         ::testing::Values(ParamCase{"Get", false, false, -2120}, ParamCase{"GetNull", false, true, -2120},
                                           ParamCase{"Set", true, false, -2120}, ParamCase{"SetNull", true, true, -2112}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches an enumerator created with a bad handle (every later call would then use it).
TEST_F(EntryPointTest, EnumerationRefusesBadHandles) {
  const CCompHandle gone = CCompHandle(0).CreateList("Gone", 0, 3);
  const CCompHandle property = gone.CreateProperty("NotAList", qx::vtInt, 5);
  EXPECT_EQ(-2000, DriverEnum(property.GetHandle()));
  const int stale = gone.GetHandle();
  gone.DeleteList();
  EXPECT_EQ(-2021, DriverEnum(-1));
  EXPECT_EQ(-2021, DriverEnum(stale));
  EXPECT_EQ(-2021, DriverEnum(property.GetHandle())) << "a property of a deleted list";
  int handle = kUntouched;
  EXPECT_EQ(-2105, DriverInit(hostList.GetHandle(), &handle)) << "no enumeration was made";
  EXPECT_EQ(handle, kUntouched);
  ASSERT_EQ(5, DriverEnum(hostList.GetHandle()));
  EXPECT_EQ(PublishedSerials().size(), 5u);
}

// Catches a second call that publishes again or uses the handle it is given.
TEST_F(EntryPointTest, TwoEnumerationsPublishEachBoardOnce) {
  const CCompHandle other = CCompHandle(0).CreateList("OtherDevices", 0, 3);
  ASSERT_EQ(5, DriverEnum(hostList.GetHandle()));
  ASSERT_EQ(5, DriverEnum(other.GetHandle()));
  EXPECT_EQ(PublishedSerials().size(), 5u);
  EXPECT_FALSE(other.FirstChild().IsValid());
  other.DeleteList();
}

// Catches a device found by name alone (the driver's own root list carries the serial number too), a null or stale
// handle dereferenced, and a refused call that writes the result handle.
TEST_F(EntryPointTest, InitRefusesWhatIsNoPublishedDeviceList) {
  ASSERT_EQ(5, DriverEnum(hostList.GetHandle()));
  const CCompHandle device = DeviceList("VC000100001");
  const CCompHandle lookalike = CCompHandle(0).CreateList("VC000100001", 0, 3);
  const CCompHandle unknown = hostList.CreateList("VX000000001", 0, 3);
  int handle = kUntouched;
  EXPECT_EQ(-2112, DriverInit(device.GetHandle(), nullptr));
  EXPECT_EQ(-2021, Init(CCompHandle(-1), &handle));
  EXPECT_EQ(-2000, Init(Entry(device, 4), &handle));
  EXPECT_EQ(-2105, Init(lookalike, &handle));
  EXPECT_EQ(-2105, Init(unknown, &handle));
  EXPECT_EQ(handle, kUntouched);
  lookalike.DeleteList();
}

// Catches a driver constructed twice on one device, an enumeration closed under an open driver (its device would
// be freed), a stale close, and write protection left behind.
TEST_F(EntryPointTest, OpenDriverKeepsItsDeviceUntilClosed) {
  ASSERT_EQ(5, DriverEnum(hostList.GetHandle()));
  const CCompHandle device = DeviceList("VE000100002");
  int handle = kUntouched;
  ASSERT_EQ(0, Init(device, &handle)) << LogText();
  EXPECT_EQ(CCompHandle(handle).GetName(), "DriverData");
  for (int position : {9, 11, 12, 14, 15, 16, 17}) EXPECT_FALSE(Writable(device, position)) << position;
  EXPECT_TRUE(Writable(device, 26)) << "the SPI data stay writable";

  int second = kUntouched;
  EXPECT_EQ(-2102, Init(device, &second));
  EXPECT_EQ(second, kUntouched);
  EXPECT_EQ(-2107, DriverEnumClose());
  EXPECT_EQ(0, qxtest::CallMethod(Entry(device, 28), {})) << "the device is still there";
  EXPECT_EQ(-2106, Close(handle + 1));
  EXPECT_EQ(-2106, Close(device.GetHandle()));

  ASSERT_EQ(0, Close(handle));
  for (int position : {9, 11, 12, 14, 15, 16, 17}) EXPECT_TRUE(Writable(device, position)) << position;
  EXPECT_EQ(-2106, Close(handle));
  ASSERT_EQ(0, Init(device, &handle)) << "opened again";
  ASSERT_EQ(0, Close(handle));

  EXPECT_EQ(0, DriverEnumClose());
  EXPECT_EQ(0, DriverEnumClose());
  EXPECT_EQ(-2105, Init(device, &handle));
  EXPECT_EQ(-2106, Close(handle));
  EXPECT_EQ(-2111, qxtest::CallMethod(Entry(device, 28), {}));
}

// Catches a refused construction that writes the handle or leaves the device marked open.
TEST_F(EntryPointTest, RefusedConstructionLeavesTheHandleAndTheDevice) {
  SetBoards({BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1, 0), BoardConfig("VC000100001", "qxVANTIKOR-CLe", 0)});
  ASSERT_EQ(2, DriverEnum(hostList.GetHandle()));
  const CCompHandle device = DeviceList("VE000100002");
  EXPECT_EQ(Entry(device, 8).ReadInt(), 0);
  int handle = kUntouched;
  EXPECT_EQ(-2103, Init(device, &handle));
  EXPECT_EQ(handle, kUntouched);
  EXPECT_EQ(-2103, Init(device, &handle)) << "not marked open";
  EXPECT_TRUE(Writable(device, 9));

  qx::SetBoardDriverFactory(nullptr);
  EXPECT_EQ(-2103, Init(device, &handle)) << "the board driver refuses the default firmware as well";
  EXPECT_EQ(handle, kUntouched);
  EXPECT_FALSE(CCompHandle(0).FirstChild().HasChild("VE000100002")) << "no driver tree is left";
  EXPECT_EQ(0, DriverEnumClose());
}

// Catches a new enumeration that does not start over, or publishes boards again that the host still lists.
TEST_F(EntryPointTest, EnumerationAfterCloseBuildsANewEnumerator) {
  ASSERT_EQ(5, DriverEnum(hostList.GetHandle()));
  ASSERT_EQ(0, DriverEnumClose());
  ASSERT_EQ(5, DriverEnum(hostList.GetHandle()));
  EXPECT_EQ(PublishedSerials().size(), 5u);
  int handle = kUntouched;
  EXPECT_EQ(-2105, Init(DeviceList("VC000100001"), &handle)) << "the old list has no device behind it";
}

} // namespace
