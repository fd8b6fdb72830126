// Fuzz target: a GS2960 ancillary-data FIFO bank as the camera and the receiver fill it (16-bit words, low byte
// first), scanned for the camera's packets and read as text, bytes and integers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdi/ANCPacketParser.h"

namespace {

const std::vector<uint16_t> kKeys = {0x4006, 0x4007, 0x4008, 0x4009, 0x400A, 0x400B, 0x400C};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The words of one bank at most, as the receiver reads them.
  std::vector<uint16_t> words(std::min(size / 2, qx::kANCBankWords));
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);

  const std::vector<qx::ANCPacket> packets = qx::ScanANCPackets(words.data(), words.size());
  size_t end = 0;
  for (const qx::ANCPacket& p : packets) {
    // Packets lie whole inside the bank, in order, without overlapping.
    Check(p.position >= end);
    Check(p.payload.size() <= 255);
    Check(p.position + qx::kANCHeaderWords + p.payload.size() <= words.size());
    end = p.position + qx::kANCHeaderWords + p.payload.size();
  }

  // Written again without the words between them, the packets read back the same.
  std::vector<uint16_t> again;
  for (const qx::ANCPacket& p : packets) {
    again.insert(again.end(), {0x000, 0x0FF, 0x0FF, static_cast<uint16_t>(p.key >> 8),
                               static_cast<uint16_t>(p.key & 0xFF), static_cast<uint16_t>(p.payload.size())});
    again.insert(again.end(), p.payload.begin(), p.payload.end());
    again.push_back(0x200); // checksum word
  }
  const std::vector<qx::ANCPacket> reread = qx::ScanANCPackets(again.data(), again.size());
  Check(reread.size() == packets.size());
  for (size_t i = 0; i < packets.size() && i < reread.size(); ++i)
    Check(reread[i].key == packets[i].key && reread[i].payload == packets[i].payload);

  // The first packet of every key is the one collected, and every value reads within its payload.
  const auto payloads = qx::CollectANCPayloads(words.data(), words.size(), kKeys);
  for (const auto& [key, payload] : payloads) {
    const qx::ANCPacket* first = nullptr;
    for (const qx::ANCPacket& p : packets)
      if (p.key == key && first == nullptr) first = &p;
    Check(first != nullptr && first->payload == payload);
    uint8_t byte = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    Check(qx::ANCPayloadByte(payload, byte) == !payload.empty());
    Check(qx::ANCPayloadUInt16(payload, u16) == (payload.size() >= 2));
    Check(qx::ANCPayloadInt32(payload, i32) == (payload.size() >= 4));
    Check(qx::ANCPayloadText(payload).size() == payload.size());
  }
  return 0;
}
