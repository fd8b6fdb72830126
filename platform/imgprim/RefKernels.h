// Reference kernels: one plain loop per primitive family, written for clarity, the measure of the fast ones.
#pragma once

#include <cstring>

#include "platform/imgprim/KernelCommon.h"

namespace qx::ip::refk {
namespace {
using namespace qx::ip::detail;

// True when the pointer array and its first n planes are all set.
template <class P>
bool PlanesSet(P* const* planes, int n) {
    if (planes == nullptr) return false;
    for (int k = 0; k < n; ++k)
        if (planes[k] == nullptr) return false;
    return true;
}
inline const void* NullIf(bool ok) {
    return ok ? reinterpret_cast<const void*>(1) : nullptr;
}

// ---- copies and sets ---------------------------------------------------------------------------------

template <class T, int N>
Status Copy(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int i = 0; i < roi.width * N; ++i) RowOf(dst, ds, y)[i] = RowOf(src, ss, y)[i];
    return StsNoErr;
}

// The first M samples of every pixel, from pixels of SN samples to pixels of DN samples (M = 1: one
// channel; AC4 to C3 and C3 to AC4: three, the fourth destination sample stays).
template <class T, int SN, int DN, int M = 1>
Status CopyChannel(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, SN), Need<T>(ds, roi.width, DN)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < M; ++c) RowOf(dst, ds, y)[x * DN + c] = RowOf(src, ss, y)[x * SN + c];
    return StsNoErr;
}

template <class T, int N>
Status PackedToPlanar(const T* src, int ss, T* const* dst, int ds, Size roi) {
    if (Status s = Verify({src, NullIf(PlanesSet(dst, N))}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, 1)}))
        return s;
    for (int c = 0; c < N; ++c)
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) RowOf(dst[c], ds, y)[x] = RowOf(src, ss, y)[x * N + c];
    return StsNoErr;
}

template <class T, int N>
Status PlanarToPacked(const T* const* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({NullIf(PlanesSet(src, N)), dst}, roi, {Need<T>(ss, roi.width, 1), Need<T>(ds, roi.width, N)}))
        return s;
    for (int c = 0; c < N; ++c)
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) RowOf(dst, ds, y)[x * N + c] = RowOf(src[c], ss, y)[x];
    return StsNoErr;
}

