// Fast mirrors and channel swaps. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"
#include "platform/imgprim/LinePrefetch.h"


namespace qx::ip::fastk {
namespace {

// ---- mirror and channel swaps ------------------------------------------------------------------------

// An unaligned, aliasing view of 4-byte pixels.
typedef std::uint32_t __attribute__((may_alias, aligned(1))) U32u;

// The whole-pixel word a 4-sample pixel moves as, and the mask of its three colour samples (AC4).
template <int Bytes>
struct PixelWord;
template <>
struct PixelWord<4> {
    typedef std::uint32_t __attribute__((may_alias, aligned(1))) Type;
    using Value = std::uint32_t;
    static constexpr Value kColour = 0x00FFFFFFu;
};
template <>
struct PixelWord<8> {
    typedef std::uint64_t __attribute__((may_alias, aligned(1))) Type;
    using Value = std::uint64_t;
    static constexpr Value kColour = 0x0000FFFFFFFFFFFFull;
};

template <class D>
inline void Merge3Keep4(const D* __restrict p0, const D* __restrict p1, const D* __restrict p2, u8* a, int n) {
    U32u* __restrict q = reinterpret_cast<U32u*>(a);
    QXIP_SIMD
    for (int i = 0; i < n; ++i)
        q[i] = (q[i] & 0xFF000000u) | static_cast<std::uint32_t>(static_cast<u8>(p0[i])) | (static_cast<std::uint32_t>(static_cast<u8>(p1[i])) << 8) |
               (static_cast<std::uint32_t>(static_cast<u8>(p2[i])) << 16);
}

// Exchanges rows a and b (pixels of N samples, M of them moving), reversing the pixel order when Reverse.
template <class T, int N, int M, bool Reverse>
void SwapRows(T* ra, T* rb, int w) {
    if constexpr (N == 4 && (sizeof(T) == 1 || sizeof(T) == 2)) {
        using P = PixelWord<sizeof(T) * N>;
        typename P::Type* __restrict a = reinterpret_cast<typename P::Type*>(ra);
        typename P::Type* __restrict b = reinterpret_cast<typename P::Type*>(rb);
        constexpr typename P::Value kC = P::kColour;
        QXIP_SIMD
        for (int x = 0; x < w; ++x) {
            const int bx = Reverse ? w - 1 - x : x;
            const typename P::Value va = a[x], vb = b[bx];
            if constexpr (M < N) {
                a[x] = (vb & kC) | (va & ~kC);
                b[bx] = (va & kC) | (vb & ~kC);
            } else {
                a[x] = vb;
                b[bx] = va;
            }
        }
    } else if constexpr (N == 3 && Reverse) {
        SwapReversed3(ra, rb, w);
    } else {
        T* __restrict a = ra;
        T* __restrict b = rb;
        QXIP_SIMD
        for (int x = 0; x < w; ++x) {
            const int bx = Reverse ? w - 1 - x : x;
            for (int c = 0; c < N; ++c) {
                const T t = a[x * N + c];
                a[x * N + c] = b[bx * N + c];
                b[bx * N + c] = t;
            }
        }
    }
}

// A line longer than this is reversed in blocks, each asking for the same bytes of a line further down (below
// it, the next line is asked for whole before the line is swapped). Two such lines, the one swapped and the one
// asked for, would take most of the 32 KiB first-level cache, and what arrives first of the next line pushes
// out what is still to be swapped of this one (cold 12 MP RGBx888 frames, 16 KiB lines: 0.88 of the time
// with one thread, 0.99 with all, in runs alternating both forms; at 1080p and below, the whole next line
// asked for at once was as fast or faster).
inline constexpr i64 kWholeLineAheadBytes = i64{12} << 10;
// The line a long line's blocks ask for: two below, so that each block's request has a whole line's swap to
// arrive in (cold 12 MP RGBx888 frames against `cv::flip` in the same runs, calls taking turns, load 11-12: 0.98
// of the time of the next line's form on every thread, where the frame is bound by memory, and 0.95 on one;
// three or four lines below measured the same, second-level hints and 1 KiB blocks no better).
inline constexpr int kLongLineAhead = 2;

// Row `row` of w pixels reversed in place, the left half against the right half from both ends inward (the
// middle pixel stays), with row `next` (if any) asked for on the way.
template <class T, int N, int M>
void ReverseRow(T* row, const T* next, int w) {
    constexpr i64 kPixelBytes = N * static_cast<i64>(sizeof(T));
    constexpr int kBlock = 256 / kPixelBytes > 0 ? static_cast<int>(256 / kPixelBytes) : 1;
    const int n = w / 2;
    T* right = row + (w - n) * N;
    const auto* ahead = reinterpret_cast<const char*>(next);
    if (static_cast<i64>(w) * kPixelBytes <= kWholeLineAheadBytes) {
        if (next) qx::FetchAhead(next, static_cast<i64>(w) * kPixelBytes);
        SwapRows<T, N, M, true>(row, right, n);
        return;
    }
    const i64 rightOffset = (w - n) * kPixelBytes;
    for (int s = 0; s < n; s += kBlock) {
        const int k = n - s < kBlock ? n - s : kBlock;
        if (next) {
            qx::FetchAhead(ahead + s * kPixelBytes, k * kPixelBytes);
            qx::FetchAhead(ahead + rightOffset + (n - s - k) * kPixelBytes, k * kPixelBytes);
        }
        SwapRows<T, N, M, true>(row + s * N, right + (n - s - k) * N, k);
    }
}

// Every line is asked for while the line before it is worked: a line is read from both ends inward (one
// stream running backwards), and a line of a few KiB ends before the processor's own prefetch has found
// either stream; asked for ahead, the next line arrives while this one is swapped (641x479 RGB888 frames
// from memory in half the time, 1080p in 0.75 of it, 12 MP about the same).
template <class T, int N, int M>
Status Mirror(T* p, int step, Size roi, int axis) {
    if (Status s = Verify({p}, roi, {Need<T>(step, roi.width, N)})) return s;
    if (axis != AxisHorizontal && axis != AxisVertical && axis != AxisBoth) return StsBadArgErr;
    const int w = roi.width, h = roi.height;
    const i64 rowBytes = static_cast<i64>(w) * N * static_cast<i64>(sizeof(T));
    // Lines y and h - 1 - y exchanged for every y < h / 2, reversed for both axes.
    auto pairs = [&](auto reverse) {
        for (int y = 0; y < h / 2; ++y) {
            if (y + 1 < h / 2) {
                qx::FetchAhead(RowOf(p, step, y + 1), rowBytes);
                qx::FetchAhead(RowOf(p, step, h - 2 - y), rowBytes);
            }
            SwapRows<T, N, M, decltype(reverse)::value>(RowOf(p, step, y), RowOf(p, step, h - 1 - y), w);
        }
    };
    if (axis == AxisHorizontal) {
        pairs(std::false_type{});
        return StsNoErr;
    }
    if (axis == AxisBoth) pairs(std::true_type{});
    // Rows reversed in place.
    const int first = axis == AxisBoth ? h / 2 : 0, last = axis == AxisBoth ? (h % 2 ? h / 2 + 1 : h / 2) : h;
    const int ahead = rowBytes > kWholeLineAheadBytes ? kLongLineAhead : 1;
    for (int y = first; y < last; ++y)
        ReverseRow<T, N, M>(RowOf(p, step, y), y + ahead < last ? RowOf(p, step, y + ahead) : nullptr, w);
    return StsNoErr;
}

// A destination of this many bytes or more is written around the cache: it would not stay there, and its
// lines need not be read first. Only the call's own region counts: the stripes of a parallel loop each
// stay below it (streaming from every thread of the team at once measured slower than cached stores).
inline constexpr i64 kStreamBytes = i64{16} << 20;
inline bool StreamsDestination(i64 regionBytes) {
    return regionBytes >= kStreamBytes;
}

// Three-sample pixels reordered: sample c of the result is sample order[c]. Source and destination may be
// the same image.
template <class T>
void SwapChunks(const T* src, int ss, T* dst, int ds, Size roi, const int* order) {
    const Permute3<T> p = MakePermute3<T>(order);
    const bool stream = static_cast<const void*>(src) != static_cast<const void*>(dst) &&
                        StreamsDestination(static_cast<i64>(roi.width) * 3 * static_cast<i64>(sizeof(T)) * roi.height);
    if (!stream) {
        for (int y = 0; y < roi.height; ++y) PermuteRow3(RowOf(src, ss, y), RowOf(dst, ds, y), roi.width, p);
        return;
    }
    for (int y = 0; y < roi.height; ++y) PermuteRow3Streamed(RowOf(src, ss, y), RowOf(dst, ds, y), roi.width, p);
    _mm_sfence();
}

// Four-byte pixels reordered by one byte shuffle per vector: byte k of each pixel becomes byte order[k]
// of the source pixel; with Keep4 (an order of three) the fourth byte of the destination stays. Source
// and destination are the same image or do not overlap: each vector is read before it is written.
template <bool Keep4>
void ShuffleRows4(const u8* src, int ss, u8* dst, int ds, Size roi, const int* order) {
    alignas(16) unsigned char mask[16], keep[16];
    for (int i = 0; i < 16; ++i) {
        const int k = i % 4;
        const bool kept = Keep4 && k == 3;
        mask[i] = static_cast<unsigned char>(kept ? 0x80 : i - k + order[k]);
        keep[i] = static_cast<unsigned char>(kept ? 0xFF : 0x00);
    }
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    const __m128i kp = _mm_load_si128(reinterpret_cast<const __m128i*>(keep));
    auto one16 = [&](const u8* a, u8* b) {
        const __m128i v = _mm_shuffle_epi8(Load16(a), m);
        Store16(b, Keep4 ? _mm_blendv_epi8(v, Load16(b), kp) : v);
    };
#ifdef __AVX2__
    const __m256i m2 = _mm256_broadcastsi128_si256(m), kp2 = _mm256_broadcastsi128_si256(kp);
    auto one32 = [&](const u8* a, u8* b) {
        const __m256i v = _mm256_shuffle_epi8(Load32(a), m2);
        Store32(b, Keep4 ? _mm256_blendv_epi8(v, Load32(b), kp2) : v);
    };
#endif
    const int bytes = 4 * roi.width;
    const int o0 = order[0], o1 = order[1], o2 = order[2], o3 = Keep4 ? 3 : order[3];
    for (int y = 0; y < roi.height; ++y) {
        const u8* a = RowOf(src, ss, y);
        u8* b = RowOf(dst, ds, y);
        int i = 0;
#ifdef __AVX2__
        for (; i + 64 <= bytes; i += 64) {
            one32(a + i, b + i);
            one32(a + i + 32, b + i + 32);
        }
        if (i + 32 <= bytes) {
            one32(a + i, b + i);
            i += 32;
        }
#else
        for (; i + 32 <= bytes; i += 32) {
            one16(a + i, b + i);
            one16(a + i + 16, b + i + 16);
        }
#endif
        if (i + 16 <= bytes) {
            one16(a + i, b + i);
            i += 16;
        }
        for (; i < bytes; i += 4) {
            const u8 t0 = a[i + o0], t1 = a[i + o1], t2 = a[i + o2], t3 = a[i + o3];
            b[i] = t0;
            b[i + 1] = t1;
            b[i + 2] = t2;
            if constexpr (!Keep4) b[i + 3] = t3;
        }
    }
}

template <class T, int N>
Status SwapInPlace(T* p, int step, Size roi, const int* order) {
    if (Status s = Verify({p, order}, roi, {Need<T>(step, roi.width, N)})) return s;
    if (!OrderValid<N>(order)) return StsBadArgErr;
    if constexpr (N == 4 && sizeof(T) == 1)
        ShuffleRows4<false>(p, step, p, step, roi, order);
    else
        SwapChunks<T>(p, step, p, step, roi, order);
    return StsNoErr;
}

template <class T, int N, int M>
Status Swap(const T* src, int ss, T* dst, int ds, Size roi, const int* order) {
    if (Status s = Verify({src, dst, order}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, N)})) return s;
    if (!OrderValid<M>(order)) return StsBadArgErr;
    if constexpr (N == 4 && sizeof(T) == 1)
        ShuffleRows4<true>(src, ss, dst, ds, roi, order);
    else
        SwapChunks<T>(src, ss, dst, ds, roi, order);
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
