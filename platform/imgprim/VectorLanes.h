// The integer vector of the variant being compiled (16 bytes for x86-64-v2, 32 for AVX2) and the lane operations the colour kernels use.
#pragma once

#include <immintrin.h>

namespace qx::ip::fastk {
namespace {

// Operations of the widest integer vector of this variant. Unpacks and packs work within 16-byte lanes in
// both widths, so a kernel that unpacks, computes and packs back keeps the byte order in either.
namespace lanes {
// The intrinsic of this width: QXIP_VOP(add_epi16) is _mm256_add_epi16 or _mm_add_epi16, QXIP_VSI(loadu)
// _mm256_loadu_si256 or _mm_loadu_si128.
#ifdef __AVX2__
using Vec = __m256i;
#define QXIP_VOP(op) _mm256_##op
#define QXIP_VSI(op) _mm256_##op##_si256
#else
using Vec = __m128i;
#define QXIP_VOP(op) _mm_##op
#define QXIP_VSI(op) _mm_##op##_si128
#endif
inline Vec Load(const void* p) { return QXIP_VSI(loadu)(static_cast<const Vec*>(p)); }
inline void Store(void* p, Vec v) { QXIP_VSI(storeu)(static_cast<Vec*>(p), v); }
inline Vec Zero() { return QXIP_VSI(setzero)(); }
inline Vec Set16(int k) { return QXIP_VOP(set1_epi16)(static_cast<short>(k)); }
inline Vec Set32(int k) { return QXIP_VOP(set1_epi32)(k); }
inline Vec Add16(Vec a, Vec b) { return QXIP_VOP(add_epi16)(a, b); }
inline Vec Sub16(Vec a, Vec b) { return QXIP_VOP(sub_epi16)(a, b); }
inline Vec Add32(Vec a, Vec b) { return QXIP_VOP(add_epi32)(a, b); }
inline Vec Mullo16(Vec a, Vec b) { return QXIP_VOP(mullo_epi16)(a, b); }
inline Vec Madd16(Vec a, Vec b) { return QXIP_VOP(madd_epi16)(a, b); }
template <int S> inline Vec Srli16(Vec a) { return QXIP_VOP(srli_epi16)(a, S); }
template <int S> inline Vec Srai16(Vec a) { return QXIP_VOP(srai_epi16)(a, S); }
template <int S> inline Vec Srai32(Vec a) { return QXIP_VOP(srai_epi32)(a, S); }
inline Vec UnpackLo8(Vec a, Vec b) { return QXIP_VOP(unpacklo_epi8)(a, b); }
inline Vec UnpackHi8(Vec a, Vec b) { return QXIP_VOP(unpackhi_epi8)(a, b); }
inline Vec UnpackLo16(Vec a, Vec b) { return QXIP_VOP(unpacklo_epi16)(a, b); }
inline Vec UnpackHi16(Vec a, Vec b) { return QXIP_VOP(unpackhi_epi16)(a, b); }
inline Vec PackUs16(Vec a, Vec b) { return QXIP_VOP(packus_epi16)(a, b); }
inline Vec PackS32(Vec a, Vec b) { return QXIP_VOP(packs_epi32)(a, b); }
// Sums of adjacent unsigned bytes in 16-bit lanes.
inline Vec PairSums8(Vec a) { return QXIP_VOP(maddubs_epi16)(a, QXIP_VOP(set1_epi8)(1)); }
// Unsigned bytes of a times signed bytes of w, adjacent products summed (saturating) in 16-bit lanes.
inline Vec MaddUbs8(Vec a, Vec w) { return QXIP_VOP(maddubs_epi16)(a, w); }
#ifdef __AVX2__
// Half a vector of bytes, each widened to 16 bits.
inline Vec LoadHalfWiden(const void* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(p))); }
// 16-bit lanes saturated to bytes, stored as half a vector in lane order.
inline void StoreHalfPacked(void* p, Vec a) {
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(a, a), 0xD8)));
}
#else
inline Vec LoadHalfWiden(const void* p) { return _mm_cvtepu8_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(p))); }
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

