// The defect list of the defective-pixel step: its entries and lock, the 12-bit packing of its stored form
// (qx::CBitAlign) and the payload of its calibration data record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qx {

// One defective pixel: column and row from the top-left pixel of the image.
struct TDefect {
  uint32_t x;
  uint32_t y;
  bool operator==(const TDefect& other) const { return x == other.x && y == other.y; }
};

// The list one defective-pixel step shares among the filters of all its
// settings. Owned by the step. The chain's thread reads and extends it while
// a filter runs, the driver's construction fills it, and an application
// thread empties it ("Reset Calibration Data"): every user holds the lock
// while it touches the entries.
class CDefectList {
public:
  static constexpr size_t kCalibrationLimit = 1000; // a calibration run never grows the list past this

  std::mutex& Mutex() { return m_lock; }
  // With the lock held:
  std::vector<TDefect>& Entries() { return m_entries; }
  // Each takes the lock itself.
  size_t Size() const;
  void Clear();
  void Replace(std::vector<TDefect> entries);

private:
  mutable std::mutex m_lock;
  std::vector<TDefect> m_entries;
};

// The bit packer of the stored list: values of 12 bits, least significant bit first, in 32-bit words.
class CBitAlign {
public:
  virtual ~CBitAlign() = default;
  // floor(12 n / 32) + 1 words (always one word more than the completed ones). Only the low 12 bits of each value
  // are stored: the caller passes values below 4096.
  void Pack(const std::vector<uint32_t>& values, int bitWidth, std::vector<uint32_t>& words);
  // Up to `count` fields, as many as the words hold completely.
  void Unpack(const std::vector<uint32_t>& words, std::vector<uint32_t>& values, int bitWidth, size_t count);

private:
  int m_wordBits = 32;
  int m_valueBits = 0;
  int m_freeBits = 0;
};

// Largest coordinate the stored form holds.
inline constexpr uint32_t kMaxStoredCoordinate = 4095;

// The payload of the defect list's record: {int16 12, uint16 N = 2 x entries, 12 zero bytes} and the packed
// x0, y0, x1, y1, ... Entries with a coordinate above 4095 do not fit the 12-bit fields and are left out
// (`dropped` counts them); at most 32767 entries are stored.
std::vector<uint8_t> BuildDefectListPayload(const std::vector<TDefect>& entries, size_t& dropped);
// The entries of a stored payload; false (nothing to load) for a payload of 16 bytes or less. An unpaired last
// value and values past the words' end are dropped.
bool ParseDefectListPayload(const uint8_t* pPayload, size_t size, std::vector<TDefect>& entries);

} // namespace qx
