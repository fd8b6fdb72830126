// Bayer test images in layouts, and the result the Bayer filter must give for them by the reference loops.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "tests/filters/sensor/BayerReference.h"

namespace qxtest {

// A locked input layout of `format` (a mono format or Mono12Packed_V2)
// holding the mosaic, with parity attribute `parity` (none when negative).
struct TBayerLayout {
  TBayerLayout(int format, const TMosaic& m, int parity);
  std::vector<uint8_t> Bytes() const;
  qx::CImageLayout2D layout;
};

// Packs samples as Mono12Packed_V2 does (two pixels in three bytes, the
// image one stream of pixels).
std::vector<uint8_t> PackMono12V2(const TMosaic& m);

// What a conversion must give: format, size and the significant bytes
// (colour samples pixel by pixel, planes one after the other, mono rows).
struct TBayerExpectation {
  enum TKind { kColour, kPlanar, kMono } kind = kColour;
  int format = 0;
  int width = 0;
  int height = 0;
  int sampleBytes = 1;
  std::vector<uint8_t> bytes;
};

// The Bayer filter's result for a mosaic of `depth` bits by the reference
// loops, following the filter's dispatch: mono outputs (luminance or raw
// planes), linear colour with tables unless every gain product is 1.0, edge
// sensing on the gained raw samples, the packed modes at half height with
// gains in 1/32 steps, planar output always with gains.
TBayerExpectation ExpectedBayerResult(const TMosaic& m, int parity, int depth, int outputFormat, int32_t mode,
                                      int rawToPlanes, double totalGain, std::array<double, 3> whiteBalance,
                                      double offset);
// The same bytes read from a result layout.
std::vector<uint8_t> ReadResult(const qx::CImageLayout2D& layout, const TBayerExpectation& expectation);

// The raw samples times trunc(gain x 16) / 16 (ties to even; the last width
// mod 4 samples of a line truncate), the multiplier saturated at the sample
// type's maximum, clipped at the maximum; gains red, green of the red rows,
// blue, green of the blue rows.
TMosaic ReferenceBayerGain(const TMosaic& m, int parity, const std::array<double, 4>& gains, int maximum);

} // namespace qxtest
