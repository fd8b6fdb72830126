// qx::KernelResultArea: the result entries that the kernel-mode driver writes after the image of a request buffer.
#pragma once

#include <cstdint>

#include "board/KernelMessageEntry.h"

namespace qx {

// A read-only view of the result area of one request buffer (28 entries at byte offset image size). The count is
// entry 0's value when its tag is 0x50000, else -1 and no entry is found; at most 28 entries are searched, whatever
// count the kernel wrote. Used by the acquisition thread on a collected request.
class KernelResultArea {
public:
    KernelResultArea(const void* buffer, uint64_t imageSize);

    // The count as the kernel wrote it (-1 without a count entry).
    int64_t GetCount() const { return count_; }
    // The value of the first entry with the tag among the counted ones, -1 (as a 32-bit pattern, so 0xFFFFFFFF when
    // taken as unsigned) when missing.
    int64_t GetValue(uint32_t tag) const;
    // The kernel result (0x50001); -1 when the area has no count or no result entry.
    int64_t GetKernelResult() const { return GetValue(vantikor::result::KernelResult); }

    // Clears the first result entry of a buffer before its read is issued, so that a read that ends without a result
    // area (aborted, failed) is never parsed from an old one.
    static void Clear(void* buffer, uint64_t imageSize);

private:
    const uint8_t* area_;
    int64_t count_;
};

} // namespace qx
