// Test images for the tap sort: sensor images, the simulated camera's read-out and the plain sort.
#include "tests/filters/sensor/TapSortReference.h"

#include <cstring>

#include "driver/BufferPixelFormat.h"
#include "platform/simboard/SimCamera.h"

namespace qxtest {

namespace {

// Visits every pixel of a whole group: (source x, source y) in the read-out,
// (destination x, destination y) in the image.
template <class Visit>
void ForEachGroupPixel(int tapsX, int tapsY, int width, int height, Visit visit) {
  // Holds up to eight taps; the loop over k relies on T not exceeding that.
  qxsim::SimTap taps[8];
  uint32_t L = 1;
  const uint32_t T = qxsim::SimTapOrder(tapsX, tapsY, width, height, taps, &L);
  // Without a tap order nothing is visited, so the scrambled and the sorted image are both plain
  // copies of their input.
  if (T == 0) {
    return;
  }
  // L lines together form one run of width * L pixels, cut into groups of T. The division drops an
  // incomplete group: width 37 with L = 1 and T = 2 gives 18 groups and leaves column 36
  // unvisited. Lines beyond the last whole set of L are skipped likewise.
  const int64_t groups = int64_t(width) * L / T;
  for (int64_t i = 0; i < height / int64_t(L); ++i) {
    for (int64_t j = 0; j < groups; ++j) {
      for (uint32_t k = 0; k < T; ++k) {
        const int64_t q = j * T + k; // position in the group row's run
        // The run continues across the L lines: at width 37, q = 40 is column 3 of the second
        // line.
        const int64_t sx = q % width, sy = i * L + q / width;
        // Steps may be negative for taps that read backwards: start column 7 with step -1 puts
        // group 2 at column 5.
        const int64_t dx = taps[k].startColumn + j * taps[k].columnStep;
        const int64_t dy = taps[k].startLine + i * taps[k].lineStep;
        visit(int(sx), int(sy), int(dx), int(dy));
      }
    }
  }
}

} // namespace

TTestImage MakeSensorImage(int width, int height, int sampleBytes, int extraPitch) {
  TTestImage image;
  image.width = width;
  image.height = height;
  image.sampleBytes = sampleBytes;
  // The padding is not rounded to whole samples, so lines of 2-byte samples can start at odd
  // addresses; the pixels are therefore accessed bytewise.
  image.pitch = int64_t(width) * sampleBytes + extraPitch;
  image.bytes.assign(size_t(image.pitch) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < sampleBytes; ++b) {
        uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y + 7) * 0x85EBCA77u ^ uint32_t(b + 1) * 0xC2B2AE3Du;
        // The shifts and the multiplication mix the high bits into the low byte, the only part
        // that is stored.
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 13;
        image.Pixel(x, y)[b] = uint8_t(h);
      }
    }
  }
  return image;
}

TTestImage ScrambleLikeCamera(const TTestImage& sensor, int tapsX, int tapsY) {
  // Starting from a copy keeps the padding and the unvisited pixels. Reading from sensor rather
  // than out matters, since a pixel of out may already have been overwritten.
  TTestImage out = sensor;
  ForEachGroupPixel(tapsX, tapsY, sensor.width, sensor.height, [&](int sx, int sy, int dx, int dy) {
    std::memcpy(out.Pixel(sx, sy), sensor.Pixel(dx, dy), size_t(sensor.sampleBytes));
  });
  return out;
}

// Uses the same visit as ScrambleLikeCamera with source and destination swapped, so it undoes that
// function when the groups cover the whole image. Otherwise an unvisited destination keeps
// whatever the read-out held there, which may be another pixel.
TTestImage ReferenceSort(const TTestImage& readout, int tapsX, int tapsY) {
  TTestImage out = readout;
  ForEachGroupPixel(tapsX, tapsY, readout.width, readout.height, [&](int sx, int sy, int dx, int dy) {
    std::memcpy(out.Pixel(dx, dy), readout.Pixel(sx, sy), size_t(readout.sampleBytes));
  });
  return out;
}

