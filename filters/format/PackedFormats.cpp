// The packers and unpackers of Mono12Packed_V2 and BGR101010Packed_V2.
#include "filters/format/PackedFormats.h"

#include <algorithm>
#include <cstdint>

#include "driver/CImageLayout2D.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/Mono12PackedRows.h"
#include "filters/format/PixelLoops.h"

namespace qx {

namespace {

using fmt::Data;
using fmt::Line;
using fmt::Pitch;

// Packs `count` pixels into the stream from pixel `first` on.
void PackMono12Run(const std::uint16_t* s, std::uint8_t* pStream, std::int64_t first, std::int64_t count,
                   const TMono12PackedRows& rows) {
  std::int64_t x = 0;
  if ((first & 1) != 0 && count > 0) {
    // An odd pixel: the low half of the middle byte and the byte after it.
    std::uint8_t* p = pStream + (3 * first) / 2;
    p[0] = static_cast<std::uint8_t>((p[0] & 0xF0) | (s[0] & 0x0F));
    p[1] = static_cast<std::uint8_t>(s[0] >> 4);
    x = 1;
  }
  std::uint8_t* p = pStream + (3 * (first + x)) / 2;
  const std::int64_t pairs = (count - x) / 2;
  rows.packPairs(s + x, p, pairs);
  x += 2 * pairs;
  p += 3 * pairs;
  if (x < count) {
    // An even pixel whose partner is on the next line (or is none): its half of the middle byte only.
    const unsigned a = s[x] & 0xFFF;
    p[0] = static_cast<std::uint8_t>(a >> 4);
    p[1] = static_cast<std::uint8_t>((p[1] & 0x0F) | (a & 0x0F) << 4);
  }
}

// Runs pixel(sourcePixel, destinationPixel) over every pixel; source pixels `srcStride` samples of S apart,
// destination pixels `dstStride` samples of D apart.
template <class S, class D, class F>
void MapPixels(const CImageLayout2D& src, int srcStride, CImageLayout2D& dst, int dstStride, int width, int height,
               F pixel) {
  const S* pSrc = Data<const S>(src);
  D* pDst = Data<D>(dst);
  const int srcPitch = Pitch(src), dstPitch = Pitch(dst);
  fmt::ForEachLine(width, height, [=](int y) {
    const S* s = Line(pSrc, srcPitch, y);
    D* d = Line(pDst, dstPitch, y);
    for (int x = 0; x < width; ++x) pixel(s + std::int64_t(x) * srcStride, d + std::int64_t(x) * dstStride);
  });
}

inline std::uint32_t Word(unsigned red, unsigned green, unsigned blue) {
  return (red & 0x3FF) << 20 | (green & 0x3FF) << 10 | (blue & 0x3FF);
}

}  // namespace

void Mono12Packed_V2ToMono12(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height) {
  UnpackMono12Packed(Data<const std::uint8_t>(src), src.GetWidth(), Data(dst), Pitch(dst), width, height);
  dst.SetPixelFormat(ibpfMono12);
}

void Mono12ToMono12Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height) {
  const auto* pSrc = Data<const std::uint16_t>(src);
  std::uint8_t* pStream = Data(dst);
  const int srcPitch = Pitch(src);
  const std::int64_t rowLength = src.GetWidth();
  const TMono12PackedRows& rows = Mono12PackedRows();
  // Stripes of line pairs: two lines that share a byte (odd widths) go to one thread. Lines that follow each other
  // without a gap in the source and in the stream are one run a stripe.
  const bool gapless = rowLength == width && srcPitch == 2 * width;
  const int pairCount = height > 0 ? (height + 1) / 2 : 0;
  ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), 2 * width, pairCount),
                     [=, &rows](int pair0, int pairs) {
                       const int y0 = 2 * pair0, y1 = std::min(height, 2 * (pair0 + pairs));
                       if (gapless) {
                         PackMono12Run(Line(pSrc, srcPitch, y0), pStream, y0 * rowLength, (y1 - y0) * rowLength, rows);
                       } else {
                         for (int y = y0; y < y1; ++y) {
                           PackMono12Run(Line(pSrc, srcPitch, y), pStream, y * rowLength, width, rows);
                         }
                       }
                       return 0;
                     });
  dst.SetPixelFormat(ibpfMono12Packed_V2);
}

void Mono8ToBGR101010Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height) {
  MapPixels<std::uint8_t, std::uint32_t>(src, 1, dst, 1, width, height, [](const std::uint8_t* s, std::uint32_t* d) {
    *d = std::uint32_t{*s} * 0x401004u;
  });
  dst.SetPixelFormat(ibpfBGR101010Packed_V2);
}

void Pack8uToBGR101010Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                                const std::array<int, 3>& p, int bytesPerPixel) {
  MapPixels<std::uint8_t, std::uint32_t>(src, bytesPerPixel, dst, 1, width, height,
                                         [p](const std::uint8_t* s, std::uint32_t* d) {
                                           *d = Word(s[p[0]] * 4u, s[p[1]] * 4u, s[p[2]] * 4u);
                                         });
  dst.SetPixelFormat(ibpfBGR101010Packed_V2);
}

void Pack16uToBGR101010Packed_V2(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                                 const std::array<int, 3>& p, int samplesPerPixel) {
  MapPixels<std::uint16_t, std::uint32_t>(src, samplesPerPixel, dst, 1, width, height,
                                          [p](const std::uint16_t* s, std::uint32_t* d) {
                                            *d = Word(s[p[0]], s[p[1]], s[p[2]]);
                                          });
  dst.SetPixelFormat(ibpfBGR101010Packed_V2);
}

void BGR101010Packed_V2To16u(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                             const std::array<int, 3>& p) {
  MapPixels<std::uint32_t, std::uint16_t>(src, 1, dst, 3, width, height, [p](const std::uint32_t* s, std::uint16_t* d) {
    const std::uint32_t w = *s;
    d[p[0]] = static_cast<std::uint16_t>(w >> 20 & 0x3FF);
    d[p[1]] = static_cast<std::uint16_t>(w >> 10 & 0x3FF);
    d[p[2]] = static_cast<std::uint16_t>(w & 0x3FF);
  });
}

void BGR101010Packed_V2To8u(const CImageLayout2D& src, CImageLayout2D& dst, int width, int height,
                            const std::array<int, 3>& p) {
  MapPixels<std::uint32_t, std::uint8_t>(src, 1, dst, 3, width, height, [p](const std::uint32_t* s, std::uint8_t* d) {
    const std::uint32_t w = *s;
    d[p[0]] = static_cast<std::uint8_t>(w >> 22);
    d[p[1]] = static_cast<std::uint8_t>(w >> 12);
    d[p[2]] = static_cast<std::uint8_t>(w >> 2);
  });
}

}  // namespace qx