namespace qx::ip::fastk {
namespace {

// The same lane operations for both widths side by side (16 and 32 bytes, chosen by the argument type), for
// kernels that run a 32-byte main loop and a 16-byte tail. A 32-byte vector is two 16-byte lanes worked
// alike: its high lane holds the data of the same low-lane addresses moved on by a fixed distance.
namespace either {
using V16 = __m128i;
using F16 = __m128;
// A vector of type V whose lanes hold 16 bytes at p and, for 32 bytes, at p + hi.
template <class V>
inline V Window(const void* p, long hi);
template <>
inline V16 Window<V16>(const void* p, long) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
// The same 16 bytes in every lane.
template <class V>
inline V Lanes(V16 a);
template <>
inline V16 Lanes<V16>(V16 a) {
    return a;
}
inline void Store(void* p, V16 a) { _mm_storeu_si128(static_cast<__m128i*>(p), a); }
// Stored around the cache (p on a 16-byte boundary).
inline void Stream(void* p, V16 a) { _mm_stream_si128(static_cast<__m128i*>(p), a); }
inline V16 Shuffle8(V16 a, V16 m) { return _mm_shuffle_epi8(a, m); }
inline V16 MaddUbs8(V16 a, V16 w) { return _mm_maddubs_epi16(a, w); }
inline V16 Madd16(V16 a, V16 w) { return _mm_madd_epi16(a, w); }
inline V16 Add32(V16 a, V16 b) { return _mm_add_epi32(a, b); }
inline V16 Xor(V16 a, V16 b) { return _mm_xor_si128(a, b); }
template <int S> inline V16 Srai32(V16 a) { return _mm_srai_epi32(a, S); }
inline V16 UnpackLo64(V16 a, V16 b) { return _mm_unpacklo_epi64(a, b); }
inline V16 UnpackHi64(V16 a, V16 b) { return _mm_unpackhi_epi64(a, b); }
inline V16 PackS32(V16 a, V16 b) { return _mm_packs_epi32(a, b); }
inline V16 PackUs32(V16 a, V16 b) { return _mm_packus_epi32(a, b); }
inline V16 PackUs16(V16 a, V16 b) { return _mm_packus_epi16(a, b); }
inline F16 ToFloat(V16 a) { return _mm_cvtepi32_ps(a); }
inline V16 ToInt(F16 a) { return _mm_cvtps_epi32(a); }
inline F16 Mul(F16 a, F16 b) { return _mm_mul_ps(a, b); }
inline F16 Add(F16 a, F16 b) { return _mm_add_ps(a, b); }
inline F16 Min(F16 a, F16 b) { return _mm_min_ps(a, b); }
inline F16 SetF(F16, float v) { return _mm_set1_ps(v); }
// The integer and float vector of W bytes (class templates take them by width: vector types lose their
// attributes as template arguments).
template <int W>
struct Width;
template <>
struct Width<16> {
    using I = V16;
    using F = F16;
};
// Bytes of b where the top bit of the mask's byte is set, else of a.
inline V16 Blend8(V16 a, V16 b, V16 mask) { return _mm_blendv_epi8(a, b, mask); }
// 16-bit samples of b where bit i of M is set (in each lane), else of a.
template <int M> inline V16 Blend16(V16 a, V16 b) { return _mm_blend_epi16(a, b, M); }
// Stores what Window loads: the low lane at p, the high lane at p + hi.
inline void StoreLanes(void* p, long, V16 a) { _mm_storeu_si128(static_cast<__m128i*>(p), a); }
#ifdef __AVX2__
using V32 = __m256i;
using F32 = __m256;
template <>
inline V32 Window<V32>(const void* p, long hi) {
    const auto* b = static_cast<const unsigned char*>(p);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + hi)), 1);
}
template <>
inline V32 Lanes<V32>(V16 a) {
    return _mm256_broadcastsi128_si256(a);
}
inline void Store(void* p, V32 a) { _mm256_storeu_si256(static_cast<__m256i*>(p), a); }
inline void Stream(void* p, V32 a) { _mm256_stream_si256(static_cast<__m256i*>(p), a); }
inline V32 Shuffle8(V32 a, V32 m) { return _mm256_shuffle_epi8(a, m); }
inline V32 MaddUbs8(V32 a, V32 w) { return _mm256_maddubs_epi16(a, w); }
inline V32 Madd16(V32 a, V32 w) { return _mm256_madd_epi16(a, w); }
inline V32 Add32(V32 a, V32 b) { return _mm256_add_epi32(a, b); }
inline V32 Xor(V32 a, V32 b) { return _mm256_xor_si256(a, b); }
template <int S> inline V32 Srai32(V32 a) { return _mm256_srai_epi32(a, S); }
inline V32 UnpackLo64(V32 a, V32 b) { return _mm256_unpacklo_epi64(a, b); }
inline V32 UnpackHi64(V32 a, V32 b) { return _mm256_unpackhi_epi64(a, b); }
inline V32 PackS32(V32 a, V32 b) { return _mm256_packs_epi32(a, b); }
inline V32 PackUs32(V32 a, V32 b) { return _mm256_packus_epi32(a, b); }
inline V32 PackUs16(V32 a, V32 b) { return _mm256_packus_epi16(a, b); }
inline F32 ToFloat(V32 a) { return _mm256_cvtepi32_ps(a); }
inline V32 ToInt(F32 a) { return _mm256_cvtps_epi32(a); }
inline F32 Mul(F32 a, F32 b) { return _mm256_mul_ps(a, b); }
inline F32 Add(F32 a, F32 b) { return _mm256_add_ps(a, b); }
inline F32 Min(F32 a, F32 b) { return _mm256_min_ps(a, b); }
inline F32 SetF(F32, float v) { return _mm256_set1_ps(v); }
template <>
struct Width<32> {
    using I = V32;
    using F = F32;
};
inline V32 Blend8(V32 a, V32 b, V32 mask) { return _mm256_blendv_epi8(a, b, mask); }
template <int M> inline V32 Blend16(V32 a, V32 b) { return _mm256_blend_epi16(a, b, M); }
inline void StoreLanes(void* p, long hi, V32 a) {
    auto* b = static_cast<unsigned char*>(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_castsi256_si128(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + hi), _mm256_extracti128_si256(a, 1));
}
#endif
}  // namespace either

}  // namespace
}  // namespace qx::ip::fastk
