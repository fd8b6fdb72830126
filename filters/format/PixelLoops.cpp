// The shared parallel pixel loops.
#include "filters/format/PixelLoops.h"

#include <algorithm>

#include "driver/CImageLayout2D.h"
#include "filters/format/FormatSupport.h"
#include "filters/format/Mono12PackedRows.h"
#include "platform/imgprim/ImageStripes.h"

namespace qx {

namespace {

// Unpacks `count` pixels of the stream from pixel `first` on into d.
void UnpackMono12Run(const std::uint8_t* pSrc, std::int64_t first, std::int64_t count, std::uint16_t* d,
                     const TMono12PackedRows& rows) {
  std::int64_t x = 0;
  // An odd first pixel takes the low half of the middle byte of its triple.
  if ((first & 1) != 0 && x < count) {
    const std::uint8_t* p = pSrc + (3 * first) / 2;
    d[x++] = static_cast<std::uint16_t>(p[1] << 4 | (p[0] & 0x0F));
  }
  // Then whole pairs, three bytes each.
  const std::uint8_t* p = pSrc + (3 * (first + x)) / 2;
  const std::int64_t pairs = (count - x) / 2;
  rows.unpackPairs(p, d + x, pairs);
  x += 2 * pairs;
  p += 3 * pairs;
  if (x < count) d[x] = static_cast<std::uint16_t>(p[0] << 4 | p[1] >> 4);
}

}  // namespace

void UnpackMono12Packed(const std::uint8_t* pSrc, int rowLength, std::uint8_t* pDst, int dstStep, int width,
                        int height) {
  const TMono12PackedRows& rows = Mono12PackedRows();
  // Lines that follow each other without a gap in the stream and in the destination are one run a stripe.
  const bool gapless = rowLength == width && dstStep == 2 * width;
  ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), width, height), [=, &rows](int y0, int lines) {
    const auto line = [&](int y) { return reinterpret_cast<std::uint16_t*>(pDst + std::int64_t(dstStep) * y); };
    if (gapless) {
      UnpackMono12Run(pSrc, std::int64_t(y0) * rowLength, std::int64_t(width) * lines, line(y0), rows);
    } else {
      for (int y = y0; y < y0 + lines; ++y) UnpackMono12Run(pSrc, std::int64_t(y) * rowLength, width, line(y), rows);
    }
    return 0;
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
