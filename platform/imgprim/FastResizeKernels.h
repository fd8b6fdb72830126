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
    // Nearest of one-byte samples: per block of eight destination samples the start of the 16-byte window
    // of its sources and the pshufb mask that picks them (over the unused float line, within the size the
    // buffer has for cubic taps); windows false when some block's sources do not fit one.
    int* nearBase;
    u8* nearMask;
    bool windows;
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
    w.nearBase = reinterpret_cast<int*>(q);
    w.nearMask = align(q + static_cast<std::size_t>(columns / 8 + 1) * sizeof(int));
    w.windows = false;
    return w;
}

// The windows of the nearest resize of one-byte samples (idx: absolute sample offsets, which grow with x).
inline void NearestWindows(ResizeWork& w, int columns, int rowBytes) {
    if (rowBytes < 16) return;
    for (int b = 0; b < columns / 8; ++b) {
        const int* idx = w.idx + 8 * b;
        const int start = Lo(idx[0], rowBytes - 16);
        if (idx[7] - start >= 16) return;
        w.nearBase[b] = start;
        for (int k = 0; k < 8; ++k) w.nearMask[8 * b + k] = static_cast<u8>(idx[k] - start);
    }
    w.windows = true;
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
                // Eight samples picked from one 16-byte window by pshufb, or gathered into one word.
                if (work.windows)
                    for (; x + 8 <= dstRoi.width; x += 8) {
                        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + work.nearBase[x / 8]));
                        const __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(work.nearMask + x));
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), _mm_shuffle_epi8(v, k));
                    }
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
// The reference's integers: every source line the call needs is summed along the line once into Q7
// (h = (wx0 s0 + wx1 s1 + 8) >> 4, two lines kept, so consecutive destination lines share them), then each
// destination line is v = h0 + ((wy1 (h1 - h0) + 2^10) >> 11), out = (v + 64) >> 7, both by pmulhrsw.
// The line sums go in blocks of eight destination samples: a block whose taps lie within 16 bytes of the
// source line takes one load, a pshufb that sets its taps out as byte pairs and two pmaddubsw with the
// weights split as w = 16 a + b (then h = A + ((B + 8) >> 4), exact); a block whose halves each fit a
// window takes two loads and two pshufb afterwards; blocks that do not fit even so (strong reductions,
// sources narrower than 16 bytes) are summed sample by sample, all blocks when most are such. The masks
// and weights are made once per call.

struct Linear8Work {
    // Per destination sample (the region's last one repeated to a whole block): the offset of the first
    // tap in the source line ...
    int* o0;
    int* o1;       // ... of the second tap
    int* w1;       // ... and its Q11 weight
    int* base;     // per block: the start of its window
    u8* mask;      // per block: 16 bytes, the taps' byte pairs
    signed char* wa;  // per block: 16 bytes, the weight pairs' a
    signed char* wb;  // per block: 16 bytes, the weight pairs' b
    int* base2;    // per block whose taps need two windows: the start of the second
    u8* mask2;     // ... and the byte pairs it gives
    int* split;    // blocks of two windows
    int* slow;     // blocks summed sample by sample
    short* h[2];   // two lines of Q7 sums
    int splitCount, slowCount;
    bool vector;  // false: every block sample by sample
};

// LinearTapsQ11 in AVX2 intrinsics, the same double operations in the same order (g++ spends most of its
// form of the loop on repacking the conversions).
inline void LinearTapsQ11Fast(int d0, int n, double factor, double shift, int lo, int hi, int* i0, int* i1, int* w1) {
    int i = 0;
#ifdef __AVX2__
    if (SmallCoords(d0, n, factor, shift)) {
        const __m256d half = _mm256_set1_pd(0.5), sh = _mm256_set1_pd(shift), fa = _mm256_set1_pd(factor);
        const __m256d magic = _mm256_set1_pd(6755399441055744.0), one = _mm256_set1_pd(1.0), q11 = _mm256_set1_pd(kLinOne);
        const __m256d below = _mm256_set1_pd(lo - 1), above = _mm256_set1_pd(hi), zero = _mm256_setzero_pd();
        const __m128i loI = _mm_set1_epi32(lo), hiI = _mm_set1_epi32(hi), oneI = _mm_set1_epi32(1);
        for (; i + 4 <= n; i += 4) {
            const __m128i d = _mm_add_epi32(_mm_set1_epi32(d0 + i), _mm_setr_epi32(0, 1, 2, 3));
            const __m256d x = _mm256_sub_pd(_mm256_add_pd(_mm256_cvtepi32_pd(d), half), sh);
            const __m256d sc = _mm256_sub_pd(_mm256_div_pd(x, fa), half);
            const __m256d r = _mm256_sub_pd(_mm256_add_pd(sc, magic), magic);
            const __m256d f0 = _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, sc, _CMP_GT_OQ), one));
            const __m128i g = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(f0, below), above));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(i0 + i), _mm_min_epi32(_mm_max_epi32(g, loI), hiI));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(i1 + i), _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(g, oneI), loI), hiI));
            const __m256d q = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(sc, f0), q11), half);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w1 + i), _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(q, zero), q11)));
        }
    }
