// Fast kernels: the same results as the reference kernels, written so that g++ vectorises the inner loops
// (restrict pointers, one simple loop per row, compile-time channel counts). Compiled once per variant.
#pragma once

#include "platform/imgprim/PixelShuffles.h"
#include "platform/imgprim/RefKernels.h"
#include "platform/imgprim/VectorLanes.h"

#include <cstring>

#define QXIP_SIMD _Pragma("omp simd")

namespace qx::ip::fastk {
namespace {
using namespace qx::ip::detail;
// Argument checks are the reference's, so both answer the same status for the same call.
using refk::CheckResize;
using refk::CheckResize422;
using refk::NullIf;
using refk::OrderValid;
using refk::PlanesSet;
using refk::SourceWindow;

// ---- copies and sets ---------------------------------------------------------------------------------

template <class T, int N>
Status Copy(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, N)})) return s;
    if (src == dst && ss == ds) return StsNoErr;
    const std::size_t row = static_cast<std::size_t>(roi.width) * N * sizeof(T);
    if (ss == ds && static_cast<std::size_t>(ss) == row) {
        std::memmove(dst, src, row * static_cast<std::size_t>(roi.height));
        return StsNoErr;
    }
    // Images that do not overlap (the normal case) take memcpy; others are moved line by line.
    const auto* s0 = reinterpret_cast<const unsigned char*>(src);
    const auto* d0 = reinterpret_cast<const unsigned char*>(dst);
    const std::size_t span = static_cast<std::size_t>(ss > ds ? ss : ds) * static_cast<std::size_t>(roi.height);
    if (s0 + span <= d0 || d0 + span <= s0) {
        for (int y = 0; y < roi.height; ++y) std::memcpy(RowOf(dst, ds, y), RowOf(src, ss, y), row);
        return StsNoErr;
    }
    for (int y = 0; y < roi.height; ++y) std::memmove(RowOf(dst, ds, y), RowOf(src, ss, y), row);
    return StsNoErr;
}

template <class T, int SN, int DN, int M = 1>
Status CopyChannel(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, SN), Need<T>(ds, roi.width, DN)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict b = RowOf(dst, ds, y);
        QXIP_SIMD
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < M; ++c) b[x * DN + c] = a[x * SN + c];
    }
    return StsNoErr;
}

template <class T, int N>
Status PackedToPlanar(const T* src, int ss, T* const* dst, int ds, Size roi) {
    if (Status s = Verify({src, NullIf(PlanesSet(dst, N))}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, 1)}))
        return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict p0 = RowOf(dst[0], ds, y);
        T* __restrict p1 = RowOf(dst[1], ds, y);
        T* __restrict p2 = RowOf(dst[2], ds, y);
        if constexpr (N == 3) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                p0[x] = a[3 * x];
                p1[x] = a[3 * x + 1];
                p2[x] = a[3 * x + 2];
            }
        } else {
            T* __restrict p3 = RowOf(dst[3], ds, y);
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                p0[x] = a[4 * x];
                p1[x] = a[4 * x + 1];
                p2[x] = a[4 * x + 2];
                p3[x] = a[4 * x + 3];
            }
        }
    }
    return StsNoErr;
}

template <class T, int N>
Status PlanarToPacked(const T* const* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({NullIf(PlanesSet(src, N)), dst}, roi, {Need<T>(ss, roi.width, 1), Need<T>(ds, roi.width, N)}))
        return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        T* __restrict b = RowOf(dst, ds, y);
        const T* __restrict p0 = RowOf(src[0], ss, y);
        const T* __restrict p1 = RowOf(src[1], ss, y);
        const T* __restrict p2 = RowOf(src[2], ss, y);
        if constexpr (N == 3) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                b[3 * x] = p0[x];
                b[3 * x + 1] = p1[x];
                b[3 * x + 2] = p2[x];
            }
        } else {
            const T* __restrict p3 = RowOf(src[3], ss, y);
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                b[4 * x] = p0[x];
                b[4 * x + 1] = p1[x];
                b[4 * x + 2] = p2[x];
                b[4 * x + 3] = p3[x];
            }
        }
    }
    return StsNoErr;
}

template <class T, int N>
Status Set(T value, T* dst, int ds, Size roi) {
    if (Status s = Verify({dst}, roi, {Need<T>(ds, roi.width, N)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        T* __restrict b = RowOf(dst, ds, y);
        QXIP_SIMD
        for (int x = 0; x < w; ++x) b[x * N] = value;
    }
    return StsNoErr;
}

// ---- depth conversion and shifts ---------------------------------------------------------------------

template <class S, class D>
Status Convert(const S* src, int ss, D* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<S>(ss, roi.width, 1), Need<D>(ds, roi.width, 1)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const S* __restrict a = RowOf(src, ss, y);
        D* __restrict b = RowOf(dst, ds, y);
        if constexpr (sizeof(D) > sizeof(S)) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) b[x] = a[x];
        } else {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) b[x] = static_cast<D>(a[x] > 255 ? 255 : a[x]);
        }
    }
    return StsNoErr;
}

template <bool Left>
Status Shift(std::uint32_t count, u16* p, int step, Size roi) {
    if (Status s = Verify({p}, roi, {Need<u16>(step, roi.width, 1)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        u16* __restrict a = RowOf(p, step, y);
        if (count > 15) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) a[x] = 0;
        } else if (Left) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) a[x] = static_cast<u16>(a[x] << count);
        } else {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) a[x] = static_cast<u16>(a[x] >> count);
        }
    }
    return StsNoErr;
}

// ---- arithmetic with constants, thresholds -----------------------------------------------------------

// Rows are walked as flat runs of samples in blocks of kBlock (a multiple of 3 and 4 and of every vector
// length), against a pattern of per-sample constants built once per call.
inline constexpr int kBlock = 96;