// Sets one sample of every pixel of N samples (N = 1: the whole plane).
template <class T, int N>
Status Set(T value, T* dst, int ds, Size roi) {
    if (Status s = Verify({dst}, roi, {Need<T>(ds, roi.width, N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) RowOf(dst, ds, y)[x * N] = value;
    return StsNoErr;
}

// ---- depth conversion and shifts ---------------------------------------------------------------------

template <class S, class D>
Status Convert(const S* src, int ss, D* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<S>(ss, roi.width, 1), Need<D>(ds, roi.width, 1)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) RowOf(dst, ds, y)[x] = Saturate<D>(RowOf(src, ss, y)[x]);
    return StsNoErr;
}

template <bool Left>
Status Shift(std::uint32_t count, u16* p, int step, Size roi) {
    if (Status s = Verify({p}, roi, {Need<u16>(step, roi.width, 1)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            const std::uint32_t v = RowOf(p, step, y)[x];
            const std::uint32_t r = count > 15 ? 0u : (Left ? v << count : v >> count);
            RowOf(p, step, y)[x] = static_cast<u16>(r & 0xFFFFu);
        }
    return StsNoErr;
}

// ---- arithmetic with constants, thresholds -----------------------------------------------------------

// Channels 0..M-1 of every pixel of N samples: (sample op value) scaled by 2^-sf, ties to even, saturated.
template <ArithOp Op, class T, int N, int M>
Status Arith(const T* value, T* p, int step, Size roi, int sf) {
    if (Status s = Verify({value, p}, roi, {Need<T>(step, roi.width, N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < M; ++c) {
                T& v = RowOf(p, step, y)[x * N + c];
                const i64 a = v, b = value[c];
                const i64 t = Op == OpAdd ? a + b : (Op == OpSub ? a - b : a * b);
                v = Saturate<T>(ScaleHalfEven(t, sf));
            }
    return StsNoErr;
}

template <class T, int N>
Status ThresholdGT(T* p, int step, Size roi, const T* threshold) {
    if (Status s = Verify({p, threshold}, roi, {Need<T>(step, roi.width, N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < N; ++c) {
                T& v = RowOf(p, step, y)[x * N + c];
                if (v > threshold[c]) v = threshold[c];
            }
    return StsNoErr;
}

// ---- mirror and channel swaps ------------------------------------------------------------------------

// In place; pixels of N samples of which the first M move (AC4: the fourth sample stays where it is).
template <class T, int N, int M>
Status Mirror(T* p, int step, Size roi, int axis) {
    if (Status s = Verify({p}, roi, {Need<T>(step, roi.width, N)})) return s;
    if (axis != AxisHorizontal && axis != AxisVertical && axis != AxisBoth) return StsBadArgErr;
    const int w = roi.width, h = roi.height;
    auto target = [&](int x, int y, int& tx, int& ty) {
        tx = axis == AxisHorizontal ? x : w - 1 - x;
        ty = axis == AxisVertical ? y : h - 1 - y;
    };
    // Swap every pixel with its image exactly once: visit pixels whose raster index is below the target's.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int tx, ty;
            target(x, y, tx, ty);
            if (static_cast<i64>(ty) * w + tx <= static_cast<i64>(y) * w + x) continue;
            T* a = RowOf(p, step, y) + x * N;
            T* b = RowOf(p, step, ty) + tx * N;
            for (int c = 0; c < M; ++c) {
                const T t = a[c];
                a[c] = b[c];
                b[c] = t;
            }
        }
    return StsNoErr;
}

template <int N>
bool OrderValid(const int* order) {
    for (int c = 0; c < N; ++c)
        if (order[c] < 0 || order[c] >= N) return false;
    return true;
}

// In place: sample c of each pixel becomes the old sample order[c].
template <class T, int N>
Status SwapInPlace(T* p, int step, Size roi, const int* order) {
    if (Status s = Verify({p, order}, roi, {Need<T>(step, roi.width, N)})) return s;
    if (!OrderValid<N>(order)) return StsBadArgErr;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            T* px = RowOf(p, step, y) + x * N;
            T old[N];
            for (int c = 0; c < N; ++c) old[c] = px[c];
            for (int c = 0; c < N; ++c) px[c] = old[order[c]];
        }
    return StsNoErr;
}

// Source to destination: destination sample c (c < M) = source sample order[c]; with N = 4 the fourth
// destination sample is not written.
template <class T, int N, int M>
Status Swap(const T* src, int ss, T* dst, int ds, Size roi, const int* order) {
    if (Status s = Verify({src, dst, order}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, N)})) return s;
    if (!OrderValid<M>(order)) return StsBadArgErr;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            const T* a = RowOf(src, ss, y) + x * N;
            T old[M];
            for (int c = 0; c < M; ++c) old[c] = a[c];
            T* b = RowOf(dst, ds, y) + x * N;
            for (int c = 0; c < M; ++c) b[c] = old[order[c]];
        }
    return StsNoErr;
}

// ---- colour conversions ------------------------------------------------------------------------------

inline int LumaQ(int r, int g, int b) {
    return kYr * r + kYg * g + kYb * b;
}
inline int ChromaUQ(int r, int g, int b) {
    return kUr * r + kUg * g + kUb * b;
}
inline int ChromaVQ(int r, int g, int b) {
    return kVr * r + kVg * g + kVb * b;
}
// One RGB sample from luma and centred chroma.
inline u8 RgbSample(int y, int chromaQ) {
    return Saturate<u8>(((y << kQ) + chromaQ + kHalf) >> kQ);
}

// Red, green, blue in memory (BlueFirst: blue, green, red; N = 4: a fourth byte that is ignored) to one grey
// sample.
template <class T, int N, bool BlueFirst = false>
Status RgbToGray(const T* src, int ss, T* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, 1)})) return s;
    constexpr int kR = BlueFirst ? 2 : 0, kB = 2 - kR;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            const T* a = RowOf(src, ss, y) + x * N;
            RowOf(dst, ds, y)[x] = static_cast<T>(RoundQ(LumaQ(a[kR], a[1], a[kB])));
        }
    return StsNoErr;
}

