// Plain reference loops of the Bayer demosaic rules, shared by the kernel, filter and step tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxtest {

// A mosaic of width x height samples, row by row.
struct TMosaic {
  int width = 0;
  int height = 0;
  std::vector<int> samples;
  int At(int x, int y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

// Samples 0 .. maximum from a fixed seed, so every run sees the same image.
TMosaic RandomMosaic(int width, int height, int maximum, unsigned seed);
// Every sample `value`.
TMosaic UniformMosaic(int width, int height, int value);

// The colour of pixel (x, y) for a parity: 0 red, 1 green, 2 blue.
int BayerColour(int parity, int x, int y);

// A colour image: per pixel channel 0 blue, 1 green, 2 red.
struct TColourImage {
  int width = 0;
  int height = 0;
  std::vector<std::array<int, 3>> pixels;
  std::array<int, 3>& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const std::array<int, 3>& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Bilinear demosaic with the mirror border rule; with `tables` (red, green,
// blue) each value is replaced by its table entry.
TColourImage ReferenceLinear(const TMosaic& m, int parity, const std::vector<int>* tables = nullptr);
// Luminance (18 G + 9 R + 3 B) >> 5 of the bilinear colours, with the
// unfloored red term of the inner greens of rows that begin with red.
std::vector<int> ReferenceLuma(const TMosaic& m, int parity);

// Gains in steps of 1/32 (none: plain values) and the sample maximum.
struct TPackedGains {
  bool on = false;
  float red = 1.0f, green = 1.0f, blue = 1.0f;
  int maximum = 255;
};
// One output row per two source rows.
TColourImage ReferenceLinearPacked(const TMosaic& m, int parity, const TPackedGains& gains);
TColourImage ReferencePackedInterpolation(const TMosaic& m, int parity, const TPackedGains& gains);

// Adaptive edge sensing with sample maximum `maximum`.
TColourImage ReferenceEdgeSensing(const TMosaic& m, int parity, int maximum);

// The raw-to-planes split into a buffer of height rows of `pitch` bytes
// (`sampleBytes` 1 or 2, little-endian), starting from `background`.
std::vector<uint8_t> ReferenceRawToPlanes(const TMosaic& m, int parity, int sampleBytes, int pitch,
                                          std::vector<uint8_t> background);

// trunc(i x gain + offset) clamped to 0 .. 2^bits - 1 for i in 0 .. 2^bits - 1.
std::vector<int> ReferenceTable(int bits, double gain, double offset);

} // namespace qxtest
