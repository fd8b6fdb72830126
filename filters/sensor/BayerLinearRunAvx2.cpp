// The linear demosaic's inner loop built for x86-64-v3 (AVX2): the 8-bit rule in 32 pixels per step, byte lanes
// throughout, the pixels interleaved in registers; the plain loop (the vectoriser's form) does the rest of a row
// and the 16-bit samples.
#include <immintrin.h>

#include <array>
#include <type_traits>

#include "filters/sensor/BayerLinearRun.h"

namespace qx::bayer::v3 {
#include "filters/sensor/BayerLinearRun.inc"

namespace {

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// floor((a + b) / 2) of every byte, and the bit the floor dropped.
struct THalf {
  __m256i mean;
  __m256i odd;
};
inline THalf FloorMean(__m256i a, __m256i b, __m256i one) {
  const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), one);
  return {_mm256_sub_epi8(_mm256_avg_epu8(a, b), odd), odd};
}
// floor((a + b + c + d) / 4) from the halves of a + b and c + d: the rounded mean of the two floors when both
// dropped a bit, their floor mean otherwise.
inline __m256i FloorQuarter(const THalf& p, const THalf& q, __m256i one) {
  const __m256i down =
      _mm256_andnot_si256(_mm256_and_si256(p.odd, q.odd), _mm256_and_si256(_mm256_xor_si256(p.mean, q.mean), one));
  return _mm256_sub_epi8(_mm256_avg_epu8(p.mean, q.mean), down);
}

// The byte shuffles that put three 16-byte planes (blue, green, red) into 48 bytes of pixels: [k][c] takes the
// bytes of plane c that belong in the k-th 16 bytes (0x80 elsewhere).
using TMerge = std::array<std::array<std::array<unsigned char, 16>, 3>, 3>;
constexpr TMerge MergeMasks() {
  TMerge m{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 16; ++j) {
        const int g = 16 * k + j;
        m[k][c][j] = static_cast<unsigned char>(g % 3 == c ? g / 3 : 0x80);
      }
  return m;
}
constexpr TMerge kMerge = MergeMasks();

// 32 pixels of blue, green and red into 96 bytes: each lane makes 48 bytes of its 16 pixels.
struct TStore3 {
  __m256i m[3][3];
  TStore3() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        m[k][c] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kMerge[k][c].data())));
  }
  void operator()(uint8_t* p, __m256i b, __m256i g, __m256i r) const {
    __m256i o[3];
    for (int k = 0; k < 3; ++k) {
      o[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, m[k][0]), _mm256_shuffle_epi8(g, m[k][1])),
                             _mm256_shuffle_epi8(r, m[k][2]));
    }
    Store(p, _mm256_permute2x128_si256(o[0], o[1], 0x20));
    Store(p + 32, _mm256_blend_epi32(o[2], o[0], 0xF0));
    Store(p + 64, _mm256_permute2x128_si256(o[1], o[2], 0x31));
  }
};

// 32 pixels into 128 bytes, the fourth byte of every pixel kept as it was.
struct TStore4 {
  __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  void operator()(uint8_t* p, __m256i b, __m256i g, __m256i r) const {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLow = _mm256_unpacklo_epi8(b, g), bgHigh = _mm256_unpackhi_epi8(b, g);
    const __m256i rLow = _mm256_unpacklo_epi8(r, zero), rHigh = _mm256_unpackhi_epi8(r, zero);
    // Lane-wise: pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i q0 = _mm256_unpacklo_epi16(bgLow, rLow), q1 = _mm256_unpackhi_epi16(bgLow, rLow);
    const __m256i q2 = _mm256_unpacklo_epi16(bgHigh, rHigh), q3 = _mm256_unpackhi_epi16(bgHigh, rHigh);
    const __m256i out[4] = {_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q2, q3, 0x20),
                            _mm256_permute2x128_si256(q0, q1, 0x31), _mm256_permute2x128_si256(q2, q3, 0x31)};
    for (int k = 0; k < 4; ++k) {
      Store(p + 32 * k, _mm256_or_si256(_mm256_and_si256(Load(p + 32 * k), keep), out[k]));
    }
  }
};

// The rule of LinearRun in byte lanes (every floor of a sum of two or four samples exact), 32 pixels per step;
// the plain loop takes the last pixels of the run.
template <int Step, int P0>
void LinearRun8(const uint8_t* u, const uint8_t* m, const uint8_t* d, int x0, int x1, uint8_t* o) {
  using TStore = std::conditional_t<Step == 4, TStore4, TStore3>;
  constexpr int kGreenParity = (P0 == 0 || P0 == 3) ? 0 : 1;
  constexpr bool kOwnIsRed = P0 < 2; // the row's own colour is red (else blue)
  const TStore store;
  const __m256i one = _mm256_set1_epi8(1);
  // Pixel x0 + j is green where (x0 + j) & 1 is the green parity; blocks start 32 pixels apart.
  const __m256i green = _mm256_set1_epi16((x0 & 1) == kGreenParity ? 0x00FF : static_cast<short>(0xFF00));
  int x = x0;
  for (; x + 32 <= x1; x += 32) {
    const __m256i c = Load(m + x);
    const THalf vertical = FloorMean(Load(u + x), Load(d + x), one);
    const THalf horizontal = FloorMean(Load(m + x - 1), Load(m + x + 1), one);
    const __m256i diagonal = FloorQuarter(FloorMean(Load(u + x - 1), Load(u + x + 1), one),
                                          FloorMean(Load(d + x - 1), Load(d + x + 1), one), one);
    const __m256i cross = _mm256_blendv_epi8(diagonal, vertical.mean, green);
    const __m256i own = _mm256_blendv_epi8(c, horizontal.mean, green);
    const __m256i g = _mm256_blendv_epi8(FloorQuarter(vertical, horizontal, one),
                                         FloorMean(diagonal, c, one).mean, green);
    if constexpr (kOwnIsRed) {
      store(o + static_cast<int64_t>(x) * Step, cross, g, own);
    } else {
      store(o + static_cast<int64_t>(x) * Step, own, g, cross);
    }
  }
  if (x < x1) {
    LinearRun<uint8_t, Step, P0>(u, m, d, x, x1, o);
  }
}

template <int Step>
TLinearRun8 Select8(int p0) {
  switch (p0 & 3) {
  case 0: return &LinearRun8<Step, 0>;
  case 1: return &LinearRun8<Step, 1>;
  case 2: return &LinearRun8<Step, 2>;
  default: return &LinearRun8<Step, 3>;
  }
}

} // namespace

TLinearRun8 SelectLinearRun8(int step, int p0) { return step == 4 ? Select8<4>(p0) : Select8<3>(p0); }

} // namespace qx::bayer::v3
