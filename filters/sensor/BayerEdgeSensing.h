// The interior of the adaptive edge-sensing demosaic in the forms built for one instruction-set variant.
#pragma once

#include <cstdint>

namespace qx::bayer {

// An 8-bit image of the edge sensing: source, parity (0 .. 3), blue, green and red bytes `step` (3 or 4) bytes
// apart from `pBlue`, size (at least 5 x 5), sample maximum.
struct TEdgeImage8 {
  const uint8_t* pSrc;
  int srcPitch;
  int parity;
  uint8_t* pBlue;
  int dstPitch;
  int step;
  int width;
  int height;
  int maximum;
};

namespace v3 {
// x86-64-v3 (AVX2): rows first .. last - 1 (2 <= first, last <= height - 2), columns 2 .. width - 3, as the
// plain interior computes them (green along the smaller gradient, red and blue from colour differences).
void EdgeSensingInterior8(const TEdgeImage8& image, int first, int last);
} // namespace v3

} // namespace qx::bayer
