// Fast resize. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"
#include "platform/imgprim/FastShuffleKernels.h"

namespace qx::ip::fastk {
namespace {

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