// Every pixel of three bytes through f(in, out).
template <class F>
Status MapPixels3(const u8* src, int ss, u8* dst, int ds, Size roi, F f) {
    if (Status s = Verify({src, dst}, roi, {Need<u8>(ss, roi.width, 3), Need<u8>(ds, roi.width, 3)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) f(RowOf(src, ss, y) + x * 3, RowOf(dst, ds, y) + x * 3);
    return StsNoErr;
}

inline Status RgbToYuv(const u8* src, int ss, u8* dst, int ds, Size roi) {
    return MapPixels3(src, ss, dst, ds, roi, [](const u8* a, u8* b) {
        const int r = a[0], g = a[1], bl = a[2];
        b[0] = static_cast<u8>(RoundQ(LumaQ(r, g, bl)));
        b[1] = Saturate<u8>(RoundQ(ChromaUQ(r, g, bl)) + 128);
        b[2] = Saturate<u8>(RoundQ(ChromaVQ(r, g, bl)) + 128);
    });
}

inline Status YuvToRgb(const u8* src, int ss, u8* dst, int ds, Size roi) {
    return MapPixels3(src, ss, dst, ds, roi, [](const u8* a, u8* b) {
        const int l = a[0], u = a[1] - 128, v = a[2] - 128;
        b[0] = RgbSample(l, kRv * v);
        b[1] = RgbSample(l, kGu * u + kGv * v);
        b[2] = RgbSample(l, kBu * u);
    });
}

// Access to one RGB image given as a packed plane (C3, AC4) or three planes with one step.
template <RgbLayout L>
struct RgbImage {
    static constexpr int kPlanes = L == RgbP3 ? 3 : 1;
    static constexpr int kSamples = L == RgbC3 || L == BgrC3 ? 3 : (L == RgbAC4 ? 4 : 1);
    template <class P>
    static P* At(P* const* planes, int step, int c, int x, int y) {
        if constexpr (L == RgbP3) return RowOf(planes[c], step, y) + x;
        else if constexpr (L == BgrC3) return RowOf(planes[0], step, y) + x * kSamples + 2 - c;
        else return RowOf(planes[0], step, y) + x * kSamples + c;
    }
};

// Access to one 4:2:2 image: packed Y0 U Y1 V or U Y0 V Y1, or planes Y, U, V with a step each (U and V half
// width).
template <YuvLayout L>
struct YuvImage {
    static constexpr int kPlanes = L == YuvP3 ? 3 : 1;
    static constexpr int kSampleBytes = IsWide422(L) ? 2 : 1;
    template <class P>
    static P* Luma(P* const* planes, const int* steps, int x, int y) {
        if constexpr (L == YuvP3) return RowOf(planes[0], steps[0], y) + x;
        else return RowOf(planes[0], steps[0], y) + (2 * x + (IsUyvy422(L) ? 1 : 0)) * kSampleBytes;
    }
    // c = 1: U, c = 2: V of pair j.
    template <class P>
    static P* Chroma(P* const* planes, const int* steps, int c, int j, int y) {
        if constexpr (L == YuvP3) return RowOf(planes[c], steps[c], y) + j;
        else if constexpr (IsUyvy422(L)) return RowOf(planes[0], steps[0], y) + (4 * j + (c == 1 ? 0 : 2)) * kSampleBytes;
        else return RowOf(planes[0], steps[0], y) + (4 * j + (c == 1 ? 1 : 3)) * kSampleBytes;
    }
    // The 8-bit value of the sample at p (a 16-bit sample narrowed).
    static int Value(const u8* p) {
        if constexpr (IsWide422(L)) {
            u16 v;
            std::memcpy(&v, p, 2);
            return v >> 2 < 255 ? v >> 2 : 255;
        } else {
            return *p;
        }
    }
    static bool StepsOk(const int* steps, int width) {
        if constexpr (L == YuvP3)
            return Verify({}, {1, 1}, {Need<u8>(steps[0], width, 1), Need<u8>(steps[1], width / 2, 1), Need<u8>(steps[2], width / 2, 1)}) == StsNoErr;
        else return Verify({}, {1, 1}, {Need<u8>(steps[0], width, 2 * kSampleBytes)}) == StsNoErr;
    }
};

// Checks shared by the 4:2:2 conversions: pointers and step arrays, an even width, every step.
template <RgbLayout R, YuvLayout Y, class RP, class YP>
Status Check422(RP* const* rgb, const int* rgbStep, YP* const* yuv, const int* yuvStep, Size roi) {
    if (!PlanesSet(rgb, RgbImage<R>::kPlanes) || !PlanesSet(yuv, YuvImage<Y>::kPlanes) || rgbStep == nullptr || yuvStep == nullptr)
        return StsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0 || roi.width % 2 != 0) return StsSizeErr;
    if (Verify({}, roi, {Need<u8>(*rgbStep, roi.width, RgbImage<R>::kSamples)}) != StsNoErr || !YuvImage<Y>::StepsOk(yuvStep, roi.width))
        return StsStepErr;
    return StsNoErr;
}

// RGB to 4:2:2: Y per pixel; U and V of a pair from the sum of both pixels' chroma, halved and rounded.
template <RgbLayout R, YuvLayout Y>
Status RgbToYuv422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = Check422<R, Y>(src, srcStep, dst, dstStep, roi)) return s;
    using I = RgbImage<R>;
    using O = YuvImage<Y>;
    for (int y = 0; y < roi.height; ++y)
        for (int j = 0; j < roi.width / 2; ++j) {
            int u = 0, v = 0;
            for (int k = 0; k < 2; ++k) {
                const int x = 2 * j + k;
                const int r = *I::At(src, *srcStep, 0, x, y), g = *I::At(src, *srcStep, 1, x, y), b = *I::At(src, *srcStep, 2, x, y);
                *O::Luma(dst, dstStep, x, y) = static_cast<u8>(RoundQ(LumaQ(r, g, b)));
                u += ChromaUQ(r, g, b);
                v += ChromaVQ(r, g, b);
            }
            *O::Chroma(dst, dstStep, 1, j, y) = Saturate<u8>(((u + (1 << kQ)) >> (kQ + 1)) + 128);
            *O::Chroma(dst, dstStep, 2, j, y) = Saturate<u8>(((v + (1 << kQ)) >> (kQ + 1)) + 128);
        }
    return StsNoErr;
}

