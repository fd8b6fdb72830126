// Vector forms of the whole-run kernels: three-byte pixels split into and merged from planes, one byte of
// four extracted, depth conversions, shifts and arithmetic with constants (round half to even,
// saturation) in the variant's widest integer vector. Compiled once per variant.
#pragma once

#include "platform/imgprim/KernelCommon.h"
#include "platform/imgprim/LinePrefetch.h"
#include "platform/imgprim/VectorLanes.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qx::ip::fastk {
namespace {
namespace bulk {
using namespace qx::ip::detail;

// ---- the variant's vector ----------------------------------------------------------------------------
// Unpacks and packs work within 16-byte lanes in both widths: a kernel that unpacks, computes and packs
// back keeps the byte order in either.
using V = lanes::Vec;
using lanes::Add16;
using lanes::Add32;
using lanes::Zero;
inline V Ld(const void* p) { return QXIP_VSI(loadu)(static_cast<const V*>(p)); }
inline void St(void* p, V v) { QXIP_VSI(storeu)(static_cast<V*>(p), v); }
inline V Splat8(int k) { return QXIP_VOP(set1_epi8)(static_cast<char>(k)); }
inline V Splat16(int k) { return QXIP_VOP(set1_epi16)(static_cast<short>(k)); }
inline V Splat32(unsigned k) { return QXIP_VOP(set1_epi32)(static_cast<int>(k)); }
inline V And(V a, V b) { return QXIP_VSI(and)(a, b); }
inline V AddSatU8(V a, V b) { return QXIP_VOP(adds_epu8)(a, b); }
inline V SubSatU8(V a, V b) { return QXIP_VOP(subs_epu8)(a, b); }
inline V AddSatU16(V a, V b) { return QXIP_VOP(adds_epu16)(a, b); }
inline V SubSatU16(V a, V b) { return QXIP_VOP(subs_epu16)(a, b); }
inline V Srl16(V a, __m128i n) { return QXIP_VOP(srl_epi16)(a, n); }
inline V Sll16(V a, __m128i n) { return QXIP_VOP(sll_epi16)(a, n); }
inline V Srl32(V a, __m128i n) { return QXIP_VOP(srl_epi32)(a, n); }
inline V MulLo16(V a, V b) { return QXIP_VOP(mullo_epi16)(a, b); }
inline V MulHiU16(V a, V b) { return QXIP_VOP(mulhi_epu16)(a, b); }
// (a b + 2^14) >> 15 of signed 16-bit lanes.
inline V MulRound16(V a, V b) { return QXIP_VOP(mulhrs_epi16)(a, b); }
// Unsigned bytes of a times signed bytes of b, adjacent products summed (saturating) in 16-bit lanes.
inline V MaddUbs(V a, V b) { return QXIP_VOP(maddubs_epi16)(a, b); }
inline V MinU16(V a, V b) { return QXIP_VOP(min_epu16)(a, b); }
inline V MinU32(V a, V b) { return QXIP_VOP(min_epu32)(a, b); }
inline V CmpEq8(V a, V b) { return QXIP_VOP(cmpeq_epi8)(a, b); }
inline V CmpEq16(V a, V b) { return QXIP_VOP(cmpeq_epi16)(a, b); }
inline V Lo8(V a, V b) { return QXIP_VOP(unpacklo_epi8)(a, b); }
inline V Hi8(V a, V b) { return QXIP_VOP(unpackhi_epi8)(a, b); }
inline V Lo16(V a, V b) { return QXIP_VOP(unpacklo_epi16)(a, b); }
inline V Hi16(V a, V b) { return QXIP_VOP(unpackhi_epi16)(a, b); }
inline V PackUs16(V a, V b) { return QXIP_VOP(packus_epi16)(a, b); }
inline V PackUs32(V a, V b) { return QXIP_VOP(packus_epi32)(a, b); }
// b where the mask byte is set, else a.
inline V Select8(V a, V b, V mask) { return QXIP_VOP(blendv_epi8)(a, b, mask); }
inline constexpr int kVB = static_cast<int>(sizeof(V));

// ---- arithmetic with constants ------------------------------------------------------------------------

// t / 2^s rounded half to even: (t + 2^(s-1) - 1 + bit s of t) >> s, exact while the sum fits the lane.
struct HalfEven {
    __m128i count;
    V bias16, bias32, one16, one32, down16, half32, tieMask16, tieMatch16;
    explicit HalfEven(int s)
        : count(_mm_cvtsi32_si128(s)),
          bias16(Splat16(s > 0 ? (1 << (s - 1)) - 1 : 0)),
          bias32(Splat32(s > 0 ? (1u << (s - 1)) - 1u : 0u)),
          one16(Splat16(1)),
          one32(Splat32(1u)),
          down16(Splat16(s > 0 && s < 16 ? 1 << (15 - s) : 0)),
          half32(Splat32(s > 0 ? 1u << (s - 1) : 0u)),
          tieMask16(Splat16(s > 0 && s < 16 ? (2 << s) - 1 : 0)),
          tieMatch16(Splat16(s > 0 && s < 16 ? 1 << (s - 1) : 1)) {}
    V Round16(V t) const { return Srl16(Add16(Add16(t, bias16), And(Srl16(t, count), one16)), count); }
    V Round32(V t) const { return Srl32(Add32(Add32(t, bias32), And(Srl32(t, count), one32)), count); }
    // (t + 2^(s-1)) >> s for -1 <= t < 2^15 and s >= 1 in one step: pmulhrsw by 2^(15-s) gives
    // (t 2^(15-s) + 2^14) >> 15.
    V HalfUp15(V t) const { return MulRound16(t, down16); }
};

// The bytes a whose product a v (0 <= v < 128) is exactly half-way with an even quotient,
// a v = 2^(s+1) k + 2^(s-1), for 1 <= s <= 8. With v = 2^e u, u odd, these are the a with
// a u = 2^(s-1-e) modulo 2^(s+1-e) when e < s (none otherwise): one class a & mask == match (none: mask
// 0, match 1).
inline void TieClass(int v, int s, unsigned char& mask, unsigned char& match) {
    mask = 0;
    match = 1;
    if (v == 0) return;
    int e = 0;
    while (((v >> e) & 1) == 0) ++e;
    if (e >= s) return;
    const unsigned k = static_cast<unsigned>(s + 1 - e), mod = 1u << k, u = static_cast<unsigned>(v) >> e;
    unsigned inv = u;  // right modulo 8 for odd u; each step doubles the bits: 12 >= k
    inv *= 2u - u * inv;
    inv *= 2u - u * inv;
    const unsigned c = ((1u << (s - 1 - e)) * inv) & (mod - 1u);
    if (c > 255) return;
    mask = static_cast<unsigned char>(k >= 8 ? 0xFF : mod - 1u);
    match = static_cast<unsigned char>(c);
}

// The constants of the byte kernels for one vector of samples.
struct BytePattern {
    V bytes;            // the constants
    V lo, hi;           // widened from the low and the high half of each 16-byte lane (Small: each paired with -1)
    V tieMask, tieMatch;  // Small: the class of TieClass per byte
    BytePattern() = default;
    BytePattern(V p, bool small, V mask, V match)
        : bytes(p), lo(Lo8(p, small ? Splat8(-1) : Zero())), hi(Hi8(p, small ? Splat8(-1) : Zero())), tieMask(mask), tieMatch(match) {}
};

// The results of a vector's two halves in lanes of W bits back to samples of W / 2 bits: rounded half to
// even when scaled, else clamped to the samples' maximum; then packed with unsigned saturation.
template <int W, bool Scaled>
inline V Narrow(V tl, V th, const HalfEven& h) {
    if constexpr (W == 16) {
        if constexpr (Scaled) return PackUs16(h.Round16(tl), h.Round16(th));
        return PackUs16(MinU16(tl, Splat16(255)), MinU16(th, Splat16(255)));
    } else {
        if constexpr (Scaled) return PackUs32(h.Round32(tl), h.Round32(th));
        return PackUs32(MinU32(tl, Splat32(65535u)), MinU32(th, Splat32(65535u)));
    }
}

// One vector of bytes x op the pattern p. Every intermediate fits 16 bits for scale factors 1..8 (a
// product at most 65025 + 128); below 32768 after the scaling, so the signed pack saturates at 255 and 0
// exactly. A product unscaled needs the unsigned minimum first.
// Small (every weight below 128, scaled): each byte is paired with a flag, 1 where its product is a tie
// with an even quotient, and pmaddubsw forms a v - flag directly in 16-bit lanes (-1 .. 32385); rounded
// half up that is a v rounded half to even.
template <ArithOp Op, bool Scaled, bool Small>
inline V Bytes(V x, const BytePattern& p, const HalfEven& h) {
    const V z = Zero();
    if constexpr (!Scaled && Op == OpAdd) return AddSatU8(x, p.bytes);
    if constexpr (!Scaled && Op == OpSub) return SubSatU8(x, p.bytes);
    if constexpr (Small) {
        const V flag = And(CmpEq8(And(x, p.tieMask), p.tieMatch), Splat8(1));
        return PackUs16(h.HalfUp15(MaddUbs(Lo8(x, flag), p.lo)), h.HalfUp15(MaddUbs(Hi8(x, flag), p.hi)));
    }
    V tl, th;
    if constexpr (Op == OpMul) {
        tl = MulLo16(Lo8(x, z), p.lo);
        th = MulLo16(Hi8(x, z), p.hi);
    } else if constexpr (Op == OpAdd) {
        tl = Add16(Lo8(x, z), p.lo);
        th = Add16(Hi8(x, z), p.hi);
    } else {
        const V d = SubSatU8(x, p.bytes);
        tl = Lo8(d, z);
        th = Hi8(d, z);
    }
    return Narrow<16, Scaled>(tl, th, h);
}

// One vector of 16-bit samples x op the pattern p, in 32-bit lanes. Products at most 65535^2 + 2^15
// fit 32 bits; after a shift of at least one bit they stay below 2^31, where the signed pack saturates
// exactly; a product unscaled needs the unsigned minimum first. Short: products with scale factors
// 1..15 take the shorter rounding.
template <ArithOp Op, bool Scaled, bool Short>
inline V Words(V x, V p, const HalfEven& h) {
    const V z = Zero();
    if constexpr (!Scaled && Op == OpAdd) return AddSatU16(x, p);
    if constexpr (!Scaled && Op == OpSub) return SubSatU16(x, p);
    V tl, th;
    if constexpr (Op == OpMul) {
        V lo = MulLo16(x, p);
        const V hi = MulHiU16(x, p);
        if constexpr (Scaled && Short) {
            // A product exactly half-way with an even quotient has its low s + 1 bits 2^(s-1): one less
            // (no borrow from the high half), it rounds half up to the even quotient.
            lo = Add16(lo, CmpEq16(And(lo, h.tieMask16), h.tieMatch16));
            return PackUs32(Srl32(Add32(Lo16(lo, hi), h.half32), h.count), Srl32(Add32(Hi16(lo, hi), h.half32), h.count));
        }
        tl = Lo16(lo, hi);
        th = Hi16(lo, hi);
    } else if constexpr (Op == OpAdd) {
        tl = Add32(Lo16(x, z), Lo16(p, z));
        th = Add32(Hi16(x, z), Hi16(p, z));
    } else {
        const V d = SubSatU16(x, p);
        tl = Lo16(d, z);
        th = Hi16(d, z);
    }
    return Narrow<32, Scaled>(tl, th, h);
}

// The per-sample constants of a run of pixels of N samples (the first M of them computed) in P vectors:
// the values, the samples that stay and, for small byte weights, the tie classes.
template <class T, int P>
struct RunConsts {
    static constexpr int kLen = P * kVB / static_cast<int>(sizeof(T));
    alignas(32) T value[kLen];
    alignas(32) unsigned char keep[P * kVB];
    alignas(32) unsigned char tieMask[P * kVB];
    alignas(32) unsigned char tieMatch[P * kVB];
    bool small = true;  // every weight below 128
    RunConsts(const T* v, int n, int m, int sf) {
        for (int j = 0; j < kLen; ++j) value[j] = j % n < m ? v[j % n] : T{0};
        for (int j = 0; j < P * kVB; ++j) {
            const int c = (j / static_cast<int>(sizeof(T))) % n;
            keep[j] = c < m ? 0 : 0xFF;
            tieMask[j] = 0;
            tieMatch[j] = 1;
            if (c < m && v[c] >= 128) small = false;
            if (sizeof(T) == 1 && sf >= 1 && sf <= 8 && c < m && v[c] < 128) TieClass(v[c], sf, tieMask[j], tieMatch[j]);
        }
    }
};

// A run of n samples of T (a whole number of pixels) in blocks of P vectors against the run's constants;
// with Keep the samples whose keep byte is set stay. The last part block goes through a block on the
// stack, so every sample takes the same vector operations.
// Small: the byte products by weights below 128 (Bytes), the 16-bit products with scale factors 1..15
// (Words).
template <ArithOp Op, bool Scaled, bool Keep, int P, bool Small = false, class T>
void ArithRun(T* q, std::size_t n, const RunConsts<T, P>& rc, const HalfEven& h) {
    constexpr std::size_t kPer = kVB / sizeof(T), kBlock = P * kPer;
    BytePattern pat[P];
    V kp[P];
    for (int k = 0; k < P; ++k) {
        pat[k] = BytePattern(Ld(rc.value + k * kPer), Small, Ld(rc.tieMask + k * kVB), Ld(rc.tieMatch + k * kVB));
        kp[k] = Keep ? Ld(rc.keep + k * kVB) : Zero();
    }
    auto block = [&](T* b) {
        for (int k = 0; k < P; ++k) {
            const V x = Ld(b + k * kPer);
            V r;
            if constexpr (sizeof(T) == 1) r = Bytes<Op, Scaled, Small>(x, pat[k], h);
            else r = Words<Op, Scaled, Small>(x, pat[k].bytes, h);
            if constexpr (Keep) r = Select8(r, x, kp[k]);
            St(b + k * kPer, r);
        }
    };
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) block(q + i);
    if (i < n) {
        alignas(32) T tail[kBlock] = {};
        std::memcpy(tail, q + i, (n - i) * sizeof(T));
        block(tail);
        std::memcpy(q + i, tail, (n - i) * sizeof(T));
    }
}

// ---- merges, extracts, depth conversions ------------------------------------------------------------

// Three byte planes into n pixels of three bytes. Each plane is shuffled once so that its byte i lands on
// position (3 i + c) mod 16 (a one-to-one map: 3 is odd), then every output vector picks, byte by byte,
// the plane it needs: three shuffles and six blends per 16 pixels.
struct MergeMasks3 {
    alignas(16) unsigned char spread[3][16];
    alignas(16) unsigned char pick[3][2][16];  // [output vector][plane 1, plane 2]
    constexpr MergeMasks3() : spread{}, pick{} {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) spread[c][(3 * i + c) % 16] = static_cast<unsigned char>(i);
        for (int v = 0; v < 3; ++v)
            for (int j = 0; j < 16; ++j) {
                const int c = (16 * v + j) % 3;
                pick[v][0][j] = c == 1 ? 0xFF : 0;
                pick[v][1][j] = c == 2 ? 0xFF : 0;
            }
    }
};
inline constexpr MergeMasks3 kMerge3{};

