// qx::ParameterBlockWriter: fills a request parameter block entry by entry.
#pragma once

#include <cstdint>

#include "board/KernelMessageEntry.h"

namespace qx {

// Writes qx::KernelMessageEntry records one after the other from the start of a request buffer. The caller has
// checked that the block fits the bytes the read transfers. Entry 0 is the count entry (vantikor::param::Count),
// written first with any value and rewritten at the end with the number of entries written, itself included.
class ParameterBlockWriter {
public:
  explicit ParameterBlockWriter(void* buffer) : m_entries(static_cast<KernelMessageEntry*>(buffer)) {}
  void Value(uint32_t tag, uint32_t value) { m_entries[m_count++].SetValue(tag, value); }
  void Pointer(uint32_t tag, const void* pointer) { m_entries[m_count++].SetPointer(tag, pointer); }
  void RewriteCount() { m_entries[0].SetValue(vantikor::param::Count, m_count); }
  // The reserved entries 0x40004 to 0x40006 and 0x10005 (0), then the buffer's and the image's size and the size of
  // the result area behind the image.
  void BufferEntries(uint64_t imageBytes, uint64_t resultBytes) {
    using namespace vantikor::param;
    Value(Reserved40004, 0);
    Value(Reserved40005, 0);
    Value(Reserved40006, 0);
    Value(Reserved10005, 0);
    Value(BufferSize, static_cast<uint32_t>(imageBytes));
    Value(ImageSize, static_cast<uint32_t>(imageBytes));
    Value(ResultSize, static_cast<uint32_t>(resultBytes));
  }

private:
  KernelMessageEntry* m_entries;
  uint32_t m_count = 0;
};

} // namespace qx
