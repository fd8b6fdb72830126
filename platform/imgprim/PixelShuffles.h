// Byte shuffles of three-sample pixels (SSSE3, and AVX2 where built for it): planes split and merged, samples reordered, rows reversed.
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
// 48 bytes hold a whole number of pixels (kPerGroup48): the long runs of a row go in such groups.
template <class T>
struct Pixel3 {
    static constexpr int kBytes = 3 * static_cast<int>(sizeof(T));
    static constexpr int kGroup = 16 / kBytes;
    static constexpr int kRest = 16 - kGroup * kBytes;
    static constexpr int kPerGroup48 = 48 / kBytes;
};

// A line fetched into the cache ahead of its use, kAhead bytes before it is reached (a hint: the address
// may lie past the image).
inline constexpr int kAhead = 3072;
inline void FetchAhead(const u8* p) {
    __builtin_prefetch(p, 0, 3);
}

// The alignment of the widest store around the cache.
#ifdef __AVX2__
inline constexpr int kStreamAlign = 32;
#else
inline constexpr int kStreamAlign = 16;
#endif

// ---- 48-byte groups ----------------------------------------------------------------------------------
// A rearrangement of three input vectors u0, u1, u2 into three output vectors in which every output byte
// comes from its own vector or a neighbouring one: o0 from u0 and u1, o1 from all three, o2 from u1 and
// u2. A reorder within each pixel is one (u = the group's vectors in order), and so is the reversal of
// the pixel order (u = the group's vectors last first). Seven byte shuffles, no carried bytes and no
// overlapping stores.
using Bytes48 = std::array<unsigned char, 48>;
using Masks7 = std::array<Mask16, 7>;

// from[j]: the input byte (u0 bytes 0..15, u1 16..31, u2 32..47) of output byte j.
constexpr Masks7 GroupMasks48(const Bytes48& from) {
    constexpr int kOut[7] = {0, 0, 1, 1, 1, 2, 2}, kIn[7] = {0, 1, 0, 1, 2, 1, 2};
    Masks7 m{};
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < 16; ++i) {
            const int s = from[16 * kOut[k] + i];
            m[k][i] = static_cast<unsigned char>(s / 16 == kIn[k] ? s % 16 : 0x80);
        }
    return m;
}

// The bytes of a group of pixels reordered: sample c of each pixel from sample order[c].
template <class T>
constexpr Bytes48 PermuteFrom48(const int* order) {
    using P = Pixel3<T>;
    constexpr int kT = static_cast<int>(sizeof(T));
    Bytes48 f{};
    for (int j = 0; j < 48; ++j) {
        const int b = j % P::kBytes;
        f[j] = static_cast<unsigned char>(j - b + order[b / kT] * kT + b % kT);
    }
    return f;
}

// The bytes of a group of pixels in reversed pixel order, the input vectors numbered last first.
template <class T>
constexpr Bytes48 ReverseFrom48() {
    using P = Pixel3<T>;
    Bytes48 f{};
    for (int j = 0; j < 48; ++j) {
        const int i = (P::kPerGroup48 - 1 - j / P::kBytes) * P::kBytes + j % P::kBytes;
        f[j] = static_cast<unsigned char>(16 * (2 - i / 16) + i % 16);
    }
    return f;
}

template <class T>
inline constexpr Masks7 kReverse48 = GroupMasks48(ReverseFrom48<T>());

// The seven masks in 16-byte vectors, or in 32-byte ones with the same masks in both lanes.
struct Group16 {
    using V = __m128i;
    V m[7];
};

inline __m128i Shuffle(__m128i v, __m128i m) {
    return _mm_shuffle_epi8(v, m);
}
inline __m128i Or(__m128i a, __m128i b) {
    return _mm_or_si128(a, b);
}
// A 16-byte store, or one around the cache (to an aligned address).
template <bool Stream>
inline void Put16(void* p, __m128i v) {
    if constexpr (Stream) _mm_stream_si128(static_cast<__m128i*>(p), v);
    else Store16(p, v);
}
inline Group16 LoadGroup48(const Masks7& k) {
    Group16 g;
    for (int i = 0; i < 7; ++i) g.m[i] = LoadMask(k[i]);
    return g;
}

