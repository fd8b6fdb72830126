// End-to-end tests of the HD-SDI board through the host and the driver library: what opening publishes, the refused
// boot, the service methods against the simulated board, and the camera-information thread's detection and stop.
// qx-test-labels: threads
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "platform/simboard/VantikorKernelInterface.h"
#include "tests/e2e/E2ECapture.h"
#include "tests/support/AwaitCondition.h"
#include "tests/support/CaseName.h"

namespace {

using namespace vantikor;
using Clock = std::chrono::steady_clock;

constexpr const char* kSdiSerial = "VS000100005";

// Opens the HD-SDI board of the default set (or one added by the test) through the host.
class SdiTest : public qxtest::CaptureTest {
protected:
  // A second HD-SDI board whose revision reads as a number (1.00): it polls both inputs.
  static std::string AddMultiChannelBoard() {
    qxsim::SimBoardConfig config = Board(kSdiSerial)->Config();
    config.identity.serial = "VS000900009";
    config.identity.revision = "1.00";
    qxsim::SimKernelDriver::Instance().AddBoard(config);
    return config.identity.serial;
  }
  void Enumerate(const std::string& serial = kSdiSerial) {
    ASSERT_GT(host->Enumerate(), 0);
    board = Board(serial);
    ASSERT_NE(board, nullptr);
  }
  void Open(const std::string& serial = kSdiSerial) {
    Enumerate(serial);
    driverData = host->Open(host->Device(serial));
  }

  qxhost::Component Hardware() const { return DeviceSetting().Child("HardwareSettings"); }
  qxhost::Component Info(const std::string& name) const { return driverData.Child("Info/Camera/" + name); }
  static int Position(const qxhost::Component& c) { return static_cast<int>(c.Handle() & 0xFFFF); }