// 4:2:2 to RGB: both pixels of a pair use the pair's U and V; AC4 leaves the fourth byte alone.
template <YuvLayout Y, RgbLayout R>
Status Yuv422ToRgb(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = Check422<R, Y>(dst, dstStep, src, srcStep, roi)) return s;
    using I = YuvImage<Y>;
    using O = RgbImage<R>;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            const int l = I::Value(I::Luma(src, srcStep, x, y));
            const int u = I::Value(I::Chroma(src, srcStep, 1, x / 2, y)) - 128;
            const int v = I::Value(I::Chroma(src, srcStep, 2, x / 2, y)) - 128;
            *O::At(dst, *dstStep, 0, x, y) = RgbSample(l, kRv * v);
            *O::At(dst, *dstStep, 1, x, y) = RgbSample(l, kGu * u + kGv * v);
            *O::At(dst, *dstStep, 2, x, y) = RgbSample(l, kBu * u);
        }
    return StsNoErr;
}

// 16-bit packed 4:2:2 to RGB: the 8-bit conversion of the narrowed samples.
template <YuvLayout Y, RgbLayout R>
Status Yuv422WideToRgb(const u16* src, int srcStep, u8* dst, int dstStep, Size roi) {
    const u8* s = reinterpret_cast<const u8*>(src);
    return Yuv422ToRgb<Y, R>(&s, &srcStep, &dst, &dstStep, roi);
}