inline void MergePlanes3(const u8* __restrict p0, const u8* __restrict p1, const u8* __restrict p2, u8* __restrict a, std::size_t n) {
    const __m128i* m = reinterpret_cast<const __m128i*>(&kMerge3);
    std::size_t i = 0;
#ifdef __AVX2__
    // 32 pixels per step: both lanes of a vector hold the same 16 plane bytes, so one in-lane shuffle
    // serves two output vectors of 16 bytes.
    auto both = [](__m128i v) { return _mm256_broadcastsi128_si256(v); };
    const V s0 = both(_mm_load_si128(m)), s1 = both(_mm_load_si128(m + 1)), s2 = both(_mm_load_si128(m + 2));
    auto pick = [&](int v0, int v1, int k) {
        return _mm256_setr_m128i(_mm_load_si128(m + 3 + 2 * v0 + k), _mm_load_si128(m + 3 + 2 * v1 + k));
    };
    const V a1 = pick(0, 1, 0), a2 = pick(0, 1, 1), b1 = pick(2, 0, 0), b2 = pick(2, 0, 1), c1 = pick(1, 2, 0), c2 = pick(1, 2, 1);
    auto out = [](V r, V g, V b, V k1, V k2) { return _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, k1), b, k2); };
    for (; i + 32 <= n; i += 32) {
        auto bc = [](const u8* p) { return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); };
        const V r0 = _mm256_shuffle_epi8(bc(p0 + i), s0), g0 = _mm256_shuffle_epi8(bc(p1 + i), s1), l0 = _mm256_shuffle_epi8(bc(p2 + i), s2);
        const V r1 = _mm256_shuffle_epi8(Ld(p0 + i), s0), g1 = _mm256_shuffle_epi8(Ld(p1 + i), s1), l1 = _mm256_shuffle_epi8(Ld(p2 + i), s2);
        const V r2 = _mm256_shuffle_epi8(bc(p0 + i + 16), s0), g2 = _mm256_shuffle_epi8(bc(p1 + i + 16), s1),
                l2 = _mm256_shuffle_epi8(bc(p2 + i + 16), s2);
        St(a + 3 * i, out(r0, g0, l0, a1, a2));
        St(a + 3 * i + 32, out(r1, g1, l1, b1, b2));
        St(a + 3 * i + 64, out(r2, g2, l2, c1, c2));
    }
