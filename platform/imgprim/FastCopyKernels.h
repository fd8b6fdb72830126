// Fast copies, channel copies, sets, depth conversions and shifts. Compiled once per variant.
#pragma once

#include "platform/imgprim/BulkLanes.h"
#include "platform/imgprim/FastKernelBase.h"

namespace qx::ip::fastk {
namespace {

// ---- copies and sets ---------------------------------------------------------------------------------

template <class T, int N>
Status Copy(const T* src, int ss, T* dst, int ds, Size roi) {
    // Verify runs before any pixel is touched, and a status other than zero ends the call with the
    // destination unchanged. Its Need entries describe each image by step, width and samples per
    // pixel.
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, N)})) return s;
    // An image copied onto itself with the same step already holds the result. The same start with
    // different steps is not this case and goes on below.
    if (src == dst && ss == ds) return StsNoErr;
    const std::size_t row = static_cast<std::size_t>(roi.width) * N * sizeof(T);
    // With no padding in either image the whole copy is one block. memmove rather than memcpy,
    // because the overlap test comes only later and the two blocks may still share bytes here.
    if (ss == ds && static_cast<std::size_t>(ss) == row) {
        std::memmove(dst, src, row * static_cast<std::size_t>(roi.height));
        return StsNoErr;
    }
    // Images that do not overlap (the normal case) take memcpy; others are moved line by line.
    const auto* s0 = reinterpret_cast<const unsigned char*>(src);
    const auto* d0 = reinterpret_cast<const unsigned char*>(dst);
    // An upper bound for the extent of either image: the larger step times the height, with the
    // last line counted as a full step. With steps 400 and 512 and 10 lines it is 5120 bytes for
    // both. Two regions side by side in one larger image therefore count as overlapping although
    // they share no pixel; they only lose the memcpy path.
    const std::size_t span = static_cast<std::size_t>(ss > ds ? ss : ds) * static_cast<std::size_t>(roi.height);
    if (s0 + span <= d0 || d0 + span <= s0) {
        for (int y = 0; y < roi.height; ++y) std::memcpy(RowOf(dst, ds, y), RowOf(src, ss, y), row);
        return StsNoErr;
    }
    for (int y = 0; y < roi.height; ++y) std::memmove(RowOf(dst, ds, y), RowOf(src, ss, y), row);
    return StsNoErr;
}

// True when both steps are exactly a row of the region: the image is one run of width x height pixels.
inline bool Contiguous(int ss, std::size_t srcRow, int ds, std::size_t dstRow) {
    // The rows are given in bytes, so callers multiply by the sample size where it is not 1. A
    // negative step turns into a huge unsigned value and never matches.
    return static_cast<std::size_t>(ss) == srcRow && static_cast<std::size_t>(ds) == dstRow;
}

// SN and DN are the samples per pixel of source and destination, M the number copied from the
// start of each pixel. In the plain loop below, the other DN - M samples of a destination pixel
// keep their values: with SN 3, DN 4 and M 3, pixel 2 reads samples 6 to 8, writes 8 to 10 and
// leaves 11 alone.
template <class T, int SN, int DN, int M = 1>
Status CopyChannel(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, SN), Need<T>(ds, roi.width, DN)})) return s;
    const int w = roi.width;
    if constexpr (std::is_same_v<T, u8> && SN == 4 && DN == 1 && M == 1) {
        const std::size_t n = static_cast<std::size_t>(w);
        // Samples are single bytes here, so pixel counts give the row sizes directly: at width 100
        // the steps must be 400 and 100. The pixel total is formed in size_t, so width times
        // height cannot overflow an int.
        if (Contiguous(ss, 4 * n, ds, n)) {
            bulk::ExtractBytes4(src, dst, n * static_cast<std::size_t>(roi.height));
            return StsNoErr;
        }
        for (int y = 0; y < roi.height; ++y) bulk::ExtractBytes4(RowOf(src, ss, y), RowOf(dst, ds, y), n);
        return StsNoErr;
    }
    if constexpr (std::is_same_v<T, u8> && SN == 4 && DN == 3 && M == 3) {
        const std::size_t n = static_cast<std::size_t>(w);
        if (Contiguous(ss, 4 * n, ds, 3 * n)) {
            bulk::PackPixels4To3(src, dst, n * static_cast<std::size_t>(roi.height));
            return StsNoErr;
        }
        for (int y = 0; y < roi.height; ++y) bulk::PackPixels4To3(RowOf(src, ss, y), RowOf(dst, ds, y), n);
        return StsNoErr;
    }
    // The __restrict pointers promise that nothing written through b is read through a, so source
    // and destination lines must not overlap.
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict b = RowOf(dst, ds, y);
        QXIP_SIMD
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < M; ++c) b[x * DN + c] = a[x * SN + c];
    }
    return StsNoErr;
}