  int CallService(const std::string& method, const std::vector<int64_t>& args) const {
    std::vector<qxhost::Arg> records;
    for (const int64_t a : args) records.push_back(qxhost::Arg::Int(a));
    return Hardware().Child(method).Call(records);
  }
  // The records of one control code the board received, as 32-bit words.
  std::vector<std::vector<uint32_t>> Records(uint32_t code) const {
    std::vector<std::vector<uint32_t>> records;
    for (const auto& c : board->Controls()) {
      if (c.code != code) continue;
      std::vector<uint32_t> words(c.input.size() / 4);
      std::memcpy(words.data(), c.input.data(), words.size() * 4);
      records.push_back(words);
    }
    return records;
  }
};

// Catches a board that opens without its SDI description in automatic detection, a connector that offers a third
// channel or lets the application set the rate class, and rate classes other than the standards'.
TEST_F(SdiTest, OpensWithTheAutoDetectDescriptionAndTwoVideoChannels) {
  Open();
  EXPECT_EQ(Setting().Child("Camera/Type").ReadString(), "SDI_AutoDetect");
  const qxhost::Component description = driverData.Child("CameraDescriptions/SDI_AutoDetect");
  EXPECT_TRUE(description.IsHidden());
  EXPECT_EQ(description.Child("AutoDetectMode").ReadString(), "On");
  const qxhost::Component connector = Setting().Child("Connector");
  const qxhost::Component channel = connector.Child("VideoChannel");
  EXPECT_EQ(Position(channel), 0);
  EXPECT_EQ(Position(connector.Child("PinDescription")), 1);
  channel.WriteInt(1);
  EXPECT_THROW(channel.WriteInt(2), qxhost::HostError);
  EXPECT_EQ(channel.ReadInt(), 1);
  const qxhost::Component output = connector.Child("CameraOutputUsed");
  const std::vector<std::pair<std::string, int64_t>> classes = {
      {"Auto", 0}, {"SD-SDI", 11}, {"HD-SDI", 12}, {"3G-SDI", 13}};
  EXPECT_EQ(output.Dictionary(), classes);
  EXPECT_FALSE(output.IsWritable());
  EXPECT_THROW(output.WriteInt(13), qxhost::HostError);
}

// Catches register views at other positions or buses than the handlers and the application find them by, a hidden
// analog output list, camera power published as On without being sent, and a period without its default.
TEST_F(SdiTest, PublishesTheInputsRegistersTheTimingGeneratorAndTheServiceMethods) {
  Open();
  const std::pair<const char*, int> entries[] = {{"FramerateDivider", 0}, {"I2CRead@iii", 1},       {"I2CReadData", 2},
                                                 {"I2CWrite@iiii", 3},    {"SPIRead@iii", 4},       {"SPIReadData", 5},
                                                 {"SPIWrite@iiii", 6},    {"ReadANCData@iiiii", 7}, {"ANCData", 8},
                                                 {"DecoderControl-0", 9}, {"DecoderControl-1", 10}, {"GS2960-CS-0", 13},
                                                 {"GS2960-CS-1", 14}};
  for (const auto& [name, position] : entries) EXPECT_EQ(Position(Hardware().Child(name)), position) << name;
  EXPECT_EQ(Hardware().Child("DecoderControl-1/RegisterBase").ReadInt(), 0x300);
  EXPECT_EQ(Hardware().Child("GS2960-CS-1/ChipSelect").ReadInt(), 1);
  qxhost::Component analog(QXP_INVALID_HANDLE);
  for (const auto& e : DeviceSetting().Entries())
    if (e.name == "AnalogI/O") analog = e.component;
  ASSERT_EQ(Position(analog), 5);
  EXPECT_FALSE(analog.IsHidden());
  EXPECT_FALSE(analog.Child("AnalogOutputs").IsHidden());
  EXPECT_TRUE(analog.Child("AnalogInputs").IsHidden());
  EXPECT_EQ(Position(analog.Child("AnalogOutputs/TriLevelSync")), 0);
  const qxhost::Component power = DeviceSetting().Child("CameraPower");
  EXPECT_EQ(Position(power), 7);
  EXPECT_EQ(power.ReadString(), "On");
  const std::vector<std::vector<uint32_t>> sent = Records(IoctlCameraPower);
  ASSERT_FALSE(sent.empty()) << "the published state reaches the board";
  EXPECT_EQ(sent.back(), (std::vector<uint32_t>{0, 1}));
  power.WriteString("Off");
  EXPECT_EQ(board->CameraPower(), 0u);
  const qxhost::Component period = DeviceSetting().Child("CameraInfoUpdatePeriod_msec");
  EXPECT_EQ(Position(period), 8);
  EXPECT_EQ(period.ReadInt(), 1000);
}

// Catches pins of another board, outputs in another order, pulse-start configurations offered to the wrong outputs and
// a digital input read under another kernel number.
TEST_F(SdiTest, PublishesTheBoardsPinsInTheIOSubSystem) {
  Open();
  const qxhost::Component io = driverData.Child("IOSubSystem");
  std::vector<std::string> names;
  for (const auto& e : io.Child("DigitalOutputs").Entries()) names.push_back(e.name);
  const std::vector<std::string> outputs = {"ControlMode",         "ID0(J5.11)",          "ID2(J5.2)",
                                            "C/HSync-Out(J5.13)",  "VSync-Out(J5.14)",    "Digital-Out0(J6.13)",
                                            "Digital-Out1(J6.14)", "Digital-Out2(J6.15)", "Digital-Out3(J6.16)"};
  EXPECT_EQ(names, outputs);
  names.clear();
  for (const auto& e : io.Child("PulseStartConfigurations").Entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"PulseStartConfiguration0", "PulseStartConfiguration1"}));
  const qxhost::Component vsync = io.Child("DigitalOutputs/VSync-Out(J5.14)");
  EXPECT_EQ(vsync.Child("PulseStartConfiguration").Dictionary(),
            (std::vector<std::pair<std::string, int64_t>>{{"PulseStartConfiguration1", 1}}));
  const std::vector<std::pair<std::string, int64_t>> signals = {
      {"DigIn0(J6.9)", 0x100}, {"DigIn1(J6.10)", 0x200}, {"DigIn2(J6.11)", 0x400}, {"DigIn3(J6.12)", 0x800}};
  EXPECT_EQ(vsync.Child("DigitalSignal").Dictionary(), signals);
  EXPECT_EQ(io.Child("DigitalOutputs/ID0(J5.11)/PulseStartConfiguration").Dictionary(),
            (std::vector<std::pair<std::string, int64_t>>{{"PulseStartConfiguration0", 0}}));
  board->SetInputLevel(6, 1);
  EXPECT_EQ(io.Child("DigitalInputs/DigIn2(J6.11)").ReadString(), "On");
  EXPECT_EQ(io.Child("DigitalInputs/DigIn0(J6.9)").ReadString(), "Off");
  EXPECT_EQ(Setting().Child("Camera/TriggerControls/FrameStart/TriggerSource").Dictionary(),
            (std::vector<std::pair<std::string, int64_t>>{{"FrameValid(J1)", 4}}));
}