// Size and sample size come from expected, so pActual must hold at least that many pixels at its
// own pitch. The text in difference is left untouched when the images match.
bool SamePixels(const TTestImage& expected, const uint8_t* pActual, int64_t actualPitch, std::string& difference) {
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* a = pActual + y * actualPitch + int64_t(x) * expected.sampleBytes;
      if (std::memcmp(expected.Pixel(x, y), a, size_t(expected.sampleBytes)) != 0) {
        difference = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
        return false;
      }
    }
  }
  return true;
}

// The small sizes also reach the limits of the grouping: one column with two taps on one line
// gives 1 * 1 / 2 = 0 groups, and height 7 with two lines per group leaves the last line
// unvisited.
const TImageSize kTapSortSizes[6] = {{37, 6}, {64, 4}, {1, 5}, {29, 1}, {6, 7}, {300, 202}};

// The result serves as a gtest parameter name, which must be unique and may hold only letters,
// digits and underscores. Any format not listed here is named RGB888, so a new one needs its own
// branch to avoid a clash.
std::string TTapSortCase::Name() const {
  const char* format = pixelFormat == qx::ibpfMono8    ? "Mono8"
                       : pixelFormat == qx::ibpfMono16 ? "Mono16"
                       : pixelFormat == qx::ibpfRGBx888Packed ? "RGBx888"
                                                               : "RGB888";
  return std::string(format) + "_" + std::to_string(pixelsPerCycle) + "ppc_" + TapsXName(tapsX) + "_" +
         TapsYName(tapsY);
}

std::vector<TTapSortCase> AllowedTapSortCases() {
  using namespace qxsim;
  struct TOffer {
    int pixelsPerCycle;
    std::vector<uint32_t> tapsX;
    std::vector<uint32_t> tapsY;
  };
  // What the description's tables offer: X by pixels per cycle, Y by both.
  const TOffer offers[] = {
      {1, {kTaps1X}, {kTaps1Y}},
      {2, {kTaps1X2, kTaps2X, kTaps2XE, kTaps2XM}, {kTaps1Y}},
      {2, {kTaps1X}, {kTaps1Y2, kTaps2YE}},
      {3, {kTaps1X3, kTaps3X}, {kTaps1Y}},
      {4, {kTaps1X4, kTaps4X, kTaps2X2, kTaps2X2E, kTaps2X2M, kTaps4XE}, {kTaps1Y}},
      {4, {kTaps1X2, kTaps2X, kTaps2XE, kTaps2XM}, {kTaps1Y2, kTaps2YE}},
      {8, {kTaps1X8, kTaps8X, kTaps4X2, kTaps4X2E}, {kTaps1Y}},
  };
  std::vector<TTapSortCase> cases;
  for (const TOffer& offer : offers) {
    for (uint32_t x : offer.tapsX) {
      for (uint32_t y : offer.tapsY) {
        cases.push_back({offer.pixelsPerCycle, int(x), int(y), qx::ibpfMono8});
        // The pixel size limits the formats, so a geometry yields four cases up to 2 pixels per
        // cycle, two at 3 and 4, and one at 8.
        if (offer.pixelsPerCycle <= 4) cases.push_back({offer.pixelsPerCycle, int(x), int(y), qx::ibpfMono16});
        if (offer.pixelsPerCycle <= 2) {
          cases.push_back({offer.pixelsPerCycle, int(x), int(y), qx::ibpfRGB888Packed});
          cases.push_back({offer.pixelsPerCycle, int(x), int(y), qx::ibpfRGBx888Packed});
        }
      }
    }
  }
  return cases;
}

std::string TapsXName(int tapsX) {
  // Indexed by the geometry's number, so the order must follow those numbers, and the bound 17
  // below must grow with the table.
  static const char* const kNames[] = {"1X", "1X2", "2X",  "2XE", "2XM", "1X3", "3X", "1X4", "4X",
                                       "2X2", "2X2E", "2X2M", "4XE", "1X8", "8X", "4X2", "4X2E"};
  return tapsX >= 0 && tapsX < 17 ? kNames[tapsX] : "X" + std::to_string(tapsX);
}

std::string TapsYName(int tapsY) {
  static const char* const kNames[] = {"1Y", "1Y2", "2YE"};
  return tapsY >= 0 && tapsY < 3 ? kNames[tapsY] : "Y" + std::to_string(tapsY);
}

} // namespace qxtest
