// Tests of the board enumeration: identity repair, the published device lists, changing board sets, the features
// file, folders and the set-up of the image primitives.
#include <omp.h>

#include <filesystem>
#include <fstream>

#include "board/DevicePaths.h"
#include "platform/imgprim/qximgprim.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/board/BoardTestSupport.h"

namespace {

using qxsim::SimKernelDriver;
using qxtest::BoardConfig;
using qxtest::BoardTest;

// ---- identity repair ------------------------------------------------------------------------------------------

struct RepairCase {
  const char* name;
  qxsim::SimBoardConfig board;
  const char* droppedValue; // a registry value the interface key lacks, or null
  bool noBoardInfo;         // the board-information query answers no bytes
  const char* serial;       // published values
  const char* product;
  const char* version;
  int firmware;
  bool serialRepaired;      // a repair line was logged
  bool typeRepaired;
};

std::ostream& operator<<(std::ostream& out, const RepairCase& c) { return out << c.name; }

class IdentityRepairTest : public BoardTest, public ::testing::WithParamInterface<RepairCase> {};

// Catches repair rules that replace good values, keep bad ones, or replace a replaced serial number again.
TEST_P(IdentityRepairTest, PublishesTheRepairedIdentity) {
  const RepairCase& c = GetParam();
  SetBoards({c.board});
  if (c.droppedValue != nullptr) {
    ASSERT_TRUE(SimKernelDriver::Instance().DropRegistryValue(0, c.droppedValue));
  }
  if (c.noBoardInfo) SimBoard(0)->SetNoBytes(vantikor::IoctlBoardInfo, true);
  ASSERT_EQ(1, Enumerate());
  const CCompHandle list = DeviceList(c.serial);
  ASSERT_TRUE(list.IsValid()) << LogText();
  EXPECT_EQ(Entry(list, 4).ReadString(), c.serial);
  EXPECT_EQ(Entry(list, 2).ReadString(), c.product);
  EXPECT_EQ(Entry(list, 7).ReadString(), c.version);
  EXPECT_EQ(Entry(list, 8).ReadInt(), c.firmware);
  EXPECT_EQ(LogText().find("serialnumber") != std::string::npos, c.serialRepaired) << LogText();
  EXPECT_EQ(LogText().find("deviceType") != std::string::npos, c.typeRepaired) << LogText();
  if (c.serialRepaired) {
    const std::string old = c.droppedValue != nullptr ? "" : c.board.identity.serial;
    EXPECT_NE(LogText().find("qx::VANTIKOREnumerator::Enumerate qxVANTIKOR board 0: serialnumber " + old + " read from EEPROM, replaced temporarily with valid default "
                             "serialnumber " + c.serial + "\n"),
              std::string::npos);
  }
  // A second enumeration repeats the repair and finds the same board.
  ASSERT_EQ(1, Enumerate());
  EXPECT_EQ(PublishedSerials(), std::vector<std::string>{c.serial});
}

const RepairCase kRepairCases[] = {
    {"ElevenDigitsKept", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1), nullptr, false, "VE000100002",
     "qxVANTIKOR-CLb", "Rev1.00", 69, false, false},
    {"TenDigitsKept", BoardConfig("VC00019999", "qxVANTIKOR-CLe", 0), nullptr, false, "VC00019999",
     "qxVANTIKOR-CLe", "Rev1.00", 69, false, false},
    {"LowerCaseV", BoardConfig("vC00019999", "qxVANTIKOR-CLe", 0), nullptr, false, "VC00019999", "qxVANTIKOR-CLe",
     "Rev1.00", 69, true, false},
    {"NineCharacters", BoardConfig("VC0001999", "qxVANTIKOR-HD-SDI", 32), nullptr, false, "VS00019999",
     "qxVANTIKOR-HD-SDI", "Rev1.00", 69, true, false},
    {"LetterAtTheEnd", BoardConfig("VC0001999x", "qxVANTIKOR-CLm", 1), nullptr, false, "VE00019999",
     "qxVANTIKOR-CLm", "Rev1.00", 69, true, false},
    {"DigitSecond", BoardConfig("V1000199999", "qxVANTIKOR-CLf", 1), nullptr, false, "VE00019999",
     "qxVANTIKOR-CLf", "Rev1.00", 69, true, false},
    {"SerialMissing", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1), "Serialnumber", false, "VE00019999",
     "qxVANTIKOR-CLb", "Rev1.00", 69, true, false},
    {"TypeWithoutPrefix", BoardConfig("VE000100002", "CLf", 1), nullptr, false, "VE000100002", "qxVANTIKOR-CLf",
     "Rev1.00", 69, false, false},
    {"CLeWithoutPrefix", BoardConfig("VC000100001", "CLe", 0), nullptr, false, "VC000100001", "qxVANTIKOR-CLe",
     "Rev1.00", 69, false, false},
    {"SdiTypeEmpty", BoardConfig("VS000100005", "", 32, 69, "2.00"), nullptr, false, "VS000100005",
     "qxVANTIKOR-HD-SDI", "1.00", 69, false, true},
    {"CLeTypeAndRevisionMissing", BoardConfig("VC000100001", "qxVANTIKOR-CLe", 0), "Devicetype", false,
     "VC000100001", "qxVANTIKOR-CLe", "Rev1.00", 69, false, true},
    {"ImplausibleCLmAsked", BoardConfig("VE000100003", "qxVANTIKOR-CLe", 1, 69, "Rev1.00", 0xC0), nullptr, false,
     "VE000100003", "qxVANTIKOR-CLm", "Rev1.00", 69, false, true},
    {"OtherIdentifierAlwaysAsked", BoardConfig("VE000100003", "qxVANTIKOR-CLb", 5, 69, "Rev1.00", 0xE0), nullptr,
     false, "VE000100003", "qxVANTIKOR-CLb", "Rev1.00", 69, false, true},
    {"UnknownBoardInfo", BoardConfig("VE000100003", "qxVANTIKOR-CLb", 5, 69, "Rev1.00", 0x80), nullptr, false,
     "VE000100003", "qxVANTIKOR-", "Rev1.00", 69, false, true},
    {"BoardInfoUnanswered", BoardConfig("VE000100003", "", 1, 69, "Rev1.00", 0xD0), nullptr, true, "VE000100003",
     "qxVANTIKOR-CLb", "Rev1.00", 69, false, true},
    {"RevisionDigitFirst", BoardConfig("VC000100001", "qxVANTIKOR-CLe", 0, 69, "2.10"), nullptr, false,
     "VC000100001", "qxVANTIKOR-CLe", "2.00", 69, false, false},
    {"RevisionTooShort", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1, 69, "AbC"), nullptr, false,
     "VE000100002", "qxVANTIKOR-CLb", "1.00", 69, false, false},
    {"RevisionLettersFirstAndThird", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1, 69, "A1B2"), nullptr, false,
     "VE000100002", "qxVANTIKOR-CLb", "A1B2", 69, false, false},
    {"RevisionMissing", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1), "Revision", false, "VE000100002",
     "qxVANTIKOR-CLb", "1.00", 69, false, false},
    {"FirmwareZero", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1, 0), nullptr, false, "VE000100002",
     "qxVANTIKOR-CLb", "Rev1.00", 0, false, false},
    {"FirmwareMissing", BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1, 54), "FirmwareVersion", false,
     "VE000100002", "qxVANTIKOR-CLb", "Rev1.00", 0, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdentityRepairTest, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the device list --------------------------------------------------------------------------------------------

