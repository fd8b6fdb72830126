// The channel split's own pixel loops.
#include "filters/format/ChannelSplitKernels.h"

#include <algorithm>
#include <cstring>

#include "platform/imgprim/ImageStripes.h"

namespace qx {

// Moves samples between packed layouts: one loop spreads the three 10-bit fields of 32-bit pixels
// over 16-bit images, the others copy 12-bit packed samples by their index in the whole image. The
// quadrant copy first asks for its line runs, then reads and writes sample by sample within each
// run. Two neighbouring 12-bit samples share a byte, so a write also reads the destination, and
// the runs must be cut so that no such byte belongs to two threads.
void SplitPacked10Fields(const uint8_t* pSrc, int64_t srcStep, uint8_t* const pPieces[3], int64_t pieceStep, int width,
                         int height) {
  ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), width, height), [&](int32_t y0, int32_t n) {
    for (int64_t y = y0; y < int64_t(y0) + n; ++y) {
      const uint8_t* s = pSrc + y * srcStep;
      for (int k = 0; k < 3; ++k) {
        if (!pPieces[k]) continue;
        uint8_t* d = pPieces[k] + y * pieceStep;
        const int shift = 10 * k;
        for (int x = 0; x < width; ++x) {
          uint32_t w;
          // Copied bytewise, so neither the source nor the pieces need to be aligned.
          std::memcpy(&w, s + 4 * int64_t(x), 4);
          const uint16_t v = static_cast<uint16_t>((w >> shift) & 0x3FFu);
          std::memcpy(d + 2 * int64_t(x), &v, 2);
        }
      }
    }
    return 0;
  });
}

uint16_t ReadPacked12(const uint8_t* p, int64_t j) {
  // Two samples fill three bytes: AB C3 12 holds 0xABC (j = 0, o = 0) and 0x123 (j = 1, o = 1).
  const int64_t o = 3 * j / 2;
  if (j % 2 == 0) return static_cast<uint16_t>(p[o] << 4 | p[o + 1] >> 4);
  return static_cast<uint16_t>(p[o + 1] << 4 | (p[o] & 0x0F));
}

void WritePacked12(uint8_t* p, int64_t j, uint16_t value) {
  const int64_t o = 3 * j / 2;
  if (j % 2 == 0) {
    p[o] = static_cast<uint8_t>(value >> 4);
    // The shared byte is read and written back; two threads doing this at once could lose a
    // nibble.
    p[o + 1] = static_cast<uint8_t>((p[o + 1] & 0x0F) | (value & 0x0F) << 4);
  } else {
    p[o] = static_cast<uint8_t>((p[o] & 0xF0) | (value & 0x0F));
    p[o + 1] = static_cast<uint8_t>(value >> 4);
  }
}

std::vector<TLineRun> Packed12LineRuns(int64_t firstLine, int count, int width, int processors) {
  std::vector<TLineRun> runs;
  if (count <= 0) return runs;
  const ImageStripeInfo stripes = CalculateImageStripes(processors, width, count);
  int begin = 0;
  for (int s = 0; s < stripes.stripeCount && begin < count; ++s) {
    int end = s == stripes.stripeCount - 1 ? count : std::min(count, StripeFirstLine(stripes, s + 1));
    // An odd width shares a byte between a line and the next: cut only before even lines.
    if (width % 2 != 0 && end < count && (firstLine + end) % 2 != 0) ++end;
    // A moved cut can use up the whole next stripe, which then gives no run.
    if (end > begin) runs.push_back({begin, end - begin});
    begin = end;
  }
  return runs;
}

void CopyPacked12Quadrant(const uint8_t* pSrc, int width, int height, int q, uint8_t* pDst, int outWidth, int line,
                          int column) {
  const int quadrantWidth = width / 2, quadrantHeight = height / 2;
  const std::vector<TLineRun> runs = Packed12LineRuns(line, quadrantHeight, outWidth, ModuleProcessorCount());
  const int runCount = static_cast<int>(runs.size());
#pragma omp parallel for schedule(static) if (runCount > 1)
  for (int i = 0; i < runCount; ++i) {
    for (int r = runs[size_t(i)].first; r < runs[size_t(i)].first + runs[size_t(i)].count; ++r) {
      const int64_t from = int64_t(2 * r + q / 2) * width + q % 2;
      const int64_t to = int64_t(line + r) * outWidth + column;
      for (int c = 0; c < quadrantWidth; ++c) WritePacked12(pDst, to + c, ReadPacked12(pSrc, from + 2 * int64_t(c)));
    }
  }
}

} // namespace qx
