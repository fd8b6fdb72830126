// The integer vector of the variant being compiled (16 bytes for x86-64-v2, 32 for AVX2) and the lane operations the colour kernels use.
#pragma once

#include <immintrin.h>

namespace qx::ip::fastk {
namespace {

// Operations of the widest integer vector of this variant. Unpacks and packs work within 16-byte lanes in
// both widths, so a kernel that unpacks, computes and packs back keeps the byte order in either.
namespace lanes {
#ifdef __AVX2__
using Vec = __m256i;
inline Vec Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// Half a vector of bytes, each widened to 16 bits.
inline Vec LoadHalfWiden(const void* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(p))); }
inline Vec Zero() { return _mm256_setzero_si256(); }
inline Vec Set16(int k) { return _mm256_set1_epi16(static_cast<short>(k)); }
inline Vec Set32(int k) { return _mm256_set1_epi32(k); }
inline Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
inline Vec Mullo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec Madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
template <int S> inline Vec Srli16(Vec a) { return _mm256_srli_epi16(a, S); }
template <int S> inline Vec Srai16(Vec a) { return _mm256_srai_epi16(a, S); }
template <int S> inline Vec Srai32(Vec a) { return _mm256_srai_epi32(a, S); }
inline Vec UnpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
inline Vec UnpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
inline Vec UnpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
inline Vec UnpackHi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
inline Vec PackUs16(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
inline Vec PackS32(Vec a, Vec b) { return _mm256_packs_epi32(a, b); }
// Sums of adjacent unsigned bytes in 16-bit lanes.
inline Vec PairSums8(Vec a) { return _mm256_maddubs_epi16(a, _mm256_set1_epi8(1)); }
// Unsigned bytes of a times signed bytes of w, adjacent products summed (saturating) in 16-bit lanes.
inline Vec MaddUbs8(Vec a, Vec w) { return _mm256_maddubs_epi16(a, w); }
// 16-bit lanes saturated to bytes, stored as half a vector in lane order.
inline void StoreHalfPacked(void* p, Vec a) {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(a, a), 0xD8)));
}
#else
using Vec = __m128i;
inline Vec Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Vec LoadHalfWiden(const void* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(p))); }
inline Vec Zero() { return _mm_setzero_si128(); }
inline Vec Set16(int k) { return _mm_set1_epi16(static_cast<short>(k)); }
inline Vec Set32(int k) { return _mm_set1_epi32(k); }
inline Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
inline Vec Mullo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
inline Vec Madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
template <int S> inline Vec Srli16(Vec a) { return _mm_srli_epi16(a, S); }
template <int S> inline Vec Srai16(Vec a) { return _mm_srai_epi16(a, S); }
template <int S> inline Vec Srai32(Vec a) { return _mm_srai_epi32(a, S); }
inline Vec UnpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
inline Vec UnpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
inline Vec UnpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
inline Vec UnpackHi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
inline Vec PackUs16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
inline Vec PackS32(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
inline Vec PairSums8(Vec a) { return _mm_maddubs_epi16(a, _mm_set1_epi8(1)); }
inline Vec MaddUbs8(Vec a, Vec w) { return _mm_maddubs_epi16(a, w); }
inline void StoreHalfPacked(void* p, Vec a) { _mm_storel_epi64(static_cast<__m128i*>(p), _mm_packus_epi16(a, a)); }
#endif
inline constexpr int kBytes = static_cast<int>(sizeof(Vec));

// a * k in 16-bit lanes. The weight is hidden from the optimiser, which would otherwise turn the one
// multiply into a longer chain of shifts and adds.
inline Vec MulK16(Vec a, int k) {
    Vec w = Set16(k);
    __asm__("" : "+x"(w));
    return Mullo16(a, w);
}
// Two 16-bit weights (lo, hi) as the pair pmaddwd multiplies.
inline Vec Pair16(int lo, int hi) {
    return Set32(static_cast<int>((static_cast<unsigned>(hi) << 16) | static_cast<unsigned short>(lo)));
}
}  // namespace lanes

}  // namespace
}  // namespace qx::ip::fastk