#endif
    const __m128i t0 = _mm_load_si128(m), t1 = _mm_load_si128(m + 1), t2 = _mm_load_si128(m + 2);
    for (; i + 17 <= n; i += 16) {
        auto ld = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i r = _mm_shuffle_epi8(ld(p0 + i), t0), g = _mm_shuffle_epi8(ld(p1 + i), t1), b = _mm_shuffle_epi8(ld(p2 + i), t2);
        for (int v = 0; v < 3; ++v)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 3 * i + 16 * v),
                             _mm_blendv_epi8(_mm_blendv_epi8(r, g, _mm_load_si128(m + 3 + 2 * v)), b, _mm_load_si128(m + 4 + 2 * v)));
    }
    for (; i < n; ++i) {
        a[3 * i] = p0[i];
        a[3 * i + 1] = p1[i];
        a[3 * i + 2] = p2[i];
    }
}

// n pixels of three bytes into three byte planes, the merge backwards: for plane c each position j of
// the 16-byte vectors holds a byte of c in exactly one of the three vectors of 16 pixels (the one with
// (16 v + j) mod 3 = c), so two blends gather the plane's 16 bytes and one shuffle orders them: 6 blends
// and 3 shuffles per 16 pixels.
struct SplitMasks3 {
    alignas(16) unsigned char gather[3][16];
    alignas(16) unsigned char pick[3][2][16];  // [plane][vector 1, vector 2]
    constexpr SplitMasks3() : gather{}, pick{} {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) gather[c][i] = static_cast<unsigned char>((3 * i + c) % 16);
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 16; ++j) {
                const int v = ((c - j) % 3 + 3) % 3;
                pick[c][0][j] = v == 1 ? 0xFF : 0;
                pick[c][1][j] = v == 2 ? 0xFF : 0;
            }
    }
};
inline constexpr SplitMasks3 kSplit3{};

