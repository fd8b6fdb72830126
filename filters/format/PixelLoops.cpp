// The shared parallel pixel loops.
#include "filters/format/PixelLoops.h"

#include <algorithm>

#include "driver/CImageLayout2D.h"
#include "filters/format/FormatSupport.h"

namespace qx {

void UnpackMono12Packed(const std::uint8_t* pSrc, int rowLength, std::uint8_t* pDst, int dstStep, int width,
                        int height) {
  fmt::ForEachLine(width, height, [=](int y) {
    auto* d = reinterpret_cast<std::uint16_t*>(pDst + std::int64_t(dstStep) * y);
    const std::int64_t first = std::int64_t(y) * rowLength;
    int x = 0;
    // An odd first pixel takes the low half of the middle byte of its triple.
    if ((first & 1) != 0 && x < width) {
      const std::uint8_t* p = pSrc + (3 * first) / 2;
      d[x++] = static_cast<std::uint16_t>(p[1] << 4 | (p[0] & 0x0F));
    }
    // Then whole pairs, three bytes each.
    const std::uint8_t* p = pSrc + (3 * (first + x)) / 2;
    for (; x + 1 < width; x += 2, p += 3) {
      d[x] = static_cast<std::uint16_t>(p[0] << 4 | p[1] >> 4);
      d[x + 1] = static_cast<std::uint16_t>(p[2] << 4 | (p[1] & 0x0F));
    }
    if (x < width) d[x] = static_cast<std::uint16_t>(p[0] << 4 | p[1] >> 4);
  });
}

void ConvertMono32ToMono16(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height, int shift) {
  const auto* pSrc = static_cast<const std::uint8_t*>(src.GetBufferPointer());
  auto* pDst = static_cast<std::uint8_t*>(dst.GetBufferPointer());
  const int srcPitch = src.GetLinePitch(0);
  const int dstPitch = dst.GetLinePitch(0);
  const unsigned count = static_cast<unsigned>(shift) & 31u;
  fmt::ForEachLine(width, height, [=](int y) {
    const auto* s = reinterpret_cast<const std::uint32_t*>(pSrc + std::int64_t(srcPitch) * y);
    auto* d = reinterpret_cast<std::uint16_t*>(pDst + std::int64_t(dstPitch) * y);
    for (int x = 0; x < width; ++x) d[x] = static_cast<std::uint16_t>(std::min<std::uint32_t>(s[x] >> count, 0xFFFF));
  });
}

}  // namespace qx
