// The parallel pixel loops that several filters share: 12-bit unpacking and the narrowing of 32-bit mono samples
// (the two-channel copies and the four-sample reorder are in ChannelCopies.h).
#pragma once

#include <cstdint>


namespace qx {

class CImageLayout2D;

// Each loop runs its rows in image stripes over the module's threads (the stripe walk of ImageStripes.h), takes
// no lock and returns when every row is done; a height below 1 does nothing. Every row writes only its own
// destination bytes.

// Unpacks 12-bit pixels packed two in three bytes (pixel k = y * rowLength + x of one continuous stream, no
// line padding) into 16-bit samples at pDst + y * dstStep. Bytes beyond 2 * width of a destination line are
// not touched. The pixel number is formed in 64 bits.
void UnpackMono12Packed(const std::uint8_t* pSrc, int rowLength, std::uint8_t* pDst, int dstStep, int width,
                        int height);

// Narrows 32-bit mono samples (shifted right by shift & 31) to 16 bits, saturating at 65535 so a value too
// large for 16 bits is the brightest sample, not its low bits. Rows from each layout's data and channel-0
// pitch; both layouts hold at least `height` rows.
void ConvertMono32ToMono16(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height, int shift);

}  // namespace qx
