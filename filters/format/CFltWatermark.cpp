// The watermark filter: where the cross-hair goes, which samples each format marks, and how a sample changes.
#include "filters/format/CFltWatermark.h"

#include <algorithm>
#include <string>

#include "filters/format/GeometryFormats.h"
#include "foundation/Eqx.h"
#include "processing/ImageMemory.h"

namespace qx {

// Draws a cross-hair straight into the input image and returns that same layout. DoExecute finds
// the corner of the crossing, turns the pixel format into an offset, a pixel step and a sample
// count, and checks the memory of each plane before the first sample changes. It then draws plane
// by plane through the 8-bit or 16-bit form of Draw. The settings are read without a lock, so they
// must not change while an image is being drawn.
CFltWatermark::CFltWatermark() : CFltBase("Watermark", false) {
  for (int format : kGeometryFilterFormats) {
    AddSupportedInputFormat(format);
  }
}

void CFltWatermark::CrossingCorner(int width, int height, int& x0, int& y0) const {
  const int t = m_settings.thickness;
  switch (m_settings.positionMode) {
  case 0:
    // Centres the bar, not its first pixel: width 1920 and thickness 10 give 955, so the bar
    // covers columns 955 to 964.
    x0 = (width - t) / 2;
    y0 = (height - t) / 2;
    break;
  case 1:
    x0 = m_settings.userX - t / 2;
    y0 = m_settings.userY - t / 2;
    break;
  default: x0 = y0 = 0; break;
  }
  // Keeps the corner inside the image, given a width and height of at least 1. A bar thicker than
  // the image starts at 0: (4 - 10) / 2 = -3 becomes 0.
  x0 = x0 > width - 1 ? width - 1 : std::max(x0, 0);
  y0 = y0 > height - 1 ? height - 1 : std::max(y0, 0);
}

template <class T>
void CFltWatermark::Draw(const TCanvas& c, int x0, int y0) const {
  const int b = c.bitDepth;
  // Holds the bits a sample may use, 1023 for 10 bits. Depths of 32 and more are handled apart
  // because shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = b <= 1 ? 1u : (b >= 32 ? 0xFFFFFFFFu : (1u << b) - 1u);
  const uint32_t quarter = b >= 2 ? 1u << (b - 2) : 0u;
  int t = 1;
  if (m_settings.thicknessMode == 1) {
    // A bar that would end on the last line or beyond it ends one line before.
    t = m_settings.thickness;
    if (int64_t(y0) + t > c.height - 1) t = c.height - 1 - y0;
    t = std::max(std::min(t, c.height - 1), 1);
  }
  const uint32_t truncate = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
  auto change = [&](int column, int line) {
    T* pSample = reinterpret_cast<T*>(c.pBase + line * c.pitch + int64_t(column) * c.pixelStep);
    for (int k = 0; k < c.samples; ++k) {
      const uint32_t s = pSample[k];
      uint32_t v;
      switch (m_settings.colourMode) {
      case 1: v = ~s & mask; break;
      case 2: v = (uint32_t(m_settings.userColour[k]) & truncate) & mask; break;
      // The mask makes the sum wrap within the bit depth: for 8 bits, 230 + 64 = 294 becomes 38.
      default: v = (s + quarter) & mask; break;
      }
      pSample[k] = static_cast<T>(v);
    }
  };
  // Clips the vertical bar at the right edge: x0 1918 and t 5 in a width of 1920 end at column
  // 1919.
  const int lastColumn = std::min<int64_t>(int64_t(x0) + t, c.width) - 1;
  for (int line = 0; line < c.height; ++line) {
    for (int column = x0; column <= lastColumn; ++column) change(column, line);
  }
  // The crossing belongs to both bars, so its samples change twice: inverted ones return to their
  // old value, and added quarters become half the range.
  for (int line = y0; line < y0 + t && line < c.height; ++line) {
    for (int column = 0; column < c.width; ++column) change(column, line);
  }
}

void CFltWatermark::DrawCrossHair_8u(const TCanvas& canvas, int x0, int y0) const { Draw<uint8_t>(canvas, x0, y0); }

void CFltWatermark::DrawCrossHair_16u(const TCanvas& canvas, int x0, int y0) const {
  Draw<uint16_t>(canvas, x0, y0);
}

CImageLayout2D* CFltWatermark::DoExecute(CDriver*, CProcHead*, CImageLayout2D* pInput) {
  static const char* const kWhere = "qx::CFltWatermark::DoExecute";
  const BufferPixelFormat format = pInput->GetPixelFormat();
  m_pResultLayout = pInput;
  const int width = pInput->GetWidth();
  const int height = pInput->GetHeight();
  if (m_settings.layout != 0 || width <= 0 || height <= 0) {
    return pInput;
  }
  int x0 = 0, y0 = 0;
  CrossingCorner(width, height, x0, y0);
  // The drawing of each format: first sample's offset, pixel step, samples changed, sample bytes.
  int offset = 0, pixelStep = 0, samples = 1, sampleBytes = 1;
  // The packed 4:2:2 cases mark only luma, every second sample, with an offset of one sample when
  // U comes first. RGBx888 leaves its fourth byte alone.
  switch (format) {
  case ibpfMono8:
  case ibpfYUV422Planar: pixelStep = 1; break;
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: pixelStep = sampleBytes = 2; break;
  case ibpfRGBx888Packed: pixelStep = 4, samples = 3; break;
  case ibpfRGB888Packed:
  case ibpfBGR888Packed:
  case ibpfYUV444_UYVPacked:
  case ibpfYUV444Packed: pixelStep = 3, samples = 3; break;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed:
  case ibpfYUV444_UYV_10Packed:
  case ibpfYUV444_10Packed: pixelStep = 6, samples = 3, sampleBytes = 2; break;
  case ibpfYUV422Packed: pixelStep = 2; break;
  case ibpfYUV422_UYVYPacked: offset = 1, pixelStep = 2; break;
  case ibpfYUV422_10Packed: pixelStep = 4, sampleBytes = 2; break;
  case ibpfYUV422_UYVY_10Packed: offset = 2, pixelStep = 4, sampleBytes = 2; break;
  case ibpfRGBx888Planar: pixelStep = 1; break;
  default: throw EInvalidInputFormat(m_name);
  }
  const int bits = CImageLayout2D::GetChannelBitDepth(format, 0);
  const int planes = format == ibpfRGBx888Planar ? 3 : 1;
  TCanvas canvases[3];
  // All planes are checked in a loop of their own, so a bad third plane throws before the first is
  // marked.
  for (int plane = 0; plane < planes; ++plane) {
    const int64_t start = (planes > 1 ? pInput->GetChannelOffset(plane) : 0) + offset;
    const int64_t pitch = pInput->GetLinePitch(planes > 1 ? plane : 0);
    // The last pixel counts only up to its last changed sample: 640 U-Y-V-Y pixels need 639 * 2 +
    // 1 = 1279 bytes from offset 1, which ends exactly at byte 1280.
    CheckImageLines(*pInput, kWhere, "input", start, pitch,
                    int64_t(width - 1) * pixelStep + int64_t(samples) * sampleBytes, height);
    canvases[plane] = {static_cast<uint8_t*>(pInput->GetBufferPointer()) + start, width, height, pitch, samples,
                       pixelStep, bits};
  }
  for (int plane = 0; plane < planes; ++plane) {
    if (sampleBytes == 1) {
      DrawCrossHair_8u(canvases[plane], x0, y0);
    } else {
      DrawCrossHair_16u(canvases[plane], x0, y0);
    }
  }
  return pInput;
}

} // namespace qx
