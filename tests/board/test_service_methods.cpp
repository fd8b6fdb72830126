// Tests of the device list's service methods: results, published data and the controls the board receives.
#include <cstring>
#include <filesystem>

#include "board/DevicePaths.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/board/BoardTestSupport.h"

namespace {

using qxtest::BoardConfig;
using qxtest::CallMethod;

// Positions of the methods and their data in the device list.
enum : int {
  kSetSerialAndType = 21,
  kConfigSPI = 23,
  kReadSPI = 24,
  kWriteSPI = 25,
  kSPIData = 26,
  kSPIOffset = 27,
  kReadDMA = 28,
  kWriteDMA = 29,
  kSelectFlash = 30,
  kDMASize = 31,
};

// The words of a control's input record.
std::vector<uint32_t> Words(const qxsim::SimControlRecord& record) {
  std::vector<uint32_t> words(record.input.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), record.input.data(), words.size() * 4);
  return words;
}

// A CameraLink board (index 0) and the HD-SDI board (index 1), enumerated with "SetSerialAndType@isss" switched on.
class ServiceMethodTest : public qxtest::BoardTest {
protected:
  void SetUp() override {
    BoardTest::SetUp();
    const CCompHandle file = CCompHandle(0).CreateList("FeatureSettings", 0, 3);
    file.CreateList("qxVANTIKOR", 0, 3).CreateProperty("RegisterSetSerialAndTypeFunction", qx::vtInt, 7).WriteInt(1);
    const std::string folder = qx::MakeDataDirectoryPath("");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(0, PropLibSaveListToFile(file.GetListID(), (folder + "features.xml").c_str(), 0, 0, 1));
    file.DeleteList();
    SetBoards({BoardConfig("VE000100002", "qxVANTIKOR-CLb", 1), BoardConfig("VS000100005", "qxVANTIKOR-HD-SDI", 32)});
    ASSERT_EQ(2, Enumerate());
    for (size_t i = 0; i < 2; ++i) SimBoard(i)->ClearControls();
  }
  CCompHandle At(int position, size_t board = 0) const {
    return Entry(DeviceList(board == 0 ? "VE000100002" : "VS000100005"), position);
  }
  int Call(int position, const std::vector<qx::ValueRecord>& args = {}, size_t board = 0) const {
    return CallMethod(At(position, board), args);
  }
  std::vector<qxsim::SimControlRecord> Controls(size_t board = 0) const { return SimBoard(board)->Controls(); }
};

// Catches an identity block with uncut or terminated texts, and a block sent to the wrong board.
TEST_F(ServiceMethodTest, SetSerialAndTypeWritesTheIdentityBlockToItsBoard) {
  EXPECT_EQ(0, Call(kSetSerialAndType,
                    {qx::StringRecord("VS1234567890123456789"), qx::StringRecord("qxVANTIKOR-HD-SDI-long"),
                     qx::StringRecord("ABCDEFGH")},
                    1));
  std::vector<uint8_t> block(vantikor::kIdentityBlockSize, 0);
  const uint8_t head[] = {1, 2, 4, 8, 39};
  std::memcpy(block.data(), head, sizeof head);
  std::memcpy(block.data() + 5, "VS1234567890", 12);
  std::memcpy(block.data() + 17, "qxVANTIKOR-HD-SD", 16);
  std::memcpy(block.data() + 33, "ABCDEF", 6);
  EXPECT_EQ(SimBoard(1)->IdentityBlock(), block);
  const auto controls = Controls(1);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].code, vantikor::IoctlWriteIdentity);
  EXPECT_EQ(controls[0].input.size(), 256u);
  EXPECT_EQ(controls[1].code, vantikor::IoctlIdentityCommit);
  EXPECT_TRUE(Controls(0).empty());
  EXPECT_EQ(Entry(DeviceList("VS000100005"), 4).ReadString(), "VS000100005") << "the device list stays";
}

// Catches missing argument checks (reading records that are not there, or null texts).
TEST_F(ServiceMethodTest, SetSerialAndTypeChecksItsArguments) {
  EXPECT_EQ(-2113, Call(kSetSerialAndType, {qx::StringRecord("VS1"), qx::StringRecord("x")}));
  EXPECT_NE(LogText().find("qx::UpdateSerialAndTypeHandler: ERROR!!! Too few parameters(got 2, need 3).\n"),
            std::string::npos);
  EXPECT_EQ(-2112, Call(kSetSerialAndType));
  EXPECT_EQ(-2112, Call(kSetSerialAndType, {qx::StringRecord("VS1"), qx::StringRecord(nullptr), qx::StringRecord("")}));
  EXPECT_TRUE(Controls(0).empty());
}