// The plane splits ask for their source this many bytes ahead (a hint: the address may lie past the image).
// A stripe of a small frame is a few dozen KiB, over before the processor's own prefetch has reached its
// distance: cold 641x479 and 1080p RGB888 frames split in 0.75-0.9 of the time, with one thread and all
// (2 KiB ahead gained less at one thread, and so did 768 or 1536 bytes with the planes asked for too).
inline constexpr int kSplitAheadBytes = 1024;
// Planes stored through the cache are asked for this many bytes ahead, one request per 64 bytes of each:
// a store to a line that is not in the cache waits for the line, and several planes at once keep more
// lines waiting than the store buffer hides (cold frames on one thread, taking turns call by call with the
// split without it: 1080p in 0.89 of the time for four planes and 0.95 for three, 641x479 in 0.98).
inline constexpr int kPlaneAheadBytes = 512;

// A plane store: plain, or around the cache to an address aligned to the vector.
template <bool Stream>
inline void PutPlane(u8* p, V v) {
    if constexpr (Stream) QXIP_VSI(stream)(reinterpret_cast<V*>(p), v);
    else St(p, v);
}
template <bool Stream>
inline void PutPlane16(u8* p, __m128i v) {
    if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The walk of a split of n pixels of N bytes into N planes (`out`): step(i, stream) splits the kVB pixels
// from i, step16(i) the 16 from i (through the cache). Blocks of 64 pixels ask for their source (N lines of
// 64 bytes) and, stored through the cache, each plane's line ahead; the pixels past the last whole step
// are taken by one more step that ends with the last pixel (its first pixels are written twice, with the
// same bytes), or by 16-pixel steps and one by one when the run is shorter than a step. Stream stores
// around the cache (every plane aligned to the vector at pixel 0); the last overlapping step goes through
// the cache.
template <int N, bool Stream, class Step, class Step16>
inline void SplitWalk(const u8* __restrict a, u8* const* out, std::size_t n, Step&& step, Step16&& step16) {
    constexpr std::size_t kStep = static_cast<std::size_t>(kVB);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        qx::FetchAhead(a + N * i + kSplitAheadBytes, N * 64);
        if constexpr (!Stream)
            for (int c = 0; c < N; ++c) qx::FetchAhead(out[c] + i + kPlaneAheadBytes, 64);
        for (std::size_t j = 0; j < 64; j += kStep) step(i + j, std::bool_constant<Stream>{});
    }
    for (; i + kStep <= n; i += kStep) step(i, std::bool_constant<Stream>{});
    if (i == n) return;
    if (n >= kStep) return step(n - kStep, std::false_type{});
    for (; i + 16 <= n; i += 16) step16(i);
    if (i < n && n >= 16) return step16(n - 16);
    for (; i < n; ++i)
        for (int c = 0; c < N; ++c) out[c][i] = a[N * i + c];
}

