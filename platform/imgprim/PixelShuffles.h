// Byte shuffles of three-sample pixels in 16-byte vectors (SSSE3): planes split and merged, samples reordered, rows reversed.
#pragma once

#include "platform/imgprim/KernelCommon.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace qx::ip::fastk {
namespace {
using namespace qx::ip::detail;

// The masks of 16 pixels of three bytes (48 bytes, three vectors) against three 16-byte planes.
using Mask16 = std::array<unsigned char, 16>;
using Masks48 = std::array<std::array<Mask16, 3>, 3>;
// [c][v]: the bytes of plane c that vector v holds.
constexpr Masks48 SplitMasks48() {
    Masks48 m{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 16; ++i) {
                const int g = 3 * i + c;
                m[c][v][i] = static_cast<unsigned char>(g / 16 == v ? g % 16 : 0x80);
            }
    return m;
}
// [v][c]: the bytes of vector v that plane c holds.
constexpr Masks48 MergeMasks48() {
    Masks48 m{};
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 16; ++j) {
                const int g = 16 * v + j;
                m[v][c][j] = static_cast<unsigned char>(g % 3 == c ? g / 3 : 0x80);
            }
    return m;
}
inline constexpr Masks48 kSplit48 = SplitMasks48();
inline constexpr Masks48 kMerge48 = MergeMasks48();

inline __m128i LoadMask(const Mask16& m) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}
inline __m128i Load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void Store16(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// n pixels of three bytes into three byte planes.
inline void SplitBytes3(const u8* __restrict a, u8* __restrict p0, u8* __restrict p1, u8* __restrict p2, int n) {
    const auto& S = kSplit48;
    __m128i m[3][3];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v) m[c][v] = LoadMask(S[c][v]);
    u8* out[3] = {p0, p1, p2};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v0 = Load16(a + 3 * i), v1 = Load16(a + 3 * i + 16), v2 = Load16(a + 3 * i + 32);
        for (int c = 0; c < 3; ++c)
            Store16(out[c] + i, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m[c][0]), _mm_shuffle_epi8(v1, m[c][1])), _mm_shuffle_epi8(v2, m[c][2])));
    }
    for (; i < n; ++i) {
        p0[i] = a[3 * i];
        p1[i] = a[3 * i + 1];
        p2[i] = a[3 * i + 2];
    }
}

// Three byte planes into n pixels of three bytes.
inline void MergeBytes3(const u8* __restrict p0, const u8* __restrict p1, const u8* __restrict p2, u8* __restrict a, int n) {
    const auto& M = kMerge48;
    __m128i m[3][3];
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) m[v][c] = LoadMask(M[v][c]);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i c0 = Load16(p0 + i), c1 = Load16(p1 + i), c2 = Load16(p2 + i);
        for (int v = 0; v < 3; ++v)
            Store16(a + 3 * i + 16 * v,
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m[v][0]), _mm_shuffle_epi8(c1, m[v][1])), _mm_shuffle_epi8(c2, m[v][2])));
    }
    for (; i < n; ++i) {
        a[3 * i] = p0[i];
        a[3 * i + 1] = p1[i];
        a[3 * i + 2] = p2[i];
    }
}

// Pixels of three samples of T (P bytes) taken G at a time into one 16-byte vector; the bytes past the
// G pixels (kRest) are carried along unchanged, so a store of the whole vector writes them back as read.
template <class T>
struct Pixel3 {
    static constexpr int kBytes = 3 * static_cast<int>(sizeof(T));
    static constexpr int kGroup = 16 / kBytes;
    static constexpr int kRest = 16 - kGroup * kBytes;
};

// Row of w pixels of three samples with sample c of the result being sample order[c] of the source. src
// and dst are the same row or rows that do not overlap: each group is read before it is written, and the
// bytes past it are stored as they were read.
template <class T>
void PermuteRow3(const T* src, T* dst, int w, const int* order) {
    using P = Pixel3<T>;
    constexpr int kT = static_cast<int>(sizeof(T));
    alignas(16) unsigned char mask[16];
    for (int i = 0; i < 16; ++i) {
        const int px = i / P::kBytes, b = i % P::kBytes;
        mask[i] = static_cast<unsigned char>(px < P::kGroup ? px * P::kBytes + order[b / kT] * kT + b % kT : i);
    }
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    const auto* s = reinterpret_cast<const u8*>(src);
    auto* d = reinterpret_cast<u8*>(dst);
    const int bytes = w * P::kBytes;
    constexpr int kStep = P::kGroup * P::kBytes;
    int i = 0;
    if (bytes >= 16) {
        // The next group is loaded before this one is stored: the store overlaps it, and a load behind an
        // overlapping store waits for the store to retire.
        __m128i v = Load16(s);
        for (; i + kStep + 16 <= bytes; i += kStep) {
            const __m128i next = Load16(s + i + kStep);
            Store16(d + i, _mm_shuffle_epi8(v, m));
            v = next;
        }
        Store16(d + i, _mm_shuffle_epi8(v, m));
        i += kStep;
    }
    for (int x = i / P::kBytes; x < w; ++x) {
        const T t0 = src[3 * x + order[0]], t1 = src[3 * x + order[1]], t2 = src[3 * x + order[2]];
        dst[3 * x] = t0;
        dst[3 * x + 1] = t1;
        dst[3 * x + 2] = t2;
    }
}

