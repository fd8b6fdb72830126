// End-to-end tests of the enumeration through the host and the driver library: the published boards, opening,
// closing, bad input at every entry point, a service method, the library's version and the qxgrab listing.
#include <cstdio>

#include "platform/os/QxModule.h"
#include "platform/os/QxRegistry.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/e2e/RunQxgrab.h"

namespace {

using qxhost::Component;
using qxhost::HostError;
using qxtest::DriverLibraryTest;
using qxtest::RunQxgrab;

const std::vector<std::string> kDefaultSerials = {"VC000100001", "VE000100002", "VE000100003", "VE000100004",
                                                  "VS000100005"};

std::vector<std::string> Names(const std::vector<Component>& devices) {
  std::vector<std::string> names;
  for (const Component& c : devices) names.push_back(c.Name());
  return names;
}

// Catches boards published twice, an enumeration that does not start over after it was closed, and a library
// that loses its module-wide log writer.
TEST_F(DriverLibraryTest, EnumeratesTheDefaultBoardsOnceAndAgainAfterClosing) {
  ASSERT_EQ(5, host->Enumerate());
  ASSERT_EQ(5, host->Enumerate());
  EXPECT_EQ(Names(host->Devices()), kDefaultSerials);
  const Component device = host->Device("VS000100005");
  EXPECT_EQ(device.Child("Product").ReadString(), "qxVANTIKOR-HD-SDI");
  EXPECT_EQ(device.Child("State").ReadString(), "Present");
  EXPECT_EQ(qxtest::Occurrences(LogText(), "CPU type detected/assumed"), 1u) << LogText();

  ASSERT_EQ(0, host->CloseEnumeration());
  EXPECT_TRUE(host->Devices().empty());
  ASSERT_EQ(5, host->Enumerate());
  EXPECT_EQ(Names(host->Devices()), kDefaultSerials) << "published by the new enumerator";
  EXPECT_EQ(qxtest::Occurrences(LogText(), "CPU type detected/assumed"), 2u) << LogText();
}

// Catches a board driver that does not open, does not report itself present, or closes with a code.
TEST_F(DriverLibraryTest, OpensEveryBoardOfTheDefaultSet) {
  ASSERT_EQ(5, host->Enumerate());
  for (const std::string serial : {"VC000100001", "VE000100002", "VE000100003", "VE000100004", "VS000100005"}) {
    const Component driverData = host->Open(host->Device(serial));
    EXPECT_EQ(driverData.Child("Info/State").ReadString(), "Present") << serial;
    host->Close(driverData);
  }
  EXPECT_EQ(LogText().find("DriverInit(qxVANTIKORfg): Exception: "), std::string::npos) << LogText();
}

// Catches an entry point that dereferences a null or stale argument, answers success for it, or says nothing.
TEST_F(DriverLibraryTest, EveryEntryPointRefusesBadInputWithALine) {
  const qxhost::DriverEntryPoints& entry = host->EntryPoints();
  ASSERT_EQ(5, host->Enumerate());
  const Component device = host->Device("VE000100002");
  int value = 0;
  EXPECT_EQ(-2112, entry.DriverInit(device.Handle(), nullptr));
  EXPECT_NE(LogText().find("DriverInit(qxVANTIKORfg): ERROR!!! Pointer to the driver handle invalid (null).\n"),
            std::string::npos);
  EXPECT_EQ(-2021, entry.DriverEnum(-1));
  EXPECT_NE(LogText().find("DriverEnum(qxVANTIKORfg): ERROR!!! The device list handle 0xffffffff names no "
                           "component.\n"),
            std::string::npos);
  EXPECT_EQ(-2106, entry.DriverClose(device.Handle()));
  EXPECT_NE(LogText().find("DriverClose(qxVANTIKORfg): ERROR!!! The handle"), std::string::npos);
  EXPECT_EQ(-2120, entry.DriverGetParam(0, 0, &value, 4));
  EXPECT_EQ(-2120, entry.DriverSetParam(0, 0, &value, 4));
  EXPECT_EQ(-2112, entry.DriverSetParam(0, 0, nullptr, 4));

  ASSERT_EQ(0, host->CloseEnumeration());
  int handle = 77;
  EXPECT_EQ(-2021, entry.DriverInit(device.Handle(), &handle)) << "the host dropped the old device list";
  EXPECT_EQ(handle, 77);
  EXPECT_EQ(0, entry.DriverEnumClose());
  EXPECT_EQ(Names(host->Devices()), std::vector<std::string>{});
}

// Catches service methods that are not bound across the library boundary, and data returned as results.
TEST_F(DriverLibraryTest, ServiceMethodsReachTheBoard) {
  ASSERT_EQ(5, host->Enumerate());
  const Component device = host->Device("VE000100003");
  const QxValRecord size{QXP_TYPE_INT, 0, {.i = 1 << 20}};
  int result = -1;
  ASSERT_EQ(0, PropLibCallMethod(device.Child("WritePermanentDMABufferSize@ii").Handle(), &size, 1, &result, 1));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qxsim::SimKernelDriver::Instance().Board(2)->PermanentDmaBufferSize(), 1u << 20);
  EXPECT_EQ(device.Child("PermanentDMABufferSize").ReadInt(), 1 << 20);
}

// Catches a driver library that carries no version (the driver's "DriverVersion" would read "unknown").
TEST_F(DriverLibraryTest, LibraryCarriesTheProjectVersion) {
  const qxos::Module module = qxos::Module::Load("qxVANTIKORfg");
  ASSERT_TRUE(module.IsLoaded());
  qxos::ModuleVersion version;
  ASSERT_TRUE(module.GetVersion(version));
  EXPECT_EQ(version.major, QX_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(version.minor, QX_PROJECT_VERSION_MINOR);
}

// Catches foundation warnings that bypass the module-wide writer (its configuration would not apply to them).
TEST_F(DriverLibraryTest, FoundationWarningsGoThroughTheModuleWriter) {
  qxos::RegKey key;
  ASSERT_EQ(qxos::kErrorSuccess, qxos::RegKey(qxos::RegRoot::LocalMachine).Open(qxos::kShellFoldersKey, key));
  ASSERT_EQ(qxos::kErrorSuccess, key.DeleteValue(qxos::kCommonDocumentsValue));
  ASSERT_EQ(5, host->Enumerate());
  EXPECT_NE(LogText().find("}: qx::GetCommonDocumentsDirectory: WARNING!!! The registry value 'Common Documents' "
                           "cannot be read"),
            std::string::npos)
      << LogText();
}

// Catches a listing that misses a board or one of the values a user needs to pick a board.
TEST_F(DriverLibraryTest, QxgrabListsTheBoards) {
  host.reset(); // qxgrab runs in its own process below the same root
  int status = -1;
  const std::string listing = RunQxgrab("--list", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(listing.rfind("5 boards\nSerial", 0), 0u) << listing;
  for (const char* line : {"VC000100001  qxVANTIKOR-CLe     21        Present", "VE000100002  qxVANTIKOR-CLb     69",
                           "VS000100005  qxVANTIKOR-HD-SDI  69        Present"})
    EXPECT_NE(listing.find(line), std::string::npos) << listing;
  RunQxgrab("--capture-everything", &status);
  EXPECT_EQ(status, 2);
}

} // namespace