template <bool Stream>
inline void SplitPixels3Run(const u8* __restrict a, u8* __restrict p0, u8* __restrict p1, u8* __restrict p2, std::size_t n) {
    const __m128i* m = reinterpret_cast<const __m128i*>(&kSplit3);
    u8* const out[3] = {p0, p1, p2};
    auto step16 = [&](std::size_t i, auto stream) {
        const u8* s = a + 3 * i;
        auto ld = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i v0 = ld(s), v1 = ld(s + 16), v2 = ld(s + 32);
        for (int c = 0; c < 3; ++c)
            PutPlane16<decltype(stream)::value>(
                out[c] + i, _mm_shuffle_epi8(_mm_blendv_epi8(_mm_blendv_epi8(v0, v1, _mm_load_si128(m + 3 + 2 * c)), v2, _mm_load_si128(m + 4 + 2 * c)),
                                             _mm_load_si128(m + c)));
    };
#ifdef __AVX2__
    // 32 pixels per step: lane 0 works on the first 16, lane 1 on the next 16.
    V g[3], k1[3], k2[3];
    for (int c = 0; c < 3; ++c) {
        g[c] = _mm256_broadcastsi128_si256(_mm_load_si128(m + c));
        k1[c] = _mm256_broadcastsi128_si256(_mm_load_si128(m + 3 + 2 * c));
        k2[c] = _mm256_broadcastsi128_si256(_mm_load_si128(m + 4 + 2 * c));
    }
    auto step = [&](std::size_t i, auto stream) {
        const u8* s = a + 3 * i;
        const V y0 = Ld(s), y1 = Ld(s + 32), y2 = Ld(s + 64);  // vectors 0 1 | 2 3 | 4 5
        const V v0 = _mm256_blend_epi32(y0, y1, 0xF0), v1 = _mm256_permute2x128_si256(y0, y2, 0x21), v2 = _mm256_blend_epi32(y1, y2, 0xF0);
        for (int c = 0; c < 3; ++c)
            PutPlane<decltype(stream)::value>(out[c] + i, _mm256_shuffle_epi8(Select8(Select8(v0, v1, k1[c]), v2, k2[c]), g[c]));
    };
#else
    auto& step = step16;
#endif
    SplitWalk<3, Stream>(a, out, n, step, [&](std::size_t i) { step16(i, std::false_type{}); });
}

