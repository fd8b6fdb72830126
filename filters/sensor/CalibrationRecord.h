// Calibration data records: the frame around a filter's stored calibration, the correction-image description, and
// qx::CDeviceSpecificDataReader, which reads and writes them in the driver's "DeviceSpecificData" list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qx {

class CDriver;

// The entries of "DeviceSpecificData", one per calibrating filter.
enum TDeviceSpecificEntry : int {
  dseDefectivePixels = 0, // "DefectiveFilterParameter"
  dseFlatField = 1,       // "FlatFieldFilterParameter"
  dseDarkCurrent = 2,     // "DarkCurrentFilterParameter"
};

// Tags of a record's header. Writers write kRecordTag with header length 8;
// readers also take the two older forms.
inline constexpr uint32_t kRecordTag = 0x44454144;
inline constexpr uint32_t kRecordTagFF = 0x00FF00FF;  // payload at the header length
inline constexpr uint32_t kRecordTag78 = 0x12345678;  // payload 8 bytes past the header length
inline constexpr size_t kRecordHeaderBytes = 8;

// What a record's frame holds.
enum class TRecordStatus {
  Empty,           // no bytes
  Payload,         // a known tag: the payload is pData/size
  UnknownTag,      // none of the three tags: no payload
  TooShort,        // fewer bytes than a header: refused
  BadHeaderLength, // a header length below 8 or past the end: refused
};

struct TRecordPayload {
  TRecordStatus status = TRecordStatus::Empty;
  uint32_t tag = 0; // the recognised tag, 0 for none
  const uint8_t* pData = nullptr;
  size_t size = 0;
};

// Reads the frame of a stored record of `size` bytes at `pRecord` (little-endian). Never reads outside the bytes.
TRecordPayload ParseCalibrationRecord(const uint8_t* pRecord, size_t size);

// The whole record for a payload: tag kRecordTag, header length 8, the payload.
std::vector<uint8_t> BuildCalibrationRecord(const void* pPayload, size_t size);

// ---- the correction image of the dark-current and flat-field records
// Payload: width, height, pixel format (int32 each), the attribute count n (0..32) and 32 slots of {key, value},
// the first n in ascending key order, the rest zeros; then the samples line after line without padding. The
// samples are 16 bits (signed for the dark current, unsigned for the flat field) when the sample area holds
// 2 x width x height bytes, and 32 bits when it holds exactly 4 x width x height bytes: the flat field stores its
// gains in 32 bits, since gains of 2^16 and more (gain 1.0 of 16-bit data) do not fit 16 bits.
inline constexpr size_t kDescriptionBytes = 272;
inline constexpr int kMaxStoredAttributes = 32;
inline constexpr int32_t kCorrectionFormatMono32 = 11;

struct TCorrectionImageView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  bool described = false;          // a description was read (tag kRecordTag); else samples alone
  std::map<int32_t, int32_t> attributes;
  int32_t storedAttributeCount = 0; // as the record claims it
  bool attributesClamped = false;   // the record claimed more than 32
  int sampleBytes = 2;              // 2 or 4
  const uint8_t* pSamples = nullptr;
  size_t sampleCount = 0;
  size_t trailingBytes = 0;         // bytes after the last whole sample (an odd payload)
};

// Reads a dark-current or flat-field payload (tag kRecordTag: description and samples; the older tags: samples
// alone). False when a described payload is shorter than its description: nothing is to be loaded then.
bool ParseCorrectionImage(const TRecordPayload& payload, TCorrectionImageView& view);

// Widens min(view.sampleCount, capacity) samples into `pDestination` (sign-extended when `signedSamples`), in
// order; returns the number written.
size_t DecodeCorrectionSamples(const TCorrectionImageView& view, bool signedSamples, int32_t* pDestination,
                               size_t capacity);

// The payload for a width x height correction image of 32-bit values at `pValues` (lines `pitchBytes` apart) with
// its attributes (at most 32; the caller checks): `sampleBytes` 2 stores each value saturated to the 16-bit range
// (signed or unsigned), 4 stores it whole.
std::vector<uint8_t> BuildCorrectionImagePayload(int32_t width, int32_t height, const std::map<int32_t, int32_t>& attributes,
                                                 const uint8_t* pValues, int64_t pitchBytes, int sampleBytes,
                                                 bool signedSamples);

// Access to the driver's "DeviceSpecificData" entries. A local of its user (never shared); it owns the bytes of
// the last value read. Read and Write run in the thread that uses the object and take only the property library's
// locks; failures of the library leave as its exceptions.
class CDeviceSpecificDataReader {
public:
  explicit CDeviceSpecificDataReader(CDriver* pDriver) : m_pDriver(pDriver) {}

  // The payload of entry `index`, valid until the next Read. A refused record (shorter than its header, or a bad
  // header length) is logged and yields no payload, as an empty value or an unknown tag does.
  TRecordPayload Read(int index);
  // Replaces entry `index` by the record of the payload.
  void Write(int index, const void* pPayload, size_t size);

private:
  CDriver* m_pDriver;
  std::vector<uint8_t> m_buffer;
};

} // namespace qx