// L is the lane type: 16 bits hold every intermediate of 8-bit data with scale factors up to 8, 32 bits
// those of 16-bit data with scale factors up to 16. SF is the scale factor when known at compile time (the
// gain kernels' 4 and the offsets' 0), or -1 for one taken from sf.
template <ArithOp Op, class T, class L, int SF, bool Keep>
inline void ArithRun(T* __restrict q, const L* __restrict pat, const unsigned char* __restrict keep, int n, int sf) {
    constexpr L kMax = static_cast<L>(MaxOf<T>());
    const int shift = SF >= 0 ? SF : sf;
    const L bias = static_cast<L>(shift > 0 ? (1u << (shift - 1)) - 1u : 0u);
    QXIP_SIMD
    for (int j = 0; j < n; ++j) {
        const L a = q[j], b = pat[j];
        L t = static_cast<L>(Op == OpAdd ? a + b : (Op == OpSub ? (a > b ? a - b : 0) : a * b));
        if (SF != 0) t = static_cast<L>(static_cast<L>(t + bias + static_cast<L>(static_cast<L>(t >> shift) & L{1})) >> shift);  // ties to even
        t = t > kMax ? kMax : t;
        if constexpr (Keep) q[j] = keep[j] ? q[j] : static_cast<T>(t);
        else q[j] = static_cast<T>(t);
    }
}

template <ArithOp Op, class T, int N, int M, int SF>
void ArithRows(const T* value, T* p, int step, Size roi, int sf) {
    using L = std::conditional_t<sizeof(T) == 1, std::uint16_t, std::uint32_t>;
    L pat[kBlock];
    unsigned char keep[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        pat[j] = static_cast<L>(j % N < M ? value[j % N] : 0u);
        keep[j] = j % N < M ? 0 : 1;
    }
    const int n = roi.width * N;
    for (int y = 0; y < roi.height; ++y) {
        T* q = RowOf(p, step, y);
        int i = 0;
        for (; i + kBlock <= n; i += kBlock) ArithRun<Op, T, L, SF, (M < N)>(q + i, pat, keep, kBlock, sf);
        ArithRun<Op, T, L, SF, (M < N)>(q + i, pat, keep, n - i, sf);
    }
}

template <ArithOp Op, class T, int N, int M>
Status Arith(const T* value, T* p, int step, Size roi, int sf) {
    if (Status s = Verify({value, p}, roi, {Need<T>(step, roi.width, N)})) return s;
    // Scale factors the lanes cannot hold (negative, above 8 for 8-bit or 16 for 16-bit data): the plain
    // loop does those (rare).
    if (sf < 0 || sf > (sizeof(T) == 1 ? 8 : 16)) return refk::Arith<Op, T, N, M>(value, p, step, roi, sf);
    if (sf == 0) ArithRows<Op, T, N, M, 0>(value, p, step, roi, sf);
    else if (sf == 4) ArithRows<Op, T, N, M, 4>(value, p, step, roi, sf);
    else ArithRows<Op, T, N, M, -1>(value, p, step, roi, sf);
    return StsNoErr;
}

template <class T, int N>
Status ThresholdGT(T* p, int step, Size roi, const T* threshold) {
    if (Status s = Verify({p, threshold}, roi, {Need<T>(step, roi.width, N)})) return s;
    T pat[kBlock];
    for (int j = 0; j < kBlock; ++j) pat[j] = threshold[j % N];
    const int n = roi.width * N;
    for (int y = 0; y < roi.height; ++y) {
        T* q = RowOf(p, step, y);
        for (int i = 0; i < n; i += kBlock) {
            const int len = n - i < kBlock ? n - i : kBlock;
            T* __restrict r = q + i;
            QXIP_SIMD
            for (int j = 0; j < len; ++j) r[j] = r[j] > pat[j] ? pat[j] : r[j];
        }
    }
    return StsNoErr;
}

// ---- chunked planar helpers -------------------------------------------------------------------------
// Pixels of three samples vectorise best split into planes: a row is worked in chunks of kChunk pixels,
// deinterleaved into stack planes, computed plane-wise and interleaved back.
inline constexpr int kChunk = 128;

// Samples 0..2 of n pixels S samples apart into three planes.
template <int S, class T, class D>
inline void Split3(const T* __restrict a, D* __restrict p0, D* __restrict p1, D* __restrict p2, int n) {
    if constexpr (S == 3 && std::is_same_v<T, u8> && std::is_same_v<D, u8>) return SplitBytes3(a, p0, p1, p2, n);
    QXIP_SIMD
    for (int i = 0; i < n; ++i) {
        p0[i] = a[S * i];
        p1[i] = a[S * i + 1];
        p2[i] = a[S * i + 2];
    }
}
// Three planes into pixels of three samples.
template <class T, class D>
inline void Merge3(const D* __restrict p0, const D* __restrict p1, const D* __restrict p2, T* __restrict a, int n) {
    if constexpr (std::is_same_v<T, u8> && std::is_same_v<D, u8>) return MergeBytes3(p0, p1, p2, a, n);
    QXIP_SIMD
    for (int i = 0; i < n; ++i) {
        a[3 * i] = static_cast<T>(p0[i]);
        a[3 * i + 1] = static_cast<T>(p1[i]);
        a[3 * i + 2] = static_cast<T>(p2[i]);
    }
}
// Three 8-bit planes into pixels of four bytes whose fourth byte stays.
template <class D>
inline void Merge3Keep4(const D* __restrict p0, const D* __restrict p1, const D* __restrict p2, u8* a, int n);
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

// ---- colour conversions ------------------------------------------------------------------------------