// n pixels of four bytes into four byte planes: one in-lane shuffle puts each 16 bytes (four pixels) in
// the order of their planes, a 4 x 4 transpose of 32-bit words gathers each plane's words, and in AVX2
// one permute orders the eight words of a plane (the vectors' lanes hold alternate groups of four).
template <bool Stream>
inline void SplitPixels4Run(const u8* __restrict a, u8* const* planes, std::size_t n) {
    u8* const out[4] = {planes[0], planes[1], planes[2], planes[3]};
    const __m128i byPlane = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    auto step16 = [&](std::size_t i, auto stream) {
        const u8* s = a + 4 * i;
        auto ld = [&](int k) { return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k)), byPlane); };
        const __m128i v0 = ld(0), v1 = ld(1), v2 = ld(2), v3 = ld(3);
        const __m128i lo01 = _mm_unpacklo_epi32(v0, v1), hi01 = _mm_unpackhi_epi32(v0, v1);
        const __m128i lo23 = _mm_unpacklo_epi32(v2, v3), hi23 = _mm_unpackhi_epi32(v2, v3);
        constexpr bool kStream = decltype(stream)::value;
        PutPlane16<kStream>(out[0] + i, _mm_unpacklo_epi64(lo01, lo23));
        PutPlane16<kStream>(out[1] + i, _mm_unpackhi_epi64(lo01, lo23));
        PutPlane16<kStream>(out[2] + i, _mm_unpacklo_epi64(hi01, hi23));
        PutPlane16<kStream>(out[3] + i, _mm_unpackhi_epi64(hi01, hi23));
    };
