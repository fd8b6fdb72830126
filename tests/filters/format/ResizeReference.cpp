// A plain resize for the scaler tests.
#include "tests/filters/format/ResizeReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qxtest {

// Recomputes a resize in floating point, one output sample at a time, and reports how far an
// actual result strays from it. ResizePlanesOf splits an image into one view per channel,
// LargestResizeDifference pairs input and output views by index, and ReferenceResizeSample
// computes each expected value. All reads go through this method, whose clamping repeats the
// border sample for taps outside the plane. The views point into the image's memory, so it must
// outlive them.
int TPlaneView::Sample(int x, int y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const uint8_t* p = base + y * pitch + int64_t(x) * stride;
  if (sampleBytes == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

std::vector<TPlaneView> ResizePlanesOf(int format, const uint8_t* base, int64_t pitch, int w, int h,
                                       const int64_t (&planeOffsets)[3]) {
  std::vector<TPlaneView> planes;
  if (format == qx::ibpfYUV422Packed || format == qx::ibpfYUV422_UYVYPacked) {
    const bool uyvy = format == qx::ibpfYUV422_UYVYPacked;
    planes.push_back({base + (uyvy ? 1 : 0), pitch, 2, 1, w, h});
    planes.push_back({base + (uyvy ? 0 : 1), pitch, 4, 1, w / 2, h});
    planes.push_back({base + (uyvy ? 2 : 3), pitch, 4, 1, w / 2, h});
  } else if (format == qx::ibpfRGBx888Planar) {
    for (int c = 0; c < 3; ++c) planes.push_back({base + planeOffsets[c], pitch, 1, 1, w, h});
  } else {
    const auto f = static_cast<qx::BufferPixelFormat>(format);
    const int sampleBytes = qx::CImageLayout2D::GetChannelBitDepth(f, 0) > 8 ? 2 : 1;
    // A 6-byte pixel with 2-byte samples gives three views at bytes 0, 2 and 4, each with stride
    // 6.
    const int samples = qx::CImageLayout2D::GetBytesPerPixel(f) / sampleBytes;
    for (int c = 0; c < samples; ++c) {
      planes.push_back({base + c * sampleBytes, pitch, samples * sampleBytes, sampleBytes, w, h});
    }
  }
  return planes;
}

std::vector<TPlaneView> ResizePlanesOf(const qx::CImageLayout2D& layout) {
  const auto format = layout.GetPixelFormat();
  // Stays zero for the other formats, whose branches never read it.
  int64_t offsets[3] = {};
  if (format == qx::ibpfRGBx888Planar) {
    for (int c = 0; c < 3; ++c) offsets[c] = layout.GetChannelOffset(c);
  }
  return ResizePlanesOf(format, static_cast<const uint8_t*>(layout.GetBufferPointer()), layout.GetLinePitch(0),
                        layout.GetWidth(), layout.GetHeight(), offsets);
}

namespace {

// Tap weights of one axis at source coordinate s: first tap and weights.
int Taps(double s, int interpolation, double (&w)[4]) {
  // floor, not a cast, because s can be negative at the left or top edge: -0.25 must give tap -1
  // with t = 0.75.
  const double f = std::floor(s);
  const double t = s - f;
  if (interpolation == 2) {
    w[0] = 1 - t;
    w[1] = t;
    w[2] = w[3] = 0;
    return static_cast<int>(f);
  }
  // Catmull-Rom weights, which sum to 1. For s = 2.5 they are -0.0625, 0.5625, 0.5625, -0.0625,
  // starting at tap 1.
  w[0] = ((-0.5 * t + 1.0) * t - 0.5) * t;
  w[1] = (1.5 * t - 2.5) * t * t + 1.0;
  w[2] = ((-1.5 * t + 2.0) * t + 0.5) * t;
  w[3] = (0.5 * t - 0.5) * t * t;
  return static_cast<int>(f) - 1;
}

} // namespace

int ReferenceResizeSample(const TPlaneView& plane, int dx, int dy, double xFactor, double yFactor, int interpolation) {
  // Maps pixel centres, not corners: at factor 2, outputs 0 and 1 fall on -0.25 and 0.25.
  const double sx = (dx + 0.5) / xFactor - 0.5;
  const double sy = (dy + 0.5) / yFactor - 0.5;
  const int max = plane.sampleBytes == 1 ? 255 : 65535;
  if (interpolation == 1) {
    return plane.Sample(static_cast<int>(std::floor(sx + 0.5)), static_cast<int>(std::floor(sy + 0.5)));
  }
  double wx[4], wy[4];
  const int x0 = Taps(sx, interpolation, wx);
  const int y0 = Taps(sy, interpolation, wy);
  double sum = 0;
  // Linear mode runs through the same four taps; its last two weights are zero.
  for (int j = 0; j < 4; ++j) {
    double line = 0;
    for (int i = 0; i < 4; ++i) line += wx[i] * plane.Sample(x0 + i, y0 + j);
    sum += wy[j] * line;
  }
  // Negative cubic weights can overshoot the sample range near sharp edges, hence the clamp.
  return static_cast<int>(std::clamp(std::nearbyint(sum), 0.0, double(max)));
}

int LargestResizeDifference(const std::vector<TPlaneView>& in, const std::vector<TPlaneView>& out, int interpolation) {
  if (in.empty() || out.empty()) return 0;
  // The first plane's ratio serves all planes. If luma grows from 5 to 10 and chroma from 2 to 5,
  // chroma is still sampled at factor 2, not 2.5.
  const double xFactor = double(out[0].width) / in[0].width;
  const double yFactor = double(out[0].height) / in[0].height;
  int largest = 0;
  for (size_t p = 0; p < in.size() && p < out.size(); ++p) {
    for (int y = 0; y < out[p].height; ++y) {
      for (int x = 0; x < out[p].width; ++x) {
        const int expected = ReferenceResizeSample(in[p], x, y, xFactor, yFactor, interpolation);
        largest = std::max(largest, std::abs(expected - out[p].Sample(x, y)));
      }
    }
  }
  return largest;
}

int LargestResizeDifference(const qx::CImageLayout2D& input, const qx::CImageLayout2D& output, int interpolation) {
  return LargestResizeDifference(ResizePlanesOf(input), ResizePlanesOf(output), interpolation);
}

} // namespace qxtest
