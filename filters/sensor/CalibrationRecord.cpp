// Calibration data records: reading and writing the frame, the correction-image description and the entries.
#include "filters/sensor/CalibrationRecord.h"

#include <algorithm>
#include <cstring>

#include "driver/CDriver.h"
#include "foundation/CCompHandle.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/RaiseComponentError.h"
#include "platform/proplib/qxPropHandling.h"

namespace qx {

namespace {

// Assembling single bytes works at any alignment and on any host byte order. Each byte is widened
// before its shift, since shifting a promoted int by 24 could reach the sign bit.
uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Any status but TooShort gets the header-length text, so call this for the two refused statuses
// only.
const char* StatusText(TRecordStatus status) {
  return status == TRecordStatus::TooShort ? "it is shorter than its header" : "its header length is invalid";
}

} // namespace

// The result points into pRecord without copying, so those bytes must outlive it.
TRecordPayload ParseCalibrationRecord(const uint8_t* pRecord, size_t size) {
  TRecordPayload result;
  if (pRecord == nullptr || size == 0) {
    return result;
  }
  if (size < kRecordHeaderBytes) {
    result.status = TRecordStatus::TooShort;
    return result;
  }
  const uint32_t tag = LoadU32(pRecord);
  // The 64-bit type keeps the addition of 8 below from wrapping. In 32 bits a length of 0xFFFFFFFF
  // would give a start of 7 and pass the range test.
  const uint64_t headerLength = LoadU32(pRecord + 4);
  uint64_t start;
  if (tag == kRecordTag || tag == kRecordTagFF) {
    start = headerLength;
  } else if (tag == kRecordTag78) {
    start = headerLength + 8;
  } else {
    result.status = TRecordStatus::UnknownTag;
    return result;
  }
  // A start equal to the size is accepted and gives an empty payload. For a 20-byte record with
  // header length 8, the payload is 12 bytes, or 4 under kRecordTag78.
  if (headerLength < kRecordHeaderBytes || start > size) {
    result.status = TRecordStatus::BadHeaderLength;
    return result;
  }
  result.status = TRecordStatus::Payload;
  result.tag = tag;
  result.pData = pRecord + start;
  result.size = size - static_cast<size_t>(start);
  return result;
}

std::vector<uint8_t> BuildCalibrationRecord(const void* pPayload, size_t size) {
  std::vector<uint8_t> record(kRecordHeaderBytes + size);
  StoreU32(record.data(), kRecordTag);
  StoreU32(record.data() + 4, kRecordHeaderBytes);
  // An empty payload may come with a null pointer, which memcpy must not be given.
  if (size != 0) {
    std::memcpy(record.data() + kRecordHeaderBytes, pPayload, size);
  }
  return record;
}

bool ParseCorrectionImage(const TRecordPayload& payload, TCorrectionImageView& view) {
  view = TCorrectionImageView();
  if (payload.status != TRecordStatus::Payload) {
    return false;
  }
  const uint8_t* p = payload.pData;
  size_t rest = payload.size;
  if (payload.tag == kRecordTag) {
    if (rest < kDescriptionBytes) {
      return false;
    }
    view.described = true;
    view.width = LoadI32(p);
    view.height = LoadI32(p + 4);
    view.format = LoadI32(p + 8);
    view.storedAttributeCount = LoadI32(p + 12);
    // The clamp keeps slot reads inside the description: the last slot, 31, ends at 16 + 8 x 32 =
    // 272 bytes. A negative count reads no slots and also sets attributesClamped.
    const int32_t n = std::clamp(view.storedAttributeCount, 0, kMaxStoredAttributes);
    view.attributesClamped = n != view.storedAttributeCount;
    for (int32_t i = 0; i < n; ++i) {
      // If a key occurs twice, the later slot wins.
      view.attributes[LoadI32(p + 16 + 8 * i)] = LoadI32(p + 20 + 8 * i);
    }
    p += kDescriptionBytes;
    rest -= kDescriptionBytes;
    // Sizes that are not positive count as no pixels, which leaves 2-byte samples. Two positive
    // int32 factors times 4 still fit 64 bits.
    const uint64_t pixels = view.width > 0 && view.height > 0 ? uint64_t(view.width) * uint64_t(view.height) : 0;
    // A 4 x 2 image with 32 sample bytes is read as 32-bit. Any other length, 16 included, stays
    // 16-bit, and sampleCount then follows the bytes present rather than width x height.
    if (pixels != 0 && rest == pixels * 4) {
      view.sampleBytes = 4;
    }
  }
  view.pSamples = p;
  view.sampleCount = rest / view.sampleBytes;
  view.trailingBytes = rest % view.sampleBytes;
  return true;
}

size_t DecodeCorrectionSamples(const TCorrectionImageView& view, bool signedSamples, int32_t* pDestination,
                               size_t capacity) {
  const size_t count = std::min(view.sampleCount, capacity);
  const uint8_t* p = view.pSamples;
  // Four-byte samples are taken whole, so signedSamples matters only for two-byte ones: bytes FF
  // FF give -1 signed and 65535 unsigned.
  if (view.sampleBytes == 4) {
    for (size_t i = 0; i < count; ++i) pDestination[i] = LoadI32(p + 4 * i);
  } else if (signedSamples) {
    for (size_t i = 0; i < count; ++i) pDestination[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
  } else {
    for (size_t i = 0; i < count; ++i) pDestination[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
  }
  return count;
}

std::vector<uint8_t> BuildCorrectionImagePayload(int32_t width, int32_t height, const std::map<int32_t, int32_t>& attributes,
                                                 const uint8_t* pValues, int64_t pitchBytes, int sampleBytes,
                                                 bool signedSamples) {
  const size_t w = width > 0 ? size_t(width) : 0;
  const size_t h = height > 0 ? size_t(height) : 0;
  // The zero fill supplies the unused attribute slots. A width or height that is not positive
  // leaves the description alone, without samples.
  std::vector<uint8_t> payload(kDescriptionBytes + w * h * size_t(sampleBytes), 0);
  uint8_t* p = payload.data();
  StoreU32(p, uint32_t(width));
  StoreU32(p + 4, uint32_t(height));
  StoreU32(p + 8, kCorrectionFormatMono32);
  // The full count is stored although the loop stops after 32 slots, so the caller's limit is what
  // keeps the two equal.
  StoreU32(p + 12, uint32_t(attributes.size()));
  int slot = 0;
  for (const auto& [key, value] : attributes) {
    if (slot == kMaxStoredAttributes) break;
    StoreU32(p + 16 + 8 * slot, uint32_t(key));
    StoreU32(p + 20 + 8 * slot, uint32_t(value));
    ++slot;
  }
  uint8_t* out = p + kDescriptionBytes;
  for (size_t y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const int32_t*>(pValues + int64_t(y) * pitchBytes);
    for (size_t x = 0; x < w; ++x) {
      const int32_t v = line[x];
      if (sampleBytes == 4) {
        StoreU32(out, uint32_t(v));
        out += 4;
        continue;
      }
      // Signed values saturate at both ends, 40000 becoming 32767. In the unsigned case a negative
      // value is first converted to a large uint32_t, so -1 is stored as 65535, as 70000 is.
      const uint32_t s = signedSamples ? uint16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX))
                                       : uint16_t(std::clamp<uint32_t>(uint32_t(v), 0, UINT16_MAX));
      out[0] = uint8_t(s);
      out[1] = uint8_t(s >> 8);
      out += 2;
    }
  }
  return payload;
}

TRecordPayload CDeviceSpecificDataReader::Read(int index) {
  // From here on, a payload returned by an earlier Read is no longer valid.
  m_buffer.clear();
  const CCompHandle entry = m_pDriver->GetDeviceSpecificData().FirstChild().ChildAt(index & 0xFFFF);
  const int size = entry.GetIntParam(QXP_SEL_BINARY_SIZE);
  if (size <= 0) {
    return TRecordPayload();
  }
  m_buffer.resize(static_cast<size_t>(size));
  const int result = PropLibReadBinary(entry.GetHandle(), m_buffer.data(), static_cast<uint32_t>(size), 1);
  if (result != 0) {
    // The buffer is emptied before the error is raised, so no partly read bytes remain.
    m_buffer.clear();
    RaiseComponentError(entry, result);
  }
  const TRecordPayload payload = ParseCalibrationRecord(m_buffer.data(), m_buffer.size());
  // An unknown tag is not logged; the caller can tell it only by the status.
  if (payload.status == TRecordStatus::TooShort || payload.status == TRecordStatus::BadHeaderLength) {
    if (LogMsgWriter* pLog = m_pDriver->GetLogWriter()) {
      pLog->writeError("%s: The stored calibration data of entry %d (%d bytes) is refused: %s.\n",
                       "qx::CDeviceSpecificDataReader::Read", index, size, StatusText(payload.status));
    }
  }
  return payload;
}

void CDeviceSpecificDataReader::Write(int index, const void* pPayload, size_t size) {
  // The payload is copied into a separate record and m_buffer stays untouched, so a payload
  // obtained from Read can be passed here and remains valid afterwards.
  const std::vector<uint8_t> record = BuildCalibrationRecord(pPayload, size);
  m_pDriver->GetDeviceSpecificData().FirstChild().ChildAt(index & 0xFFFF).WriteBinary(record.data(), record.size());
}

} // namespace qx