// 4:2:2 packed Y0 U Y1 V to planes Y, U, V and back; samples are moved, never changed.
template <YuvLayout From, YuvLayout To>
Status Repack422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (!PlanesSet(src, YuvImage<From>::kPlanes) || !PlanesSet(dst, YuvImage<To>::kPlanes) || srcStep == nullptr || dstStep == nullptr)
        return StsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0 || roi.width % 2 != 0) return StsSizeErr;
    if (!YuvImage<From>::StepsOk(srcStep, roi.width) || !YuvImage<To>::StepsOk(dstStep, roi.width)) return StsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        for (int x = 0; x < roi.width; ++x) *YuvImage<To>::Luma(dst, dstStep, x, y) = *YuvImage<From>::Luma(src, srcStep, x, y);
        for (int j = 0; j < roi.width / 2; ++j)
            for (int c = 1; c <= 2; ++c) *YuvImage<To>::Chroma(dst, dstStep, c, j, y) = *YuvImage<From>::Chroma(src, srcStep, c, j, y);
    }
    return StsNoErr;
}

// ---- colour twist and sharpen ------------------------------------------------------------------------

// Twisted sample c: ((m[c][0] s0 + m[c][1] s1) + m[c][2] s2) + m[c][3] in float, ties to even, saturated.
template <class T>
inline T TwistSample(const float (*m)[4], int c, float s0, float s1, float s2) {
    return FromFloat<T>(((m[c][0] * s0 + m[c][1] * s1) + m[c][2] * s2) + m[c][3]);
}

