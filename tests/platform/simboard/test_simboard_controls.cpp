// The simulated board's device interfaces, registry values and every I/O control round trip with its record bytes.
#include "tests/support/SimBoardSupport.h"

#include "platform/os/QxRegistry.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"

namespace qxsim::test {
namespace {

using namespace vantikor;

std::string RegString(const std::string& key, const char* name) {
    qxos::RegKey k;
    std::string value;
    if (qxos::RegKey(qxos::RegRoot::LocalMachine).Open(key, k) == qxos::kErrorSuccess)
        k.QueryString(name, value);
    return value;
}

uint32_t RegDword(const std::string& key, const char* name, uint32_t fallback = 0xFFFFFFFF) {
    qxos::RegKey k;
    uint32_t value = fallback;
    if (qxos::RegKey(qxos::RegRoot::LocalMachine).Open(key, k) == qxos::kErrorSuccess)
        k.QueryDword(name, value);
    return value;
}

// A fresh root gets one board of each variant, each interface key carrying the identity values.
TEST_F(SimBoardTest, FreshRootInstallsDefaultBoardSet) {
    auto interfaces = qxos::EnumerateDeviceInterfaces(kInterfaceClass);
    ASSERT_EQ(interfaces.size(), 5u);
    const uint32_t pci[] = {0, 1, 1, 1, 32};
    const char* types[] = {"qxVANTIKOR-CLe", "qxVANTIKOR-CLb", "qxVANTIKOR-CLm", "qxVANTIKOR-CLf",
                           "qxVANTIKOR-HD-SDI"};
    for (size_t i = 0; i < interfaces.size(); ++i) {
        const std::string& key = interfaces[i].registryKey;
        EXPECT_EQ(RegDword(key, kValuePciDeviceId), pci[i]);
        EXPECT_EQ(RegString(key, kValueDeviceType), types[i]);
        EXPECT_EQ(RegString(key, kValueSerialNumber).size(), 11u);
        EXPECT_NE(RegDword(key, kValueFirmwareVersion), 0u);
        EXPECT_FALSE(RegString(key, kValueRevision).empty());
    }
    // Another class sees nothing; an unknown path opens nothing.
    qxos::InterfaceClassId other = kInterfaceClass;
    other.data1 ^= 1;
    EXPECT_TRUE(qxos::EnumerateDeviceInterfaces(other).empty());
    uint32_t error = 0;
    EXPECT_EQ(qxos::DeviceHandle::Open("\\\\?\\nothing", &error), nullptr);
    EXPECT_EQ(error, qxos::kErrorFileNotFound);
}

// Added, duplicated and removed boards persist in the root; a dropped value reads as missing; removing every board
// does not bring the defaults back.
TEST_F(SimBoardTest, BoardSetFollowsTheRegistry) {
    auto& sim = SimKernelDriver::Instance();
    const size_t copy = sim.DuplicateBoard(2);
    EXPECT_EQ(copy, 5u);
    auto interfaces = qxos::EnumerateDeviceInterfaces(kInterfaceClass);
    ASSERT_EQ(interfaces.size(), 6u);
    EXPECT_EQ(RegString(interfaces[5].registryKey, kValueSerialNumber),
              RegString(interfaces[2].registryKey, kValueSerialNumber));
    EXPECT_NE(interfaces[5].path, interfaces[2].path);
    ASSERT_TRUE(sim.DropRegistryValue(5, kValueDeviceType));
    EXPECT_EQ(RegString(interfaces[5].registryKey, kValueDeviceType), "");
    sim.Reload();
    EXPECT_EQ(qxos::EnumerateDeviceInterfaces(kInterfaceClass).size(), 6u);
    while (sim.BoardCount() != 0)
        ASSERT_TRUE(sim.RemoveBoard(0));
    sim.Reload();
    EXPECT_EQ(sim.BoardCount(), 0u);
}

// Cameras of added boards live in the board's key; values out of range are brought into range when read.
TEST_F(SimBoardTest, CamerasPersistAndAreSanitized) {
    auto& sim = SimKernelDriver::Instance();
    SimBoardConfig config = DefaultBoardSet()[0];
    config.camera[1].width = 333;
    config.camera[1].color = SimColor::Bayer;
    config.camera[1].bayerParity = kParityGB;
    config.camera[1].name = "Sim;Camera=2"; // a name is the rest of the text: ';' and '=' survive
    const size_t index = sim.AddBoard(config);
    qxos::RegKey key;
    ASSERT_EQ(qxos::RegKey(qxos::RegRoot::LocalMachine).Open(sim.Board(index)->RegistryKey(), key),
              qxos::kErrorSuccess);
    key.SetString("Camera0", "Color=2;PixelsPerClock=0;BitsPerPixel=99;TapsX=1000;Width=12x;Height=;Name=Edited");
    sim.Reload();
    const SimBoardConfig loaded = sim.Board(index)->Config();
    EXPECT_EQ(loaded.camera[1].width, 333u);
    EXPECT_EQ(loaded.camera[1].color, SimColor::Bayer);
    EXPECT_EQ(loaded.camera[1].bayerParity, kParityGB);
    EXPECT_EQ(loaded.camera[1].name, "Sim;Camera=2");
    EXPECT_EQ(loaded.camera[0].pixelsPerClock, 1u);
    EXPECT_EQ(loaded.camera[0].bitsPerPixel, 36u); // an RGB camera: the nearest RGB depth
    EXPECT_EQ(loaded.camera[0].tapsX, kTaps1X);
    EXPECT_EQ(loaded.camera[0].width, DefaultBoardSet()[0].camera[0].width); // malformed: the default
    EXPECT_EQ(loaded.camera[0].name, "Edited");
}

struct QueryCase {
    std::vector<uint32_t> record; // the words sent
    std::vector<uint32_t> answer; // the words expected back
};

class BoardQueryTest : public SimBoardTest, public ::testing::WithParamInterface<QueryCase> {};

// Every query form answers in place with the length it was sent.
TEST_P(BoardQueryTest, AnswersInPlace) {
    Open(3); // the CLf board: board information 0xD0
    std::vector<uint32_t> words = GetParam().record;
    uint32_t bytes = 0;
    ASSERT_TRUE(handle_->IoControl(IoctlBoardInfo, words.data(), uint32_t(words.size() * 4), words.data(),
                                   uint32_t(words.size() * 4), &bytes));
    EXPECT_EQ(bytes, words.size() * 4);
    const std::vector<uint32_t>& expected = GetParam().answer;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != 0xFFFFFFFF) { // wildcard: an address
            EXPECT_EQ(words[i], expected[i]) << "word " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BoardQueryTest,
    ::testing::Values(QueryCase{{1}, {53333333}}, QueryCase{{4}, {1}}, QueryCase{{5}, {256}},
                      QueryCase{{2, 10}, {1, 10}}, QueryCase{{2, 11}, {0, 11}}, QueryCase{{3, 0}, {1, 0}},
                      QueryCase{{7, 0, 0, 0, 0, 0}, {7, 0, 16u << 20, 0, 4, 0}},
                      QueryCase{{6, 0, 0, 0, 0, 0}, {6, 0, 0xFFFFFFFF, 0xFFFFFFFF, 8, 0}},
                      QueryCase{{8, 0, 0, 0, 4, 0}, {8, 0, 0xD0, 0, 4, 0}},
                      QueryCase{{9, 0, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 0}}),
    [](const auto& i) {
        // The 8-byte form names its argument too.
        const auto& r = i.param.record;
        return "query_" + std::to_string(r.front()) + (r.size() == 2 ? "_" + std::to_string(r[1]) : "");
    });

struct FeatureCase {
    const char* name;
    size_t board;
    uint32_t answer; // of feature 10, the general-purpose connector J6
};

class DefaultFeatureTest : public SimBoardTest, public ::testing::WithParamInterface<FeatureCase> {};

// Catches default boards that deny every feature: each CameraLink variant confirms its J6 connector, so the
// driver publishes its inputs and outputs; the HD-SDI board has none.
TEST_P(DefaultFeatureTest, AnswersTheVariantsFeature) {
    Open(GetParam().board);
    BoardArgQuery q{kQueryCapability, kFeatureGeneralPurposeIo};
    ASSERT_EQ(InOut(IoctlBoardInfo, q), 8u);
    EXPECT_EQ(q.id, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Variants, DefaultFeatureTest,
                         ::testing::Values(FeatureCase{"CLe", 0, 1}, FeatureCase{"CLb", 1, 1},
                                           FeatureCase{"CLm", 2, 1}, FeatureCase{"CLf", 3, 1},
                                           FeatureCase{"HDSDI", 4, 0}),
                         ::qx::test::ByNameMember());

uint32_t QueryWord(qxos::DeviceHandle& h, std::vector<uint32_t> record, uint32_t* bytes = nullptr) {
    uint32_t returned = 0;
    h.IoControl(IoctlBoardInfo, record.data(), uint32_t(record.size() * 4), record.data(),
                uint32_t(record.size() * 4), &returned);
    if (bytes != nullptr)
        *bytes = returned;
    return record.size() == 6 ? record[2] : record[0];
}

// Catches a permanent DMA buffer size that changes the memory size answered while the old block stays mapped (the
// memory manager would place buffers past the block): the size takes effect when the board is loaded again.
TEST_F(SimBoardTest, PermanentDmaSizeTakesEffectOnTheNextLoad) {
    auto& h = Open(0);
    uint32_t size = 64u << 20;
    ASSERT_TRUE(h.IoControl(IoctlSetDmaBufferSize, &size, 4, nullptr, 0, nullptr));
    EXPECT_EQ(board_->PermanentDmaBufferSize(), 64u << 20);
    EXPECT_EQ(QueryWord(h, {kQuerySharedMemSize, 0, 0, 0, 0, 0}), 16u << 20);
    BoardInfoQuery map{kQuerySharedMemAddress, 0, 0, 0, 0};
    ASSERT_EQ(InOut(IoctlBoardInfo, map), 24u);
    EXPECT_EQ(QueryWord(h, {kQuerySharedMemSize, 0, 0, 0, 0, 0}), 16u << 20);
    SimKernelDriver::Instance().Reload();
    auto& again = Open(0);
    EXPECT_EQ(QueryWord(again, {kQuerySharedMemSize, 0, 0, 0, 0, 0}), 64u << 20);
    EXPECT_EQ(board_->Config().sharedMemorySize, 64u << 20);
}

// Catches a stored configuration that keeps only the identity and the cameras: another process (the capture tool)
// must see the same features, clock, request limit, memory, input and trigger flags and cameras.
TEST_F(SimBoardTest, AnotherProcessSeesTheSameBoards) {
    SimBoardConfig config = DefaultBoardSet()[3];
    config.features = {{kFeatureGeneralPurposeIo, 0}, {12, 7}};
    config.controllerClockHz = 40000000;
    config.maxRequests = 64;
    config.sharedMemorySize = 8u << 20;
    config.hasDigitalInputs = false;
    config.hasTriggerControls = false;
    config.camera[1].width = 777;
    config.camera[1].framePeriodUs = 12345;
    const size_t index = SimKernelDriver::Instance().AddBoard(config);
    qxtest::ChildProcess child([&](const qxtest::ChildProcess::Channel&) {
        // A new process knows no boards until it reads them from the store.
        SimKernelDriver::Instance().Reload();
        auto interfaces = qxos::EnumerateDeviceInterfaces(kInterfaceClass);
        if (interfaces.size() != index + 1)
            return 1;
        auto h = qxos::DeviceHandle::Open(interfaces[index].path);
        if (!h)
            return 2;
        const SimBoardConfig seen = SimKernelDriver::Instance().Board(index)->Config();
        // The exit code names the first check that fails.
        const bool checks[] = {
            QueryWord(*h, {kQueryControllerClock}) == 40000000,
            QueryWord(*h, {kQueryCapability, kFeatureGeneralPurposeIo}) == 0,
            QueryWord(*h, {kQueryCapability, 12}) == 7,
            QueryWord(*h, {kQueryDigitalInputs, 0}) == 0,
            QueryWord(*h, {kQueryTriggerFeature}) == 0,
            QueryWord(*h, {kQueryMaxRequests}) == 64,
            QueryWord(*h, {kQuerySharedMemSize, 0, 0, 0, 0, 0}) == (8u << 20),
            seen.camera[1].width == 777 && seen.camera[1].framePeriodUs == 12345,
        };
        for (size_t i = 0; i < std::size(checks); ++i)
            if (!checks[i])
                return int(10 + i);
        return 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
}

// The shared board memory is a real block the driver may place buffers in.
TEST_F(SimBoardTest, SharedMemoryIsUsable) {
    Open(0);
    BoardInfoQuery q{kQuerySharedMemAddress, 0, 0, 0, 0};
    ASSERT_EQ(InOut(IoctlBoardInfo, q), 24u);
    ASSERT_EQ(q.size, 8u);
    auto* memory = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(q.value));
    ASSERT_EQ(memory, board_->SharedMemory());
    memory[0] = 1;
    memory[(16u << 20) - 1] = 2;
}

// Identity block and commit: the board keeps the new serial and type in its interface key.
TEST_F(SimBoardTest, IdentityWriteReachesTheRegistry) {
    auto& h = Open(1);
    uint8_t block[kIdentityBlockSize] = {1, 2, 4, 8, 39};
    std::memcpy(block + kIdentitySerialOffset, "VE123456789X", 12);
    std::memcpy(block + kIdentityTypeOffset, "qxVANTIKOR-CLf", 14);
    ASSERT_TRUE(h.IoControl(IoctlWriteIdentity, block, sizeof block, nullptr, 0, nullptr));
    EXPECT_EQ(board_->IdentityBlock(), std::vector<uint8_t>(block, block + sizeof block));
    ASSERT_TRUE(h.IoControl(IoctlIdentityCommit, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(RegString(board_->RegistryKey(), kValueSerialNumber), "VE123456789X");
    EXPECT_EQ(RegString(board_->RegistryKey(), kValueDeviceType), "qxVANTIKOR-CLf");
    // A block of the wrong size is refused.
    EXPECT_FALSE(h.IoControl(IoctlWriteIdentity, block, 255, nullptr, 0, nullptr));
}

// Digital-output and controller messages are recorded entry by entry.
TEST_F(SimBoardTest, OutputAndControllerMessagesAreRecorded) {
    auto& h = Open(0);
    KernelMessageEntry out[output::kEntries] = {};
    out[0].SetValue(output::Count, 8);
    out[1].SetValue(output::Number, 3);
    out[5].SetValue(output::Source, 0x40);
    out[6].SetValue(output::Invert, 1);
    ASSERT_TRUE(h.IoControl(IoctlOutputConnect, out, sizeof out, nullptr, 0, nullptr));
    out[3].SetValue(output::State, 1);
    ASSERT_TRUE(h.IoControl(IoctlOutputManual, out, sizeof out, nullptr, 0, nullptr));
    EXPECT_FALSE(h.IoControl(IoctlOutputManual, out, sizeof out - 24, nullptr, 0, nullptr));
    auto messages = board_->OutputMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].code, IoctlOutputConnect);
    EXPECT_EQ(messages[0].count, 8u);
    EXPECT_EQ(messages[0].output, 3u);
    EXPECT_EQ(messages[0].source, 0x40u);
    EXPECT_EQ(messages[0].invert, 1u);
    EXPECT_EQ(messages[1].state, 1u);

    KernelMessageEntry stop[3] = {};
    stop[0].SetValue(controller::Index, 2);
    stop[1].SetValue(controller::Run, 0);
    ASSERT_TRUE(h.IoControl(IoctlController, stop, sizeof stop, nullptr, 0, nullptr));
    KernelMessageEntry load[5] = {};
    load[0].SetValue(controller::Index, 1);
    load[3].SetValue(controller::Word, 0x11);
    load[4].SetValue(controller::Word, 0x22);
    ASSERT_TRUE(h.IoControl(IoctlController, load, sizeof load, nullptr, 0, nullptr));
    auto programs = board_->ControllerMessages();
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].controller, 2u);
    EXPECT_EQ(programs[0].run, 0);
    EXPECT_TRUE(programs[0].words.empty());
    EXPECT_EQ(programs[1].run, -1);
    EXPECT_EQ(programs[1].words, (std::vector<uint32_t>{0x11, 0x22}));
}

// Word-sized controls: flash, inputs, camera power, I2C, SPI, logic registers, DMA size, ancillary data.
TEST_F(SimBoardTest, RegisterFilesRoundTrip) {
    auto& h = Open(4);
    FlashRecord flash{0x40, 0};
    EXPECT_EQ(InOut(IoctlFlashRead, flash), 8u);
    EXPECT_EQ(flash.data, 0xFFFFFFFFu); // erased
    FlashRecord write{0x40, 0x1234ABCD};
    ASSERT_TRUE(h.IoControl(IoctlFlashWrite, &write, 8, nullptr, 0, nullptr));
    InOut(IoctlFlashRead, flash);
    EXPECT_EQ(flash.data, 0x1234ABCDu);

    board_->SetInputLevel(256, 1);
    uint32_t input = 256;
    EXPECT_EQ(InOut(IoctlDigitalInputRead, input), 4u);
    EXPECT_EQ(input, 1u);
    input = 512;
    InOut(IoctlDigitalInputRead, input);
    EXPECT_EQ(input, 0u);

    CameraPowerRecord power{0, 0};
    ASSERT_TRUE(h.IoControl(IoctlCameraPower, &power, 8, nullptr, 0, nullptr));
    EXPECT_EQ(board_->CameraPower(), 0u);

    I2CRecord i2c{0x50, 7, 0x5A};
    EXPECT_EQ(InOut(IoctlI2CWrite, i2c), 12u);
    I2CRecord i2cRead{0x50, 7, 0};
    InOut(IoctlI2CRead, i2cRead);
    EXPECT_EQ(i2cRead.data, 0x5Au);

    SpiRegisterRecord spi{0x08, 0x1234, 1, 0}; // a writable receiver register
    EXPECT_EQ(InOut(IoctlSpiRegisterWrite, spi), 16u);
    SpiRegisterRecord spiRead{0x08, 0, 1, 0};
    InOut(IoctlSpiRegisterRead, spiRead);
    EXPECT_EQ(spiRead.value, 0x1234u);
    spiRead = {0x08, 0, 0, 0}; // another chip select
    InOut(IoctlSpiRegisterRead, spiRead);
    EXPECT_EQ(spiRead.value, 0u);

    RegisterRecord reg{0x92, 0xFFFFFFFF};
    InOut(IoctlRegisterRead, reg);
    EXPECT_EQ(reg.value, 0u);
    reg.value = 0x10;
    EXPECT_EQ(InOut(IoctlRegisterWrite, reg), 8u);
    EXPECT_EQ(board_->GetRegister(0x92), 0x10u);

    uint32_t size = 67108864;
    ASSERT_TRUE(h.IoControl(IoctlSetDmaBufferSize, &size, 4, nullptr, 0, nullptr));
    EXPECT_EQ(board_->PermanentDmaBufferSize(), 67108864u);

    for (uint32_t i = 0; i < 4; ++i)
        board_->SetSpiRegister(1, 0x800 + i, 0x100 + i);
    SpiBlockReadRecord anc{0x800, 0, 1, 0};
    uint8_t words[8] = {};
    uint32_t bytes = 0;
    ASSERT_TRUE(h.IoControl(IoctlSpiBlockRead, &anc, sizeof anc, words, sizeof words, &bytes));
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(words[0], 0x00);
    EXPECT_EQ(words[1], 0x01);
    EXPECT_EQ(words[6], 0x03);
    EXPECT_EQ(words[7], 0x01);
}

// The boot image must be exactly 27,376 bytes; a failed boot is reported; every control is recorded.
TEST_F(SimBoardTest, BootAndControlLog) {
    auto& h = Open(1);
    std::vector<uint8_t> image(kBootImageSize, 0x5A);
    EXPECT_FALSE(h.IoControl(IoctlBootProcessor, image.data(), kBootImageSize - 1, nullptr, 0, nullptr));
    EXPECT_TRUE(h.IoControl(IoctlBootProcessor, image.data(), kBootImageSize, nullptr, 0, nullptr));
    board_->SetFailBoot(true);
    EXPECT_FALSE(h.IoControl(IoctlBootProcessor, image.data(), kBootImageSize, nullptr, 0, nullptr));
    EXPECT_EQ(board_->BootCount(), 1u);
    for (uint32_t code : {IoctlReset1, IoctlReset2, IoctlReset3, IoctlReadDone, IoctlSoftwareTrigger})
        EXPECT_TRUE(h.IoControl(code, nullptr, 0, nullptr, 0, nullptr));
    ReleaseBufferRecord release{0, 0};
    EXPECT_TRUE(h.IoControl(IoctlReleaseBuffer, &release, 16, nullptr, 0, nullptr));
    EXPECT_FALSE(h.IoControl(IoctlCode(0x30), nullptr, 0, nullptr, 0, nullptr));
    auto log = board_->Controls();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[1].code, IoctlBootProcessor);
    EXPECT_EQ(log[1].input.size(), kBootImageSize);
    EXPECT_EQ(log[3].code, IoctlReset1);
    EXPECT_EQ(log[8].code, IoctlReleaseBuffer);
}

// A control set to answer no bytes succeeds but leaves the record as it was; a failing control reports failure.
TEST_F(SimBoardTest, NoBytesAndFailingAnswers) {
    auto& h = Open(0);
    board_->SetNoBytes(IoctlBoardInfo, true);
    uint32_t query = 1;
    EXPECT_EQ(InOut(IoctlBoardInfo, query), 0u);
    EXPECT_EQ(query, 1u);
    board_->SetNoBytes(IoctlBoardInfo, false);
    // One query command alone can answer no bytes; the others still answer.
    board_->SetQueryNoBytes(kQueryCapability, true);
    BoardArgQuery feature{kQueryCapability, kFeatureGeneralPurposeIo};
    EXPECT_EQ(InOut(IoctlBoardInfo, feature), 0u);
    EXPECT_EQ(feature.id, uint32_t(kQueryCapability));
    uint32_t clock = kQueryControllerClock;
    EXPECT_EQ(InOut(IoctlBoardInfo, clock), 4u);
    EXPECT_EQ(clock, 53333333u);
    board_->SetControlFails(IoctlDigitalInputRead, true);
    uint32_t input = 16, bytes = 7;
    EXPECT_FALSE(h.IoControl(IoctlDigitalInputRead, &input, 4, &input, 4, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(input, 16u);
}

} // namespace
} // namespace qxsim::test
