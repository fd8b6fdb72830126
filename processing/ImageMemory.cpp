// The memory checks of the filters.
#include "processing/ImageMemory.h"

#include "driver/CBuffer.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"

namespace qx {

uint64_t ImageRoom(const CImageLayout2D& layout) {
  const CBuffer* pBuffer = layout.GetBuffer();
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  const auto* pData = pBuffer ? static_cast<const uint8_t*>(pBuffer->GetData()) : nullptr;
  // An image pointer in front of the buffer's start counts as no room; the difference below would
  // otherwise turn into a huge unsigned number.
  if (!p || !pData || p < pData) {
    return 0;
  }
  const auto used = static_cast<uint64_t>(p - pData);
  // Compared before subtracting because the values are unsigned: capacity 1000 with 200 used
  // leaves 800, with 1200 used it gives 0 instead of wrapping.
  return pBuffer->GetCapacity() > used ? pBuffer->GetCapacity() - used : 0;
}

void CheckImageLines(const CImageLayout2D& layout, const std::string& where, const char* which, int64_t offset,
                     int64_t pitch, int64_t lineBytes, int64_t lines) {
  if (lines <= 0 || lineBytes <= 0) {
    return;
  }
  // The sign checks come first, since the casts need non-negative values. The last line needs only
  // its own bytes, not a full pitch: 480 lines of 640 bytes at pitch 704 need 479 * 704 + 640 =
  // 337856 bytes.
  const bool fits = offset >= 0 && pitch >= lineBytes && layout.GetBufferPointer() &&
                    static_cast<uint64_t>(offset) + static_cast<uint64_t>(lines - 1) * static_cast<uint64_t>(pitch) +
                            static_cast<uint64_t>(lineBytes) <=
                        ImageRoom(layout);
  if (!fits) {
    std::string message;
    StringPrintf(message, "%s: the %s image does not hold %lld lines of %lld bytes (pitch %lld, offset %lld)",
                 where.c_str(), which, static_cast<long long>(lines), static_cast<long long>(lineBytes),
                 static_cast<long long>(pitch), static_cast<long long>(offset));
    throw EImageProcessing(message);
  }
}

} // namespace qx