inline int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// 16-bit forms of the Q14 colour arithmetic, equal to it for every 8-bit input (checked exhaustively when
// they were derived). A weight w = m * a + b (0 <= b < m) splits w x + 2^13 into m P + Q with small P and Q:
// floor((m P + Q) / 2^14) = floor((P + floor(Q / m)) / (2^14 / m)), and every term fits 16 bits.
// Luma: 4899 = 64 * 76 + 35, 9617 = 64 * 150 + 17, 1868 = 64 * 29 + 12.
inline u8 Luma16(u8 r, u8 g, u8 b) {
    const auto p = static_cast<std::uint16_t>(76 * r + 150 * g + 29 * b);
    const auto q = static_cast<std::uint16_t>(35 * r + 17 * g + 12 * b + kHalf);
    return static_cast<u8>(static_cast<std::uint16_t>(p + (q >> 6)) >> 8);
}
// Chroma terms (2^13 + k u' + l v') >> 14 of R, G and B for centred chroma u', v' in -128..127:
// 18678 = 128 * 145 + 118; -6455 = 128 * -51 + 73, -9519 = 128 * -75 + 81; 33292 = 256 * 130 + 12.
inline std::int16_t ChromaR16(std::int16_t v) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(145 * v + static_cast<std::int16_t>(static_cast<std::int16_t>(118 * v + kHalf) >> 7)) >> 7);
}
inline std::int16_t ChromaG16(std::int16_t u, std::int16_t v) {
    return static_cast<std::int16_t>(
        static_cast<std::int16_t>(-51 * u - 75 * v + static_cast<std::int16_t>(static_cast<std::int16_t>(73 * u + 81 * v + kHalf) >> 7)) >> 7);
}
inline std::int16_t ChromaB16(std::int16_t u) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(130 * u + static_cast<std::int16_t>(static_cast<std::int16_t>(12 * u + kHalf) >> 8)) >> 6);
}
// Luma plus a chroma term, saturated to a byte, in 16-bit lanes.
inline u8 AddClamp16(u8 l, std::int16_t t) {
    const auto v = static_cast<std::int16_t>(l + t);
    return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Luma16 of a vector of samples of R, G and B (bytes). The byte pairs (r, g) and (g, b) go through pmaddubsw,
// with green's 150 split as 51 + 99 so that no pair sum passes 32767 (p: 127 * 255 and 128 * 255 at most;
// q: 52 * 255 and 12 * 255): every 16-bit lane holds its exact value.
inline lanes::Vec LumaOf(lanes::Vec vr, lanes::Vec vg, lanes::Vec vb) {
    using namespace lanes;
    const Vec half = Set16(kHalf);
    const Vec wp0 = Set16(76 | 51 << 8), wp1 = Set16(99 | 29 << 8), wq0 = Set16(35 | 17 << 8), wq1 = Set16(12 << 8);
    auto luma = [&](Vec rg, Vec gb) {
        const Vec p = Add16(MaddUbs8(rg, wp0), MaddUbs8(gb, wp1));
        const Vec q = Add16(Add16(MaddUbs8(rg, wq0), MaddUbs8(gb, wq1)), half);
        return Srli16<8>(Add16(p, Srli16<6>(q)));
    };
    const Vec lo = luma(UnpackLo8(vr, vg), UnpackLo8(vg, vb));
    const Vec hi = luma(UnpackHi8(vr, vg), UnpackHi8(vg, vb));
    return PackUs16(lo, hi);
}

// Luma16 of n samples of three byte planes, a vector at a time. Returns the samples done.
inline int LumaPlanes16(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict out, int n) {
    using namespace lanes;
    int i = 0;
    for (; i + kBytes <= n; i += kBytes) Store(out + i, LumaOf(Load(r + i), Load(g + i), Load(b + i)));
    return i;
}

// U + 128 and V + 128 of R, G and B in 16-bit lanes (at most 1023), before saturation:
// (kUr r + kUg g + kUb b + Bias) >> Shift exactly, the products summed in 32 bits by pmaddwd (the bias rides
// on blue paired with 1).
template <int Bias, int Shift>
inline void ChromaQ14(lanes::Vec r, lanes::Vec g, lanes::Vec b, lanes::Vec& u, lanes::Vec& v) {
    using namespace lanes;
    const Vec one = Set16(1), k128 = Set16(128);
    const Vec rgl = UnpackLo16(r, g), rgh = UnpackHi16(r, g), b1l = UnpackLo16(b, one), b1h = UnpackHi16(b, one);
    auto term = [&](Vec w, Vec wb) {
        const Vec lo = Srai32<Shift>(Add32(Madd16(rgl, w), Madd16(b1l, wb)));
        const Vec hi = Srai32<Shift>(Add32(Madd16(rgh, w), Madd16(b1h, wb)));
        return Add16(PackS32(lo, hi), k128);
    };
    u = term(Pair16(kUr, kUg), Pair16(kUb, Bias));
    v = term(Pair16(kVr, kVg), Pair16(kVb, Bias));
}

// U and V (4:4:4) of n samples of three byte planes, a vector at a time. Returns the samples done.
inline int ChromaPlanes16(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict ou, u8* __restrict ov, int n) {
    using namespace lanes;
    const Vec zero = Zero();
    int i = 0;
    for (; i + kBytes <= n; i += kBytes) {
        const Vec vr = Load(r + i), vg = Load(g + i), vb = Load(b + i);
        Vec ul, vl, uh, vh;
        ChromaQ14<kHalf, kQ>(UnpackLo8(vr, zero), UnpackLo8(vg, zero), UnpackLo8(vb, zero), ul, vl);
        ChromaQ14<kHalf, kQ>(UnpackHi8(vr, zero), UnpackHi8(vg, zero), UnpackHi8(vb, zero), uh, vh);
        Store(ou + i, PackUs16(ul, uh));
        Store(ov + i, PackUs16(vl, vh));
    }
    return i;
}

// U and V (4:2:2, from the sums of each pair) of n samples of three byte planes, a vector at a time.
// Returns the samples done.
inline int ChromaPairs16(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict ou, u8* __restrict ov, int n) {
    using namespace lanes;
    int i = 0;
    for (; i + kBytes <= n; i += kBytes) {
        Vec u, v;
        ChromaQ14<1 << kQ, kQ + 1>(PairSums8(Load(r + i)), PairSums8(Load(g + i)), PairSums8(Load(b + i)), u, v);
        StoreHalfPacked(ou + i / 2, u);
        StoreHalfPacked(ov + i / 2, v);
    }
    return i;
}

// The same 16-bit chroma terms for half a vector of pairs at a time, added to the lumas of their pixels:
// 16-bit lanes wrap exactly where the casts of the scalar forms do, and packus saturates as AddClamp16.
// Returns the pairs done.
inline int RgbFromPairs16(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* __restrict r, u8* __restrict g,
                          u8* __restrict b, int pairs) {
    using namespace lanes;
    const Vec k128 = Set16(128), half = Set16(kHalf), zero = Zero();
    // Unpacking the terms with themselves pairs them up lane by lane as unpacking the lumas does.
    auto out = [&](u8* o, Vec yl, Vec yh, Vec t) { Store(o, PackUs16(Add16(yl, UnpackLo16(t, t)), Add16(yh, UnpackHi16(t, t)))); };
    int j = 0;
    for (; j + kBytes / 2 <= pairs; j += kBytes / 2) {
        const Vec u = Sub16(LoadHalfWiden(lu + j), k128), v = Sub16(LoadHalfWiden(lv + j), k128);
        const Vec tr = Srai16<7>(Add16(MulK16(v, 145), Srai16<7>(Add16(MulK16(v, 118), half))));
        const Vec tg = Srai16<7>(Add16(Sub16(MulK16(u, -51), MulK16(v, 75)), Srai16<7>(Add16(Add16(MulK16(u, 73), MulK16(v, 81)), half))));
        const Vec tb = Srai16<6>(Add16(MulK16(u, 130), Srai16<8>(Add16(MulK16(u, 12), half))));
        const Vec y = Load(ly + 2 * j);
        const Vec yl = UnpackLo8(y, zero), yh = UnpackHi8(y, zero);
        out(r + 2 * j, yl, yh, tr);
        out(g + 2 * j, yl, yh, tg);
        out(b + 2 * j, yl, yh, tb);
    }
    return j;
}

template <class T, int N>
Status RgbToGray(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, 1)})) return s;
    // Planes of the sample type (the split is a pure shuffle); the products widen to 32 bits.
    T r[kChunk], g[kChunk], b[kChunk];
    for (int y = 0; y < roi.height; ++y) {
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0);
            Split3<N>(RowOf(src, ss, y) + N * x0, r, g, b, k);
            T* __restrict out = RowOf(dst, ds, y) + x0;
            if constexpr (sizeof(T) == 1) {
                QXIP_SIMD
                for (int i = LumaPlanes16(r, g, b, out, k); i < k; ++i) out[i] = Luma16(r[i], g[i], b[i]);
            } else {
                QXIP_SIMD
                for (int i = 0; i < k; ++i)
                    out[i] = static_cast<T>((std::uint32_t{r[i]} * kYr + std::uint32_t{g[i]} * kYg + std::uint32_t{b[i]} * kYb + kHalf) >> kQ);
            }
        }
    }
    return StsNoErr;
}

