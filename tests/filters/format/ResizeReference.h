// A plain resize for the scaler tests: every plane of a layout resized sample by sample.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/CImageLayout2D.h"

namespace qxtest {

// One plane of samples in memory: sample (x, y) at base + y * pitch + x * stride.
struct TPlaneView {
  const uint8_t* base;
  int64_t pitch;
  int stride;
  int sampleBytes;
  int width;
  int height;
  int Sample(int x, int y) const;
};

// The planes a resize works on, by the format: each sample of interleaved
// pixels, the three colour planes of RGBx888Planar (at `planeOffsets`),
// and Y, U and V (half width) of both 4:2:2 orders; `base` is the first
// byte of a width x height image of `pitch` bytes a line.
std::vector<TPlaneView> ResizePlanesOf(int format, const uint8_t* base, int64_t pitch, int width, int height,
                                       const int64_t (&planeOffsets)[3]);
std::vector<TPlaneView> ResizePlanesOf(const qx::CImageLayout2D& layout);

// The plain resize of sample (dx, dy) of a plane: pixel centres onto pixel
// centres, s = (d + 0.5) / factor - 0.5, edges repeated; nearest takes
// floor(s + 0.5), linear two taps per axis, cubic four (Catmull-Rom),
// in double precision, rounded and saturated to the samples' range.
int ReferenceResizeSample(const TPlaneView& plane, int dx, int dy, double xFactor, double yFactor, int interpolation);

// The largest difference between every sample of `output` and the plain
// resize of `input` to that size (the factors are the quotients of the
// sizes of the first planes).
int LargestResizeDifference(const std::vector<TPlaneView>& input, const std::vector<TPlaneView>& output,
                            int interpolation);
int LargestResizeDifference(const qx::CImageLayout2D& input, const qx::CImageLayout2D& output, int interpolation);

} // namespace qxtest
