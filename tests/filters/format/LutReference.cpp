// Plain lookups for the lookup-table tests.
#include "tests/filters/format/LutReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "driver/CBuffer.h"

namespace qxtest {

namespace {

// Goes through memcpy because a 16-bit sample need not be aligned in the byte buffer, and through
// an unsigned type so that 32768 and above stay positive as table indices.
int Sample(const uint8_t* p, int bytes) {
  if (bytes == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Narrows without saturating, so v must already fit the sample; ReferenceLut's result does when
// its input came from Sample.
void Store(uint8_t* p, int bytes, int v) {
  if (bytes == 1) {
    *p = static_cast<uint8_t>(v);
  } else {
    const auto s = static_cast<uint16_t>(v);
    std::memcpy(p, &s, 2);
  }
}

} // namespace

int ReferenceLut(int mode, int interpolation, const TLutTableCase& t, int v, int maxSample) {
  // The cast truncates, so the interpolating branches round before they call this.
  auto clamp = [maxSample](double r) { return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(maxSample))); };
  if (mode != 0) {
    return v < static_cast<int>(t.values.size()) ? clamp(t.values[static_cast<size_t>(v)]) : v;
  }
  // The shorter list decides how many pairs count; with either one empty, n is 0 and every sample
  // passes through unchanged.
  const int n = static_cast<int>(std::min(t.values.size(), t.levels.size()));
  const std::vector<int>& l = t.levels;
  const std::vector<int>& y = t.values;
  for (int k = 0; k + 1 < n; ++k) {
    // The segment is half-open, so a matching one has l[k + 1] > l[k] and the straight line never
    // divides by zero.
    if (l[k] <= v && v < l[k + 1]) {
      if (interpolation == 0) return clamp(y[k]);
      if (interpolation == 1) {
        // With levels {0, 255} and values {255, 0}, v = 1 gives 255 - 255 * 1 / 255 = 254.
        return clamp(std::nearbyint(y[k] + double(y[k + 1] - y[k]) * (v - l[k]) / double(l[k + 1] - l[k])));
      }
      // Centres the four pairs on the segment and shifts them inward at the ends: with n = 6, k =
      // 0 starts at pair 0, k = 2 at pair 1 and k = 4 at pair 2.
      const int j0 = std::max(0, std::min(k - 1, n - 4));
      double sum = 0;
      for (int i = 0; i < 4; ++i) {
        // Lagrange form: each term equals its own value at its own level and zero at the other
        // three, so the curve passes through all four pairs.
        double term = y[j0 + i];
        for (int m = 0; m < 4; ++m) {
          if (m != i) term *= double(v - l[j0 + m]) / double(l[j0 + i] - l[j0 + m]);
        }
        sum += term;
      }
      return clamp(std::nearbyint(sum));
    }
  }
  // No half-open segment contains the last level, so it is matched here.
  if (n > 0 && v == l[n - 1]) return clamp(y[n - 1]);
  return v;
}

std::vector<int> PlainGamma(double gamma, double alpha, int n, int m) {
  std::vector<int> t;
  for (int x = 0; x < n; ++x) {
    const double y = (std::pow(x / double(n - 1), 1.0 / gamma) * (1 + alpha) - alpha) * m;
    // A positive alpha pushes the lowest entries below zero, where they become 0. With gamma 1,
    // alpha 0, n = 3 and m = 255, x = 1 gives 127.5, stored as 127.
    t.push_back(y <= 0 ? 0 : (y >= m ? m : static_cast<int>(y)));
  }
  return t;
}

// In the last column {3, 2, 1} sends a pixel's first sample through table 3; mono formats use
// table 0.
const std::vector<TLutFormat>& LutFormats() {
  static const std::vector<TLutFormat> formats = {
      {qx::ibpfMono8, 1, 1, 1, {0, 0, 0}},
      {qx::ibpfMono10, 1, 1, 2, {0, 0, 0}},
      {qx::ibpfMono12, 1, 1, 2, {0, 0, 0}},
      {qx::ibpfMono14, 1, 1, 2, {0, 0, 0}},
      {qx::ibpfMono16, 1, 1, 2, {0, 0, 0}},
      {qx::ibpfBGR888Packed, 3, 3, 1, {1, 2, 3}},
      {qx::ibpfRGB888Packed, 3, 3, 1, {3, 2, 1}},
      {qx::ibpfRGBx888Packed, 4, 3, 1, {3, 2, 1}},
      {qx::ibpfRGB101010Packed, 3, 3, 2, {3, 2, 1}},
      {qx::ibpfRGB121212Packed, 3, 3, 2, {3, 2, 1}},
      {qx::ibpfRGB141414Packed, 3, 3, 2, {3, 2, 1}},
      {qx::ibpfRGB161616Packed, 3, 3, 2, {3, 2, 1}},
      {qx::ibpfYUV444_UYVPacked, 3, 3, 1, {2, 1, 3}},
      {qx::ibpfYUV444_UYV_10Packed, 3, 3, 2, {2, 1, 3}},
      {qx::ibpfYUV444Packed, 3, 3, 1, {1, 2, 3}},
      {qx::ibpfYUV444_10Packed, 3, 3, 2, {1, 2, 3}},
  };
  return formats;
}

const TLutFormat& LutFormatOf(int format) {
  for (const TLutFormat& f : LutFormats()) {
    if (f.format == format) return f;
  }
  throw std::invalid_argument("no lookup-table format");
}

TTestImage ReferenceLutImage(const TTestImage& image, const TLutFormat& f, int mode, int interpolation,
                             const TLutTableCase (&tables)[4]) {
  // Starting from a copy keeps padding and unmapped samples as they came.
  TTestImage out = image;
  // The limit follows the storage size, not the format's depth: Mono10 also saturates at 65535.
  const int maxSample = f.sampleBytes == 1 ? 255 : 65535;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int s = 0; s < f.mapped; ++s) {
        uint8_t* p = out.Pixel(x, y) + s * f.sampleBytes;
        Store(p, f.sampleBytes, ReferenceLut(mode, interpolation, tables[f.tables[s]], Sample(p, f.sampleBytes), maxSample));
      }
    }
  }
  return out;
}

int LargestSampleDifference(const TTestImage& expected, const uint8_t* pActual, int64_t actualPitch, int sampleBytes) {
  int largest = 0;
  // The image's own sampleBytes gives the row length, the parameter only the step between compared
  // samples.
  const int64_t rowBytes = int64_t(expected.width) * expected.sampleBytes;
  for (int y = 0; y < expected.height; ++y) {
    for (int64_t i = 0; i < rowBytes; i += sampleBytes) {
      const int a = Sample(expected.bytes.data() + y * expected.pitch + i, sampleBytes);
      const int b = Sample(pActual + y * actualPitch + i, sampleBytes);
      largest = std::max(largest, std::abs(a - b));
    }
  }
  return largest;
}

void LoadLayout(qx::CImageLayout2D& layout, int format, const TTestImage& image) {
  layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  layout.Allocate(static_cast<qx::BufferPixelFormat>(format), image.width, image.height);
  layout.SetLinePitch(0, static_cast<int>(image.pitch));
  layout.SetPayloadSize(static_cast<uint64_t>(image.pitch) * image.height);
  std::memcpy(layout.GetBufferPointer(), image.bytes.data(), image.bytes.size());
}

} // namespace qxtest