// RGB planes to Y, U, V planes (4:4:4), k samples.
inline void YuvFromRgb(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict oy, u8* __restrict ou,
                       u8* __restrict ov, int k) {
    LumaPlanes16(r, g, b, oy, k);
    QXIP_SIMD
    for (int i = ChromaPlanes16(r, g, b, ou, ov, k); i < k; ++i) {
        const int ri = r[i], gi = g[i], bi = b[i];
        oy[i] = Luma16(r[i], g[i], b[i]);
        ou[i] = static_cast<u8>(Clamp255(((kUr * ri + kUg * gi + kUb * bi + kHalf) >> kQ) + 128));
        ov[i] = static_cast<u8>(Clamp255(((kVr * ri + kVg * gi + kVb * bi + kHalf) >> kQ) + 128));
    }
}

// Pixels of three bytes through kernel(in planes, out planes, k) on chunk planes.
template <class Kernel>
Status MapChunks3(const u8* src, int ss, u8* dst, int ds, Size roi, Kernel kernel) {
    if (Status s = Verify({src, dst}, roi, {Need<u8>(ss, roi.width, 3), Need<u8>(ds, roi.width, 3)})) return s;
    u8 i0[kChunk], i1[kChunk], i2[kChunk], o0[kChunk], o1[kChunk], o2[kChunk];
    for (int y = 0; y < roi.height; ++y)
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0);
            Split3<3>(RowOf(src, ss, y) + 3 * x0, i0, i1, i2, k);
            kernel(i0, i1, i2, o0, o1, o2, k);
            Merge3(o0, o1, o2, RowOf(dst, ds, y) + 3 * x0, k);
        }
    return StsNoErr;
}

// Y, U, V planes to R, G, B planes (4:4:4), k samples.
inline void RgbFromYuv(const u8* __restrict l, const u8* __restrict u, const u8* __restrict v, u8* __restrict r, u8* __restrict g,
                       u8* __restrict b, int k) {
    QXIP_SIMD
    for (int i = 0; i < k; ++i) {
        const auto ui = static_cast<std::int16_t>(u[i] - 128), vi = static_cast<std::int16_t>(v[i] - 128);
        r[i] = AddClamp16(l[i], ChromaR16(vi));
        g[i] = AddClamp16(l[i], ChromaG16(ui, vi));
        b[i] = AddClamp16(l[i], ChromaB16(ui));
    }
}

inline Status RgbToYuv(const u8* src, int ss, u8* dst, int ds, Size roi) {
    return MapChunks3(src, ss, dst, ds, roi, YuvFromRgb);
}

inline Status YuvToRgb(const u8* src, int ss, u8* dst, int ds, Size roi) {
    return MapChunks3(src, ss, dst, ds, roi, RgbFromYuv);
}

// Row pointers of one line of an RGB image: channel c at rgb[c] + x * kStride.
template <RgbLayout R>
struct RgbRow {
    static constexpr int kStride = R == RgbC3 ? 3 : (R == RgbAC4 ? 4 : 1);
    template <class P>
    static void At(P* const* planes, int step, int y, P** c) {
        for (int k = 0; k < 3; ++k) c[k] = R == RgbP3 ? RowOf(planes[k], step, y) : RowOf(planes[0], step, y) + k;
    }
    // k pixels from x0 as byte planes (planar images are read where they lie).
    static void Load(const u8* const* planes, int step, int y, int x0, u8* r, u8* g, u8* b, int k) {
        if constexpr (R == RgbP3) {
            std::memcpy(r, RowOf(planes[0], step, y) + x0, static_cast<std::size_t>(k));
            std::memcpy(g, RowOf(planes[1], step, y) + x0, static_cast<std::size_t>(k));
            std::memcpy(b, RowOf(planes[2], step, y) + x0, static_cast<std::size_t>(k));
        } else {
            Split3<kStride>(RowOf(planes[0], step, y) + kStride * x0, r, g, b, k);
        }
    }
    // k pixels from byte planes to x0 (AC4: the fourth byte stays).
    static void Store(u8* const* planes, int step, int y, int x0, const u8* r, const u8* g, const u8* b, int k) {
        if constexpr (R == RgbP3) {
            std::memcpy(RowOf(planes[0], step, y) + x0, r, static_cast<std::size_t>(k));
            std::memcpy(RowOf(planes[1], step, y) + x0, g, static_cast<std::size_t>(k));
            std::memcpy(RowOf(planes[2], step, y) + x0, b, static_cast<std::size_t>(k));
        } else if constexpr (R == RgbAC4) {
            Merge3Keep4(r, g, b, RowOf(planes[0], step, y) + 4 * x0, k);
        } else {
            Merge3(r, g, b, RowOf(planes[0], step, y) + 3 * x0, k);
        }
    }
};
// Row pointers of one line of a 4:2:2 image: luma at c[0] + x * kLuma, chroma k at c[k] + j * kChroma.
template <YuvLayout Y>
struct YuvRow {
    static constexpr int kLuma = Y == YuvC2 ? 2 : 1;
    static constexpr int kChroma = Y == YuvC2 ? 4 : 1;
    template <class P>
    static void At(P* const* planes, const int* steps, int y, P** c) {
        if constexpr (Y == YuvC2) {
            P* row = RowOf(planes[0], steps[0], y);
            c[0] = row;
            c[1] = row + 1;
            c[2] = row + 3;
        } else {
            for (int k = 0; k < 3; ++k) c[k] = RowOf(planes[k], steps[k], y);
        }
    }
};

