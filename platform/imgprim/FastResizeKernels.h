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

// ---- 8-bit linear resize -----------------------------------------------------------------------------
// The reference's integers in another order: every source line the call needs is summed along the line
// once (h = wx0 s0 + wx1 s1, two lines kept), then every destination line is (wy0 h0 + wy1 h1 + 2^21) >> 22
// = (2048 h0 + wy1 (h1 - h0) + 2^21) >> 22. Destination samples go in blocks of eight, each of two halves
// of four: a half whose taps lie within 16 bytes of the source line takes one load, a pshufb that sets its
// taps out as word pairs and a pmaddwd with their weights. Blocks with a half that does not fit (strong
// reductions, tiny sources) are summed sample by sample afterwards, all blocks when most are such.

struct Linear8Work {
    int* ox0;    // per destination pixel: sample offset of the first tap in the source line
    int* ox1;    // ... of the second tap
    int* wx1;    // ... and its Q11 weight
    int* base;   // per block: window starts of its two halves
    u8* mask;    // per block: 32 bytes, the taps' word pairs of each half
    int* wpair;  // per block: eight weight pairs (w0 | w1 << 16)
    int* slow;   // blocks summed sample by sample
    int* h[2];   // two lines of horizontal sums
    int slowCount;
    bool vector;  // false: every block sample by sample
};

template <int N>
inline Linear8Work SetupLinear8(u8* buffer, const SourceWindow& win, int rowBytes, Rect dstRoi, const Mapping& m) {
    auto align = [](u8* q) { return reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(q) + 63) & ~std::uintptr_t{63}); };
    const int width = dstRoi.width, samples = width * N, blocks = (samples + 7) / 8;
    i64 bytes[kLin8Parts];
    Linear8Parts(width, N, bytes);
    u8* part[kLin8Parts];
    u8* q = align(buffer);
    for (int k = 0; k < kLin8Parts; ++k) {
        part[k] = q;
        q = align(q + bytes[k]);
    }
    Linear8Work w;
    w.ox0 = reinterpret_cast<int*>(part[0]);
    w.ox1 = reinterpret_cast<int*>(part[1]);
    w.wx1 = reinterpret_cast<int*>(part[2]);
    w.base = reinterpret_cast<int*>(part[3]);
    w.mask = part[4];
    w.wpair = reinterpret_cast<int*>(part[5]);
    w.slow = reinterpret_cast<int*>(part[6]);
    w.h[0] = reinterpret_cast<int*>(part[7]);
    w.h[1] = reinterpret_cast<int*>(part[8]);
    LinearTapsQ11(dstRoi.x, width, m.xFactor, m.xShift, win.x0, win.x1, w.ox0, w.ox1, w.wx1);
    QXIP_SIMD
    for (int x = 0; x < width; ++x) {
        w.ox0[x] *= N;
        w.ox1[x] *= N;
    }
    w.slowCount = 0;
    for (int b = 0; b < blocks; ++b) {
        bool fits = true;
        for (int half = 0; half < 2; ++half) {
            int o0[4], o1[4], lo = 0x7FFFFFFF, hi = 0;
            for (int k = 0; k < 4; ++k) {
                const int j = Lo(8 * b + 4 * half + k, samples - 1);  // past the region: its last sample again
                const int x = j / N, c = j % N;
                o0[k] = w.ox0[x] + c;
                o1[k] = w.ox1[x] + c;
                w.wpair[8 * b + 4 * half + k] = static_cast<int>(static_cast<unsigned>(kLinOne - w.wx1[x]) | (static_cast<unsigned>(w.wx1[x]) << 16));
                lo = Lo(lo, o0[k]);
                hi = Hi(hi, o1[k]);
            }
            // The window stays inside the line's samples: every line holds rowBytes of them.
            int start = Lo(lo, rowBytes - 16);
            const bool ok = start >= 0 && hi - start < 16;
            if (!ok) start = 0;
            fits = fits && ok;
            w.base[2 * b + half] = start;
            u8* mk = w.mask + 32 * b + 16 * half;
            for (int k = 0; k < 4; ++k) {
                mk[4 * k] = static_cast<u8>(ok ? o0[k] - start : 0x80);
                mk[4 * k + 1] = 0x80;
                mk[4 * k + 2] = static_cast<u8>(ok ? o1[k] - start : 0x80);
                mk[4 * k + 3] = 0x80;
            }
        }
        if (!fits) w.slow[w.slowCount++] = b;
    }
    w.vector = rowBytes >= 16 && 2 * w.slowCount <= blocks;
    return w;
}

// Horizontal sums of samples j0 .. j1 - 1 one by one.
template <int N>
inline void SumSamples(const u8* __restrict row, const Linear8Work& w, int j0, int j1, int* __restrict h) {
    QXIP_SIMD
    for (int j = j0; j < j1; ++j) {
        const int x = j / N, c = j - x * N;
        h[j] = (kLinOne - w.wx1[x]) * row[w.ox0[x] + c] + w.wx1[x] * row[w.ox1[x] + c];
    }
}

