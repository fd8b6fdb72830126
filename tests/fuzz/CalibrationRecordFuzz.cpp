// Fuzz target: a stored calibration data record ("DeviceSpecificData" entry) read back as a correction image (the
// frame, the correction-image description and the widening of its samples into an image of bounded size) and as a
// defect list (the 12-bit packed coordinates), with the defect list written again and read back the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/sensor/CalibrationRecord.h"
#include "filters/sensor/DefectList.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qx::TRecordPayload payload = qx::ParseCalibrationRecord(data, size);
  if (payload.status != qx::TRecordStatus::Payload) {
    Check(payload.pData == nullptr && payload.size == 0 && payload.tag == 0);
    return 0;
  }
  // The payload lies inside the record and runs to its end.
  Check(payload.pData >= data && payload.pData + payload.size == data + size);

  // Written again, the payload reads back as the same bytes.
  const std::vector<uint8_t> record = qx::BuildCalibrationRecord(payload.pData, payload.size);
  const qx::TRecordPayload again = qx::ParseCalibrationRecord(record.data(), record.size());
  Check(again.status == qx::TRecordStatus::Payload && again.tag == qx::kRecordTag && again.size == payload.size);
  Check(payload.size == 0 || std::memcmp(again.pData, payload.pData, payload.size) == 0);

  std::vector<qx::TDefect> defects;
  if (qx::ParseDefectListPayload(payload.pData, payload.size, defects)) {
    Check(defects.size() <= 0xFFFF / 2);
    size_t dropped = 0;
    const std::vector<uint8_t> stored = qx::BuildDefectListPayload(defects, dropped);
    Check(dropped == 0);
    std::vector<qx::TDefect> back;
    Check(qx::ParseDefectListPayload(stored.data(), stored.size(), back) && back == defects);
  } else {
    Check(payload.size <= 16);
  }

  qx::TCorrectionImageView view;
  if (!qx::ParseCorrectionImage(payload, view)) {
    Check(payload.tag == qx::kRecordTag && payload.size < qx::kDescriptionBytes);
    return 0;
  }
  Check(view.attributes.size() <= size_t(qx::kMaxStoredAttributes));
  Check(view.pSamples + view.sampleCount * view.sampleBytes + view.trailingBytes == data + size);
  // An image as large as the description claims, capped, takes at most what it holds.
  const uint64_t pixels = view.width > 0 && view.height > 0 ? uint64_t(view.width) * uint64_t(view.height) : 0;
  std::vector<int32_t> image(std::min<uint64_t>(pixels, 1 << 16) + 1, 0x5A5A5A5A);
  const size_t capacity = image.size() - 1;
  for (bool signedSamples : {false, true}) {
    const size_t written = qx::DecodeCorrectionSamples(view, signedSamples, image.data(), capacity);
    Check(written == std::min(view.sampleCount, capacity));
    Check(image[capacity] == 0x5A5A5A5A);
  }
  return 0;
}