// The chunk of a 4:2:2 line: an even number of pixels.
inline constexpr int kPairChunk = kChunk / 2;

// A chunk of a 4:2:2 line as three byte planes (Y of k pixels, U and V of k / 2 pairs) and back.
template <YuvLayout Y>
inline void SplitYuv(const u8* const* in, int x0, u8* __restrict ly, u8* __restrict lu, u8* __restrict lv, int k) {
    if constexpr (Y == YuvC2) {
        SplitPairs422(in[0] + 2 * x0, ly, lu, lv, k / 2);
    } else {
        std::memcpy(ly, in[0] + x0, static_cast<std::size_t>(k));
        std::memcpy(lu, in[1] + x0 / 2, static_cast<std::size_t>(k / 2));
        std::memcpy(lv, in[2] + x0 / 2, static_cast<std::size_t>(k / 2));
    }
}
template <YuvLayout Y>
inline void MergeYuv(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* const* out, int x0, int k) {
    if constexpr (Y == YuvC2) {
        MergePairs422(ly, lu, lv, out[0] + 2 * x0, k / 2);
    } else {
        std::memcpy(out[0] + x0, ly, static_cast<std::size_t>(k));
        std::memcpy(out[1] + x0 / 2, lu, static_cast<std::size_t>(k / 2));
        std::memcpy(out[2] + x0 / 2, lv, static_cast<std::size_t>(k / 2));
    }
}

// Row start pointers of a 4:2:2 image: the packed line, or the three plane lines.
template <YuvLayout Y, class P>
inline void YuvLines(P* const* planes, const int* steps, int y, P** c) {
    for (int k = 0; k < (Y == YuvC2 ? 1 : 3); ++k) c[k] = RowOf(planes[k], steps[k], y);
}

template <RgbLayout R, YuvLayout Y>
Status RgbToYuv422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(src, srcStep, dst, dstStep, roi)) return s;
    u8 r[kChunk], g[kChunk], b[kChunk];
    u8 ly[kChunk], lu[kChunk / 2], lv[kChunk / 2];
    for (int y = 0; y < roi.height; ++y) {
        u8* out[3];
        YuvLines<Y>(dst, dstStep, y, out);
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0), pairs = k / 2;
            RgbRow<R>::Load(src, *srcStep, y, x0, r, g, b, k);
            QXIP_SIMD
            for (int i = LumaPlanes16(r, g, b, ly, k); i < k; ++i) ly[i] = Luma16(r[i], g[i], b[i]);
            QXIP_SIMD
            for (int j = ChromaPairs16(r, g, b, lu, lv, k) / 2; j < pairs; ++j) {
                const int rs = r[2 * j] + r[2 * j + 1], gs = g[2 * j] + g[2 * j + 1], bs = b[2 * j] + b[2 * j + 1];
                lu[j] = static_cast<u8>(Clamp255(((kUr * rs + kUg * gs + kUb * bs + (1 << kQ)) >> (kQ + 1)) + 128));
                lv[j] = static_cast<u8>(Clamp255(((kVr * rs + kVg * gs + kVb * bs + (1 << kQ)) >> (kQ + 1)) + 128));
            }
            MergeYuv<Y>(ly, lu, lv, out, x0, k);
        }
    }
    return StsNoErr;
}

template <YuvLayout Y, RgbLayout R>
Status Yuv422ToRgb(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(dst, dstStep, src, srcStep, roi)) return s;
    u8 r[kChunk], g[kChunk], b[kChunk];
    std::int16_t cr[kChunk], cg[kChunk], cb[kChunk];
    u8 ly[kChunk], lu[kChunk / 2], lv[kChunk / 2];
    for (int y = 0; y < roi.height; ++y) {
        const u8* in[3];
        YuvLines<Y>(src, srcStep, y, in);
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0), pairs = k / 2;
            SplitYuv<Y>(in, x0, ly, lu, lv, k);
            // (Y 2^14 + 2^13 + t) >> 14 = Y + ((2^13 + t) >> 14): the chroma term of each pair is rounded once,
            // given to both of its pixels, and added to luma in 16-bit lanes.
            const int done = RgbFromPairs16(ly, lu, lv, r, g, b, pairs);
            QXIP_SIMD
            for (int j = done; j < pairs; ++j) {
                const auto u = static_cast<std::int16_t>(lu[j] - 128), v = static_cast<std::int16_t>(lv[j] - 128);
                const std::int16_t tr = ChromaR16(v), tg = ChromaG16(u, v), tb = ChromaB16(u);
                cr[2 * j] = tr;
                cr[2 * j + 1] = tr;
                cg[2 * j] = tg;
                cg[2 * j + 1] = tg;
                cb[2 * j] = tb;
                cb[2 * j + 1] = tb;
            }
            QXIP_SIMD
            for (int i = 2 * done; i < k; ++i) {
                r[i] = AddClamp16(ly[i], cr[i]);
                g[i] = AddClamp16(ly[i], cg[i]);
                b[i] = AddClamp16(ly[i], cb[i]);
            }
            RgbRow<R>::Store(dst, *dstStep, y, x0, r, g, b, k);
        }
    }
    return StsNoErr;
}