// Pixel x of a exchanged with pixel n - 1 - x of b (rows of n pixels of three samples; a and b do not
// overlap, they may be the two halves of one row). A group from each end per step: a's group is read
// from its start, b's so that the group ends the vector, and the bytes past each group are stored as read.
template <class T>
void SwapReversed3(T* ra, T* rb, int n) {
    using P = Pixel3<T>;
    constexpr int kG = P::kGroup, kB = P::kBytes, kOff = P::kRest;
    alignas(16) unsigned char fromB[16], keepA[16], fromA[16], keepB[16];
    for (int i = 0; i < 16; ++i) {
        // a's vector: pixel k (bytes k * kB ..) takes b's pixel kG - 1 - k (bytes kOff + (kG - 1 - k) * kB ..).
        const bool inA = i < kG * kB;
        fromB[i] = static_cast<unsigned char>(inA ? kOff + (kG - 1 - i / kB) * kB + i % kB : 0x80);
        keepA[i] = static_cast<unsigned char>(inA ? 0x00 : 0xFF);
        // b's vector: pixel k (bytes kOff + k * kB ..) takes a's pixel kG - 1 - k.
        const bool inB = i >= kOff;
        fromA[i] = static_cast<unsigned char>(inB ? (kG - 1 - (i - kOff) / kB) * kB + (i - kOff) % kB : 0x80);
        keepB[i] = static_cast<unsigned char>(inB ? 0x00 : 0xFF);
    }
    const __m128i mB = _mm_load_si128(reinterpret_cast<const __m128i*>(fromB)), kA = _mm_load_si128(reinterpret_cast<const __m128i*>(keepA));
    const __m128i mA = _mm_load_si128(reinterpret_cast<const __m128i*>(fromA)), kBk = _mm_load_si128(reinterpret_cast<const __m128i*>(keepB));
    auto* a = reinterpret_cast<u8*>(ra);
    auto* b = reinterpret_cast<u8*>(rb);
    int x = 0;
    if (n * kB >= 16) {
        // The next groups are loaded before these are stored (see PermuteRow3).
        __m128i va = Load16(a), vb = Load16(b + n * kB - 16);
        for (;; x += kG) {
            u8* pa = a + x * kB;
            u8* pb = b + (n - x) * kB - 16;
            const bool more = (n - x - kG) * kB >= 16;
            __m128i na = va, nb = vb;
            if (more) {
                na = Load16(pa + kG * kB);
                nb = Load16(pb - kG * kB);
            }
            Store16(pa, _mm_or_si128(_mm_shuffle_epi8(vb, mB), _mm_and_si128(va, kA)));
            Store16(pb, _mm_or_si128(_mm_shuffle_epi8(va, mA), _mm_and_si128(vb, kBk)));
            va = na;
            vb = nb;
            if (!more) break;
        }
        x += kG;
    }
    for (; x < n; ++x) {
        T* pa = ra + 3 * x;
        T* pb = rb + 3 * (n - 1 - x);
        for (int c = 0; c < 3; ++c) {
            const T t = pa[c];
            pa[c] = pb[c];
            pb[c] = t;
        }
    }
}

// A line of packed 4:2:2 pixels (Y0 U Y1 V per pair) into a luma plane and two chroma planes, pairs pairs.
inline void SplitPairs422(const u8* __restrict a, u8* __restrict ly, u8* __restrict lu, u8* __restrict lv, int pairs) {
    // Each 16-byte vector of four pairs to its eight lumas, then its four U, then its four V.
    const __m128i m = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 9, 13, 3, 7, 11, 15);
    int j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m128i v0 = _mm_shuffle_epi8(Load16(a + 4 * j), m), v1 = _mm_shuffle_epi8(Load16(a + 4 * j + 16), m);
        Store16(ly + 2 * j, _mm_unpacklo_epi64(v0, v1));
        const __m128i c = _mm_unpackhi_epi32(v0, v1);  // U of v0, U of v1, V of v0, V of v1
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lu + j), c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lv + j), _mm_unpackhi_epi64(c, c));
    }
    for (; j < pairs; ++j) {
        ly[2 * j] = a[4 * j];
        lu[j] = a[4 * j + 1];
        ly[2 * j + 1] = a[4 * j + 2];
        lv[j] = a[4 * j + 3];
    }
}

// A luma plane and two chroma planes into a line of packed 4:2:2 pixels, pairs pairs.
inline void MergePairs422(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* __restrict a, int pairs) {
    int j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m128i y = Load16(ly + 2 * j);
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lu + j)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + j)));
        Store16(a + 4 * j, _mm_unpacklo_epi8(y, uv));
        Store16(a + 4 * j + 16, _mm_unpackhi_epi8(y, uv));
    }
    for (; j < pairs; ++j) {
        a[4 * j] = ly[2 * j];
        a[4 * j + 1] = lu[j];
        a[4 * j + 2] = ly[2 * j + 1];
        a[4 * j + 3] = lv[j];
    }
}

}  // namespace
}  // namespace qx::ip::fastk
