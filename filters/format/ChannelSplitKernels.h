// The channel split's own pixel loops: 10-bit fields of packed 32-bit pixels, Bayer quadrants of 12-bit packed data.
#pragma once

#include <cstdint>
#include <vector>

namespace qx {

// The three 10-bit fields of every 32-bit little-endian pixel as 16-bit
// samples: field k (bits 10k to 10k + 9) of pixel x of line y goes to
// pPieces[k] + y * pieceStep + 2x; a null piece is left out. Lines in image
// stripes over the module's processors.
void SplitPacked10Fields(const uint8_t* pSrc, int64_t srcStep, uint8_t* const pPieces[3], int64_t pieceStep, int width,
                         int height);

// Sample j of a 12-bit packed image (samples counted across lines).
uint16_t ReadPacked12(const uint8_t* pImage, int64_t j);
// Writes sample j, leaving the other nibble of a shared byte as it was.
void WritePacked12(uint8_t* pImage, int64_t j, uint16_t value);

// One run of lines of a parallel 12-bit packed copy: [first, first + count).
struct TLineRun {
  int first;
  int count;
};
// Cuts `count` lines, the first of them line `firstLine` of the destination,
// into runs for `processors` threads so that no two runs write one byte: a
// line of an odd width starts in the middle of a byte shared with the line
// before, so every run but the first begins on an even destination line.
std::vector<TLineRun> Packed12LineRuns(int64_t firstLine, int count, int width, int processors);

// Copies Bayer quadrant q (0 even line, even column; 1 even, odd; 2 odd,
// even; 3 odd, odd) of a 12-bit packed `width` x `height` image: the sample
// of quadrant line r and column c, (2r + q / 2) x width + 2c + q % 2 of the
// source, goes to (line + r) x outWidth + column + c of the destination.
// Quadrant lines in runs of Packed12LineRuns, one thread each.
void CopyPacked12Quadrant(const uint8_t* pSrc, int width, int height, int q, uint8_t* pDst, int outWidth, int line,
                          int column);

} // namespace qx
