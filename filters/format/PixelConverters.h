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

// The colour-space formulas, in IEEE double precision and in exactly this order of operations (the file is
// built without contracted multiply-adds, so every product is rounded before it is added); trunc drops the
// fraction towards zero, clamp limits to 0 .. maximum, and a negative result is 0, never a wrapped number.

// Red, green, blue to Y, U, V: Yf = (G x 0.587 + R x 0.299) + B x 0.114; Y = clamp(trunc(Yf)),
// U = clamp(offset + trunc(0.492 x (B - Yf))), V = clamp(offset + trunc(0.877 x (R - Yf))).
void RGBToYUVPixel16u(int red, int green, int blue, int offset, int maximum, int& y, int& u, int& v);
// Y, U, V to red, green, blue with U' = U - offset, V' = V - offset: R = clamp(trunc(Y + 1.14 x V')),
// G = clamp(trunc((Y - 0.394 x U') - 0.581 x V')), B = clamp(trunc(Y + 2.032 x U')). The 8-bit and the 16-bit
// forms are one function (samples are passed as ints).
void YUVToRGBPixel16u(int y, int u, int v, int offset, int maximum, int& red, int& green, int& blue);
inline void YUVToRGBPixel8u(int y, int u, int v, int offset, int maximum, int& red, int& green, int& blue) {
  YUVToRGBPixel16u(y, u, v, offset, maximum, red, green, blue);
}
// The colour differences of `count` 4:2:2 pairs (centred chroma uc[i], vc[i]), truncated before the luma is
// added: red = trunc(1.14 x V'), green = trunc(0.394 x U' + 0.581 x V') (subtracted from the luma),
// blue = trunc(2.032 x U'). The pairs run as one vector loop; every lane does the same double operations.
void YUV422ColourDifferences(const int* uc, const int* vc, int count, int* red, int* green, int* blue);

}  // namespace qx