#ifdef __AVX2__
inline __m256i Shuffle(__m256i v, __m256i m) {
    return _mm256_shuffle_epi8(v, m);
}
inline __m256i Or(__m256i a, __m256i b) {
    return _mm256_or_si256(a, b);
}
struct Group32 {
    using V = __m256i;
    V m[7];
};
inline Group32 LoadGroup96(const Masks7& k) {
    Group32 g;
    for (int i = 0; i < 7; ++i) g.m[i] = _mm256_broadcastsi128_si256(LoadMask(k[i]));
    return g;
}
inline __m256i Load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline void Store32(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
// 96 bytes (vectors v0..v5 of 16 bytes, two to a register) as two groups, one per lane:
// [v0 | v3], [v1 | v4], [v2 | v5].
inline void ToLanes96(const u8* s, __m256i& x0, __m256i& x1, __m256i& x2) {
    const __m256i y0 = Load32(s), y1 = Load32(s + 32), y2 = Load32(s + 64);
    x0 = _mm256_blend_epi32(y0, y1, 0xF0);
    x1 = _mm256_permute2x128_si256(y0, y2, 0x21);
    x2 = _mm256_blend_epi32(y1, y2, 0xF0);
}
// The same, the vectors last first in each group and the groups exchanged: [v5 | v2], [v4 | v1], [v3 | v0].
inline void ToLanes96Reversed(const u8* s, __m256i& x0, __m256i& x1, __m256i& x2) {
    const __m256i y0 = Load32(s), y1 = Load32(s + 32), y2 = Load32(s + 64);
    x0 = _mm256_permute2x128_si256(y2, y1, 0x21);
    x1 = _mm256_blend_epi32(y2, y0, 0xF0);
    x2 = _mm256_permute2x128_si256(y1, y0, 0x21);
}
template <bool Stream>
inline void Put32(void* p, __m256i v) {
    if constexpr (Stream) _mm256_stream_si256(static_cast<__m256i*>(p), v);
    else Store32(p, v);
}
// Outputs [o0 | o3], [o1 | o4], [o2 | o5] stored as o0 .. o5.
template <bool Stream = false>
inline void FromLanes96(u8* d, __m256i o0, __m256i o1, __m256i o2) {
    Put32<Stream>(d, _mm256_permute2x128_si256(o0, o1, 0x20));
    Put32<Stream>(d + 32, _mm256_blend_epi32(o2, o0, 0xF0));
    Put32<Stream>(d + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
}
#endif

template <class G, class V = typename G::V>
inline void Rearrange48(const G& g, V u0, V u1, V u2, V& o0, V& o1, V& o2) {
    o0 = Or(Shuffle(u0, g.m[0]), Shuffle(u1, g.m[1]));
    o1 = Or(Or(Shuffle(u0, g.m[2]), Shuffle(u1, g.m[3])), Shuffle(u2, g.m[4]));
    o2 = Or(Shuffle(u1, g.m[5]), Shuffle(u2, g.m[6]));
}

// ---- reorder ------------------------------------------------------------------------------------------

// The masks of one sample order, made once per call.
template <class T>
struct Permute3 {
    Masks7 group;  // 48-byte groups
    Mask16 small;  // 16-byte vectors of kGroup pixels, the bytes past them unchanged
    int order[3];
};

template <class T>
Permute3<T> MakePermute3(const int* order) {
    using P = Pixel3<T>;
    constexpr int kT = static_cast<int>(sizeof(T));
    Permute3<T> p{};
    p.group = GroupMasks48(PermuteFrom48<T>(order));
    for (int i = 0; i < 16; ++i) {
        const int px = i / P::kBytes, b = i % P::kBytes;
        p.small[i] = static_cast<unsigned char>(px < P::kGroup ? px * P::kBytes + order[b / kT] * kT + b % kT : i);
    }
    for (int c = 0; c < 3; ++c) p.order[c] = order[c];
    return p;
}

// The whole 48-byte groups of a row of `bytes` bytes from byte i on, reordered; returns where they end.
// Stream stores them around the cache (d + i aligned to the widest vector).
template <bool Stream, class T>
int PermuteGroups3(const u8* s, u8* d, int i, int bytes, const Permute3<T>& p) {
    // The source's lines ahead are fetched early, and into another image (unless stored around the cache)
    // the destination's: measured 1.2x faster into another image, and 1.3x in place (12 MP RGB888 frames
    // from memory, one thread), where the hardware's prefetch alone fell behind.
    const bool other = s != d;
#ifdef __AVX2__
    if (i + 96 <= bytes) {
        const Group32 g = LoadGroup96(p.group);
        for (; i + 96 <= bytes; i += 96) {
            FetchAhead(s + i + kAhead);
            FetchAhead(s + i + kAhead + 64);
            if (!Stream && other) {
                FetchAhead(d + i + kAhead);
                FetchAhead(d + i + kAhead + 64);
            }
            __m256i x0, x1, x2, o0, o1, o2;
            ToLanes96(s + i, x0, x1, x2);
            Rearrange48(g, x0, x1, x2, o0, o1, o2);
            FromLanes96<Stream>(d + i, o0, o1, o2);
        }
    }
#endif
    if (i + 48 <= bytes) {
        const Group16 g = LoadGroup48(p.group);
        for (; i + 48 <= bytes; i += 48) {
            FetchAhead(s + i + kAhead);
            if (!Stream && other) FetchAhead(d + i + kAhead);
            __m128i o0, o1, o2;
            Rearrange48(g, Load16(s + i), Load16(s + i + 16), Load16(s + i + 32), o0, o1, o2);
            Put16<Stream>(d + i, o0);
            Put16<Stream>(d + i + 16, o1);
            Put16<Stream>(d + i + 32, o2);
        }
    }
    return i;
}

// Pixels i / kBytes .. w - 1 of a row reordered in 16-byte vectors of kGroup pixels, then one by one.
template <class T>
void PermuteTail3(const T* src, T* dst, int w, const Permute3<T>& p, int i) {
    using P = Pixel3<T>;
    const auto* s = reinterpret_cast<const u8*>(src);
    auto* d = reinterpret_cast<u8*>(dst);
    const int bytes = w * P::kBytes;
    constexpr int kStep = P::kGroup * P::kBytes;
    if (i + 16 <= bytes) {
        const __m128i m = LoadMask(p.small);
        // The next group is loaded before this one is stored: the store overlaps it, and a load behind an
        // overlapping store waits for the store to retire.
        __m128i v = Load16(s + i);
        for (; i + kStep + 16 <= bytes; i += kStep) {
            const __m128i next = Load16(s + i + kStep);
            Store16(d + i, _mm_shuffle_epi8(v, m));
            v = next;
        }
        Store16(d + i, _mm_shuffle_epi8(v, m));
        i += kStep;
    }
    const int o0 = p.order[0], o1 = p.order[1], o2 = p.order[2];
    for (int x = i / P::kBytes; x < w; ++x) {
        const T t0 = src[3 * x + o0], t1 = src[3 * x + o1], t2 = src[3 * x + o2];
        dst[3 * x] = t0;
        dst[3 * x + 1] = t1;
        dst[3 * x + 2] = t2;
    }
}

// Row of w pixels of three samples with sample c of the result being sample order[c] of the source. src
// and dst are the same row or rows that do not overlap: each group is read before it is written, and the
// bytes past it are stored as they were read.
template <class T>
void PermuteRow3(const T* src, T* dst, int w, const Permute3<T>& p) {
    const int i = PermuteGroups3<false>(reinterpret_cast<const u8*>(src), reinterpret_cast<u8*>(dst), 0, w * Pixel3<T>::kBytes, p);
    PermuteTail3(src, dst, w, p, i);
}

template <class T>
void PermuteRow3(const T* src, T* dst, int w, const int* order) {
    PermuteRow3(src, dst, w, MakePermute3<T>(order));
}

// The same into a destination that does not overlap the source, the groups stored around the cache (for
// destinations much larger than the cache): the first pixels up to an aligned one the usual way. The
// caller ends its rows with a store fence.
template <class T>
void PermuteRow3Streamed(const T* src, T* dst, int w, const Permute3<T>& p) {
    using P = Pixel3<T>;
    const auto address = reinterpret_cast<std::uintptr_t>(dst);
    int head = 0;
    while (head < kStreamAlign && (address + static_cast<std::uintptr_t>(head * P::kBytes)) % kStreamAlign != 0) ++head;
    if (head >= w || head == kStreamAlign) return PermuteRow3(src, dst, w, p);
    PermuteRow3(src, dst, head, p);
    const int i = PermuteGroups3<true>(reinterpret_cast<const u8*>(src), reinterpret_cast<u8*>(dst), head * P::kBytes, w * P::kBytes, p);
    PermuteTail3(src, dst, w, p, i);
}

// ---- reversal -----------------------------------------------------------------------------------------

// Pixel x of a exchanged with pixel n - 1 - x of b in 16-byte vectors of kGroup pixels. A group from
// each end per step: a's group is read from its start, b's so that the group ends the vector, and the
// bytes past each group are stored as read.
template <class T>
void SwapReversed3Small(T* ra, T* rb, int n) {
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

// Pixel x of a exchanged with pixel n - 1 - x of b (rows of n pixels of three samples; a and b do not
// overlap, they may be the two halves of one row). Whole groups from each end, then the middle in
// 16-byte vectors.
template <class T>
void SwapReversed3(T* ra, T* rb, int n) {
    using P = Pixel3<T>;
    constexpr int kB = P::kBytes, kG48 = P::kPerGroup48;
    auto* a = reinterpret_cast<u8*>(ra);
    auto* b = reinterpret_cast<u8*>(rb);
    int x = 0;
#ifdef __AVX2__
    if (n >= 2 * kG48) {
        const Group32 g = LoadGroup96(kReverse48<T>);
        for (; x + 2 * kG48 <= n; x += 2 * kG48) {
            u8* pa = a + x * kB;
            u8* pb = b + (n - x - 2 * kG48) * kB;
            __m256i a0, a1, a2, b0, b1, b2, o0, o1, o2;
            ToLanes96Reversed(pa, a0, a1, a2);
            ToLanes96Reversed(pb, b0, b1, b2);
            Rearrange48(g, b0, b1, b2, o0, o1, o2);
            FromLanes96(pa, o0, o1, o2);
            Rearrange48(g, a0, a1, a2, o0, o1, o2);
            FromLanes96(pb, o0, o1, o2);
        }
    }
#endif
    if (x + kG48 <= n) {
        const Group16 g = LoadGroup48(kReverse48<T>);
        for (; x + kG48 <= n; x += kG48) {
            u8* pa = a + x * kB;
            u8* pb = b + (n - x - kG48) * kB;
            const __m128i a0 = Load16(pa), a1 = Load16(pa + 16), a2 = Load16(pa + 32);
            const __m128i b0 = Load16(pb), b1 = Load16(pb + 16), b2 = Load16(pb + 32);
            __m128i o0, o1, o2;
            Rearrange48(g, b2, b1, b0, o0, o1, o2);
            Store16(pa, o0);
            Store16(pa + 16, o1);
            Store16(pa + 32, o2);
            Rearrange48(g, a2, a1, a0, o0, o1, o2);
            Store16(pb, o0);
            Store16(pb + 16, o1);
            Store16(pb + 32, o2);
        }
    }
    if (x < n) SwapReversed3Small(ra + 3 * x, rb, n - x);
}

}  // namespace
}  // namespace qx::ip::fastk
