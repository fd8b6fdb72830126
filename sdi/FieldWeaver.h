// Weaving the two fields of an interlaced frame, transferred one after the other, into one image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qx {

// A scratch block of the given size; null when there is none.
using ScratchAllocator = std::unique_ptr<uint8_t[]> (*)(size_t bytes);
std::unique_ptr<uint8_t[]> AllocateScratch(size_t bytes);

// Weaves in place the interlaced image of `height` lines `pitch` bytes apart: the first transmitted field fills
// lines 0 to height / 2 - 1, the second the next height / 2 lines (from byte (height / 2) × pitch); afterwards the
// second field's lines are the even lines and the first field's the odd ones. With an odd height the last line stays.
// A copy of the first field goes to one scratch block; false, with the image untouched, when `allocate` gives none.
// Pure apart from the image; any thread.
bool WeaveFields(uint8_t* image, uint32_t height, uint32_t pitch, ScratchAllocator allocate = AllocateScratch);

} // namespace qx