// N = 3 or 4: packed pixels (the fourth sample stays); N = 0: three planes with one step.
template <class T, int N>
Status ColorTwist(T* const* p, int step, Size roi, const float (*m)[4]) {
    if (Status s = Verify({NullIf(PlanesSet(p, N == 0 ? 3 : 1)), m}, roi, {Need<T>(step, roi.width, N == 0 ? 1 : N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            T* s[3];
            for (int c = 0; c < 3; ++c) s[c] = N == 0 ? RowOf(p[c], step, y) + x : RowOf(p[0], step, y) + x * N + c;
            const float a = *s[0], b = *s[1], d = *s[2];
            for (int c = 0; c < 3; ++c) *s[c] = TwistSample<T>(m, c, a, b, d);
        }
    return StsNoErr;
}

// 3 x 3 sharpen, kernel (-1 -1 -1 / -1 16 -1 / -1 -1 -1) / 8, ties to even, saturated. Reads the ring of
// one pixel around the region; not in place. N samples per pixel of which the first M are filtered.
template <int N, int M>
Status Sharpen(const u8* src, int ss, u8* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<u8>(ss, roi.width, N), Need<u8>(ds, roi.width, N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < M; ++c) {
                int ring = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx != 0 || dy != 0) ring += RowOf(src, ss, y + dy)[(x + dx) * N + c];
                const int centre = RowOf(src, ss, y)[x * N + c];
                RowOf(dst, ds, y)[x * N + c] = Saturate<u8>(ScaleHalfEven(16 * centre - ring, 3));
            }
    return StsNoErr;
}

// ---- resize ------------------------------------------------------------------------------------------

// Source columns and lines that taps may read: the source region clipped to the image.
struct SourceWindow {
    int x0, x1, y0, y1;  // inclusive
};
inline bool ClipSource(Size srcSize, Rect roi, SourceWindow& w) {
    w.x0 = Hi(roi.x, 0);
    w.y0 = Hi(roi.y, 0);
    w.x1 = Lo(roi.x + roi.width, srcSize.width) - 1;
    w.y1 = Lo(roi.y + roi.height, srcSize.height) - 1;
    return w.x0 <= w.x1 && w.y0 <= w.y1;
}

// Checks shared by the resize primitives (reference and fast).
template <class T, int N, int P>
Status CheckResize(const T* const* src, Size srcSize, int ss, Rect srcRoi, T* const* dst, int ds, Rect dstRoi,
                   const Mapping& m, const void* buffer, SourceWindow& win) {
    if (!PlanesSet(src, P) || !PlanesSet(dst, P) || buffer == nullptr) return StsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0 || srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 ||
        dstRoi.height <= 0 || dstRoi.x < 0 || dstRoi.y < 0 || !ClipSource(srcSize, srcRoi, win))
        return StsSizeErr;
    if (Verify({}, srcSize, {Need<T>(ss, srcSize.width, N)}) != StsNoErr ||
        Verify({}, srcSize, {Need<T>(ds, dstRoi.x + dstRoi.width, N)}) != StsNoErr)
        return StsStepErr;
    if (!ValidMapping(m)) return StsBadArgErr;
    return StsNoErr;
}

// One interpolated sample: for each column tap the weighted sum over the line taps (in tap order), then
// the weighted sum of those column values (in tap order), all in float.
template <class Get>
float Interpolate(int taps, const int* ix, const float* wx, const int* iy, const float* wy, Get get) {
    float acc = 0;
    for (int kx = 0; kx < taps; ++kx) {
        float col = wy[0] * get(ix[kx], iy[0]);
        for (int ky = 1; ky < taps; ++ky) col = col + wy[ky] * get(ix[kx], iy[ky]);
        acc = kx == 0 ? wx[0] * col : acc + wx[kx] * col;
    }
    return acc;
}

// The 8-bit linear resize in integers: Q11 weights per axis, each tap line summed to Q7, then across lines.
template <int N, int P>
void ResizeLinear8(const u8* const* src, int ss, const SourceWindow& win, u8* const* dst, int ds, Rect dstRoi, const Mapping& m) {
    for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
        int iy[2], wy1;
        LinearTapsQ11(dy, 1, m.yFactor, m.yShift, win.y0, win.y1, &iy[0], &iy[1], &wy1);
        for (int dx = dstRoi.x; dx < dstRoi.x + dstRoi.width; ++dx) {
            int ix[2], wx1;
            LinearTapsQ11(dx, 1, m.xFactor, m.xShift, win.x0, win.x1, &ix[0], &ix[1], &wx1);
            for (int pl = 0; pl < P; ++pl)
                for (int c = 0; c < N; ++c) {
                    int h[2];
                    for (int k = 0; k < 2; ++k) {
                        const u8* row = RowOf(src[pl], ss, iy[k]);
                        h[k] = LinearSumQ7(row[ix[0] * N + c], row[ix[1] * N + c], wx1);
                    }
                    RowOf(dst[pl], ds, dy)[dx * N + c] = LinearLineQ7(h[0], h[1], wy1);
                }
        }
    }
}

