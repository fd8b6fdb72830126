// Ancillary-data packets: the one-pass scan of a FIFO bank and the payload readers.
#include "sdi/ANCPacketParser.h"

#include <algorithm>

namespace qx {

namespace {

// Finds packets in a bank of 16-bit words and turns their payload bytes into values.
// ScanANCPackets walks the words, using IsFlag to spot a start, and CollectANCPayloads filters its
// result by key. The number readers work on one payload through LittleEndian, which checks the
// length. IsFlag reads three words, so the caller must know beforehand that they exist.
bool IsFlag(const uint16_t* words) {
  return words[0] == kANCFlagWords[0] && words[1] == kANCFlagWords[1] && words[2] == kANCFlagWords[2];
}

// Reads `size` little-endian bytes of the payload into an unsigned value.
template <class T>
bool LittleEndian(const std::vector<uint8_t>& payload, size_t size, T& value) {
  if (payload.size() < size) return false;
  uint32_t v = 0;
  // Runs from the last byte down, so the first ends up lowest: 0x34, 0x12 gives 0x12, then 0x1234.
  // v has room for four bytes at most.
  for (size_t i = size; i-- > 0;) v = v << 8 | payload[i];
  value = static_cast<T>(v);
  return true;
}

} // namespace

std::vector<ANCPacket> ScanANCPackets(const uint16_t* words, size_t count) {
  std::vector<ANCPacket> packets;
  size_t pos = 0;
  while (pos + kANCHeaderWords <= count) {
    if (!IsFlag(words + pos)) {
      ++pos;
      continue;
    }
    const size_t dataCount = words[pos + 5] & 0xFF;
    const size_t payloadStart = pos + kANCHeaderWords;
    // Only the payload has to fit, not the checksum: with count 10, a flag at 0 and 4 payload
    // words are accepted.
    if (payloadStart + dataCount > count) {
      ++pos;
      continue;
    }
    ANCPacket packet;
    packet.key = ANCKey(static_cast<uint8_t>(words[pos + 3]), static_cast<uint8_t>(words[pos + 4]));
    packet.position = pos;
    packet.payload.reserve(dataCount);
    for (size_t i = 0; i < dataCount; ++i) packet.payload.push_back(static_cast<uint8_t>(words[payloadStart + i]));
    packets.push_back(std::move(packet));
    // Skipping the payload keeps flag-like data inside it from starting a packet. If the checksum
    // is absent, pos becomes count + 1 and the loop ends.
    pos = payloadStart + dataCount + 1; // past the checksum word
  }
  return packets;
}

std::map<int, std::vector<uint8_t>> CollectANCPayloads(const uint16_t* words, size_t count,
                                                       const std::vector<uint16_t>& keys) {
  std::map<int, std::vector<uint8_t>> payloads;
  for (ANCPacket& packet : ScanANCPackets(words, count)) {
    if (std::find(keys.begin(), keys.end(), packet.key) == keys.end()) continue;
    payloads.emplace(packet.key, std::move(packet.payload)); // the first packet of a key stays
  }
  return payloads;
}

bool ANCPayloadByte(const std::vector<uint8_t>& payload, uint8_t& value) { return LittleEndian(payload, 1, value); }

bool ANCPayloadUInt16(const std::vector<uint8_t>& payload, uint16_t& value) {
  return LittleEndian(payload, 2, value);
}

bool ANCPayloadInt32(const std::vector<uint8_t>& payload, int32_t& value) { return LittleEndian(payload, 4, value); }

std::string ANCPayloadText(const std::vector<uint8_t>& payload) {
  return std::string(payload.begin(), payload.end());
}

} // namespace qx