template <YuvLayout From, YuvLayout To>
Status Repack422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (!PlanesSet(src, From == YuvP3 ? 3 : 1) || !PlanesSet(dst, To == YuvP3 ? 3 : 1) || srcStep == nullptr || dstStep == nullptr)
        return StsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0 || roi.width % 2 != 0) return StsSizeErr;
    if (!refk::YuvImage<From>::StepsOk(srcStep, roi.width) || !refk::YuvImage<To>::StepsOk(dstStep, roi.width)) return StsStepErr;
    constexpr int SL = YuvRow<From>::kLuma, SC = YuvRow<From>::kChroma, DL = YuvRow<To>::kLuma, DC = YuvRow<To>::kChroma;
    const int pairs = roi.width / 2;
    for (int y = 0; y < roi.height; ++y) {
        const u8* in[3];
        u8* out[3];
        YuvRow<From>::At(src, srcStep, y, in);
        YuvRow<To>::At(dst, dstStep, y, out);
        const u8* __restrict iy = in[0];
        const u8* __restrict iu = in[1];
        const u8* __restrict iv = in[2];
        u8* __restrict oy = out[0];
        u8* __restrict ou = out[1];
        u8* __restrict ov = out[2];
        QXIP_SIMD
        for (int j = 0; j < pairs; ++j) {
            oy[2 * j * DL] = iy[2 * j * SL];
            oy[(2 * j + 1) * DL] = iy[(2 * j + 1) * SL];
            ou[j * DC] = iu[j * SC];
            ov[j * DC] = iv[j * SC];
        }
    }
    return StsNoErr;
}

// ---- colour twist and sharpen ------------------------------------------------------------------------

template <class T>
inline T TwistOut(float v) {
    constexpr float kHi = static_cast<float>(MaxOf<T>());
    v = !(v >= 0.0f) ? 0.0f : (v > kHi ? kHi : v);
    return static_cast<T>(static_cast<int>(std::nearbyint(v)));
}

// The twist of byte planes, 32 samples at a time with AVX2 (the x86-64-v2 variant leaves them all to the
// caller's loop). The same single-precision operations in the same order; max with 0 first maps NaN to 0 as
// TwistOut does, and the conversion rounds to nearest even as nearbyint does. Returns the samples done.
inline int TwistBytes32(const u8* __restrict a, const u8* __restrict b, const u8* __restrict d, const float (*m)[4], u8* __restrict o0,
                        u8* __restrict o1, u8* __restrict o2, int n) {
#ifdef __AVX2__
    const __m256 zero = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256 w[3][4];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) w[r][c] = _mm256_set1_ps(m[r][c]);
    u8* out[3] = {o0, o1, o2};
    auto widen = [](const u8* p) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 fa[4], fb[4], fd[4];
        for (int q = 0; q < 4; ++q) {
            fa[q] = widen(a + i + 8 * q);
            fb[q] = widen(b + i + 8 * q);
            fd[q] = widen(d + i + 8 * q);
        }
        for (int r = 0; r < 3; ++r) {
            __m256i v[4];
            for (int q = 0; q < 4; ++q) {
                const __m256 t = _mm256_add_ps(
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w[r][0], fa[q]), _mm256_mul_ps(w[r][1], fb[q])), _mm256_mul_ps(w[r][2], fd[q])), w[r][3]);
                v[q] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(t, zero), hi));
            }
            const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[r] + i), _mm256_permutevar8x32_epi32(p, order));
        }
    }
    return i;
#else
    (void)a, (void)b, (void)d, (void)m, (void)o0, (void)o1, (void)o2, (void)n;
    return 0;
#endif
}

template <class T, int N>
Status ColorTwist(T* const* p, int step, Size roi, const float (*m)[4]) {
    if (Status s = Verify({NullIf(PlanesSet(p, N == 0 ? 3 : 1)), m}, roi, {Need<T>(step, roi.width, N == 0 ? 1 : N)})) return s;
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m03 = m[0][3];
    const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
    const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
    T a[kChunk], b[kChunk], d[kChunk], o0[kChunk], o1[kChunk], o2[kChunk];
    for (int y = 0; y < roi.height; ++y)
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0);
            if constexpr (N == 0) {
                std::memcpy(a, RowOf(p[0], step, y) + x0, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(b, RowOf(p[1], step, y) + x0, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(d, RowOf(p[2], step, y) + x0, sizeof(T) * static_cast<std::size_t>(k));
            } else {
                Split3<N>(RowOf(p[0], step, y) + N * x0, a, b, d, k);
            }
            int done = 0;
            if constexpr (sizeof(T) == 1) done = TwistBytes32(a, b, d, m, o0, o1, o2, k);
            QXIP_SIMD
            for (int i = done; i < k; ++i) {
                const float fa = a[i], fb = b[i], fd = d[i];
                o0[i] = TwistOut<T>(((m00 * fa + m01 * fb) + m02 * fd) + m03);
                o1[i] = TwistOut<T>(((m10 * fa + m11 * fb) + m12 * fd) + m13);
                o2[i] = TwistOut<T>(((m20 * fa + m21 * fb) + m22 * fd) + m23);
            }
            if constexpr (N == 0) {
                std::memcpy(RowOf(p[0], step, y) + x0, o0, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(RowOf(p[1], step, y) + x0, o1, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(RowOf(p[2], step, y) + x0, o2, sizeof(T) * static_cast<std::size_t>(k));
            } else if constexpr (N == 4) {
                Merge3Keep4(o0, o1, o2, RowOf(p[0], step, y) + 4 * x0, k);
            } else {
                Merge3(o0, o1, o2, RowOf(p[0], step, y) + 3 * x0, k);
            }
        }
    return StsNoErr;
}

template <int N, int M>
Status Sharpen(const u8* src, int ss, u8* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<u8>(ss, roi.width, N), Need<u8>(ds, roi.width, N)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const u8* __restrict up = RowOf(src, ss, y - 1);
        const u8* __restrict mid = RowOf(src, ss, y);
        const u8* __restrict dn = RowOf(src, ss, y + 1);
        u8* __restrict out = RowOf(dst, ds, y);
        if constexpr (N == 1) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                const int ring = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + dn[x - 1] + dn[x] + dn[x + 1];
                const int t = 16 * mid[x] - ring;
                out[x] = static_cast<u8>(Clamp255((t + 3 + ((t >> 3) & 1)) >> 3));
            }
        } else {
            for (int c = 0; c < M; ++c) {
                QXIP_SIMD
                for (int x = 0; x < w; ++x) {
                    const int i = x * N + c;
                    const int ring = up[i - N] + up[i] + up[i + N] + mid[i - N] + mid[i + N] + dn[i - N] + dn[i] + dn[i + N];
                    const int t = 16 * mid[i] - ring;
                    out[i] = static_cast<u8>(Clamp255((t + 3 + ((t >> 3) & 1)) >> 3));
                }
            }
        }
    }
    return StsNoErr;
}