struct EntryCase {
  int position;
  const char* name;
  int type; // component type
  int flags;
  const char* text; // the values as text, joined by "|"; null for methods
  int representation;
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) { return out << c.name; }

class DeviceListEntryTest : public BoardTest, public ::testing::WithParamInterface<EntryCase> {};

constexpr int kInt = QXP_CT_PROPERTY | QXP_TYPE_INT;
constexpr int kString = QXP_CT_PROPERTY | QXP_TYPE_STRING;
constexpr int kInt64 = QXP_CT_PROPERTY | QXP_TYPE_INT64;
constexpr int kMethod = QXP_CT_METHOD;

// Catches entries at the wrong position (other code finds them by position), with wrong flags or values.
TEST_P(DeviceListEntryTest, EntrySitsAtItsPosition) {
  const EntryCase& c = GetParam();
  ASSERT_EQ(5, Enumerate());
  const CCompHandle entry = Entry(DeviceList("VC000100001"), c.position);
  ASSERT_TRUE(entry.IsValid());
  EXPECT_EQ(entry.GetName(), c.name);
  EXPECT_EQ(entry.GetType(), c.type);
  EXPECT_EQ(entry.GetIntParam(QXP_SEL_FLAGS_GET), c.flags);
  if (c.text != nullptr) {
    EXPECT_EQ(entry.ReadValuesAsString("", "|", 0, 0x7FFFFFFF, 0), c.text);
  }
  if (c.representation != 0) {
    EXPECT_EQ(entry.GetIntParam(QXP_SEL_REPRESENTATION), c.representation);
  }
  if (c.position <= 20) {
    EXPECT_FALSE(entry.GetStringParam(QXP_SEL_DOC).empty());
  }
}

