// qx::CGS2960Receiver: the ancillary-data packets of the receiver's FIFO and their payload values.
#include "sdi/CGS2960Receiver.h"

#include <algorithm>

#include "board/CModule.h"
#include "platform/simboard/VantikorKernelInterface.h"
#include "sdi/ANCPacketParser.h"
#include "sdi/GS2960RegisterMap.h"

namespace qx {

namespace {

// "ANC_CONTROL" while the driver reads bank A ("BIT1_HD_ANC_Y1_C2"), and between reads (with
// "BIT3_ANC_DATA_SWITCH").
constexpr uint16_t kAncControlReading = 0x2;
// 0xA is 0x2 plus 0x8, so the bank A bit stays set between reads and only 0x8 changes.
constexpr uint16_t kAncControlIdle = 0xA;

} // namespace

// A key added here takes effect with the next ReadANCPackets; the payloads already kept are not
// searched again.
void CGS2960Receiver::AddANCKey(uint16_t key) {
  std::lock_guard lock(m_lock);
  m_ancKeys.push_back(key);
}

// Takes no lock itself: both callers hold m_lock around the transfer. `words` is emptied first, so
// a false result leaves no words of an earlier read behind.
bool CGS2960Receiver::ReadWords(uint32_t start, uint32_t count, std::vector<uint16_t>& words) {
  words.clear();
  if (count == 0 || m_owner.device == nullptr) return false;
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(count));
  vantikor::SpiBlockReadRecord record{start, 0, m_chipSelect, 0};
  uint32_t returned = 0;
  if (m_owner.device->deviceIoControl(vantikor::IoctlSpiBlockRead, &record, sizeof record, bytes.data(),
                                      static_cast<uint32_t>(bytes.size()), &returned) == 0)
    return false;
  // Only the whole words the board returned carry data.
  const size_t got = std::min<size_t>(returned, bytes.size()) / 2;
  // An odd trailing byte is dropped: with 4 words requested and 5 bytes returned, `words` ends up
  // with 2 entries.
  words.resize(got);
  // The low byte comes first: bytes 0x34, 0x12 give the word 0x1234.
  for (size_t i = 0; i < got; ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  // A short read counts as success, so callers must use words.size() and not the count they asked
  // for.
  return got != 0;
}

bool CGS2960Receiver::ReadANCFifo(uint32_t bankOffset, uint32_t position, uint32_t count,
                                  std::vector<uint8_t>& payload) {
  std::lock_guard lock(m_lock);
  std::vector<uint16_t> words;
  if (!ReadWords(bankOffset + position, count, words)) return false;
  // Appends without clearing, so successive calls can gather one payload; the word 0x0241 adds
  // 0x41.
  for (uint16_t word : words) payload.push_back(static_cast<uint8_t>(word));
  return true;
}

void CGS2960Receiver::ReadANCPackets(int milliseconds) {
  // The wait comes before the lock, so other threads can use the view meanwhile.
  if (milliseconds > 0) SleepMs(static_cast<uint32_t>(milliseconds));
  std::lock_guard lock(m_lock);
  // Cleared before the read, so after a failed read the getters report no value rather than one
  // from an older scan.
  m_ancPayloads.clear();
  const CCompHandle bank = RegisterAt(gpAncFifoBankA);
  const uint32_t bankOffset = static_cast<uint32_t>(Entry(bank, rlpOffset).ReadInt());
  // The bank's length as published, never more than the bank holds.
  const int span = std::clamp(Entry(bank, rlpSpan).ReadInt(), 0, static_cast<int>(kANCBankWords));
  const CCompHandle control = RegisterAt(gpAncControl);
  WriteRegister(control, kAncControlReading);
  std::vector<uint16_t> words;
  // A span of 0 makes ReadWords return false without a transfer, and the map stays empty.
  if (ReadWords(bankOffset, static_cast<uint32_t>(span), words))
    m_ancPayloads = CollectANCPayloads(words.data(), words.size(), m_ancKeys);
  // Runs after a failed read as well, so the control register does not stay in its reading state.
  WriteRegister(control, kAncControlIdle);
}

// The pointer refers into m_ancPayloads, which the next scan clears, so it may only be used while
// the caller holds m_lock.
const std::vector<uint8_t>* CGS2960Receiver::Payload(uint16_t key) const {
  const auto it = m_ancPayloads.find(key);
  return it == m_ancPayloads.end() ? nullptr : &it->second;
}

bool CGS2960Receiver::GetANCByte(uint16_t key, uint8_t& value) const {
  std::lock_guard lock(m_lock);
  const auto* payload = Payload(key);
  return payload != nullptr && ANCPayloadByte(*payload, value);
}

bool CGS2960Receiver::GetANCUInt16(uint16_t key, uint16_t& value) const {
  std::lock_guard lock(m_lock);
  const auto* payload = Payload(key);
  return payload != nullptr && ANCPayloadUInt16(*payload, value);
}

bool CGS2960Receiver::GetANCInt32(uint16_t key, int32_t& value) const {
  std::lock_guard lock(m_lock);
  const auto* payload = Payload(key);
  return payload != nullptr && ANCPayloadInt32(*payload, value);
}

std::string CGS2960Receiver::GetANCString(uint16_t key) const {
  std::lock_guard lock(m_lock);
  const auto* payload = Payload(key);
  return payload == nullptr ? std::string() : ANCPayloadText(*payload);
}

std::map<int, std::vector<uint8_t>> CGS2960Receiver::GetANCPayloads() const {
  std::lock_guard lock(m_lock);
  // The copy is made before the lock is released, so the caller's map is unaffected by later
  // scans.
  return m_ancPayloads;
}

} // namespace qx