#endif
    LinearTapsQ11(d0 + i, n - i, factor, shift, lo, hi, i0 + i, i1 + i, w1 + i);
}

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
    int* px[3] = {reinterpret_cast<int*>(part[0]), reinterpret_cast<int*>(part[1]), reinterpret_cast<int*>(part[2])};
    Linear8Work w;
    w.o0 = reinterpret_cast<int*>(part[3]);
    w.o1 = reinterpret_cast<int*>(part[4]);
    w.w1 = reinterpret_cast<int*>(part[5]);
    w.base = reinterpret_cast<int*>(part[6]);
    w.mask = part[7];
    w.wa = reinterpret_cast<signed char*>(part[8]);
    w.wb = reinterpret_cast<signed char*>(part[9]);
    w.base2 = reinterpret_cast<int*>(part[10]);
    w.mask2 = part[11];
    w.split = reinterpret_cast<int*>(part[12]);
    w.slow = reinterpret_cast<int*>(part[13]);
    w.h[0] = reinterpret_cast<short*>(part[14]);
    w.h[1] = reinterpret_cast<short*>(part[15]);
    // Taps per pixel, then per sample.
    if constexpr (N == 1) {
        LinearTapsQ11Fast(dstRoi.x, width, m.xFactor, m.xShift, win.x0, win.x1, w.o0, w.o1, w.w1);
    } else {
        LinearTapsQ11Fast(dstRoi.x, width, m.xFactor, m.xShift, win.x0, win.x1, px[0], px[1], px[2]);
        // Four lanes per pixel; with three samples the fourth is the next pixel's first, written next
        // (the parts hold four samples past the blocks).
        const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        for (int x = 0; x < width; ++x) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w.o0 + x * N), _mm_add_epi32(_mm_set1_epi32(px[0][x] * N), lane));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w.o1 + x * N), _mm_add_epi32(_mm_set1_epi32(px[1][x] * N), lane));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w.w1 + x * N), _mm_set1_epi32(px[2][x]));
        }
    }
    for (int j = samples; j < 8 * blocks; ++j) {
        w.o0[j] = w.o0[samples - 1];
        w.o1[j] = w.o1[samples - 1];
        w.w1[j] = w.w1[samples - 1];
    }
    // w = 16 a + b with a <= 127 (2048 as 16 * 127 + 16), so no pair sum of a pmaddubsw passes 32767.
    QXIP_SIMD
    for (int j = 0; j < 8 * blocks; ++j) {
        const int v1 = w.w1[j], v0 = kLinOne - v1;
        const int a0 = Lo(v0 >> 4, 127), a1 = Lo(v1 >> 4, 127);
        w.wa[2 * j] = static_cast<signed char>(a0);
        w.wa[2 * j + 1] = static_cast<signed char>(a1);
        w.wb[2 * j] = static_cast<signed char>(v0 - 16 * a0);
        w.wb[2 * j + 1] = static_cast<signed char>(v1 - 16 * a1);
    }
    w.splitCount = w.slowCount = 0;
    for (int b = 0; b < blocks; ++b) {
        const int* o0 = w.o0 + 8 * b;
        const int* o1 = w.o1 + 8 * b;
        // The start of a 16-byte window holding the taps of samples k0 .. k1 - 1, or -1. Windows stay
        // inside the line's samples: every line holds rowBytes of them.
        auto window = [&](int k0, int k1) {
            int lo = o0[k0], hi = o1[k0];
            for (int k = k0 + 1; k < k1; ++k) {
                lo = Lo(lo, o0[k]);
                hi = Hi(hi, o1[k]);
            }
            const int start = Lo(lo, rowBytes - 16);
            return start >= 0 && hi - start < 16 ? start : -1;
        };
        // The mask of samples k0 .. k1 - 1 from the window at start (the others zero).
        auto fill = [&](u8* mk, int start, int k0, int k1) {
            for (int k = 0; k < 8; ++k) {
                const bool in = start >= 0 && k >= k0 && k < k1;
                mk[2 * k] = static_cast<u8>(in ? o0[k] - start : 0x80);
                mk[2 * k + 1] = static_cast<u8>(in ? o1[k] - start : 0x80);
            }
        };
        // The common case in vectors: one window for the block.
        {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o0)), a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o0 + 4));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o1)), b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o1 + 4));
            __m128i lo = _mm_min_epi32(a0, a1), hi = _mm_max_epi32(b0, b1);
            lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, 0x4E));
            hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, 0x4E));
            lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, 0xB1));
            hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, 0xB1));
            const int start = Lo(_mm_cvtsi128_si32(lo), rowBytes - 16);
            if (start >= 0 && _mm_cvtsi128_si32(hi) - start < 16) {
                const __m128i st = _mm_set1_epi32(start);
                const __m128i first = _mm_packs_epi32(_mm_sub_epi32(a0, st), _mm_sub_epi32(a1, st));
                const __m128i second = _mm_packs_epi32(_mm_sub_epi32(b0, st), _mm_sub_epi32(b1, st));
                const __m128i pairs = _mm_packus_epi16(_mm_unpacklo_epi16(first, second), _mm_unpackhi_epi16(first, second));
                _mm_store_si128(reinterpret_cast<__m128i*>(w.mask + 16 * b), pairs);
                w.base[b] = start;
                continue;
            }
        }
        const int first = window(0, 4), second = window(4, 8);
        w.base[b] = Hi(first, 0);
        fill(w.mask + 16 * b, first, 0, 4);
        if (first >= 0 && second >= 0) {
            w.split[w.splitCount++] = b;
            w.base2[b] = second;
            fill(w.mask2 + 16 * b, second, 4, 8);
        } else {
            w.slow[w.slowCount++] = b;
        }
    }
    w.vector = rowBytes >= 16 && 2 * w.slowCount <= blocks;
    return w;
}

