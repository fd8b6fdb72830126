// Weaving the two fields of an interlaced frame, transferred one after the other, into one image.
#include "sdi/FieldWeaver.h"

#include <cstring>
#include <new>

namespace qx {

std::unique_ptr<uint8_t[]> AllocateScratch(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

bool WeaveFields(uint8_t* image, uint32_t height, uint32_t pitch, ScratchAllocator allocate) {
  const size_t fieldLines = height / 2;
  if (fieldLines == 0 || pitch == 0) return true;
  const size_t fieldBytes = fieldLines * pitch;
  const std::unique_ptr<uint8_t[]> firstField = allocate(fieldBytes);
  if (!firstField) return false;
  std::memcpy(firstField.get(), image, fieldBytes);
  // Line i of the second field goes to line 2i, which lies at or before it (2i <= fieldLines + i), and is read
  // before any later step writes over it.
  const uint8_t* secondField = image + fieldBytes;
  for (size_t i = 0; i < fieldLines; ++i) {
    std::memcpy(image + 2 * i * pitch, secondField + i * pitch, pitch);
    std::memcpy(image + (2 * i + 1) * pitch, firstField.get() + i * pitch, pitch);
  }
  return true;
}

} // namespace qx