// Catches an SPI connection opened twice, SPI access without one, and a data word returned as the result (where a
// word at or above 0x80000000 looks like an error code).
TEST_F(ServiceMethodTest, SpiRegistersGoThroughTheOpenConnection) {
  EXPECT_EQ(-2104, Call(kReadSPI));
  EXPECT_EQ(-2104, Call(kWriteSPI));
  EXPECT_EQ(0, Call(kConfigSPI, {qx::IntRecord(0)})) << "closing a closed connection";
  EXPECT_EQ(0, Call(kConfigSPI, {qx::IntRecord(1)}));
  EXPECT_EQ(-2102, Call(kConfigSPI, {qx::IntRecord(1)}));

  At(kSPIOffset).WriteInt(0x10);
  At(kSPIData).WriteInt(static_cast<int>(0x89ABCDEFu));
  EXPECT_EQ(0, Call(kWriteSPI));
  EXPECT_EQ(SimBoard(0)->FlashWord(0x10), 0x89ABCDEFu);
  At(kSPIData).WriteInt(0);
  EXPECT_EQ(0, Call(kReadSPI));
  EXPECT_EQ(static_cast<uint32_t>(At(kSPIData).ReadInt()), 0x89ABCDEFu);
  const auto controls = Controls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].code, vantikor::IoctlFlashWrite);
  EXPECT_EQ(Words(controls[0]), (std::vector<uint32_t>{0x10, 0x89ABCDEF}));
  EXPECT_EQ(controls[1].code, vantikor::IoctlFlashRead);
  EXPECT_EQ(Words(controls[1]), (std::vector<uint32_t>{0x10, 0}));
  EXPECT_EQ(controls[1].outputSize, 8u);

  EXPECT_EQ(0, Call(kConfigSPI, {qx::IntRecord(0)}));
  EXPECT_EQ(-2104, Call(kReadSPI));
  EXPECT_EQ(-2112, Call(kConfigSPI));
}

// Catches a size returned as the result (a size at or above 0x80000000 would read as an error) and the wrong
// query or control.
TEST_F(ServiceMethodTest, DmaBufferSizeIsPublishedNotReturned) {
  EXPECT_EQ(0, Call(kWriteDMA, {qx::IntRecord(67108864)}));
  EXPECT_EQ(At(kDMASize).ReadInt64(), 67108864);
  EXPECT_EQ(SimBoard(0)->PermanentDmaBufferSize(), 67108864u);
  EXPECT_EQ(0, Call(kWriteDMA, {qx::IntRecord(static_cast<int>(0x90000000u))}));
  EXPECT_EQ(At(kDMASize).ReadInt64(), 0x90000000LL);
  // Until the board is loaded again it reports the size of the block it maps.
  EXPECT_EQ(0, Call(kReadDMA));
  EXPECT_EQ(At(kDMASize).ReadInt64(), SimBoard(0)->Config().sharedMemorySize);
  const auto controls = Controls();
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0].code, vantikor::IoctlSetDmaBufferSize);
  EXPECT_EQ(Words(controls[0]), std::vector<uint32_t>{67108864});
  EXPECT_EQ(controls[2].code, vantikor::IoctlBoardInfo);
  EXPECT_EQ(Words(controls[2]), (std::vector<uint32_t>{vantikor::kQuerySharedMemSize, 0, 0, 0, 0, 0}));
  EXPECT_EQ(-2112, Call(kWriteDMA)) << "no argument list";
  EXPECT_NE(LogText().find("qx::WriteDMABufferSize: ERROR!!! Pointer to input parameter invalid.\n"), std::string::npos);
}

struct FlashCase {
  const char* name;
  size_t board;
  std::vector<qx::ValueRecord> args;
  int result;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> controls;
};

std::ostream& operator<<(std::ostream& out, const FlashCase& c) { return out << c.name; }

class FlashSelectionTest : public ServiceMethodTest, public ::testing::WithParamInterface<FlashCase> {};

// Catches the selector used on CameraLink boards, a missing argument accepted on the HD-SDI board, and a logic
// register written back with another value than it held.
TEST_P(FlashSelectionTest, SendsTheSelection) {
  const FlashCase& c = GetParam();
  SimBoard(1)->SetRegister(0x92, 0x1234);
  EXPECT_EQ(c.result, Call(kSelectFlash, c.args, c.board));
  const auto controls = Controls(c.board);
  ASSERT_EQ(controls.size(), c.controls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(controls[i].code, c.controls[i].first) << i;
    EXPECT_EQ(Words(controls[i]), c.controls[i].second) << i;
  }
}

constexpr uint32_t kAll = 0xFFFFFFFF;