// The horizontal sums of one source line (every block, the last one filled past the region).
template <int N>
inline void HorizontalLine(const u8* row, const Linear8Work& w, int samples, int* h) {
    const int blocks = (samples + 7) / 8;
    if (!w.vector) return SumSamples<N>(row, w, 0, samples, h);
    const int* base = w.base;
    const u8* mask = w.mask;
    const int* wp = w.wpair;
    for (int b = 0; b < blocks; ++b) {
#ifdef __AVX2__
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[2 * b]));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[2 * b + 1]));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        v = _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(mask + 32 * b)));
        v = _mm256_madd_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(wp + 8 * b)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(h + 8 * b), v);
#else
        for (int half = 0; half < 2; ++half) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[2 * b + half]));
            v = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask + 32 * b + 16 * half)));
            v = _mm_madd_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(wp + 8 * b + 4 * half)));
            _mm_store_si128(reinterpret_cast<__m128i*>(h + 8 * b + 4 * half), v);
        }
#endif
    }
    for (int k = 0; k < w.slowCount; ++k) {
        const int b = w.slow[k];
        SumSamples<N>(row, w, 8 * b, Lo(8 * b + 8, samples), h);
    }
}

// One destination line from two lines of horizontal sums.
inline void VerticalLine(const int* __restrict h0, const int* __restrict h1, int wy1, u8* __restrict out, int samples) {
    int j = 0;
#ifdef __AVX2__
    {
        const __m256i w = _mm256_set1_epi32(wy1), r = _mm256_set1_epi32(kLinRound);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        auto eight = [&](int k) {
            const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(h0 + k));
            const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(h1 + k));
            const __m256i acc = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(a, kLinQ), r), _mm256_mullo_epi32(_mm256_sub_epi32(b, a), w));
            return _mm256_srai_epi32(acc, 2 * kLinQ);
        };
        for (; j + 32 <= samples; j += 32) {
            const __m256i p0 = _mm256_packs_epi32(eight(j), eight(j + 8));
            const __m256i p1 = _mm256_packs_epi32(eight(j + 16), eight(j + 24));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p0, p1), order));
        }
    }
#endif
    {
        const __m128i w = _mm_set1_epi32(wy1), r = _mm_set1_epi32(kLinRound);
        auto four = [&](int k) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(h0 + k));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(h1 + k));
            const __m128i acc = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(a, kLinQ), r), _mm_mullo_epi32(_mm_sub_epi32(b, a), w));
            return _mm_srai_epi32(acc, 2 * kLinQ);
        };
        for (; j + 16 <= samples; j += 16) {
            const __m128i p0 = _mm_packs_epi32(four(j), four(j + 4));
            const __m128i p1 = _mm_packs_epi32(four(j + 8), four(j + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(p0, p1));
        }
    }
    for (; j < samples; ++j) out[j] = static_cast<u8>((h0[j] * kLinOne + (h1[j] - h0[j]) * wy1 + kLinRound) >> (2 * kLinQ));
}

template <int N, int P>
void ResizeLinear8(const u8* const* src, Size srcSize, int ss, const SourceWindow& win, u8* const* dst, int ds, Rect dstRoi, const Mapping& m, u8* buffer) {
    const Linear8Work w = SetupLinear8<N>(buffer, win, srcSize.width * N, dstRoi, m);
    const int samples = dstRoi.width * N;
    for (int pl = 0; pl < P; ++pl) {
        int line[2] = {-1, -1};  // the source line each slot of sums holds
        // The slot holding source line y, summed into the slot that does not hold `keep` if neither does.
        auto slotOf = [&](int y, int keep) {
            if (line[0] == y) return 0;
            if (line[1] == y) return 1;
            const int s = line[0] == keep ? 1 : 0;
            HorizontalLine<N>(RowOf(src[pl], ss, y), w, samples, w.h[s]);
            line[s] = y;
            return s;
        };
        for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
            int y0, y1, wy1;
            LinearTapsQ11(dy, 1, m.yFactor, m.yShift, win.y0, win.y1, &y0, &y1, &wy1);
            const int s0 = slotOf(y0, y1), s1 = slotOf(y1, y0);
            VerticalLine(w.h[s0], w.h[s1], wy1, RowOf(dst[pl], ds, dy) + static_cast<std::ptrdiff_t>(dstRoi.x) * N, samples);
        }
    }
}

template <class T, int N, int P>
Status Resize(const T* const* src, Size srcSize, int ss, Rect srcRoi, T* const* dst, int ds, Rect dstRoi, const Mapping& m, u8* buffer) {
    SourceWindow win;
    if (Status s = CheckResize<T, N, P>(src, srcSize, ss, srcRoi, dst, ds, dstRoi, m, buffer, win)) return s;
    if constexpr (sizeof(T) == 1) {
        if (m.interpolation == InterLinear) {
            ResizeLinear8<N, P>(src, srcSize, ss, win, dst, ds, dstRoi, m, buffer);
            return StsNoErr;
        }
    }
    const int taps = Taps(m.interpolation);
    const ResizeWork work = CarveBuffer(buffer, dstRoi.width, taps);
    // Column taps once per call; nearest keeps absolute sample offsets, the others offsets into the line.
    const int w = dstRoi.width, first = taps == 1 ? 0 : win.x0;
    AxisTapsRun(dstRoi.x, w, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, work.idx, work.wgt, w);
    QXIP_SIMD
    for (int i = 0; i < taps * w; ++i) work.idx[i] = (work.idx[i] - first) * N;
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
