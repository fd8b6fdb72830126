// Per-pixel colour conversions of three-sample pixels: the pixel loops and their pixel functions.
#pragma once

#include <array>

namespace qx {

class CImageLayout2D;

// One pixel: three input samples, the format's mid value (the neutral chroma) and maximum, three outputs.
using PixelFunction16u = void (*)(int s0, int s1, int s2, int offset, int maximum, int& o0, int& o1, int& o2);

// For every pixel of the source layout (its width and height): calls `pixel` with the source samples picked
// by `srcOrder` and writes the three results at the positions `dstOrder`; pixels are `srcSamples` and
// `dstSamples` 16-bit samples apart. The offset and maximum come from the source format's depth d:
// 1 << (d - 1) and (1 << d) - 1. The rows run in image stripes over the module's threads.
void ConvertPixels16u(const CImageLayout2D& src, CImageLayout2D& dst, const std::array<int, 3>& srcOrder,
                      const std::array<int, 3>& dstOrder, int srcSamples, int dstSamples, PixelFunction16u pixel);

// Red, green, blue to Y, U, V in double precision: Y = 0.299 R + 0.587 G + 0.114 B, U = offset + 0.492 (B - Y),
// V = offset + 0.877 (R - Y) (with the unrounded Y), each clamped to 0 .. maximum and then truncated, so a
// chroma value below 0 is 0, not a wrapped unsigned number.
void RGBToYUVPixel16u(int red, int green, int blue, int offset, int maximum, int& y, int& u, int& v);

}  // namespace qx
