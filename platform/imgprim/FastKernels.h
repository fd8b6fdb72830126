// Fast kernels: the same results as the reference kernels, written so that g++ vectorises the inner loops
// (restrict pointers, one simple loop per row, compile-time channel counts). Compiled once per variant.
#pragma once

#include "platform/imgprim/RefKernels.h"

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
    for (int y = 0; y < roi.height; ++y) std::memmove(RowOf(dst, ds, y), RowOf(src, ss, y), row);
    return StsNoErr;
}

template <class T, int SN, int DN>
Status CopyChannel(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, SN), Need<T>(ds, roi.width, DN)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict b = RowOf(dst, ds, y);
        QXIP_SIMD
        for (int x = 0; x < w; ++x) b[x * DN] = a[x * SN];
    }
    return StsNoErr;
}

template <class T, int SN, int DN>
Status CopyPixels(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, SN), Need<T>(ds, roi.width, DN)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict b = RowOf(dst, ds, y);
        QXIP_SIMD
        for (int x = 0; x < w; ++x) {
            b[x * DN + 0] = a[x * SN + 0];
            b[x * DN + 1] = a[x * SN + 1];
            b[x * DN + 2] = a[x * SN + 2];
        }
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

// Families whose fast form is still the reference loop.
using refk::Arith;
using refk::ColorTwist;
using refk::Lut;
using refk::Mirror;
using refk::Repack422;
using refk::Resize;
using refk::ResizeYuv422;
using refk::RgbToGray;
using refk::RgbToYuv;
using refk::RgbToYuv422;
using refk::Sharpen;
using refk::Swap;
using refk::SwapInPlace;
using refk::ThresholdGT;
using refk::Yuv422ToRgb;
using refk::YuvToRgb;

}  // namespace
}  // namespace qx::ip::fastk
