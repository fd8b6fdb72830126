// The raw-to-planes split: the four mosaic components of a Bayer image as the quadrants of one mono image.
#include <cstring>

#include "filters/sensor/BayerRows.h"
#include "filters/sensor/CFltBayer.h"

namespace qx {

namespace {

// Quadrants: 0 top left (red), 1 top right (blue), 2 bottom left (the greens
// of the red rows), 3 bottom right (the greens of the blue rows). Samples go
// through memcpy: the right-hand quadrants start at half the pitch in bytes,
// which need not be a whole 16-bit sample.
template <class T>
void RawToPlanes(int parity, int width, int height, const T* pSrc, int srcPitch, uint8_t* pDst, int dstPitch) {
  const int64_t half = dstPitch / 2;
  uint8_t* quadrant[4] = {pDst, pDst + half, pDst + static_cast<int64_t>(height / 2) * dstPitch,
                          pDst + static_cast<int64_t>(height / 2) * dstPitch + half};
  for (int y = 0; y < height; ++y) {
    const T* s = bayer::Row(pSrc, srcPitch, y);
    const int code = (parity ^ ((y & 1) << 1)) & 3;
    // Quadrants of the even and of the odd columns.
    static constexpr int kEven[4] = {2, 0, 1, 3};
    static constexpr int kOdd[4] = {0, 2, 3, 1};
    uint8_t* pEven = quadrant[kEven[code]];
    uint8_t* pOdd = quadrant[kOdd[code]];
    // Bytes of the row a quadrant may use: a right-hand one ends with the
    // row, so with an odd width at the row's length a sample that would
    // cross the row's end is left out.
    const int64_t roomEven = (kEven[code] & 1) ? dstPitch - half : dstPitch;
    const int64_t roomOdd = (kOdd[code] & 1) ? dstPitch - half : dstPitch;
    for (int x = 0; x < width; ++x) {
      const int64_t offset = static_cast<int64_t>(x / 2) * static_cast<int64_t>(sizeof(T));
      const bool even = (x & 1) == 0;
      if (offset + static_cast<int64_t>(sizeof(T)) <= (even ? roomEven : roomOdd)) {
        std::memcpy((even ? pEven : pOdd) + offset, &s[x], sizeof(T));
      }
    }
    quadrant[kEven[code]] += dstPitch;
    quadrant[kOdd[code]] += dstPitch;
  }
}

} // namespace

void CFltBayer::RawToPlanes_8u(int parity, int width, int height, const uint8_t* pSrc, int srcPitch, uint8_t* pDst,
                               int dstPitch) {
  RawToPlanes(parity, width, height, pSrc, srcPitch, pDst, dstPitch);
}

void CFltBayer::RawToPlanes_16u(int parity, int width, int height, const uint16_t* pSrc, int srcPitch,
                                uint8_t* pDst, int dstPitch) {
  RawToPlanes(parity, width, height, pSrc, srcPitch, pDst, dstPitch);
}

} // namespace qx
