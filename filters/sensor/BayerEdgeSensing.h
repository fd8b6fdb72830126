// The interior of the adaptive edge-sensing demosaic in the forms built for each instruction-set variant.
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

// A 16-bit image of the edge sensing: source, parity (0 .. 3), blue, green and red samples 3 samples apart from
// `pBlue`, size (at least 5 x 5), sample maximum.
struct TEdgeImage16 {
  const uint16_t* pSrc;
  int srcPitch;
  int parity;
  uint16_t* pBlue;
  int dstPitch;
  int width;
  int height;
  int maximum;
};

// Every form computes rows first .. last - 1 (2 <= first, last <= height - 2) at columns 2 .. width - 3 as the
// plain interior does (green along the smaller gradient, red and blue from colour differences).
namespace v2 {
// x86-64-v2 (SSE4.2).
void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last);
} // namespace v2
namespace v3 {
// x86-64-v3 (AVX2).
void EdgeSensingInterior8(const TEdgeImage8& image, int first, int last);
void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last);
} // namespace v3

// The 16-bit interior in the variant the image primitives use now.
void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last);

} // namespace qx::bayer