// Catches a board that opens although its processor did not boot, a refusal with another code, and a refused board
// that keeps the next one from opening.
TEST_F(SdiTest, IsRefusedWhenItsProcessorDoesNotBoot) {
  Enumerate();
  board->SetFailBoot(true);
  try {
    host->Open(host->Device(kSdiSerial));
    ADD_FAILURE() << "opened";
  } catch (const qxhost::HostError& e) {
    EXPECT_EQ(e.Code(), -2136) << e.what() << LogText();
  }
  board->SetFailBoot(false);
  driverData = host->Open(host->Device(kSdiSerial));
  EXPECT_EQ(Setting().Child("Camera/Type").ReadString(), "SDI_AutoDetect");
}

struct ServiceCase {
  const char* name;
  const char* method;
  std::vector<int64_t> args;
  uint32_t code;                // the control sent
  std::vector<uint32_t> record; // its record
};

std::ostream& operator<<(std::ostream& out, const ServiceCase& c) { return out << c.name; }

class SdiServiceTest : public SdiTest, public ::testing::WithParamInterface<ServiceCase> {};

// Catches records built from the wrong arguments or sent with another control, and results that do not say whether
// the board answered: a failed control and one that answers nothing are -2104, the result property keeps its value.
TEST_P(SdiServiceTest, SendsItsRecordAndAnswersWhatTheBoardDid) {
  const ServiceCase& c = GetParam();
  Open();
  board->ClearControls();
  ASSERT_EQ(CallService(c.method, c.args), 0) << LogText();
  const auto records = Records(c.code);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], c.record);
  for (const bool fail : {true, false}) {
    const std::string result = c.code == IoctlI2CRead           ? "I2CReadData"
                               : c.code == IoctlSpiRegisterRead ? "SPIReadData"
                                                                : "ANCData";
    const int64_t before = Hardware().Child(result).ReadInt();
    fail ? board->SetControlFails(c.code, true) : board->SetNoBytes(c.code, true);
    EXPECT_EQ(CallService(c.method, c.args), -2104) << (fail ? "failed" : "answered nothing");
    EXPECT_EQ(Hardware().Child(result).ReadInt(), before);
    board->SetControlFails(c.code, false);
    board->SetNoBytes(c.code, false);
  }
  std::vector<int64_t> fewer(c.args.begin(), c.args.end() - 1);
  EXPECT_EQ(CallService(c.method, fewer), -2113);
  EXPECT_NE(LogText().find("Too few parameters(got " + std::to_string(fewer.size())), std::string::npos);
}

const ServiceCase kServiceCases[] = {
    {"I2C read", "I2CRead@iii", {0x50, 0x10}, IoctlI2CRead, {0x50, 0x10, 0}},
    {"I2C write keeps the data byte", "I2CWrite@iiii", {0x50, 0x11, 0x1FF}, IoctlI2CWrite, {0x50, 0x11, 0xFF}},
    {"SPI read", "SPIRead@iii", {0, 0x22}, IoctlSpiRegisterRead, {0x22, 0, 0, 0}},
    {"SPI write", "SPIWrite@iiii", {1, 0x06, 0x1234}, IoctlSpiRegisterWrite, {0x06, 0x1234, 1, 0}},
    {"ANC read from bank A", "ReadANCData@iiiii", {1, 0x40, 0x06, 8}, IoctlSpiBlockRead, {0x800, 0, 1, 0}},
};
INSTANTIATE_TEST_SUITE_P(Methods, SdiServiceTest, ::testing::ValuesIn(kServiceCases), qx::test::ByNameMember());

