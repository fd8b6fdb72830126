// The plain dark-current and flat-field calibration and correction of test images, pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/filters/sensor/TapSortReference.h"

namespace qxtest {

// What a calibration produces: width x lines 32-bit correction values, row after row.
struct TCorrection {
  int width = 0;
  int lines = 0;
  std::vector<int64_t> values;
  int64_t At(int x, int r) const { return values[size_t(r) * width + x]; }
};

// Samples of a test image (1 or 2 bytes each).
uint32_t SampleAt(const TTestImage& image, int x, int y);
void SetSample(TTestImage& image, int x, int y, uint32_t value);
// An image of 8- or 16-bit samples up to `maximum`, lines padded by `extraPitch` bytes (rounded up to whole samples).
TTestImage MakeSampleImage(int width, int height, int sampleBytes, int extraPitch, uint32_t maximum, uint32_t seed);

// The averages of the run, then the deviations from the mean (dark current) or the gains against it (flat field,
// `bits` fractional bits), by colour for `parity` 0..3; a line-scan run uses the first line (two for Bayer data).
TCorrection ReferenceDarkCurrent(const std::vector<TTestImage>& run, int parity, bool lineScan);
TCorrection ReferenceFlatField(const std::vector<TTestImage>& run, int parity, bool lineScan, int bits);
// The corrected image: sample - value clamped to 0..maximum, or min(maximum, sample x gain >> bits).
TTestImage ApplyDarkCurrent(const TTestImage& image, const TCorrection& c, bool lineScan, bool bayer, uint32_t maximum);
TTestImage ApplyFlatField(const TTestImage& image, const TCorrection& c, bool lineScan, bool bayer, int bits);

} // namespace qxtest