// ---- lookup tables -----------------------------------------------------------------------------------

// Fills tab[v - lo] for v in lo..hi with the table's result (samples outside the levels map to themselves).
// Segments are filled from the last to the first, so where levels fall back the first segment wins, as in
// the reference search.
template <LutMode Mode, class T>
void BuildTable(T* tab, int lo, int hi, const int* values, const int* levels, int n) {
    for (int v = lo; v <= hi; ++v) tab[v - lo] = static_cast<T>(v);
    for (int k = n - 2; k >= 0; --k) {
        const int a = Hi(levels[k], lo), b = Lo(levels[k + 1] - 1, hi);
        for (int v = a; v <= b; ++v) tab[v - lo] = Saturate<T>(LutValue(Mode, values, levels, n, k, v));
    }
}

template <LutMode Mode, class T, int N, int M>
Status Lut(T* p, int step, Size roi, const int* const* values, const int* const* levels, const int* count) {
    if (Status s = refk::CheckLut<Mode, T, N, M>(p, step, roi, values, levels, count)) return s;
    const int w = roi.width;
    if constexpr (sizeof(T) == 1) {
        u8 tab[3][256];
        for (int c = 0; c < M; ++c) BuildTable<Mode, u8>(tab[c], 0, 255, values[c], levels[c], count[c]);
        for (int y = 0; y < roi.height; ++y) {
            u8* __restrict q = RowOf(p, step, y);
            if constexpr (N == 1) {
                // Eight samples per load and store.
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    std::uint64_t v, r = 0;
                    std::memcpy(&v, q + x, 8);
                    for (int k = 0; k < 8; ++k) r |= std::uint64_t{tab[0][(v >> (8 * k)) & 0xFFu]} << (8 * k);
                    std::memcpy(q + x, &r, 8);
                }
                for (; x < w; ++x) q[x] = tab[0][q[x]];
            } else {
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < M; ++c) q[x * N + c] = tab[c][q[x * N + c]];
            }
        }
    } else {
        // One channel at a time through a table over the samples' own range.
        s16 tab[65536];
        for (int c = 0; c < M; ++c) {
            int lo = 32767, hi = -32768;
            for (int y = 0; y < roi.height; ++y) {
                const s16* __restrict q = RowOf(p, step, y);
                QXIP_SIMD
                for (int x = 0; x < w; ++x) {
                    const int v = q[x * N + c];
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
            BuildTable<Mode, s16>(tab, lo, hi, values[c], levels[c], count[c]);
            for (int y = 0; y < roi.height; ++y) {
                s16* __restrict q = RowOf(p, step, y);
                for (int x = 0; x < w; ++x) q[x * N + c] = tab[q[x * N + c] - lo];
            }
        }
    }
    return StsNoErr;
}

// ---- resize ------------------------------------------------------------------------------------------

// The work buffer: the taps of every destination column (source sample offsets and weights), then one
// float line of the source window.
struct ResizeWork {
    int* idx;
    float* wgt;
    float* line;
};
inline ResizeWork CarveBuffer(u8* buffer, int columns, int taps) {
    auto align = [](u8* q) { return reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(q) + 63) & ~std::uintptr_t{63}); };
    ResizeWork w;
    u8* q = align(buffer);
    w.idx = reinterpret_cast<int*>(q);
    q = align(q + static_cast<std::size_t>(columns) * taps * sizeof(int));
    w.wgt = reinterpret_cast<float*>(q);
    q = align(q + static_cast<std::size_t>(columns) * taps * sizeof(float));
    w.line = reinterpret_cast<float*>(q);
    return w;
}

// The column pass of one destination line: out from the float line (linear: 2 taps, cubic: 4). Taps are
// stored tap-major (idx[t * w + x]), so every tap is one gather per vector of destination samples; with
// several channels each channel goes to a stack plane first and the planes are interleaved per chunk.
template <class T, int Taps>
inline void GatherTaps(const float* __restrict lc, const int* __restrict idx, const float* __restrict wgt, int stride, T* __restrict out, int n) {
    QXIP_SIMD
    for (int x = 0; x < n; ++x) {
        float acc = wgt[x] * lc[idx[x]];
        for (int t = 1; t < Taps; ++t) acc = acc + wgt[t * stride + x] * lc[idx[t * stride + x]];
        out[x] = FromFloat<T>(acc);
    }
}

template <class T, int N, int Taps>
inline void ColumnPass(const float* line, const int* idx, const float* wgt, T* out, int w) {
    if constexpr (N == 1) {
        GatherTaps<T, Taps>(line, idx, wgt, w, out, w);
    } else {
        T pl[N][kChunk];
        for (int x0 = 0; x0 < w; x0 += kChunk) {
            const int k = Lo(kChunk, w - x0);
            for (int c = 0; c < N; ++c) GatherTaps<T, Taps>(line + c, idx + x0, wgt + x0, w, pl[c], k);
            T* __restrict o = out + x0 * N;
            if constexpr (N == 3) {
                Merge3(pl[0], pl[1], pl[2], o, k);
            } else {
                QXIP_SIMD
                for (int i = 0; i < k; ++i) {
                    o[4 * i] = pl[0][i];
                    o[4 * i + 1] = pl[1][i];
                    o[4 * i + 2] = pl[2][i];
                    o[4 * i + 3] = pl[3][i];
                }
            }
        }
    }
}

