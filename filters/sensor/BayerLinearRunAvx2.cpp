// The linear demosaic's inner loop built for x86-64-v3 (AVX2): the 8-bit rule in 32 pixels per step, byte lanes
// throughout, the pixels interleaved in registers; the plain loop (the vectoriser's form) does short rows and the
// 16-bit samples.
#include <immintrin.h>

#include <type_traits>

#include "filters/sensor/BayerLinearRun.h"
#include "filters/sensor/BayerPixelStoreAvx2.h"

namespace qx::bayer::v3 {
#include "filters/sensor/BayerLinearRun.inc"

namespace {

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

// The rule of LinearRun in byte lanes (every floor of a sum of two or four samples exact), 32 pixels per step, the
// last step ending with the run; the plain loop takes runs shorter than a step.
template <int Step, int P0>
void LinearRun8(const uint8_t* u, const uint8_t* m, const uint8_t* d, int x0, int x1, uint8_t* o) {
  using TStore = std::conditional_t<Step == 4, TStore4, TStore3>;
  constexpr int kGreenParity = (P0 == 0 || P0 == 3) ? 0 : 1;
  constexpr bool kOwnIsRed = P0 < 2; // the row's own colour is red (else blue)
  const TStore store;
  const __m256i one = _mm256_set1_epi8(1);
  // Pixel x + j of a block from column x on is green where (x + j) & 1 is the green parity.
  const __m256i greenEven = _mm256_set1_epi16(kGreenParity == 0 ? 0x00FF : static_cast<short>(0xFF00));
  const __m256i greenOdd = _mm256_xor_si256(greenEven, _mm256_set1_epi32(-1));
  const auto block = [&](int x) {
    const __m256i green = (x & 1) ? greenOdd : greenEven;
    const __m256i c = Load32(m + x);
    const THalf vertical = FloorMean(Load32(u + x), Load32(d + x), one);
    const THalf horizontal = FloorMean(Load32(m + x - 1), Load32(m + x + 1), one);
    const __m256i diagonal = FloorQuarter(FloorMean(Load32(u + x - 1), Load32(u + x + 1), one),
                                          FloorMean(Load32(d + x - 1), Load32(d + x + 1), one), one);
    const __m256i cross = _mm256_blendv_epi8(diagonal, vertical.mean, green);
    const __m256i own = _mm256_blendv_epi8(c, horizontal.mean, green);
    const __m256i g = _mm256_blendv_epi8(FloorQuarter(vertical, horizontal, one),
                                         FloorMean(diagonal, c, one).mean, green);
    if constexpr (kOwnIsRed) {
      store(o + static_cast<int64_t>(x) * Step, cross, g, own);
    } else {
      store(o + static_cast<int64_t>(x) * Step, own, g, cross);
    }
  };
  if (x1 - x0 < 32) {
    LinearRun<uint8_t, Step, P0>(u, m, d, x0, x1, o);
    return;
  }
  int x = x0;
  for (; x + 32 <= x1; x += 32) block(x);
  // The last pixels in a block that ends with the run (it computes some pixels again, to the same values).
  if (x < x1) block(x1 - 32);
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
