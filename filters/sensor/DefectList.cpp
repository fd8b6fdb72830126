// The defect list: locked access, the 12-bit packing and the payload of its record.
#include "filters/sensor/DefectList.h"

#include <algorithm>

namespace qx {

// Guards the shared entries with a mutex and converts them to and from a byte payload. Building
// filters the entries, flattens them to x, y values, packs these into 32-bit words and writes the
// words low byte first behind a 16-byte header; parsing takes the same path backwards. The mutex
// is not recursive, so code that already holds it through Mutex() works on Entries() and must not
// call Size, Clear or Replace.
size_t CDefectList::Size() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_entries.size();
}

void CDefectList::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_entries.clear();
}

void CDefectList::Replace(std::vector<TDefect> entries) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_entries = std::move(entries);
}

void CBitAlign::Pack(const std::vector<uint32_t>& values, int, std::vector<uint32_t>& words) {
  constexpr int kBits = 12;
  words.clear();
  uint32_t current = 0;
  m_freeBits = m_wordBits;
  for (uint32_t value : values) {
    const uint64_t v = value & 0xFFFu;
    m_valueBits = kBits;
    // Bits past the end of the word are cut off here and carried over below. The third value finds
    // 8 free bits: its low 8 bits fill bits 24 to 31, its high 4 open the next word, and 28 bits
    // stay free.
    current |= uint32_t(v << (m_wordBits - m_freeBits));
    if (kBits < m_freeBits) {
      m_freeBits -= kBits;
      continue;
    }
    words.push_back(current);
    const int rest = kBits - m_freeBits;
    current = rest > 0 ? uint32_t(v >> m_freeBits) : 0u;
    m_freeBits = m_wordBits - rest;
  }
  words.push_back(current);
}

void CBitAlign::Unpack(const std::vector<uint32_t>& words, std::vector<uint32_t>& values, int, size_t count) {
  constexpr uint64_t kBits = 12;
  for (size_t k = 0; k < count; ++k) {
    const uint64_t first = kBits * k;
    const size_t j = size_t(first / 32);
    const unsigned shift = unsigned(first % 32);
    if (j >= words.size()) return;
    uint64_t field = uint64_t(words[j]) >> shift;
    // Field 2 starts at bit 24, so its upper 4 bits come from the next word, shifted left by 8.
    if (shift + kBits > 32) {
      if (j + 1 >= words.size()) return;
      field |= uint64_t(words[j + 1]) << (32 - shift);
    }
    values.push_back(uint32_t(field & 0xFFFu));
  }
}

namespace {
void Store16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
} // namespace

std::vector<uint8_t> BuildDefectListPayload(const std::vector<TDefect>& entries, size_t& dropped) {
  std::vector<uint32_t> values;
  dropped = 0;
  for (const TDefect& d : entries) {
    // The value count must fit the header's 16 bits: at 65534 values another pair would make
    // 65536, so the entry counts as dropped.
    if (d.x > kMaxStoredCoordinate || d.y > kMaxStoredCoordinate || values.size() + 2 > 0xFFFF) {
      ++dropped;
      continue;
    }
    values.push_back(d.x);
    values.push_back(d.y);
  }
  std::vector<uint32_t> words;
  CBitAlign().Pack(values, 12, words);
  std::vector<uint8_t> payload(16 + 4 * words.size(), 0);
  Store16(payload.data(), 12);
  Store16(payload.data() + 2, uint16_t(values.size()));
  for (size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) payload[16 + 4 * i + b] = uint8_t(words[i] >> (8 * b));
  }
  return payload;
}

bool ParseDefectListPayload(const uint8_t* pPayload, size_t size, std::vector<TDefect>& entries) {
  if (pPayload == nullptr || size <= 16) {
    return false;
  }
  // One to three bytes left over after the last whole word are ignored.
  std::vector<uint32_t> words((size - 16) / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint8_t* p = pPayload + 16 + 4 * i;
    words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  const size_t count = size_t(pPayload[2] | pPayload[3] << 8);
  std::vector<uint32_t> values;
  CBitAlign().Unpack(words, values, 12, count);
  // Cleared only here, so a payload refused above leaves the caller's entries untouched.
  entries.clear();
  for (size_t i = 1; i < values.size(); i += 2) entries.push_back({values[i - 1], values[i]});
  return true;
}

} // namespace qx
