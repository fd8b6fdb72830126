// Fast copies, channel copies, sets, depth conversions and shifts. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"

namespace qx::ip::fastk {
namespace {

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

}  // namespace
}  // namespace qx::ip::fastk