INSTANTIATE_TEST_SUITE_P(
    Selectors, FlashSelectionTest,
    ::testing::Values(
        FlashCase{"CameraLinkWithoutArgument", 0, {}, 0, {{vantikor::IoctlI2CWrite, {0x92, kAll, 0x10}}}},
        FlashCase{"CameraLinkIgnoresTheArgument", 0, {qx::IntRecord(0)}, 0, {{vantikor::IoctlI2CWrite, {0x92, kAll, 0x10}}}},
        FlashCase{"SdiWithoutArgument", 1, {}, -2113, {}},
        FlashCase{"SdiFirst", 1, {qx::IntRecord(0)}, 0, {{vantikor::IoctlI2CWrite, {0x92, kAll, 0}}}},
        FlashCase{"SdiSecond", 1, {qx::IntRecord(1)}, 0, {{vantikor::IoctlI2CWrite, {0x92, kAll, 0x10}}}},
        FlashCase{"SdiLogicRegister",
                  1,
                  {qx::IntRecord(3)},
                  0,
                  {{vantikor::IoctlRegisterRead, {0x92, kAll}}, {vantikor::IoctlRegisterWrite, {0x92, 0x1234}}}},
        FlashCase{"SdiUnknownSelector", 1, {qx::IntRecord(7)}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  int method;
  std::vector<qx::ValueRecord> args;
  uint32_t code;   // the control that fails
  bool noBytes;    // it answers no bytes instead of failing
  int result;
  size_t controls; // the controls the board receives in all
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class ServiceFailureTest : public ServiceMethodTest, public ::testing::WithParamInterface<FailureCase> {};

// Catches failures reported as success, made-up data published, and controls sent after one failed.
TEST_P(ServiceFailureTest, FailedControlGivesANegativeCodeAndPublishesNothing) {
  const FailureCase& c = GetParam();
  ASSERT_EQ(0, Call(kConfigSPI, {qx::IntRecord(1)}));
  At(kSPIData).WriteInt(77);
  At(kDMASize).WriteInt64(77);
  if (c.noBytes)
    SimBoard(0)->SetNoBytes(c.code, true);
  else
    SimBoard(0)->SetControlFails(c.code, true);
  EXPECT_EQ(c.result, Call(c.method, c.args));
  EXPECT_EQ(Controls().size(), c.controls);
  EXPECT_EQ(At(kSPIData).ReadInt(), 77);
  EXPECT_EQ(At(kDMASize).ReadInt64(), 77);
  EXPECT_NE(LogText().find("ERROR!!! I/O control 0x"), std::string::npos) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ServiceFailureTest,
    ::testing::Values(
        FailureCase{"IdentityWrite", kSetSerialAndType,
                    {qx::StringRecord("VE1"), qx::StringRecord("t"), qx::StringRecord("")},
                    vantikor::IoctlWriteIdentity, false, -2104, 1},
        FailureCase{"IdentityCommit", kSetSerialAndType,
                    {qx::StringRecord("VE1"), qx::StringRecord("t"), qx::StringRecord("")},
                    vantikor::IoctlIdentityCommit, false, -2104, 2},
        FailureCase{"SpiRead", kReadSPI, {}, vantikor::IoctlFlashRead, false, -2104, 1},
        FailureCase{"SpiReadUnanswered", kReadSPI, {}, vantikor::IoctlFlashRead, true, -2124, 1},
        FailureCase{"SpiWrite", kWriteSPI, {}, vantikor::IoctlFlashWrite, false, -2104, 1},
        FailureCase{"DmaRead", kReadDMA, {}, vantikor::IoctlBoardInfo, false, -2104, 1},
        FailureCase{"DmaReadUnanswered", kReadDMA, {}, vantikor::IoctlBoardInfo, true, -2124, 1},
        FailureCase{"DmaWrite", kWriteDMA, {qx::IntRecord(4096)}, vantikor::IoctlSetDmaBufferSize, false, -2104, 1},
        FailureCase{"FlashSelect", kSelectFlash, {}, vantikor::IoctlI2CWrite, false, -2104, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches a logic register written back with a made-up value when its read answered nothing.
TEST_F(ServiceMethodTest, UnansweredRegisterReadWritesNothingBack) {
  SimBoard(1)->SetNoBytes(vantikor::IoctlRegisterRead, true);
  EXPECT_EQ(-2124, Call(kSelectFlash, {qx::IntRecord(2)}, 1));
  ASSERT_EQ(Controls(1).size(), 1u);
  EXPECT_EQ(Controls(1)[0].code, vantikor::IoctlRegisterRead);
}

// Catches a method that reports success for a board that is gone.
TEST_F(ServiceMethodTest, RemovedBoardCannotBeReached) {
  ASSERT_TRUE(qxsim::SimKernelDriver::Instance().RemoveBoard(0));
  EXPECT_EQ(-2104, Call(kReadDMA));
  EXPECT_EQ(-2104, Call(kConfigSPI, {qx::IntRecord(1)}));
  EXPECT_NE(LogText().find("qx::ReadDMABufferSize: ERROR!!! The kernel device of board VE000100002 cannot be "
                           "opened.\n"),
            std::string::npos)
      << LogText();
}

} // namespace