const EntryCase kEntryCases[] = {
    {0, "DeviceClass", kInt, 5, "FrameGrabber", 0},
    {1, "Family", kString, 5, "qxVANTIKOR", 0},
    {2, "Product", kString, 5, "qxVANTIKOR-CLe", 0},
    {3, "Capabilities", kInt, 37, "SelectableVideoInputs | CameraDescriptionSupport", 1},
    {4, "Serial", kString, 5, "VC000100001", 0},
    {5, "State", kInt, 5, "Present", 0},
    {6, "DeviceID", kInt, 5, "0", 0},
    {7, "DeviceVersion", kString, 5, "Rev2.00", 0},
    {8, "FirmwareVersion", kInt, 5, "21", 0},
    {9, "LoadSettings", kInt, 7, "Auto", 2},
    {10, "AutoLoadSettingOrder", kString, 69, "VC000100001|qxVANTIKOR-CLe|qxVANTIKOR|Default", 1},
    {11, "InterfaceLayout", kInt, 7, "DeviceSpecific", 0},
    {12, "CustomDataDirectory", kString, 7, "", 2},
    {13, "DriverLib", kString, 21, "qxVANTIKORfg", 3},
    {14, "DefaultRequestCount", kInt, 7, "4", 2},
    {15, "ResultQueueCount", kInt, 7, "1", 2},
    {16, "AllowUnrecommendedFeatures", kInt, 23, "No", 2},
    {17, "AcquisitionStartStopBehaviour", kInt, 23, "Default", 2},
    {20, "HWUpdateResult", kInt, 21, "No update has been performed so far", 2},
    {23, "ConfigSPI@ii", kMethod, 17, nullptr, 3},
    {24, "ReadSPI@i", kMethod, 17, nullptr, 3},
    {25, "WriteSPI@i", kMethod, 17, nullptr, 3},
    {26, "SPIData", kInt, 23, "0", 3},
    {27, "SPIOffset", kInt, 23, "0", 3},
    {28, "ReadPermanentDMABufferSize@i", kMethod, 17, nullptr, 3},
    {29, "WritePermanentDMABufferSize@ii", kMethod, 17, nullptr, 3},
    {30, "SelectFlashDevice@ii", kMethod, 17, nullptr, 3},
    {31, "PermanentDMABufferSize", kInt64, 21, "0", 3},
};

INSTANTIATE_TEST_SUITE_P(Positions, DeviceListEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name).substr(0, std::string(info.param.name).find('@')); });

// Catches limits written after the value (which would clamp it) and positions filled that must stay empty.
TEST_F(BoardTest, DeviceListLimitsAndGaps) {
  ASSERT_EQ(5, Enumerate());
  const CCompHandle list = DeviceList("VC000100001");
  EXPECT_EQ(Entry(list, 14).ReadInt(qx::ValueIndexMin), 1);
  EXPECT_EQ(Entry(list, 14).ReadInt(qx::ValueIndexMax), 32767);
  EXPECT_EQ(Entry(list, 15).ReadInt(qx::ValueIndexMin), 1);
  EXPECT_EQ(Entry(list, 15).ReadInt(qx::ValueIndexMax), 32);
  for (int empty : {18, 19, 21, 22}) EXPECT_FALSE(Entry(list, empty).IsValid()) << empty;
  std::vector<std::pair<std::string, int>> states;
  Entry(list, 5).GetDictEntries(states);
  EXPECT_EQ(states.size(), 5u);
  EXPECT_EQ(list.GetStringParam(QXP_SEL_DOC), "This list contains device related properties, which can be accessed "
                                              "without the need to open the device itself");
}

struct CapabilitiesCase {
  const char* name;
  const char* type;
  uint32_t pci;
  int capabilities;
};

