// qx::KernelResultArea: reading the kernel's result entries after the image.
#include "board/KernelResultArea.h"

#include <algorithm>
#include <cstring>

namespace qx {

namespace {

// Reads the kernel's result entries behind the image of a request buffer. Each entry is copied out
// with memcpy, so the image size need not keep them aligned. The constructor takes the count from
// entry 0, and GetValue searches within it.
KernelMessageEntry EntryAt(const uint8_t* area, uint32_t index) {
    KernelMessageEntry e;
    std::memcpy(&e, area + index * sizeof e, sizeof e);
    return e;
}

} // namespace

KernelResultArea::KernelResultArea(const void* buffer, uint64_t imageSize)
    : area_(static_cast<const uint8_t*>(buffer) + imageSize), count_(-1) {
    if (buffer == nullptr) {
        area_ = nullptr;
        return;
    }
    const KernelMessageEntry first = EntryAt(area_, 0);
    if (first.tag == vantikor::result::Count)
        count_ = first.Value32();
}

int64_t KernelResultArea::GetValue(uint32_t tag) const {
    if (area_ == nullptr || count_ < 0)
        return -1;
    // A count of 40 searches 28 entries, a count of 5 only 5.
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count_, vantikor::kResultEntryCount));
    for (uint32_t i = 0; i < n; ++i) {
        const KernelMessageEntry e = EntryAt(area_, i);
        if (e.tag == tag)
            return e.Value32();
    }
    return -1;
}

void KernelResultArea::Clear(void* buffer, uint64_t imageSize) {
    // Zeroing entry 0 is enough: its tag is then not Count, so older entries behind it are not
    // searched.
    if (buffer != nullptr)
        std::memset(static_cast<uint8_t*>(buffer) + imageSize, 0, sizeof(KernelMessageEntry));
}

} // namespace qx