#ifdef __AVX2__
    const V m = _mm256_broadcastsi128_si256(byPlane);
    const V order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    auto step = [&](std::size_t i, auto stream) {
        const u8* s = a + 4 * i;
        const V v0 = _mm256_shuffle_epi8(Ld(s), m), v1 = _mm256_shuffle_epi8(Ld(s + 32), m);
        const V v2 = _mm256_shuffle_epi8(Ld(s + 64), m), v3 = _mm256_shuffle_epi8(Ld(s + 96), m);
        const V lo01 = _mm256_unpacklo_epi32(v0, v1), hi01 = _mm256_unpackhi_epi32(v0, v1);
        const V lo23 = _mm256_unpacklo_epi32(v2, v3), hi23 = _mm256_unpackhi_epi32(v2, v3);
        constexpr bool kStream = decltype(stream)::value;
        PutPlane<kStream>(out[0] + i, _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(lo01, lo23), order));
        PutPlane<kStream>(out[1] + i, _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(lo01, lo23), order));
        PutPlane<kStream>(out[2] + i, _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(hi01, hi23), order));
        PutPlane<kStream>(out[3] + i, _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(hi01, hi23), order));
    };
#else
    auto& step = step16;
#endif
    SplitWalk<4, Stream>(a, out, n, step, [&](std::size_t i) { step16(i, std::false_type{}); });
}

// The pixels before the first whose plane samples all lie on a vector boundary, or n when the planes' offsets
// from a boundary differ (they cannot be stored around the cache in one walk then).
inline std::size_t PixelsToAlignedPlanes(u8* const* planes, int count, std::size_t n) {
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(planes[0]) % kVB;
    for (int c = 1; c < count; ++c)
        if (reinterpret_cast<std::uintptr_t>(planes[c]) % kVB != first) return n;
    const std::size_t head = (kVB - first) % kVB;
    return head < n ? head : n;
}

// n pixels into planes, stored around the cache when `stream` (from the first pixel whose plane samples are
// all on a vector boundary; the planes' stores are ordered before the call returns).
inline void SplitPixels3(const u8* __restrict a, u8* __restrict p0, u8* __restrict p1, u8* __restrict p2, std::size_t n,
                         bool stream = false) {
    u8* const planes[3] = {p0, p1, p2};
    const std::size_t head = stream ? PixelsToAlignedPlanes(planes, 3, n) : n;
    SplitPixels3Run<false>(a, p0, p1, p2, head);
    if (head == n) return;
    SplitPixels3Run<true>(a + 3 * head, p0 + head, p1 + head, p2 + head, n - head);
    _mm_sfence();
}
inline void SplitPixels4(const u8* __restrict a, u8* const* planes, std::size_t n, bool stream = false) {
    const std::size_t head = stream ? PixelsToAlignedPlanes(planes, 4, n) : n;
    SplitPixels4Run<false>(a, planes, head);
    if (head == n) return;
    u8* const rest[4] = {planes[0] + head, planes[1] + head, planes[2] + head, planes[3] + head};
    SplitPixels4Run<true>(a + 4 * head, rest, n - head);
    _mm_sfence();
}