std::ostream& operator<<(std::ostream& out, const CapabilitiesCase& c) { return out << c.name; }

class CapabilitiesTest : public BoardTest, public ::testing::WithParamInterface<CapabilitiesCase> {};

// Catches a case-sensitive end test or a missed SDI variant.
TEST_P(CapabilitiesTest, FollowTheDeviceType) {
  const qx::DeviceVANTIKOR device(hostList, GetParam().type, "VE000100002", "Rev1.00", 69, 0,
                                  static_cast<int>(GetParam().pci));
  EXPECT_EQ(Entry(DeviceList("VE000100002"), 3).ReadInt(), GetParam().capabilities);
}

INSTANTIATE_TEST_SUITE_P(Types, CapabilitiesTest,
                         ::testing::Values(CapabilitiesCase{"CLe", "qxVANTIKOR-CLe", 0, 10},
                                           CapabilitiesCase{"CLm", "qxVANTIKOR-CLm", 1, 10},
                                           CapabilitiesCase{"LowerCaseClm", "qxVANTIKOR-clm", 1, 10},
                                           CapabilitiesCase{"HdSdi", "qxVANTIKOR-HD-SDI", 32, 10},
                                           CapabilitiesCase{"CLb", "qxVANTIKOR-CLb", 1, 8},
                                           CapabilitiesCase{"CLf", "qxVANTIKOR-CLf", 1, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches a writer named after the wrong index, and a setting order without the board's own names.
TEST_F(BoardTest, FourthBoardHasItsOwnWriterAndIndex) {
  ASSERT_EQ(5, Enumerate());
  qx::DeviceVANTIKOR* device = enumerator->FindBoard("VE000100004");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetLogWriter()->getWriterName(), "qxVANTIKOR3");
  const CCompHandle list = DeviceList("VE000100004");
  EXPECT_EQ(Entry(list, 6).ReadInt(), 3);
  EXPECT_EQ(Entry(list, 10).ReadValuesAsString("", "|", 0, 0x7FFFFFFF, 0),
            "VE000100004|qxVANTIKOR-CLf|qxVANTIKOR|Default");
  EXPECT_NE(LogText().find("qx::DeviceBase::DeviceBase: Device VE000100004(Product: qxVANTIKOR-CLf, "
                           "FirmwareVersion: 69, DeviceID: 3) has not been assigned a log file.\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(device->GetPCIDeviceID(), 1);
}

// ---- changing board sets --------------------------------------------------------------------------------------

// Catches boards published twice, boards dropped while the enumerator lives, and a device that keeps talking to
// the interface index its board no longer has.
TEST_F(BoardTest, BoardSetChangesBetweenEnumerations) {
  ASSERT_EQ(5, Enumerate());
  const std::vector<std::string> first = PublishedSerials();
  ASSERT_EQ(5, Enumerate());
  EXPECT_EQ(PublishedSerials(), first);

  auto& sim = SimKernelDriver::Instance();
  sim.AddBoard(BoardConfig("VE000100042", "qxVANTIKOR-CLb", 1));
  sim.DuplicateBoard(0); // a second interface with the first board's serial number
  ASSERT_TRUE(sim.DropRegistryValue(1, "Devicetype")); // a known board: its list stays as it is
  ASSERT_EQ(7, Enumerate());
  std::vector<std::string> expected = first;
  expected.push_back("VE000100042");
  EXPECT_EQ(PublishedSerials(), expected);
  EXPECT_EQ(enumerator->GetDeviceCount(), 6u);
  EXPECT_EQ(Entry(DeviceList("VE000100002"), 2).ReadString(), "qxVANTIKOR-CLb");

  ASSERT_TRUE(sim.RemoveBoard(0));
  ASSERT_EQ(6, Enumerate());
  EXPECT_EQ(PublishedSerials(), expected) << "nothing is removed while the enumerator lives";
  // The board that was second is first now; its device follows it.
  const CCompHandle moved = DeviceList("VE000100002");
  EXPECT_EQ(Entry(moved, 6).ReadInt(), 0);
  SimBoard(0)->ClearControls();
  EXPECT_EQ(0, qxtest::CallMethod(Entry(moved, 29), {qx::IntRecord(4096)}));
  EXPECT_EQ(SimBoard(0)->PermanentDmaBufferSize(), 4096u);
  EXPECT_EQ(SimBoard(0)->Config().identity.serial, "VE000100002");
}

// Catches a new enumerator that publishes boards again that the host still lists, and a set-up line missing from
// the second creation.
TEST_F(BoardTest, NewEnumeratorSkipsBoardsTheHostStillLists) {
  ASSERT_EQ(5, Enumerate());
  enumerator.reset();
  ASSERT_EQ(5, Enumerate());
  EXPECT_EQ(enumerator->GetDeviceCount(), 0u);
  EXPECT_EQ(PublishedSerials().size(), 5u);
  EXPECT_EQ(qxtest::Occurrences(LogText(), "qx::DeviceEnumerator::DeviceEnumerator(1084): CPU type detected/assumed: "), 2u);
}

// Catches a device made and thrown away again for a board whose list the host removed (its list would be left
// without a device behind it).
TEST_F(BoardTest, DeviceListRemovedByTheHostIsNotRepublished) {
  ASSERT_EQ(5, Enumerate());
  DeviceList("VE000100002").DeleteList();
  ASSERT_EQ(5, Enumerate());
  EXPECT_FALSE(DeviceList("VE000100002").IsValid());
  EXPECT_EQ(enumerator->GetDeviceCount(), 5u);
}

// Catches a method of a device list whose device is gone reaching freed memory.
TEST_F(BoardTest, MethodsOfADestroyedDeviceAnswerNoDevice) {
  ASSERT_EQ(5, Enumerate());
  const CCompHandle list = DeviceList("VE000100002");
  enumerator.reset();
  EXPECT_EQ(-2111, qxtest::CallMethod(Entry(list, 23), {qx::IntRecord(1)}));
  EXPECT_EQ(-2111, qxtest::CallMethod(Entry(list, 28), {}));
}

// Catches a machine without boards publishing anything.
TEST_F(BoardTest, NoBoardsPublishNothing) {
  SetBoards({});
  EXPECT_EQ(0, Enumerate());
  EXPECT_TRUE(PublishedSerials().empty());
}

// ---- the image primitives ---------------------------------------------------------------------------------------

// Catches an enumerator that leaves the primitives on a forced variant, the OpenMP runtime fixed, or logs a type
// that is not the one chosen.
TEST_F(BoardTest, CreationSelectsTheWidestVariantAndLetsOpenMPAdjust) {
  qx::ip::SelectCpuVariant(qx::ip::Variant::Baseline);
  omp_set_dynamic(0);
  ASSERT_EQ(5, Enumerate());
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
  EXPECT_EQ(qx::ip::CurrentVariant(), avx2 ? qx::ip::Variant::Avx2 : qx::ip::Variant::Baseline);
  EXPECT_NE(omp_get_dynamic(), 0);
  const int type = avx2 ? 70 : 69;
  char line[256];
  std::snprintf(line, sizeof line, "CPU type detected/assumed: 0x%x(%s).\n", type, qx::GetCpuTypeName(type));
  EXPECT_NE(LogText().find(line), std::string::npos) << LogText();
  EXPECT_STREQ(qx::GetCpuTypeName(2), "Pentium(R) processor with MMX(TM) technology");
  EXPECT_STREQ(qx::GetCpuTypeName(12), "Unhandled CPU Type");
  EXPECT_EQ(-2133, enumerator->RegisterLibWideFeatures(writer.get()));
}

// ---- the features file and the folders ------------------------------------------------------------------------

// Stores a features file in the data folder: the family's section with the given switches (-1 leaves one out).
void WriteFeaturesFile(int setSerialAndType, int customPixelFormats) {
  const CCompHandle file = CCompHandle(0).CreateList("FeatureSettings", 0, 3);
  const CCompHandle section = file.CreateList("qxVANTIKOR", 0, 3);
  if (setSerialAndType >= 0)
    section.CreateProperty("RegisterSetSerialAndTypeFunction", qx::vtInt, 7).WriteInt(setSerialAndType);
  if (customPixelFormats >= 0)
    section.CreateProperty("RegisterCustomPixelFormats", qx::vtInt, 7).WriteInt(customPixelFormats);
  const std::string folder = qx::MakeDataDirectoryPath("");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(0, PropLibSaveListToFile(file.GetListID(), (folder + "features.xml").c_str(), 0, 0, 1));
  file.DeleteList();
}

struct FeaturesCase {
  const char* name;
  int setSerialAndType;
  int customPixelFormats;
};

std::ostream& operator<<(std::ostream& out, const FeaturesCase& c) { return out << c.name; }

class FeaturesFileTest : public BoardTest, public ::testing::WithParamInterface<FeaturesCase> {};

// Catches switches read from the wrong entry, a switch 0 taken as on, and a temporary list left in the tree.
TEST_P(FeaturesFileTest, SwitchesAddTheMethodAndTheFormat) {
  const FeaturesCase& c = GetParam();
  WriteFeaturesFile(c.setSerialAndType, c.customPixelFormats);
  SetBoards({BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1)});
  ASSERT_EQ(1, Enumerate());
  const CCompHandle method = Entry(DeviceList("VE000100002"), 21);
  EXPECT_EQ(method.IsValid(), c.setSerialAndType > 0);
  if (method.IsValid()) {
    EXPECT_EQ(method.GetName(), "SetSerialAndType@isss");
    EXPECT_EQ(method.GetIntParam(QXP_SEL_FLAGS_GET), 1);
  }
  const auto& formats = enumerator->FindBoard("VE000100002")->GetCustomPixelFormats();
  ASSERT_EQ(formats.size(), c.customPixelFormats > 0 ? 1u : 0u);
  if (!formats.empty()) {
    EXPECT_EQ(formats[0].name, "Mono12Packed_V1");
    EXPECT_EQ(formats[0].value, 0x8000000);
  }
  EXPECT_FALSE(CCompHandle(0).FirstChild().HasChild("FeatureSettings"));
}

INSTANTIATE_TEST_SUITE_P(Switches, FeaturesFileTest,
                         ::testing::Values(FeaturesCase{"SetSerialOnly", 1, 0}, FeaturesCase{"Both", 2, 1},
                                           FeaturesCase{"FormatsOnly", 0, 1}, FeaturesCase{"NeitherEntry", -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Catches an optional file whose damage hides the board, and a folder taken for the file.
TEST_F(BoardTest, DamagedOrMissingFeaturesFileLeavesTheFeaturesOut) {
  const std::string folder = qx::MakeDataDirectoryPath("");
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "features.xml") << "<PropListFile><PropList name=\"x\"";
  SetBoards({BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1)});
  ASSERT_EQ(1, Enumerate());
  EXPECT_TRUE(DeviceList("VE000100002").IsValid());
  EXPECT_FALSE(Entry(DeviceList("VE000100002"), 21).IsValid());
  EXPECT_NE(LogText().find("cannot be imported"), std::string::npos) << LogText();

  std::filesystem::remove(folder + "features.xml");
  std::filesystem::create_directories(folder + "features.xml");
  EXPECT_FALSE(enumerator->FindBoard("VE000100002")->HasFeaturesFile());
}

// Catches a features path that does not fit 255 characters.
TEST(DevicePathsTest, FeaturesPathFitsTheBuffer) {
  const std::string folder243(242, 'a');
  EXPECT_EQ(qx::MakeDataDirectoryPath(folder243), folder243 + "/");
  EXPECT_EQ(qx::MakeFeaturesFilePath(folder243), folder243 + "/features.xml");
  const std::string folder244(243, 'a');
  EXPECT_EQ(qx::MakeFeaturesFilePath(folder244), folder244 + "/");
  EXPECT_EQ(qx::MakeDataDirectoryPath("C:\\data\\"), "C:\\data\\");
}

// Catches a camera folder built without the separator rule, or ignoring the custom folder.
TEST_F(BoardTest, CameraFilesFolderFollowsTheCustomDirectory) {
  ASSERT_EQ(5, Enumerate());
  qx::DeviceVANTIKOR* device = enumerator->FindBoard("VC000100001");
  EXPECT_EQ(device->GetCameraFilesDirectory(), qx::GetCameraFilesDirectory());
  const CCompHandle custom = Entry(DeviceList("VC000100001"), 12);
  custom.WriteString("C:\\data\\");
  EXPECT_EQ(device->GetCameraFilesDirectory(), "C:\\data\\camerafiles");
  custom.WriteString("C:\\data");
  EXPECT_EQ(device->GetCameraFilesDirectory(), "C:\\data/camerafiles");
}

} // namespace
