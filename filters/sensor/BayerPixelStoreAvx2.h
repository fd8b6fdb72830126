// Stores of 32 pixels of blue, green and red bytes as packed pixels, for the Bayer kernels built for x86-64-v3
// (AVX2). Include only in files built for that variant.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/imgprim/PixelShuffles.h"

namespace qx::bayer::v3 {

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Where a lane's pixel q (0 .. 15) lies in a lane of split bytes: the packing of 16-bit lanes of the even pixels
// with those of the odd ones (_mm256_packus_epi16(even, odd)) leaves each lane's 8 even pixels, then its 8 odd ones.
constexpr int SplitPlace(int q) { return (q & 1) ? 8 + (q >> 1) : q >> 1; }

// 32 pixels into 96 bytes: each lane makes 48 bytes of its 16 pixels with the image primitives' byte shuffles
// that merge three planes; with `Split` the channels' bytes come split (SplitPlace).
template <bool Split = false>
struct TStore3T {
  __m256i m[3][3];
  TStore3T() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) {
        ip::fastk::Mask16 mask = ip::fastk::kMerge48[k][c];
        if constexpr (Split) {
          for (auto& i : mask) i = (i & 0x80) ? i : static_cast<unsigned char>(SplitPlace(i));
        }
        m[k][c] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())));
      }
  }
  void operator()(uint8_t* p, __m256i b, __m256i g, __m256i r) const { Put<false>(p, b, g, r); }
  // The same around the cache (`p` on a 32-byte boundary).
  void Stream(uint8_t* p, __m256i b, __m256i g, __m256i r) const { Put<true>(p, b, g, r); }

 private:
  template <bool Streamed>
  void Put(uint8_t* p, __m256i b, __m256i g, __m256i r) const {
    __m256i o[3];
    for (int k = 0; k < 3; ++k) {
      o[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, m[k][0]), _mm256_shuffle_epi8(g, m[k][1])),
                             _mm256_shuffle_epi8(r, m[k][2]));
    }
    ip::fastk::FromLanes96<Streamed>(p, o[0], o[1], o[2]);
  }
};
using TStore3 = TStore3T<>;

// 32 pixels into 128 bytes, the fourth byte of every pixel kept as it was; with `Split` the channels' bytes come
// split (SplitPlace) and are put in order first.
template <bool Split = false>
struct TStore4T {
  __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3, 11, 4,
                                   12, 5, 13, 6, 14, 7, 15);
  void operator()(uint8_t* p, __m256i b, __m256i g, __m256i r) const {
    if constexpr (Split) {
      b = _mm256_shuffle_epi8(b, order), g = _mm256_shuffle_epi8(g, order), r = _mm256_shuffle_epi8(r, order);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLow = _mm256_unpacklo_epi8(b, g), bgHigh = _mm256_unpackhi_epi8(b, g);
    const __m256i rLow = _mm256_unpacklo_epi8(r, zero), rHigh = _mm256_unpackhi_epi8(r, zero);
    // Lane-wise: pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i q0 = _mm256_unpacklo_epi16(bgLow, rLow), q1 = _mm256_unpackhi_epi16(bgLow, rLow);
    const __m256i q2 = _mm256_unpacklo_epi16(bgHigh, rHigh), q3 = _mm256_unpackhi_epi16(bgHigh, rHigh);
    const __m256i out[4] = {_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q2, q3, 0x20),
                            _mm256_permute2x128_si256(q0, q1, 0x31), _mm256_permute2x128_si256(q2, q3, 0x31)};
    for (int k = 0; k < 4; ++k) {
      Store32(p + 32 * k, _mm256_or_si256(_mm256_and_si256(Load32(p + 32 * k), keep), out[k]));
    }
  }
};
using TStore4 = TStore4T<>;

} // namespace qx::bayer::v3