// Q7 sums of samples j0 .. j1 - 1 one by one.
inline void SumSamples(const u8* __restrict row, const Linear8Work& w, int j0, int j1, short* __restrict h) {
    QXIP_SIMD
    for (int j = j0; j < j1; ++j) h[j] = static_cast<short>(LinearSumQ7(row[w.o0[j]], row[w.o1[j]], w.w1[j]));
}

#ifdef __AVX2__
// The Q7 sums of 16 samples whose source bytes (from two windows, one per lane) are in v.
inline __m256i SumsQ7(__m256i v, const u8* mask, const signed char* wa, const signed char* wb) {
    v = _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
    const __m256i a = _mm256_maddubs_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(wa)));
    const __m256i b = _mm256_maddubs_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(wb)));
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(b, _mm256_set1_epi16(2048)));  // (b 2048 + 2^14) >> 15 = (b + 8) >> 4
}
#endif
inline __m128i SumsQ7(__m128i v, const u8* mask, const signed char* wa, const signed char* wb) {
    v = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
    const __m128i a = _mm_maddubs_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(wa)));
    const __m128i b = _mm_maddubs_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(wb)));
    return _mm_add_epi16(a, _mm_mulhrs_epi16(b, _mm_set1_epi16(2048)));
}

alignas(16) inline constexpr u8 kPairsInOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The Q7 sums of one source line (every block, the last one filled past the region).
template <int N>
inline void HorizontalLine(const u8* row, const Linear8Work& w, int samples, short* h) {
    const int blocks = (samples + 7) / 8;
    if (!w.vector) return SumSamples(row, w, 0, samples, h);
    const int* base = w.base;
    auto window = [&](int b) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[b])); };
    // The source line is asked for 2 KiB ahead (1.2x faster on 12-megapixel lines, which come from memory;
    // a prefetch past the image does not fault).
    auto ahead = [&](int b) { _mm_prefetch(reinterpret_cast<const char*>(row + base[b]) + 2048, _MM_HINT_T0); };
    int b = 0;
#ifdef __AVX2__
    for (; b + 2 <= blocks; b += 2) {
        ahead(b);
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(window(b)), window(b + 1), 1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(h + 8 * b), SumsQ7(v, w.mask + 16 * b, w.wa + 16 * b, w.wb + 16 * b));
    }
