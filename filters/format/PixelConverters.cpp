// Per-pixel colour conversions of three-sample pixels (built with -ffp-contract=off: see the header).
#include "filters/format/PixelConverters.h"

#include <algorithm>
#include <cstdint>

#include "driver/CImageLayout2D.h"
#include "filters/format/FormatSupport.h"

namespace qx {

namespace {
// The constants of the formulas, shared by every converter.
constexpr double kYr = 0.299, kYg = 0.587, kYb = 0.114, kU = 0.492, kV = 0.877;
constexpr double kRv = 1.14, kGu = 0.394, kGv = 0.581, kBu = 2.032;

// The 64-bit parameter lets the callers add offset before the limit is applied without wrapping.
int Clamped(std::int64_t value, int maximum) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, maximum)); }
std::int64_t Trunc(double value) { return static_cast<std::int64_t>(value); }
}  // namespace

void ConvertPixels16u(const CImageLayout2D& src, CImageLayout2D& dst, const std::array<int, 3>& srcOrder,
                      const std::array<int, 3>& dstOrder, int srcSamples, int dstSamples, PixelFunction16u pixel) {
  const int depth = fmt::Depth(src.GetPixelFormat());
  // At depth 10 this gives offset 512 and maximum 1023; dst's own format is not consulted.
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
      // The pixel function writes ints, so its results land here before the cast to 16 bits, which
      // loses nothing while the function limits them to maximum.
      int o[3];
      pixel(s[srcOrder[0]], s[srcOrder[1]], s[srcOrder[2]], offset, maximum, o[0], o[1], o[2]);
      for (int k = 0; k < 3; ++k) d[dstOrder[static_cast<size_t>(k)]] = static_cast<std::uint16_t>(o[k]);
    }
  });
}

void RGBToYUVPixel16u(int red, int green, int blue, int offset, int maximum, int& y, int& u, int& v) {
  const double luma = (green * kYg + red * kYr) + blue * kYb;
  y = Clamped(Trunc(luma), maximum);
  // Uses the unrounded luma and truncates before adding offset. Pure red 255 with offset 128 has
  // luma 76.245, so the difference -37.51 becomes -37 and u is 91; truncating the sum would give
  // 90.
  u = Clamped(offset + Trunc(kU * (blue - luma)), maximum);
  v = Clamped(offset + Trunc(kV * (red - luma)), maximum);
}

void YUVToRGBPixel16u(int y, int u, int v, int offset, int maximum, int& red, int& green, int& blue) {
  const int uc = u - offset, vc = v - offset;
  red = Clamped(Trunc(y + kRv * vc), maximum);
  green = Clamped(Trunc((y - kGu * uc) - kGv * vc), maximum);
  blue = Clamped(Trunc(y + kBu * uc), maximum);
}

// No array may overlap another, as __restrict promises. Results can be negative and are not
// clamped, so that is left to the caller.
void YUV422ColourDifferences(const int* __restrict uc, const int* __restrict vc, int count, int* __restrict red,
                             int* __restrict green, int* __restrict blue) {
#pragma omp simd
  for (int i = 0; i < count; ++i) {
    red[i] = static_cast<int>(kRv * vc[i]);
    // One truncation of the sum: uc -37 and vc 127 give 59.2, so 59. Luma 76 then leaves 17, where
    // YUVToRGBPixel16u truncates 16.79 to 16.
    green[i] = static_cast<int>(kGu * uc[i] + kGv * vc[i]);
    blue[i] = static_cast<int>(kBu * uc[i]);
  }
}

}  // namespace qx
