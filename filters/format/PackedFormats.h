// The packers and unpackers of the two bit-packed formats, Mono12Packed_V2 and BGR101010Packed_V2.
#pragma once

#include <array>

namespace qx {

class CImageLayout2D;

// Mono12Packed_V2: two 12-bit pixels in three bytes, one continuous stream over the whole image (pixel
// n = y * W + x starts at byte 3n / 2; no line padding): pixels 0xABC and 0xDEF are the bytes 0xAB, 0xCF, 0xDE.
// BGR101010Packed_V2: one 32-bit word per pixel, blue in bits 0..9, green in 10..19, red in 20..29, bits 30..31
// zero. The packers and the unpackers use this one assignment, so a round trip keeps every colour in place.
//
// Every function works on the layouts' installed buffers (the caller makes them large enough for width x height
// pixels of their formats), reads and writes unpacked images through their channel-0 line pitch (padding bytes
// are never written), runs its rows in image stripes over the module's threads and raises nothing. Positions name the sample index of
// red, green and blue in one unpacked pixel ({2, 1, 0} blue-green-red in memory, {0, 1, 2} red-green-blue,
// {0, 0, 0} one mono sample for all three).

// Unpacks into 16-bit samples (pixels numbered by the source layout's width), then relabels dst Mono12.
void Mono12Packed_V2ToMono12(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height);
// Packs the low 12 bits of every 16-bit sample (pixels numbered by the source layout's width), then relabels
// dst Mono12Packed_V2. The half of a shared byte that belongs to no pixel of the image keeps what dst held.
// Rows go to the threads in pairs, so two rows that share a byte (odd widths) are packed by one thread.
void Mono12ToMono12Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height);
// Every 8-bit value v becomes the grey word (4v) * 0x100401 (v x 4 in every field); relabels dst.
void Mono8ToBGR101010Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height);
// Three 8-bit samples (pixels `bytesPerPixel` bytes apart) to one word, each sample times 4; relabels dst.
void Pack8uToBGR101010Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                                const std::array<int, 3>& positions, int bytesPerPixel);
// Three 16-bit samples of 10 bits (pixels `samplesPerPixel` samples apart) to one word, each field masked to
// 10 bits; relabels dst.
void Pack16uToBGR101010Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                                 const std::array<int, 3>& positions, int samplesPerPixel);
// One word to three 16-bit samples of 10 bits at the positions; dst keeps its label.
void BGR101010Packed_V2To16u(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                             const std::array<int, 3>& positions);
// One word to three bytes, each the top 8 bits of its field (truncated); dst keeps its label.
void BGR101010Packed_V2To8u(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                            const std::array<int, 3>& positions);

}  // namespace qx