// Byte 0 of n groups of four bytes (a channel of four-byte pixels, a pointing at its first sample). The
// vectors never read past the last group's byte 0: the run may end one to three bytes into a line.
inline void ExtractBytes4(const u8* __restrict a, u8* __restrict b, std::size_t n) {
    std::size_t i = 0;
#ifdef __AVX2__
    // Each of four vectors puts its eight bytes into its own 32-bit column of each lane; one permute
    // orders the columns.
    auto mask = [](int k) {
        alignas(32) signed char m[32];
        for (int j = 0; j < 32; ++j) m[j] = static_cast<signed char>(j % 16 / 4 == k ? (j % 4) * 4 : -1);
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
    };
    const V m0 = mask(0), m1 = mask(1), m2 = mask(2), m3 = mask(3);
    const V order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 33 <= n; i += 32) {
        const u8* s = a + 4 * i;
        // The source 512 bytes ahead asked for (a few per cent from memory at 12 MP).
        _mm_prefetch(reinterpret_cast<const char*>(s + 512), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(s + 576), _MM_HINT_T0);
        const V v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(Ld(s), m0), _mm256_shuffle_epi8(Ld(s + 32), m1)),
                                    _mm256_or_si256(_mm256_shuffle_epi8(Ld(s + 64), m2), _mm256_shuffle_epi8(Ld(s + 96), m3)));
        St(b + i, _mm256_permutevar8x32_epi32(v, order));
    }
#endif
    const __m128i m = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (; i + 17 <= n; i += 16) {
        const u8* s = a + 4 * i;
        auto ld = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i x = _mm_unpacklo_epi32(_mm_shuffle_epi8(ld(s), m), _mm_shuffle_epi8(ld(s + 16), m));
        const __m128i y = _mm_unpacklo_epi32(_mm_shuffle_epi8(ld(s + 32), m), _mm_shuffle_epi8(ld(s + 48), m));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_unpacklo_epi64(x, y));
    }
    for (; i < n; ++i) b[i] = a[4 * i];
}

// The first three bytes of n groups of four (four-byte pixels into three-byte ones). Each vector of four-byte
// pixels is shuffled to three bytes a pixel within its lanes, the lanes joined by one permute; every store after
// the first overlaps the bytes its predecessor left past its pixels, and none writes past the last pixel.
inline void PackPixels4To3(const u8* __restrict a, u8* __restrict b, std::size_t n) {
    std::size_t i = 0;
    const __m128i m = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
#ifdef __AVX2__
    const V m2 = _mm256_broadcastsi128_si256(m);
    const V join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    for (; i + 11 <= n; i += 8) St(b + 3 * i, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Ld(a + 4 * i), m2), join));
#endif
    for (; i + 6 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 3 * i),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * i)), m));
    for (; i < n; ++i) {
        b[3 * i] = a[4 * i];
        b[3 * i + 1] = a[4 * i + 1];
        b[3 * i + 2] = a[4 * i + 2];
    }
}

// n bytes widened to 16 bits.
inline void WidenBytes(const u8* __restrict a, u16* __restrict b, std::size_t n) {
    std::size_t i = 0;
#ifdef __AVX2__
    for (; i + 16 <= n; i += 16) St(b + i, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i))));
#else
    for (; i + 8 <= n; i += 8) St(b + i, _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i))));
#endif
    for (; i < n; ++i) b[i] = a[i];
}

// n 16-bit samples saturated to bytes.
inline void NarrowWords(const u16* __restrict a, u8* __restrict b, std::size_t n) {
    constexpr std::size_t kPer = kVB / 2;
    const V k = Splat16(255);
    std::size_t i = 0;
    for (; i + 2 * kPer <= n; i += 2 * kPer) {
        const V r = PackUs16(MinU16(Ld(a + i), k), MinU16(Ld(a + i + kPer), k));
#ifdef __AVX2__
        St(b + i, _mm256_permute4x64_epi64(r, 0xD8));
#else
        St(b + i, r);
#endif
    }
    for (; i < n; ++i) b[i] = static_cast<u8>(a[i] > 255 ? 255 : a[i]);
}

// n 16-bit samples shifted by count bits in place; a count above 15 gives 0 (so do the vector shifts).
template <bool Left>
inline void ShiftWords(u16* q, std::size_t n, std::uint32_t count) {
    const unsigned k = count > 16 ? 16u : count;
    const __m128i c = _mm_cvtsi32_si128(static_cast<int>(k));
    constexpr std::size_t kPer = kVB / 2;
    std::size_t i = 0;
    for (; i + kPer <= n; i += kPer) St(q + i, Left ? Sll16(Ld(q + i), c) : Srl16(Ld(q + i), c));
    for (; i < n; ++i) q[i] = static_cast<u16>(k > 15 ? 0u : ((Left ? static_cast<unsigned>(q[i]) << k : static_cast<unsigned>(q[i]) >> k) & 0xFFFFu));
}

}  // namespace bulk
}  // namespace
}  // namespace qx::ip::fastk
