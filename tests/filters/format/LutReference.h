// Plain lookups for the lookup-table tests: one sample through a table, and the table order of every format.
#pragma once

#include <vector>

#include "driver/CImageLayout2D.h"
#include "tests/filters/sensor/TapSortReference.h"

namespace qxtest {

// A table as the step hands it to the filter (levels only in the interpolated mode).
struct TLutTableCase {
  std::vector<int> values;
  std::vector<int> levels;
};

// The plain result of one sample `v` of an image of samples 0..maxSample:
// direct and gamma modes (1, 2) look v up when the table has an entry for
// it; the interpolated mode (0) finds the first pair k with levels[k] <= v <
// levels[k+1] and takes values[k] (0), the straight line (1) or the cubic
// through the four pairs around it (2); a sample equal to the last level
// in no such segment takes the last value; any other sample stays. Results
// saturate to 0..maxSample.
int ReferenceLut(int mode, int interpolation, const TLutTableCase& table, int v, int maxSample);

// The plain gamma table of the published formula for `n` input levels and
// outputs 0..m: ((x / (n - 1))^(1 / gamma) (1 + alpha) - alpha) m,
// truncated and clamped.
std::vector<int> PlainGamma(double gamma, double alpha, int n, int m);

// How a format's samples meet the tables.
struct TLutFormat {
  int format;
  int samplesPerPixel; // in memory
  int mapped;          // samples mapped per pixel (1 or 3; the fourth of RGBx888 stays)
  int sampleBytes;     // 1 or 2
  int tables[3];       // table of samples 0..2
};
// Every format the filter supports.
const std::vector<TLutFormat>& LutFormats();
const TLutFormat& LutFormatOf(int format);

// The image mapped by the plain reference, sample by sample.
TTestImage ReferenceLutImage(const TTestImage& image, const TLutFormat& f, int mode, int interpolation,
                             const TLutTableCase (&tables)[4]);

// Largest difference of the samples (not the padding) of two images of the same size and format.
int LargestSampleDifference(const TTestImage& expected, const uint8_t* pActual, int64_t actualPitch, int sampleBytes);

// A layout holding a copy of `image` (heap buffer, the image's line pitch).
void LoadLayout(qx::CImageLayout2D& layout, int format, const TTestImage& image);

} // namespace qxtest
