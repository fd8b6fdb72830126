// Test images for the tap sort: a sensor image, its read-out as a multi-tap camera sends it, and a plain sort.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qxtest {

// One image in memory: width x height pixels of sampleBytes bytes, lines
// `pitch` bytes apart (padding bytes hold 0xEE).
struct TTestImage {
  int width = 0;
  int height = 0;
  int sampleBytes = 1;
  int64_t pitch = 0;
  std::vector<uint8_t> bytes;

  uint8_t* Pixel(int x, int y) { return bytes.data() + y * pitch + int64_t(x) * sampleBytes; }
  const uint8_t* Pixel(int x, int y) const { return bytes.data() + y * pitch + int64_t(x) * sampleBytes; }
};

// A sensor image in pixel order whose every byte is a hash of its position,
// so that any misplaced byte shows; `extraPitch` bytes pad every line.
TTestImage MakeSensorImage(int width, int height, int sampleBytes, int extraPitch);

// The image as the camera sends it through its taps: every pixel of a whole
// group at its place in the read-out, the pixels outside whole groups in
// pixel order (the simulated camera's read-out order of the geometry).
TTestImage ScrambleLikeCamera(const TTestImage& sensor, int tapsX, int tapsY);

// The plain sort of a read-out, pixel by pixel: a copy of the input with
// every pixel of a whole group moved to its place.
TTestImage ReferenceSort(const TTestImage& readout, int tapsX, int tapsY);

// True when the pixel bytes (not the padding) of both images are equal;
// otherwise `difference` names the first pixel that differs.
bool SamePixels(const TTestImage& expected, const uint8_t* pActual, int64_t actualPitch, std::string& difference);

// One image case of the tap sort: a tap geometry the CameraLink description
// offers for a number of pixels per cycle, with a pixel size that the
// description's bit depths allow for it.
struct TTapSortCase {
  int pixelsPerCycle;
  int tapsX;
  int tapsY;
  int pixelFormat; // Mono8, Mono16 or RGB888Packed
  std::string Name() const;
};
// gtest prints a case by its name.
inline void PrintTo(const TTapSortCase& c, std::ostream* os) { *os << c.Name(); }
// Every such case: each geometry the description offers, with 8-bit mono at
// any pixels per cycle, 16-bit mono (10 and 12 bits per pixel) up to 4 and
// RGB (24 bits per pixel) up to 2.
std::vector<TTapSortCase> AllowedTapSortCases();

// Image sizes every case is sorted at: an odd width, whole groups, one
// column, one line, an odd height, and one large enough for several stripes.
struct TImageSize {
  int width;
  int height;
};
extern const TImageSize kTapSortSizes[6];

// Readable names of the geometries ("2XE", "1Y2").
std::string TapsXName(int tapsX);
std::string TapsYName(int tapsY);

} // namespace qxtest