template <class T, int N, int P>
Status Resize(const T* const* src, Size srcSize, int ss, Rect srcRoi, T* const* dst, int ds, Rect dstRoi,
              const Mapping& m, u8* buffer) {
    SourceWindow win;
    if (Status s = CheckResize<T, N, P>(src, srcSize, ss, srcRoi, dst, ds, dstRoi, m, buffer, win)) return s;
    if constexpr (sizeof(T) == 1) {
        if (m.interpolation == InterLinear) {
            ResizeLinear8<N, P>(src, ss, win, dst, ds, dstRoi, m);
            return StsNoErr;
        }
    }
    const int taps = Taps(m.interpolation);
    for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
        int iy[4] = {};
        float wy[4] = {};
        AxisTaps(dy, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, iy, wy);
        for (int dx = dstRoi.x; dx < dstRoi.x + dstRoi.width; ++dx) {
            int ix[4] = {};
            float wx[4] = {};
            AxisTaps(dx, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, ix, wx);
            for (int pl = 0; pl < P; ++pl)
                for (int c = 0; c < N; ++c) {
                    auto get = [&](int x, int y) { return static_cast<float>(RowOf(src[pl], ss, y)[x * N + c]); };
                    const float v = Interpolate(taps, ix, wx, iy, wy, get);
                    RowOf(dst[pl], ds, dy)[dx * N + c] = taps == 1 ? static_cast<T>(v) : FromFloat<T>(v);
                }
        }
    }
    return StsNoErr;
}

// Checks of the 4:2:2 resize: both widths even, the destination written from its origin.
inline Status CheckResize422(const u8* src, Size srcSize, int ss, Rect srcRoi, const u8* dst, int ds, Size dstSize,
                             const Mapping& m, SourceWindow& win) {
    if (src == nullptr || dst == nullptr) return StsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0 || srcRoi.width <= 0 || srcRoi.height <= 0 || dstSize.width <= 0 ||
        dstSize.height <= 0 || dstSize.width % 2 != 0 || !ClipSource(srcSize, srcRoi, win) || win.x0 % 2 != 0 ||
        (win.x1 - win.x0 + 1) % 2 != 0)
        return StsSizeErr;
    if (Verify({}, srcSize, {Need<u8>(ss, srcSize.width, 2)}) != StsNoErr || Verify({}, dstSize, {Need<u8>(ds, dstSize.width, 2)}) != StsNoErr)
        return StsStepErr;
    if (!ValidMapping(m)) return StsBadArgErr;
    return StsNoErr;
}

// The linear 4:2:2 resize in the integers of the 8-bit linear resize: each sample from the two taps of
// its own plane (Y at 2x, U at 4j + 1, V at 4j + 3) along both lines, then across them.
inline void ResizeYuv422Linear(const u8* src, int ss, const SourceWindow& win, u8* dst, int ds, Size dstSize, const Mapping& m) {
    for (int dy = 0; dy < dstSize.height; ++dy) {
        int iy[2], wy1;
        LinearTapsQ11(dy, 1, m.yFactor, m.yShift, win.y0, win.y1, &iy[0], &iy[1], &wy1);
        auto sample = [&](int s0, int s1, int wx1) {
            int h[2];
            for (int k = 0; k < 2; ++k) h[k] = LinearSumQ7(RowOf(src, ss, iy[k])[s0], RowOf(src, ss, iy[k])[s1], wx1);
            return LinearLineQ7(h[0], h[1], wy1);
        };
        u8* out = RowOf(dst, ds, dy);
        for (int dx = 0; dx < dstSize.width; ++dx) {
            int ix[2], wx1;
            LinearTapsQ11(dx, 1, m.xFactor, m.xShift, win.x0, win.x1, &ix[0], &ix[1], &wx1);
            out[2 * dx] = sample(2 * ix[0], 2 * ix[1], wx1);
        }
        for (int j = 0; j < dstSize.width / 2; ++j) {
            int ix[2], wx1;
            LinearTapsQ11(j, 1, m.xFactor, m.xShift / 2, win.x0 / 2, (win.x1 - 1) / 2, &ix[0], &ix[1], &wx1);
            for (int c = 1; c <= 3; c += 2) out[4 * j + c] = sample(4 * ix[0] + c, 4 * ix[1] + c, wx1);
        }
    }
}

