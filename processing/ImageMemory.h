// Checks that an image's memory holds the lines a filter is about to touch: qx::ImageRoom, qx::CheckImageLines.
#pragma once

#include <cstdint>
#include <string>

#include "driver/CImageLayout2D.h"

namespace qx {

// Bytes from the first image byte of the layout to the end of its buffer; 0
// without a buffer or memory.
uint64_t ImageRoom(const CImageLayout2D& layout);

// Throws qx::EImageProcessing ("<where>: the <which> image does not hold ...")
// unless `pitch` is at least `lineBytes` and the layout's memory holds, from
// byte `offset` of its image data on, `lines` lines of `lineBytes` bytes
// `pitch` bytes apart. Nothing is needed for no lines or empty lines.
void CheckImageLines(const CImageLayout2D& layout, const std::string& where, const char* which, int64_t offset,
                     int64_t pitch, int64_t lineBytes, int64_t lines);

} // namespace qx