// Catches read results taken from the wrong bytes of the answer, a write whose data does not reach the chip, and
// ancillary data published past the bytes the board returned or in the wrong byte order.
TEST_F(SdiTest, ServiceMethodsPublishWhatTheBoardReturned) {
  Open();
  board->SetI2CRegister(0x50, 0x10, 0xA5);
  ASSERT_EQ(CallService("I2CRead@iii", {0x50, 0x10}), 0);
  EXPECT_EQ(Hardware().Child("I2CReadData").ReadInt(), 0xA5);
  ASSERT_EQ(CallService("I2CWrite@iiii", {0x50, 0x11, 0x1FF}), 0);
  EXPECT_EQ(board->GetI2CRegister(0x50, 0x11), 0xFF);
  // A plain word of the chip (its status registers ignore writes).
  ASSERT_EQ(CallService("SPIWrite@iiii", {1, 0x100, 0x1234}), 0);
  EXPECT_EQ(board->GetSpiRegister(1, 0x100), 0x1234u);
  board->SetSpiRegister(0, 0x22, 0xABCDEF);
  ASSERT_EQ(CallService("SPIRead@iii", {0, 0x22}), 0);
  EXPECT_EQ(Hardware().Child("SPIReadData").ReadInt(), 0xCDEF);
  board->Sdi().SetAncBank(1, {0x1A2, 0x2B3, 0x3C4, 0x0D5});
  ASSERT_EQ(CallService("ReadANCData@iiiii", {1, 0x40, 0x06, 7}), 0);
  const std::vector<int64_t> bytes = {0xA2, 0x01, 0xB3, 0x02, 0xC4, 0x03, 0xD5};
  EXPECT_EQ(Hardware().Child("ANCData").ReadInts(), bytes);
}

// Catches an ancillary-data length that reads outside the buffer or nothing at all: it is refused with its code and
// a log line, nothing is sent, and "ANCData" keeps what it held.
TEST_F(SdiTest, ReadANCDataRefusesLengthsOutsideTheFifo) {
  Open();
  ASSERT_EQ(CallService("ReadANCData@iiiii", {0, 0x40, 0x06, 4}), 0);
  const std::vector<int64_t> before = Hardware().Child("ANCData").ReadInts();
  board->ClearControls();
  for (const int64_t length : {int64_t{0}, int64_t{-1}, int64_t{2049}, int64_t{1} << 31}) {
    EXPECT_EQ(CallService("ReadANCData@iiiii", {0, 0x40, 0x06, length}), -2112) << length;
  }
  EXPECT_TRUE(Records(IoctlSpiBlockRead).empty());
  EXPECT_EQ(Hardware().Child("ANCData").ReadInts(), before);
  EXPECT_NE(LogText().find("Invalid length 2049"), std::string::npos);
  ASSERT_EQ(CallService("ReadANCData@iiiii", {0, 0x40, 0x06, 2048}), 0);
  EXPECT_EQ(Hardware().Child("ANCData").ValueCount(), 2048);
}

// Catches a period the thread would spin on or sleep through: writes outside 10 ms to one minute are refused and
// the period stays.
TEST_F(SdiTest, UpdatePeriodStaysWithinItsBounds) {
  Open();
  const qxhost::Component period = DeviceSetting().Child("CameraInfoUpdatePeriod_msec");
  for (const int64_t value : {0, -1, 9, 60001}) EXPECT_THROW(period.WriteInt(value), qxhost::HostError) << value;
  EXPECT_EQ(period.ReadInt(), 1000);
  period.WriteInt(10);
  EXPECT_EQ(period.ReadInt(), 10);
}

