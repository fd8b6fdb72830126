// Per-pixel colour conversions of three-sample pixels.
#include "filters/format/PixelConverters.h"

#include <algorithm>
#include <cstdint>

#include "driver/CImageLayout2D.h"
#include "filters/format/FormatSupport.h"

namespace qx {

namespace {
int Clamped(double value, int maximum) {
  return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(maximum)));
}
}  // namespace

void ConvertPixels16u(const CImageLayout2D& src, CImageLayout2D& dst, const std::array<int, 3>& srcOrder,
                      const std::array<int, 3>& dstOrder, int srcSamples, int dstSamples, PixelFunction16u pixel) {
  const int depth = fmt::Depth(src.GetPixelFormat());
  const int offset = 1 << (depth - 1);
  const int maximum = (1 << depth) - 1;
  const auto* pSrc = fmt::Data<const std::uint16_t>(src);
  auto* pDst = fmt::Data<std::uint16_t>(dst);
  const int sp = fmt::Pitch(src), dp = fmt::Pitch(dst);
  const int width = src.GetWidth(), height = src.GetHeight();
  fmt::ForEachLine(width, height, [&](int y) {
    const std::uint16_t* s = fmt::Line(pSrc, sp, y);
    std::uint16_t* d = fmt::Line(pDst, dp, y);
    for (int x = 0; x < width; ++x, s += srcSamples, d += dstSamples) {
      int o[3];
      pixel(s[srcOrder[0]], s[srcOrder[1]], s[srcOrder[2]], offset, maximum, o[0], o[1], o[2]);
      for (int k = 0; k < 3; ++k) d[dstOrder[static_cast<size_t>(k)]] = static_cast<std::uint16_t>(o[k]);
    }
  });
}

void RGBToYUVPixel16u(int red, int green, int blue, int offset, int maximum, int& y, int& u, int& v) {
  const double luma = 0.299 * red + 0.587 * green + 0.114 * blue;
  y = Clamped(luma, maximum);
  u = Clamped(offset + 0.492 * (blue - luma), maximum);
  v = Clamped(offset + 0.877 * (red - luma), maximum);
}

}  // namespace qx
