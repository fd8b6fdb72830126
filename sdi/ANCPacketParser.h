// The ancillary-data packets in a GS2960 FIFO bank: finding them among the bank's words and reading their payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qx {

// The key of a packet: (DID << 8) | SDID.
constexpr uint16_t ANCKey(uint8_t did, uint8_t sdid) { return static_cast<uint16_t>(did << 8 | sdid); }

// The words of the FIFO that lead every packet (the ancillary data flag in 8-bit form), and the words of a packet
// before its payload: the flag, DID, SDID and the data count.
constexpr uint16_t kANCFlagWords[3] = {0x000, 0x0FF, 0x0FF};
constexpr size_t kANCHeaderWords = 6;
// The most words of one bank.
constexpr size_t kANCBankWords = 1024;

// One packet found in a bank.
struct ANCPacket {
  uint16_t key = 0;
  size_t position = 0;          // word of its first flag word
  std::vector<uint8_t> payload; // the low byte of each payload word
};

// Every packet that lies in `words` (the bank's words, as many as the board returned), in bank order. A packet is
// the flag, DID, SDID, a data count (its low byte: the upper bits of the word carry parity) and that many payload
// words, followed by a checksum word that is not examined. A packet whose payload runs past the last word is
// cut off and not a packet; the search goes on at the next word. Between packets, every word may start one.
std::vector<ANCPacket> ScanANCPackets(const uint16_t* words, size_t count);

// The payload of the first packet of each key of `keys` that the bank holds, in one pass over the bank.
std::map<int, std::vector<uint8_t>> CollectANCPayloads(const uint16_t* words, size_t count,
                                                       const std::vector<uint16_t>& keys);

// Payload values. Each is false, with its output unchanged, when the payload is too short for it.
bool ANCPayloadByte(const std::vector<uint8_t>& payload, uint8_t& value);
bool ANCPayloadUInt16(const std::vector<uint8_t>& payload, uint16_t& value); // little-endian
bool ANCPayloadInt32(const std::vector<uint8_t>& payload, int32_t& value);   // little-endian
// Every byte as one character, zero bytes included.
std::string ANCPayloadText(const std::vector<uint8_t>& payload);

} // namespace qx