#endif
    for (; b < blocks; ++b) {
        ahead(b);
        _mm_store_si128(reinterpret_cast<__m128i*>(h + 8 * b), SumsQ7(window(b), w.mask + 16 * b, w.wa + 16 * b, w.wb + 16 * b));
    }
    for (int k = 0; k < w.splitCount; ++k) {
        const int s = w.split[k];
        const __m128i v = _mm_or_si128(_mm_shuffle_epi8(window(s), _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask + 16 * s))),
                                       _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w.base2[s])),
                                                        _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask2 + 16 * s))));
        _mm_store_si128(reinterpret_cast<__m128i*>(h + 8 * s), SumsQ7(v, kPairsInOrder, w.wa + 16 * s, w.wb + 16 * s));
    }
    for (int k = 0; k < w.slowCount; ++k) {
        const int s = w.slow[k];
        SumSamples(row, w, 8 * s, Lo(8 * s + 8, samples), h);
    }
}

// One destination line from two lines of Q7 sums: pmulhrsw by wy1 << 4 is (d wy1 + 2^10) >> 11, by 256
// is (v + 64) >> 7. wy1 = 2048 (whose shifted weight does not fit) takes the second line itself. Stream
// stores the line around the cache (the first samples one by one up to an aligned address).
template <bool Stream>
inline void VerticalLine(const short* h0, const short* h1, int wy1, u8* __restrict out, int samples) {
    if (wy1 >= kLinOne) {
        h0 = h1;
        wy1 = 0;
    }
    int j = 0;
    if constexpr (Stream) {
        const int head = Lo(samples, static_cast<int>((std::uintptr_t{0} - reinterpret_cast<std::uintptr_t>(out)) & (lanes::kBytes - 1)));
        for (; j < head; ++j) out[j] = LinearLineQ7(h0[j], h1[j], wy1);
    }
#ifdef __AVX2__
    {
        const __m256i w = _mm256_set1_epi16(static_cast<short>(wy1 << 4)), r = _mm256_set1_epi16(256);
        auto sixteen = [&](int k) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + k));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + k));
            return _mm256_mulhrs_epi16(_mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w)), r);
        };
        for (; j + 32 <= samples; j += 32) {
            const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(sixteen(j), sixteen(j + 16)), 0xD8);
            if constexpr (Stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(out + j), v);
            else _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), v);
        }
    }
#endif
    {
        const __m128i w = _mm_set1_epi16(static_cast<short>(wy1 << 4)), r = _mm_set1_epi16(256);
        auto eight = [&](int k) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + k));
            return _mm_mulhrs_epi16(_mm_add_epi16(a, _mm_mulhrs_epi16(_mm_sub_epi16(b, a), w)), r);
        };
        for (; j + 16 <= samples; j += 16) {
            const __m128i v = _mm_packus_epi16(eight(j), eight(j + 8));
            if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(out + j), v);
            else _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), v);
        }
    }
    for (; j < samples; ++j) out[j] = LinearLineQ7(h0[j], h1[j], wy1);
}

template <int N, int P>
void ResizeLinear8(const u8* const* src, Size srcSize, int ss, const SourceWindow& win, u8* const* dst, int ds, Rect dstRoi, const Mapping& m, u8* buffer) {
    const Linear8Work w = SetupLinear8<N>(buffer, win, srcSize.width * N, dstRoi, m);
    const int samples = dstRoi.width * N;
    const bool stream = StreamsDestination(static_cast<i64>(samples) * dstRoi.height * P);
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
            u8* out = RowOf(dst[pl], ds, dy) + static_cast<std::ptrdiff_t>(dstRoi.x) * N;
            if (stream) VerticalLine<true>(w.h[s0], w.h[s1], wy1, out, samples);
            else VerticalLine<false>(w.h[s0], w.h[s1], wy1, out, samples);
        }
    }
    if (stream) _mm_sfence();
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
    ResizeWork work = CarveBuffer(buffer, dstRoi.width, taps);
    // Column taps once per call; nearest keeps absolute sample offsets, the others offsets into the line.
    const int w = dstRoi.width, first = taps == 1 ? 0 : win.x0;
    AxisTapsRun(dstRoi.x, w, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, work.idx, work.wgt, w);
    QXIP_SIMD
    for (int i = 0; i < taps * w; ++i) work.idx[i] = (work.idx[i] - first) * N;
    if constexpr (N == 1 && sizeof(T) == 1)
        if (taps == 1) NearestWindows(work, w, srcSize.width);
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
