// The plain dark-current and flat-field calibration and correction of test images, pixel by pixel.
#include "tests/filters/sensor/PixelCorrectionReference.h"

#include <algorithm>

namespace qxtest {

namespace {

// Returns one of three colour groups, or group 0 for all pixels when parity is negative. The two
// XORs shift the 2 x 2 pattern by the parity: with parity 0, (1, 0) gives c = 1 and group 0, (0,
// 1) gives c = 2 and group 2, while (0, 0) and (1, 1) give 0 and 3 and share group 1.
int Group(int parity, int x, int y) {
  if (parity < 0) return 0;
  const int c = parity ^ (x & 1) ^ ((y & 1) << 1);
  return c == 1 ? 0 : (c == 2 ? 2 : 1);
}

TCorrection Averages(const std::vector<TTestImage>& run, int parity, bool lineScan) {
  TCorrection c;
  c.width = run[0].width;
  c.lines = lineScan ? std::min(run[0].height, parity >= 0 ? 2 : 1) : run[0].height;
  c.values.assign(size_t(c.width) * c.lines, 0);
  for (const TTestImage& image : run)
    for (int r = 0; r < c.lines; ++r)
      for (int x = 0; x < c.width; ++x) c.values[size_t(r) * c.width + x] += SampleAt(image, x, r);
  for (int64_t& v : c.values) v /= int64_t(run.size());
  return c;
}

void GroupMeans(const TCorrection& c, int parity, int64_t means[3]) {
  int64_t sums[3] = {0, 0, 0}, counts[3] = {0, 0, 0};
  for (int r = 0; r < c.lines; ++r)
    for (int x = 0; x < c.width; ++x) {
      sums[Group(parity, x, r)] += c.At(x, r);
      ++counts[Group(parity, x, r)];
    }
  // A group without pixels gets mean 0 instead of a division by zero, as groups 1 and 2 do when
  // parity is negative.
  for (int g = 0; g < 3; ++g) means[g] = counts[g] ? sums[g] / counts[g] : 0;
}

} // namespace

uint32_t SampleAt(const TTestImage& image, int x, int y) {
  const uint8_t* p = image.Pixel(x, y);
  return image.sampleBytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
}

void SetSample(TTestImage& image, int x, int y, uint32_t value) {
  uint8_t* p = image.Pixel(x, y);
  p[0] = uint8_t(value);
  if (image.sampleBytes == 2) p[1] = uint8_t(value >> 8);
}

TTestImage MakeSampleImage(int width, int height, int sampleBytes, int extraPitch, uint32_t maximum, uint32_t seed) {
  TTestImage image;
  image.width = width;
  image.height = height;
  image.sampleBytes = sampleBytes;
  // Padding is rounded up so that each line starts on a whole sample: 13 extra bytes become 14 for
  // 2-byte samples.
  image.pitch = int64_t(width) * sampleBytes + (extraPitch + sampleBytes - 1) / sampleBytes * sampleBytes;
  image.bytes.assign(size_t(image.pitch) * height, 0xEE);
  uint32_t state = seed * 2654435761u + 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The lowest state bit merely alternates from step to step, so the low eight bits are
      // dropped before the modulo. The maximum must stay below 0xFFFFFFFF, or maximum + 1 wraps to
      // zero.
      SetSample(image, x, y, (state >> 8) % (maximum + 1));
    }
  return image;
}

TCorrection ReferenceDarkCurrent(const std::vector<TTestImage>& run, int parity, bool lineScan) {
  TCorrection c = Averages(run, parity, lineScan);
  int64_t means[3];
  GroupMeans(c, parity, means);
  for (int r = 0; r < c.lines; ++r)
    for (int x = 0; x < c.width; ++x) c.values[size_t(r) * c.width + x] -= means[Group(parity, x, r)];
  return c;
}

TCorrection ReferenceFlatField(const std::vector<TTestImage>& run, int parity, bool lineScan, int bits) {
  TCorrection c = Averages(run, parity, lineScan);
  int64_t means[3];
  GroupMeans(c, parity, means);
  for (int r = 0; r < c.lines; ++r)
    for (int x = 0; x < c.width; ++x) {
      // A mean of at least 1 keeps the divisor below nonzero. A zero average is replaced by m and
      // so gets gain 1; with 8 bits, m = 100 and v = 50 give 256 * 100 / 50 = 512, a gain of 2.
      const int64_t m = std::max<int64_t>(means[Group(parity, x, r)], 1);
      int64_t& v = c.values[size_t(r) * c.width + x];
      v = (int64_t(1) << bits) * m / (v ? v : m);
    }
  return c;
}

TTestImage ApplyDarkCurrent(const TTestImage& image, const TCorrection& c, bool lineScan, bool bayer, uint32_t maximum) {
  TTestImage out = image;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // Line-scan Bayer data alternates between two correction lines, so c needs both as soon as
      // the image has a second line.
      const int r = lineScan ? (bayer ? (y & 1) : 0) : y;
      const int64_t v = int64_t(SampleAt(image, x, y)) - c.At(x, r);
      SetSample(out, x, y, uint32_t(std::clamp<int64_t>(v, 0, maximum)));
    }
  return out;
}

TTestImage ApplyFlatField(const TTestImage& image, const TCorrection& c, bool lineScan, bool bayer, int bits) {
  TTestImage out = image;
  const int64_t maximum = (int64_t(1) << bits) - 1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const int r = lineScan ? (bayer ? (y & 1) : 0) : y;
      // The product is 64 bits wide, so it is clamped before it is narrowed: with 8 bits, 200 *
      // 512 >> 8 = 400 becomes 255.
      SetSample(out, x, y, uint32_t(std::min<int64_t>((SampleAt(image, x, y) * c.At(x, r)) >> bits, maximum)));
    }
  return out;
}

} // namespace qxtest
