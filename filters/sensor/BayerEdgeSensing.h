// The interior of the adaptive edge-sensing demosaic in the forms built for each instruction-set variant.
#pragma once

#include <cstdint>

namespace qx::bayer {

// An 8-bit image of the edge sensing: source, parity (0 .. 3), blue, green and red bytes `step` (3 or 4) bytes
// apart from `pBlue`, size (at least 5 x 5), sample maximum, the number of the call that converts it (unique
// in the process, not 0: a thread that takes the run after its last one of the same call goes on from that run's
// last lines), and whether work follows on each run's rows in the thread that wrote them (they are then kept in
// the cache).
struct TEdgeImage8 {
  const uint8_t* pSrc;
  int srcPitch;
  int parity;
  uint8_t* pBlue;
  int dstPitch;
  int step;
  int width;
  int height;
  int maximum;
  uint64_t call;
  bool followed;
};

// A new call number for TEdgeImage8.
uint64_t NextEdgeSensingCall();

// A 16-bit image of the edge sensing: source, parity (0 .. 3), blue, green and red samples 3 samples apart from
// `pBlue`, size (at least 5 x 5), sample maximum.
struct TEdgeImage16 {
  const uint16_t* pSrc;
  int srcPitch;
  int parity;
  uint16_t* pBlue;
  int dstPitch;
  int width;
  int height;
  int maximum;
};

// The bilinear border at columns 0, 1, width - 2 and width - 1 of an inner row (the rows above and below it lie
// inside the image; width >= 5): `su`, `s` and `sd` the source rows, `greenParity` the column parity of the row's
// greens, `own`, `green` and `other` the row's first samples of its own colour (red or blue), of green and of the
// other colour, pixels `step` samples apart. The first and last column have one neighbour in the row.
template <class T>
inline void EdgeBorderColumns(const T* su, const T* s, const T* sd, int width, int greenParity, T* own, T* green,
                              T* other, int step) {
  const auto put = [&](int x, int left, int right) {
    const int64_t at = static_cast<int64_t>(x) * step;
    const bool end = left == right;
    if ((x & 1) == greenParity) {
      green[at] = s[x];
      own[at] = static_cast<T>((s[left] + s[right]) >> 1);
      other[at] = static_cast<T>((su[x] + sd[x]) >> 1);
    } else {
      own[at] = s[x];
      const int sum = s[left] + (end ? 0 : s[right]) + su[x] + sd[x];
      green[at] = static_cast<T>(end ? sum / 3 : sum >> 2);
      // At an end the one neighbour column twice: the mean of its two samples.
      other[at] = static_cast<T>((su[left] + su[right] + sd[left] + sd[right]) >> 2);
    }
  };
  put(0, 1, 1);
  put(1, 0, 2);
  put(width - 2, width - 3, width - 1);
  put(width - 1, width - 2, width - 2);
}

// Every form computes rows first .. last - 1 (2 <= first, last <= height - 2) at columns 2 .. width - 3 as the
// plain interior does (green along the smaller gradient, red and blue from colour differences).
namespace v2 {
// x86-64-v2 (SSE4.2).
void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last);
} // namespace v2
namespace v3 {
// x86-64-v3 (AVX2). The 8-bit form also computes columns 0, 1, width - 2 and width - 1 of its rows
// (EdgeBorderColumns).
void EdgeSensingInterior8(const TEdgeImage8& image, int first, int last);
// Columns 2 .. width - 3 of border row y (0, 1, height - 2 or height - 1; width >= 36) by the bilinear rule.
void EdgeSensingBorderRow8(const TEdgeImage8& image, int y);
void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last);
} // namespace v3

// The 16-bit interior in the variant the image primitives use now.
void EdgeSensingInterior16(const TEdgeImage16& image, int first, int last);

} // namespace qx::bayer