// Catches a standard change that is not published (or only after more than one period), the camera's identity not
// published with it, a setting's rate class that does not follow the input, and a camera that goes unnoticed.
TEST_F(SdiTest, InformationThreadPublishesAStandardChangeWithTheCamera) {
  Open();
  const qxhost::Component period = DeviceSetting().Child("CameraInfoUpdatePeriod_msec");
  EXPECT_EQ(Info("qxMorvaSDI/Serial").ReadString(), kSdiSerial + std::string("-0")) << "after the first pass";
  EXPECT_EQ(Info("qxMorvaSDI/Format").ReadString(), "YUV");
  ASSERT_TRUE(
      qxtest::AwaitCondition([&] { return Info("ActiveVideoArea").ReadString() == "1920x1080_fps25_(progressive)"; },
                             std::chrono::seconds(5)));
  // The settings follow at the end of the pass.
  EXPECT_TRUE(qxtest::AwaitCondition(
      [&] { return Setting().Child("Connector/CameraOutputUsed").ReadString() == "HD-SDI"; }, std::chrono::seconds(5)));
  period.WriteInt(1500);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  qxsim::SimSdiCamera camera;
  camera.serial = "QM1234567";
  camera.flags = 0x45;
  board->Sdi().SetCamera(0, camera);
  board->Sdi().SetSignal(0, qxsim::SimSdiSignal{true, 43});
  const auto changed = Clock::now();
  ASSERT_TRUE(
      qxtest::AwaitCondition([&] { return Info("ActiveVideoArea").ReadString() == "1920x1080_fps60_(progressive)"; },
                             std::chrono::seconds(10)))
      << LogText();
  // Within one period after the change (and the pass that sees it).
  EXPECT_LT(Clock::now() - changed, std::chrono::milliseconds(1500 + 1000));
  EXPECT_EQ(Info("qxMorvaSDI/Serial").ReadString(), "QM1234567");
  EXPECT_EQ(Info("qxMorvaSDI/Format").ReadString(), "Raw");
  EXPECT_EQ(Info("qxMorvaSDI/TwoInOne").ReadString(), "on");
  EXPECT_TRUE(qxtest::AwaitCondition(
      [&] { return Setting().Child("Connector/CameraOutputUsed").ReadString() == "3G-SDI"; }, std::chrono::seconds(5)));
  period.WriteInt(10);
  board->Sdi().SetCamera(0, std::nullopt);
  ASSERT_TRUE(qxtest::AwaitCondition([&] { return Info("qxMorvaSDI/Serial").ReadString() == "Unknown"; },
                                     std::chrono::seconds(5)));
  EXPECT_EQ(Info("qxMorvaSDI/Id").ReadString(), "-1");
  EXPECT_TRUE(qxtest::AwaitCondition([&] { return Info("qxMorvaSDI").IsHidden(); }, std::chrono::seconds(5)));
  EXPECT_NE(LogText().find("videoInputChannel[0] qxMorva state changed, flag 0x7ffffffe"), std::string::npos);
}

// Catches a board that polls only its first input although its revision allows both, and values of the second input
// written over the first's.
TEST_F(SdiTest, BoardsFromRevision093PollBothInputs) {
  Enumerate();
  const std::string serial = AddMultiChannelBoard();
  Open(serial);
  DeviceSetting().Child("CameraInfoUpdatePeriod_msec").WriteInt(10);
  board->Sdi().SetSignal(1, qxsim::SimSdiSignal{true, 43});
  ASSERT_TRUE(
      qxtest::AwaitCondition([&] { return Info("ActiveVideoArea").ReadString(1) == "1920x1080_fps60_(progressive)"; },
                             std::chrono::seconds(5)))
      << LogText();
  EXPECT_EQ(Info("ActiveVideoArea").ReadString(0), "1920x1080_fps25_(progressive)");
  EXPECT_EQ(Info("qxMorvaSDI/Serial").ReadString(1), serial + "-1");
  EXPECT_TRUE(qxtest::AwaitCondition(
      [&] { return Setting().Child("Connector/CameraOutputUsed").ReadString() == "HD-SDI"; }, std::chrono::seconds(5)));
  Setting().Child("Connector/VideoChannel").WriteInt(1);
  EXPECT_TRUE(qxtest::AwaitCondition(
      [&] { return Setting().Child("Connector/CameraOutputUsed").ReadString() == "3G-SDI"; }, std::chrono::seconds(5)));
}

// Catches a close that waits for the period to run out: with the longest period the thread's wait is cut short,
// also when the close comes while a pass is running.
TEST_F(SdiTest, CloseEndsTheInformationThreadAtOnce) {
  Open();
  DeviceSetting().Child("CameraInfoUpdatePeriod_msec").WriteInt(60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = Clock::now();
  host->Close(driverData);
  driverData = qxhost::Component(QXP_INVALID_HANDLE);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // Every pass waits for the board's FIFO: the first one while opening, the second when the close comes (it starts
  // one default period later; the new period counts from the wait after it).
  Enumerate();
  board->SetControlDelay(IoctlSpiBlockRead, 1500);
  driverData = host->Open(host->Device(kSdiSerial));
  DeviceSetting().Child("CameraInfoUpdatePeriod_msec").WriteInt(60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  start = Clock::now();
  host->Close(driverData);
  driverData = qxhost::Component(QXP_INVALID_HANDLE);
  board->SetControlDelay(IoctlSpiBlockRead, 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

} // namespace