// The line pass: the weighted sum of the tap lines over the source window, in tap order.
template <class T, int Taps>
inline void LinePass(const T* const* rows, const float* wy, float* __restrict line, int n) {
    const T* __restrict r0 = rows[0];
    const T* __restrict r1 = rows[Taps > 1 ? 1 : 0];
    const T* __restrict r2 = rows[Taps > 2 ? 2 : 0];
    const T* __restrict r3 = rows[Taps > 3 ? 3 : 0];
    const float w0 = wy[0], w1 = wy[Taps > 1 ? 1 : 0], w2 = wy[Taps > 2 ? 2 : 0], w3 = wy[Taps > 3 ? 3 : 0];
    if constexpr (Taps == 2) {
        QXIP_SIMD
        for (int i = 0; i < n; ++i) line[i] = w0 * static_cast<float>(r0[i]) + w1 * static_cast<float>(r1[i]);
    } else {
        QXIP_SIMD
        for (int i = 0; i < n; ++i)
            line[i] = ((w0 * static_cast<float>(r0[i]) + w1 * static_cast<float>(r1[i])) + w2 * static_cast<float>(r2[i])) +
                      w3 * static_cast<float>(r3[i]);
    }
}

template <class T, int N, int Taps>
void ResizePlane(const T* src, int ss, const SourceWindow& win, T* dst, int ds, Rect dstRoi, const Mapping& m, const ResizeWork& work) {
    const int n = (win.x1 - win.x0 + 1) * N;
    for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
        int iy[4] = {};
        float wy[4] = {};
        AxisTaps(dy, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, iy, wy);
        T* out = RowOf(dst, ds, dy) + static_cast<std::ptrdiff_t>(dstRoi.x) * N;
        if constexpr (Taps == 1) {
            const T* __restrict in = RowOf(src, ss, iy[0]);
            const int* __restrict idx = work.idx;
            T* __restrict o = out;
            int x = 0;
            if constexpr (N == 1 && sizeof(T) == 1) {
                // Eight samples gathered into one word per store.
                for (; x + 8 <= dstRoi.width; x += 8) {
                    std::uint64_t v = 0;
                    for (int k = 0; k < 8; ++k) v |= std::uint64_t{in[idx[x + k]]} << (8 * k);
                    std::memcpy(o + x, &v, 8);
                }
            }
            for (; x < dstRoi.width; ++x)
                for (int c = 0; c < N; ++c) o[x * N + c] = in[idx[x] + c];
        } else {
            const T* rows[4];
            for (int k = 0; k < Taps; ++k) rows[k] = RowOf(src, ss, iy[k]) + static_cast<std::ptrdiff_t>(win.x0) * N;
            LinePass<T, Taps>(rows, wy, work.line, n);
            ColumnPass<T, N, Taps>(work.line, work.idx, work.wgt, out, dstRoi.width);
        }
    }
}

template <class T, int N, int P>
Status Resize(const T* const* src, Size srcSize, int ss, Rect srcRoi, T* const* dst, int ds, Rect dstRoi, const Mapping& m, u8* buffer) {
    SourceWindow win;
    if (Status s = CheckResize<T, N, P>(src, srcSize, ss, srcRoi, dst, ds, dstRoi, m, buffer, win)) return s;
    const int taps = Taps(m.interpolation);
    const ResizeWork work = CarveBuffer(buffer, dstRoi.width, taps);
    // Column taps once per call; nearest keeps absolute sample offsets, the others offsets into the line.
    for (int x = 0; x < dstRoi.width; ++x) {
        int ix[4] = {};
        float wx[4] = {};
        AxisTaps(dstRoi.x + x, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, ix, wx);
        for (int t = 0; t < taps; ++t) {
            work.idx[t * dstRoi.width + x] = (taps == 1 ? ix[t] : ix[t] - win.x0) * N;
            work.wgt[t * dstRoi.width + x] = wx[t];
        }
    }
    for (int pl = 0; pl < P; ++pl) {
        if (taps == 1) ResizePlane<T, N, 1>(src[pl], ss, win, dst[pl], ds, dstRoi, m, work);
        else if (taps == 2) ResizePlane<T, N, 2>(src[pl], ss, win, dst[pl], ds, dstRoi, m, work);
        else ResizePlane<T, N, 4>(src[pl], ss, win, dst[pl], ds, dstRoi, m, work);
    }
    return StsNoErr;
}

// The 4:2:2 resize has no work buffer: column taps are made on the stack for runs of columns, and every
// output sample is interpolated directly from its taps.
inline Status ResizeYuv422(const u8* src, Size srcSize, int ss, Rect srcRoi, u8* dst, int ds, Size dstSize, const Mapping& m) {
    SourceWindow win;
    if (Status s = CheckResize422(src, srcSize, ss, srcRoi, dst, ds, dstSize, m, win)) return s;
    const int taps = Taps(m.interpolation);
    constexpr int kRun = 64;
    int ix[kRun][4];
    float wx[kRun][4];
    for (int plane = 0; plane < 3; ++plane) {
        // plane 0: luma at 2x; planes 1, 2: U at 4j + 1, V at 4j + 3.
        const int width = plane == 0 ? dstSize.width : dstSize.width / 2;
        const int lo = plane == 0 ? win.x0 : win.x0 / 2, hi = plane == 0 ? win.x1 : (win.x1 - 1) / 2;
        const int stride = plane == 0 ? 2 : 4, offset = plane == 0 ? 0 : 2 * plane - 1;
        const double shift = plane == 0 ? m.xShift : m.xShift / 2;
        for (int x0 = 0; x0 < width; x0 += kRun) {
            const int run = Lo(kRun, width - x0);
            for (int x = 0; x < run; ++x) AxisTaps(x0 + x, m.xFactor, shift, m.interpolation, lo, hi, ix[x], wx[x]);
            for (int dy = 0; dy < dstSize.height; ++dy) {
                int iy[4] = {};
                float wy[4] = {};
                AxisTaps(dy, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, iy, wy);
                u8* out = RowOf(dst, ds, dy) + offset;
                auto get = [&](int sx, int sy) { return static_cast<float>(RowOf(src, ss, sy)[offset + sx * stride]); };
                for (int x = 0; x < run; ++x) {
                    const float acc = refk::Interpolate(taps, ix[x], wx[x], iy, wy, get);
                    out[(x0 + x) * stride] = taps == 1 ? static_cast<u8>(acc) : FromFloat<u8>(acc);
                }
            }
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