// Splits pixels into N planes that share the one step ds.
template <class T, int N>
Status PackedToPlanar(const T* src, int ss, T* const* dst, int ds, Size roi) {
    if (Status s = Verify({src, NullIf(PlanesSet(dst, N))}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, 1)}))
        return s;
    const int w = roi.width;
    if constexpr (std::is_same_v<T, u8> && N == 3) {
        const std::size_t n = static_cast<std::size_t>(w);
        // Decided once from the byte count of the whole image, not of a line, so all lines are
        // stored the same way. The i64 comes first so that the product is formed in 64 bits: 40000
        // x 30000 x 3 is 3.6 billion, more than an int holds.
        const bool stream = StreamsSharedDestination(static_cast<i64>(3) * w * roi.height);
        // Since ds serves all planes, one test covers them. The planes need not follow each other
        // in memory; only the lines within each must.
        if (Contiguous(ss, 3 * n, ds, n)) {
            bulk::SplitPixels3(src, dst[0], dst[1], dst[2], n * static_cast<std::size_t>(roi.height), stream);
            return StsNoErr;
        }
        for (int y = 0; y < roi.height; ++y)
            bulk::SplitPixels3(RowOf(src, ss, y), RowOf(dst[0], ds, y), RowOf(dst[1], ds, y), RowOf(dst[2], ds, y), n, stream);
        return StsNoErr;
    }
    if constexpr (std::is_same_v<T, u8> && N == 4) {
        const std::size_t n = static_cast<std::size_t>(w);
        const bool stream = StreamsSharedDestination(static_cast<i64>(4) * w * roi.height);
        if (Contiguous(ss, 4 * n, ds, n)) {
            bulk::SplitPixels4(src, dst, n * static_cast<std::size_t>(roi.height), stream);
            return StsNoErr;
        }
        for (int y = 0; y < roi.height; ++y) {
            // SplitPixels4 takes its destinations as an array, so the line starts of the four
            // planes are gathered anew for each line.
            u8* const rows[4] = {RowOf(dst[0], ds, y), RowOf(dst[1], ds, y), RowOf(dst[2], ds, y), RowOf(dst[3], ds, y)};
            bulk::SplitPixels4(RowOf(src, ss, y), rows, n, stream);
        }
        return StsNoErr;
    }
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict p0 = RowOf(dst[0], ds, y);
        T* __restrict p1 = RowOf(dst[1], ds, y);
        T* __restrict p2 = RowOf(dst[2], ds, y);
        // The else branch reads four samples per pixel, so N must be 3 or 4.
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
    // Only three byte planes have a bulk merge; four byte planes and wider samples take the loops
    // below.
    if constexpr (std::is_same_v<T, u8> && N == 3) {
        const std::size_t n = static_cast<std::size_t>(w);
        if (Contiguous(ss, n, ds, 3 * n)) {
            bulk::MergePlanes3(src[0], src[1], src[2], dst, n * static_cast<std::size_t>(roi.height));
            return StsNoErr;
        }
        for (int y = 0; y < roi.height; ++y) bulk::MergePlanes3(RowOf(src[0], ss, y), RowOf(src[1], ss, y), RowOf(src[2], ss, y), RowOf(dst, ds, y), n);
        return StsNoErr;
    }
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

// With N of 1 the whole plane is filled. With a larger N only the sample at dst and every Nth
// after it are written, so the start of dst picks the channel and the others keep their values.
template <class T, int N>
Status Set(T value, T* dst, int ds, Size roi) {
    if (Status s = Verify({dst}, roi, {Need<T>(ds, roi.width, N)})) return s;
    const int w = roi.width;
    if constexpr (N == 1) {
        // A plane: one fill per line, or one for the whole image when its lines follow each other.
        const std::size_t row = static_cast<std::size_t>(w) * sizeof(T);
        const bool whole = static_cast<std::size_t>(ds) == row;
        const std::size_t run = whole ? row * static_cast<std::size_t>(roi.height) : row;
        const int lines = whole ? 1 : roi.height;
        const auto bytes = static_cast<unsigned char>(value);
        // memset can repeat only one byte, so a 16-bit value qualifies when its halves are equal:
        // 0x8080 does, while 0x0100 has halves 1 and 0 and takes the loop.
        if (sizeof(T) == 1 || static_cast<unsigned>(value >> 8) == bytes) {
            for (int y = 0; y < lines; ++y) std::memset(RowOf(dst, ds, y), bytes, run);
        } else {
            // run counts bytes for memset; the loop needs samples.
            const std::size_t n = run / sizeof(T);
            for (int y = 0; y < lines; ++y) {
                T* __restrict b = RowOf(dst, ds, y);
                QXIP_SIMD
                for (std::size_t x = 0; x < n; ++x) b[x] = value;
            }
        }
        return StsNoErr;
    }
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
    const std::size_t n = static_cast<std::size_t>(roi.width);
    // Each side is measured in its own sample size: for bytes widened to words at width 100, the
    // steps must be 100 and 200.
    const bool whole = Contiguous(ss, n * sizeof(S), ds, n * sizeof(D));
    const std::size_t run = whole ? n * static_cast<std::size_t>(roi.height) : n;
    for (int y = 0; y < (whole ? 1 : roi.height); ++y) {
        // The sample sizes alone choose the direction, and the branch not taken is never
        // instantiated for these types.
        if constexpr (sizeof(D) > sizeof(S)) bulk::WidenBytes(RowOf(src, ss, y), RowOf(dst, ds, y), run);
        else bulk::NarrowWords(RowOf(src, ss, y), RowOf(dst, ds, y), run);
    }
    return StsNoErr;
}

// Works in place: p is both source and destination, and Left fixes the direction at compile time.
template <bool Left>
Status Shift(std::uint32_t count, u16* p, int step, Size roi) {
    if (Status s = Verify({p}, roi, {Need<u16>(step, roi.width, 1)})) return s;
    const std::size_t n = static_cast<std::size_t>(roi.width);
    // The step is in bytes and a sample takes two, hence 2 * n. When it matches, the loop runs
    // once over width times height samples.
    const bool whole = static_cast<std::size_t>(step) == 2 * n;
    for (int y = 0; y < (whole ? 1 : roi.height); ++y) bulk::ShiftWords<Left>(RowOf(p, step, y), whole ? n * static_cast<std::size_t>(roi.height) : n, count);
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