// Y resized as a plane of full width; U and V each as a plane of half width with the same factors.
inline Status ResizeYuv422(const u8* src, Size srcSize, int ss, Rect srcRoi, u8* dst, int ds, Size dstSize, const Mapping& m) {
    SourceWindow win;
    if (Status s = CheckResize422(src, srcSize, ss, srcRoi, dst, ds, dstSize, m, win)) return s;
    if (m.interpolation == InterLinear) {
        ResizeYuv422Linear(src, ss, win, dst, ds, dstSize, m);
        return StsNoErr;
    }
    const int taps = Taps(m.interpolation);
    for (int dy = 0; dy < dstSize.height; ++dy) {
        int iy[4] = {};
        float wy[4] = {};
        AxisTaps(dy, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, iy, wy);
        u8* out = RowOf(dst, ds, dy);
        for (int dx = 0; dx < dstSize.width; ++dx) {
            int ix[4] = {};
            float wx[4] = {};
            AxisTaps(dx, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, ix, wx);
            auto luma = [&](int x, int y) { return static_cast<float>(RowOf(src, ss, y)[2 * x]); };
            const float v = Interpolate(taps, ix, wx, iy, wy, luma);
            out[2 * dx] = taps == 1 ? static_cast<u8>(v) : FromFloat<u8>(v);
        }
        for (int j = 0; j < dstSize.width / 2; ++j) {
            int ix[4] = {};
            float wx[4] = {};
            AxisTaps(j, m.xFactor, m.xShift / 2, m.interpolation, win.x0 / 2, (win.x1 - 1) / 2, ix, wx);
            for (int c = 0; c < 2; ++c) {
                auto chroma = [&](int x, int y) { return static_cast<float>(RowOf(src, ss, y)[4 * x + 1 + 2 * c]); };
                const float v = Interpolate(taps, ix, wx, iy, wy, chroma);
                out[4 * j + 1 + 2 * c] = taps == 1 ? static_cast<u8>(v) : FromFloat<u8>(v);
            }
        }
    }
    return StsNoErr;
}

// ---- lookup tables -----------------------------------------------------------------------------------

// Checks shared by the lookup primitives (reference and fast).
template <LutMode Mode, class T, int N, int M>
Status CheckLut(const T* p, int step, Size roi, const int* const* values, const int* const* levels, const int* count) {
    if (values == nullptr || levels == nullptr || count == nullptr || !PlanesSet(values, M) || !PlanesSet(levels, M))
        return StsNullPtrErr;
    if (Status s = Verify({p}, roi, {Need<T>(step, roi.width, N)})) return s;
    for (int c = 0; c < M; ++c)
        if (!LutCountOk(Mode, count[c])) return StsBadArgErr;
    return StsNoErr;
}

// Channels 0..M-1 of pixels of N samples, each through its own table.
template <LutMode Mode, class T, int N, int M>
Status Lut(T* p, int step, Size roi, const int* const* values, const int* const* levels, const int* count) {
    if (Status s = CheckLut<Mode, T, N, M>(p, step, roi, values, levels, count)) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < M; ++c) {
                T& v = RowOf(p, step, y)[x * N + c];
                const int k = LutSegment(levels[c], count[c], v);
                if (k >= 0) v = Saturate<T>(LutValue(Mode, values[c], levels[c], count[c], k, v));
            }
    return StsNoErr;
}

// Every sample of pixels of N samples through the 65536-entry table of its channel.
template <int N>
Status LutPalette(u16* p, int step, Size roi, const u16* const* tables) {
    if (tables == nullptr || !PlanesSet(tables, N)) return StsNullPtrErr;
    if (Status s = Verify({p}, roi, {Need<u16>(step, roi.width, N)})) return s;
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < N; ++c) {
                u16& v = RowOf(p, step, y)[x * N + c];
                v = tables[c][v];
            }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::refk
