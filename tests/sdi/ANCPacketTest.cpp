// Ancillary-data packets: the bank scan over malformed and well-formed banks, the payload values, and the receiver's
// reads of the camera's packets from the simulated FIFO.
#include "tests/sdi/SdiTestSupport.h"

#include "platform/simboard/SimSdiReceiver.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/ANCPacketParser.h"
#include "sdi/CGS2960Receiver.h"
#include "sdi/GS2960RegisterMap.h"
#include "tests/support/CaseName.h"

namespace qx::test {
namespace {

using namespace vantikor;
using Words = std::vector<uint16_t>;
using Payloads = std::map<int, std::vector<uint8_t>>;

const std::vector<uint16_t> kCameraKeys = {0x4006, 0x4007, 0x4008, 0x4009, 0x400A, 0x400B, 0x400C};

Words Packet(uint8_t did, uint8_t sdid, const std::vector<uint8_t>& payload) {
  return qxsim::SimAncPacket(did, sdid, payload);
}
Words Join(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct BankCase {
  const char* name;
  Words bank;
  Payloads expected;
};

class BankScan : public ::testing::TestWithParam<BankCase> {};

// What the one-pass scan of a bank finds for the camera's keys.
TEST_P(BankScan, FindsThePackets) {
  const BankCase& c = GetParam();
  EXPECT_EQ(CollectANCPayloads(c.bank.data(), c.bank.size(), kCameraKeys), c.expected);
}

std::vector<BankCase> BankCases() {
  const Words gap(3, 0x040);
  Words truncated = Packet(0x40, 0x08, {1, 2, 3, 4});
  truncated.resize(8);
  return {
      {"packet at word 0 then the next after its checksum",
       Join({Packet(0x40, 0x06, {'1', '.', '2', '3'}), Packet(0x40, 0x07, {'S'})}),
       {{0x4006, {'1', '.', '2', '3'}}, {0x4007, {'S'}}}},
      // DID 0x40, SDID 0x09, count 1 (0x101 with its parity bits), payload 0x33, checksum.
      {"count word carries parity bits", Words{0x000, 0x0FF, 0x0FF, 0x140, 0x209, 0x101, 0x233, 0x27D},
       {{0x4009, {0x33}}}},
      {"missing first key hides no later key",
       Join({Packet(0x40, 0x07, {'A'}), Packet(0x40, 0x09, {7}), Packet(0x40, 0x0C, {0x80, 0x07})}),
       {{0x4007, {'A'}}, {0x4009, {7}}, {0x400C, {0x80, 0x07}}}},
      {"keys in any order", Join({Packet(0x40, 0x0B, {1, 0}), gap, Packet(0x40, 0x06, {'F'})}),
       {{0x400B, {1, 0}}, {0x4006, {'F'}}}},
      // A packet of another source whose payload looks like a camera packet.
      {"other packets are skipped whole",
       Join({Words{0x000, 0x0FF, 0x0FF, 0x41, 0x01, 9, 0x000, 0x0FF, 0x0FF, 0x40, 0x09, 0x01, 0x77, 0, 0, 0x1C6},
             Packet(0x40, 0x09, {3})}),
       {{0x4009, {3}}}},
      {"packet behind an odd gap", Join({{0x040}, Packet(0x40, 0x0A, {2})}), {{0x400A, {2}}}},
      {"first packet of a key wins", Join({Packet(0x40, 0x09, {1}), Packet(0x40, 0x09, {2})}), {{0x4009, {1}}}},
      {"payload past the end is no packet", Join({Packet(0x40, 0x07, {'Q'}), truncated}), {{0x4007, {'Q'}}}},
      {"header cut off at the end", Join({Packet(0x40, 0x09, {4}), {0x000, 0x0FF, 0x0FF, 0x40}}), {{0x4009, {4}}}},
      {"empty payload is found empty", Packet(0x40, 0x06, {}), {{0x4006, {}}}},
      {"no flag no packet", Words(64, 0x0FF), {}},
      {"empty bank", Words{}, {}},
  };
}

INSTANTIATE_TEST_SUITE_P(Banks, BankScan, ::testing::ValuesIn(BankCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// Payload values are little-endian; text keeps zero bytes; a payload too short leaves the output as it was.
TEST(ANCPayload, ValuesAndShortPayloads) {
  int32_t i32 = 0;
  EXPECT_TRUE(ANCPayloadInt32({0x01, 0x02, 0x03, 0x04}, i32));
  EXPECT_EQ(i32, 0x04030201);
  EXPECT_TRUE(ANCPayloadInt32({0xFE, 0xFF, 0xFF, 0x7F, 0x99}, i32));
  EXPECT_EQ(i32, 0x7FFFFFFE);
  uint16_t u16 = 0;
  EXPECT_TRUE(ANCPayloadUInt16({0x34, 0x12}, u16));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(ANCPayloadText({0x41, 0x00, 0x42}), std::string("A\0B", 3));

  i32 = 0x7FFFFFFE;
  EXPECT_FALSE(ANCPayloadInt32({1, 2}, i32));
  EXPECT_EQ(i32, 0x7FFFFFFE);
  u16 = 9;
  EXPECT_FALSE(ANCPayloadUInt16({1}, u16));
  EXPECT_EQ(u16, 9);
  uint8_t byte = 5;
  EXPECT_FALSE(ANCPayloadByte({}, byte));
  EXPECT_EQ(byte, 5);
}

// ---- through the receiver --------------------------------------------------------------------------------------

class ANCReceiverTest : public SdiTest {
protected:
  ANCReceiverTest() {
    m_receiver = std::make_unique<CGS2960Receiver>(m_owner, "GS2960-CS-1", 1, m_hardwareSettings, 14);
    for (uint16_t key : kCameraKeys) m_receiver->AddANCKey(key);
    Board().ClearControls();
  }
  ~ANCReceiverTest() override { m_receiver.reset(); }
  std::unique_ptr<CGS2960Receiver> m_receiver;
};

// The camera's packets become text, bytes and integers; "ANC_CONTROL" is 2 while bank A is read and 10 after it,
// and its published value stays as it was.
TEST_F(ANCReceiverTest, CameraPacketsBecomeValues) {
  qxsim::SimSdiCamera camera;
  camera.firmware = "2.7.1";
  camera.serial = "QM0042";
  camera.flags = 0x45;
  camera.id = 0x31;
  camera.bayerParity = 3;
  camera.firstPixel = 100;
  camera.lastPixel = 1380;
  Sim().SetCamera(1, camera);
  const int control = ValueOf(m_receiver->RegisterAt(gpAncControl));
  m_receiver->ReadANCPackets(0);

  EXPECT_EQ(m_receiver->GetANCString(0x4006), "2.7.1");
  EXPECT_EQ(m_receiver->GetANCString(0x4007), "QM0042");
  int32_t flags = 0;
  EXPECT_TRUE(m_receiver->GetANCInt32(0x4008, flags));
  EXPECT_EQ(flags, 0x45);
  uint8_t id = 0, parity = 0;
  EXPECT_TRUE(m_receiver->GetANCByte(0x4009, id));
  EXPECT_TRUE(m_receiver->GetANCByte(0x400A, parity));
  EXPECT_EQ(id, 0x31);
  EXPECT_EQ(parity, 3);
  uint16_t first = 0, last = 0;
  EXPECT_TRUE(m_receiver->GetANCUInt16(0x400B, first));
  EXPECT_TRUE(m_receiver->GetANCUInt16(0x400C, last));
  EXPECT_EQ(first, 100);
  EXPECT_EQ(last, 1380);

  const auto writes = Records(IoctlSpiRegisterWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{writes[0][0], writes[0][1], writes[1][0], writes[1][1]}),
            (std::vector<uint32_t>{0x00A, 2, 0x00A, 10}));
  const auto reads = Records(IoctlSpiBlockRead);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ((std::vector<uint32_t>{reads[0][0], reads[0][2]}), (std::vector<uint32_t>{0x800, 1}));
  EXPECT_EQ(Controls(IoctlSpiBlockRead)[0].outputSize, 2048u);
  EXPECT_EQ(ValueOf(m_receiver->RegisterAt(gpAncControl)), control);
}

// A packet the camera does not send leaves its output unchanged (the text empty), and hides none of the others.
TEST_F(ANCReceiverTest, MissingPacketLeavesItsOutput) {
  qxsim::SimSdiCamera camera;
  camera.firmware.reset();
  camera.flags.reset();
  Sim().SetCamera(1, camera);
  m_receiver->ReadANCPackets(0);
  EXPECT_EQ(m_receiver->GetANCString(0x4006), "");
  int32_t flags = 0x7FFFFFFE;
  EXPECT_FALSE(m_receiver->GetANCInt32(0x4008, flags));
  EXPECT_EQ(flags, 0x7FFFFFFE);
  EXPECT_EQ(m_receiver->GetANCString(0x4007), *camera.serial);
  uint16_t last = 0;
  EXPECT_TRUE(m_receiver->GetANCUInt16(0x400C, last));
  EXPECT_EQ(last, *camera.lastPixel);
}

// A malformed bank: a flags packet too short for its integer, a serial whose payload runs past the end of the bank.
TEST_F(ANCReceiverTest, MalformedPacketsAreMissing) {
  Words bank(1024 - 9, 0x040);
  const Words shortFlags = Packet(0x40, 0x08, {0x45, 0x00});
  std::copy(shortFlags.begin(), shortFlags.end(), bank.begin());
  const Words serial = Packet(0x40, 0x07, {'Q', 'M', '0', '0', '4', '2'}); // 13 words, 9 of them fit
  bank.insert(bank.end(), serial.begin(), serial.begin() + 9);
  Sim().SetAncBank(1, bank);
  m_receiver->ReadANCPackets(0);
  int32_t flags = -5;
  EXPECT_FALSE(m_receiver->GetANCInt32(0x4008, flags));
  EXPECT_EQ(flags, -5);
  uint16_t low = 0;
  EXPECT_TRUE(m_receiver->GetANCUInt16(0x4008, low));
  EXPECT_EQ(low, 0x45);
  EXPECT_EQ(m_receiver->GetANCString(0x4007), "");
  EXPECT_EQ(m_receiver->GetANCPayloads().size(), 1u);
}

// Each scan replaces the last: a camera that goes (or a signal that goes) takes its payloads with it; a bank the
// board does not return gives none.
TEST_F(ANCReceiverTest, ScanReplacesThePayloads) {
  m_receiver->ReadANCPackets(0);
  EXPECT_EQ(m_receiver->GetANCPayloads().size(), 7u);
  Sim().SetCamera(1, std::nullopt);
  m_receiver->ReadANCPackets(0);
  EXPECT_TRUE(m_receiver->GetANCPayloads().empty());
  Sim().SetCamera(1, qxsim::SimSdiCamera{});
  Sim().SetSignal(1, {false, 0});
  m_receiver->ReadANCPackets(0);
  EXPECT_TRUE(m_receiver->GetANCPayloads().empty());
  Sim().SetSignal(1, {true, 0x0D});
  Board().SetNoBytes(IoctlSpiBlockRead, true);
  m_receiver->ReadANCPackets(0);
  EXPECT_TRUE(m_receiver->GetANCPayloads().empty());
  uint8_t id = 9;
  EXPECT_FALSE(m_receiver->GetANCByte(0x4009, id));
  EXPECT_EQ(id, 9);
}

// The FIFO reader appends the low byte of every word the board returned.
TEST_F(ANCReceiverTest, FifoReaderAppendsLowBytes) {
  for (uint32_t i = 0; i < 4; ++i) Sim().SetSpiWord(1, 0x810 + i, 0x200 + 0x11 * i);
  std::vector<uint8_t> payload = {0xEE};
  EXPECT_TRUE(m_receiver->ReadANCFifo(0x800, 0x10, 4, payload));
  EXPECT_EQ(payload, (std::vector<uint8_t>{0xEE, 0x00, 0x11, 0x22, 0x33}));
  Board().SetNoBytes(IoctlSpiBlockRead, true);
  EXPECT_FALSE(m_receiver->ReadANCFifo(0x800, 0, 4, payload));
  EXPECT_EQ(payload.size(), 5u);
}

} // namespace
} // namespace qx::test
