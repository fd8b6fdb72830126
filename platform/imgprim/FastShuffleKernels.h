// Fast mirrors and channel swaps. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"

namespace qx::ip::fastk {
namespace {

// ---- mirror and channel swaps ------------------------------------------------------------------------

// Unaligned, aliasing views of 4- and 8-byte pixels.
typedef std::uint32_t __attribute__((may_alias, aligned(1))) U32u;
typedef std::uint64_t __attribute__((may_alias, aligned(1))) U64u;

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

template <class T, int N, int M>
Status Mirror(T* p, int step, Size roi, int axis) {
    if (Status s = Verify({p}, roi, {Need<T>(step, roi.width, N)})) return s;
    if (axis != AxisHorizontal && axis != AxisVertical && axis != AxisBoth) return StsBadArgErr;
    const int w = roi.width, h = roi.height;
    if (axis == AxisHorizontal) {
        for (int y = 0; y < h / 2; ++y) SwapRows<T, N, M, false>(RowOf(p, step, y), RowOf(p, step, h - 1 - y), w);
        return StsNoErr;
    }
    if (axis == AxisBoth)
        for (int y = 0; y < h / 2; ++y) SwapRows<T, N, M, true>(RowOf(p, step, y), RowOf(p, step, h - 1 - y), w);
    // Rows reversed in place: the left half against the right half (the middle pixel stays).
    const int first = axis == AxisBoth ? h / 2 : 0, last = axis == AxisBoth ? (h % 2 ? h / 2 + 1 : h / 2) : h;
    for (int y = first; y < last; ++y) {
        T* row = RowOf(p, step, y);
        SwapRows<T, N, M, true>(row, row + (w - w / 2) * N, w / 2);
    }
    return StsNoErr;
}

// Three-sample pixels reordered: sample c of the result is sample order[c]. Source and destination may be
// the same image. Lines y0 .. y0 + roi.height - 1.
template <class T>
void SwapChunks(const T* src, int ss, T* dst, int ds, Size roi, const int* order, int y0 = 0) {
    for (int y = y0; y < y0 + roi.height; ++y) PermuteRow3(RowOf(src, ss, y), RowOf(dst, ds, y), roi.width, order);
}

template <class T, int N>
Status SwapInPlace(T* p, int step, Size roi, const int* order) {
    if (Status s = Verify({p, order}, roi, {Need<T>(step, roi.width, N)})) return s;
    if (!OrderValid<N>(order)) return StsBadArgErr;
    const int w = roi.width;
    if constexpr (N == 4 && sizeof(T) == 1) {
        // Each pixel as one little-endian word: byte k of the result is byte order[k] of the source.
        const std::uint32_t s0 = 8u * order[0], s1 = 8u * order[1], s2 = 8u * order[2], s3 = 8u * order[3];
        for (int y = 0; y < roi.height; ++y) {
            U32u* __restrict q = reinterpret_cast<U32u*>(RowOf(p, step, y));
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = q[x];
                q[x] = ((v >> s0) & 0xFFu) | (((v >> s1) & 0xFFu) << 8) | (((v >> s2) & 0xFFu) << 16) | (((v >> s3) & 0xFFu) << 24);
            }
        }
    } else {
        SwapChunks<T>(p, step, p, step, roi, order);
    }
    return StsNoErr;
}

template <class T, int N, int M>
Status Swap(const T* src, int ss, T* dst, int ds, Size roi, const int* order) {
    if (Status s = Verify({src, dst, order}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, N)})) return s;
    if (!OrderValid<M>(order)) return StsBadArgErr;
    // The same image as source and destination: the in-place loop (pixel by pixel, never ahead).
    if constexpr (N == 4)
        if (static_cast<const void*>(src) == static_cast<const void*>(dst) && ss == ds) return refk::Swap<T, N, M>(src, ss, dst, ds, roi, order);
    const int w = roi.width;
    const int o0 = order[0], o1 = order[1], o2 = order[2];
    for (int y = 0; y < roi.height; ++y) {
        if constexpr (N == 4 && sizeof(T) == 1) {
            const U32u* __restrict a = reinterpret_cast<const U32u*>(RowOf(src, ss, y));
            U32u* __restrict b = reinterpret_cast<U32u*>(RowOf(dst, ds, y));
            const std::uint32_t s0 = 8u * o0, s1 = 8u * o1, s2 = 8u * o2;
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = a[x];
                b[x] = ((v >> s0) & 0xFFu) | (((v >> s1) & 0xFFu) << 8) | (((v >> s2) & 0xFFu) << 16) | (b[x] & 0xFF000000u);
            }
        } else {
            SwapChunks<T>(src, ss, dst, ds, {w, 1}, order, y);
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
