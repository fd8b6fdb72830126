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
    // Nearest of one-byte samples: per block of eight destination samples the starts of two 16-byte
    // windows of the source line and the pshufb masks that pick its sources from them (16 bytes each, the
    // samples the other window gives set to 0x80, as are the last eight), over the unused float line within
    // the size the buffer has for cubic taps. windows: every block's sources fit one window, or, with
    // twoWindows, each half of the block fits one.
    int* nearBase;
    int* nearBase2;
    u8* nearMask;
    u8* nearMask2;
    bool windows;
    bool twoWindows;
    int nearStride;  // 2 or 4: every destination sample takes the source sample that far past the one before
    // Linear resizes of one-sample pixels in AVX2: per block of eight destination samples the start of
    // the float window (lineWindows floats of 8, 0 for none) that holds its taps and each tap's place in
    // it, and the line of interpolated values, all past the float line.
    int* lineBase;
    int* linePerm;
    float* lineAcc;
    int lineWindows;
    // 16-bit linear resizes whose column weights are all multiples of 1/4 (see FindQuarter16Run).
    int q16Kind;  // 0 none, 1 an exact half, 2 an exact doubling, 3 an exact quarter
    int q16Start, q16Count, q16Source, q16Samples;
    bool q16Stream;  // a doubling of one-sample pixels stores its whole destination lines around the cache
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
    const std::size_t blocks = static_cast<std::size_t>(columns / 8 + 1);
    w.nearBase = reinterpret_cast<int*>(q);
    w.nearBase2 = w.nearBase + blocks;
    w.nearMask = align(reinterpret_cast<u8*>(w.nearBase2 + blocks));
    w.nearMask2 = align(w.nearMask + 16 * blocks);
    w.windows = w.twoWindows = false;
    w.nearStride = 0;
    w.lineBase = w.linePerm = nullptr;
    w.lineAcc = nullptr;
    w.lineWindows = 0;
    w.q16Kind = w.q16Start = w.q16Count = w.q16Source = w.q16Samples = 0;
    return w;
}

// The float windows of a linear resize of one-sample pixels (idx: offsets into the float line of n
// values, tap-major with stride columns): one window of 8 floats per block of eight destination samples
// when every block's taps fit one, else two when they fit 16, else none. The parts go past the float line
// (the buffer holds room for cubic taps: 16 bytes per column unused by linear ones).
inline void LineWindows(ResizeWork& w, int columns, int n) {
#ifdef __AVX2__
    const int blocks = columns / 8;
    if (blocks < 8) return;  // the parts fit the buffer from 64 columns on
    auto align = [](u8* q) { return reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(q) + 63) & ~std::uintptr_t{63}); };
    u8* q = align(reinterpret_cast<u8*>(w.line + n));
    w.lineBase = reinterpret_cast<int*>(q);
    w.linePerm = reinterpret_cast<int*>(align(q + static_cast<std::size_t>(blocks) * sizeof(int)));
    w.lineAcc = reinterpret_cast<float*>(align(reinterpret_cast<u8*>(w.linePerm + 2 * static_cast<std::size_t>(columns))));
    for (int windows = 1; windows <= 2; ++windows) {
        const int span = 8 * windows;
        if (n < span) return;
        bool fit = true;
        for (int b = 0; b < blocks && fit; ++b) {
            const int base = Lo(w.idx[8 * b], n - span);
            fit = w.idx[columns + 8 * b + 7] - base < span;
            w.lineBase[b] = base;
        }
        if (!fit) continue;
        for (int t = 0; t < 2; ++t)
            for (int x = 0; x < 8 * blocks; ++x) w.linePerm[t * columns + x] = w.idx[t * columns + x] - w.lineBase[x / 8];
        w.lineWindows = windows;
        return;
    }
#else
    (void)w, (void)columns, (void)n;
#endif
}

#ifdef __AVX2__
// The values of one line of a linear resize of one-sample pixels from the windows: acc = w0 l0 + w1 l1 as
// GatherTaps computes it, the taps picked by vpermps (from two windows by a blend on the place's bit 3).
template <int Windows>
inline int WindowTaps(const float* __restrict line, const ResizeWork& work, const float* __restrict wgt, int columns) {
    const int blocks = columns / 8;
    for (int b = 0; b < blocks; ++b) {
        const float* v = line + work.lineBase[b];
        const __m256 lo = _mm256_loadu_ps(v);
        auto tap = [&](int t) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(work.linePerm + t * columns + 8 * b));
            const __m256 a = _mm256_permutevar8x32_ps(lo, p);
            if constexpr (Windows == 1) return a;
            const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(v + 8), p);
            return _mm256_blendv_ps(a, hi, _mm256_castsi256_ps(_mm256_slli_epi32(p, 28)));
        };
        const __m256 acc = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(wgt + 8 * b), tap(0)), _mm256_mul_ps(_mm256_loadu_ps(wgt + columns + 8 * b), tap(1)));
        _mm256_store_ps(work.lineAcc + 8 * b, acc);
    }
    return 8 * blocks;
}

// One line of a linear resize of 16-bit one-sample pixels straight from its two source lines: per block the
// window of the line pass (l = wy0 s0 + wy1 s1 of 8 or 16 samples, as LinePass computes it), the taps as
// WindowTaps picks and weighs them, and FromFloat in vectors (clamp, then the processor's rounding: half to
// even). No float line is stored, so a line costs one pass over its samples. Returns the samples done.
template <int Windows>
inline int WindowTaps16(const u16* __restrict r0, const u16* __restrict r1, const float* wy, const ResizeWork& work, int columns, u16* __restrict out) {
    const __m256 wy0 = _mm256_set1_ps(wy[0]), wy1 = _mm256_set1_ps(wy[1]);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
    auto lineAt = [&](int s) {
        const __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + s))));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + s))));
        return _mm256_add_ps(_mm256_mul_ps(wy0, a), _mm256_mul_ps(wy1, b));
    };
    const float* wgt = work.wgt;
    const int blocks = columns / 8;
    for (int b = 0; b < blocks; ++b) {
        const int base = work.lineBase[b];
        const __m256 lo = lineAt(base);
        const __m256 hi = Windows == 1 ? lo : lineAt(base + 8);
        auto tap = [&](int t) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(work.linePerm + t * columns + 8 * b));
            const __m256 a = _mm256_permutevar8x32_ps(lo, p);
            if constexpr (Windows == 1) return a;
            return _mm256_blendv_ps(a, _mm256_permutevar8x32_ps(hi, p), _mm256_castsi256_ps(_mm256_slli_epi32(p, 28)));
        };
        const __m256 acc = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(wgt + 8 * b), tap(0)), _mm256_mul_ps(_mm256_loadu_ps(wgt + columns + 8 * b), tap(1)));
        // NaN goes to 0 (max gives its second operand), as in FromFloat.
        const __m256i v = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(acc, zero), top));
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * b), packed);
    }
    return 8 * blocks;
}
#endif

// An enlargement by exactly two, and a reduction to exactly a half, stores whole destination lines around the
// cache when the call's destination, or that of the stripe walk it is part of, makes 4 MiB or more: every
// output byte is written once and not read again here, and lines stored through the cache must be read from
// memory first (cold 1080p x2 one-sample frames on one thread in about 0.6 of the time). A 64-byte line
// takes one kind of store only: the first and last pieces of a destination line through the cache next to
// lines around it measured slower than caching every line.
inline bool StreamsWholeLines(i64 regionBytes, i64 threshold = kSharedStreamBytes) {
    const StripeWalkShare walk = CurrentStripeWalk();
    return regionBytes >= threshold || (walk.threads > 1 && regionBytes * walk.stripeCount >= threshold);
}
// An exact half reads four bytes for every byte it writes: from a destination of 2 MiB on (a source of 8 MiB,
// which passes through the cache on the way and displaces the destination's lines there) its lines go
// around the cache too (4096x3072 to 2048x1536 with one thread in 0.8 of the time; followed by a copy of its
// destination, which then comes from memory, in 0.9).
inline constexpr i64 kHalfStreamBytes = i64{2} << 20;

// The steps of a line pass that store around the cache, from index `done` on: step(i, streamed) works the
// kStep indices (samples, pixels or units) from i into every destination line, index i's output starting at
// byte kOut i of out[k], line k around the cache where bit k of streamed (an integral constant) is set. Every destination line's whole 64-byte lines go around
// the cache from the first that starts at a sample past the first step (a multiple of kUnit) in all of
// them; the samples before it through the cache (the last step overlapping it). Of two lines a multiple of
// 4 KiB apart only the first goes around the cache: both, side by side or one after the other, measured
// slower than through it (16-bit 4096x3072 x2 with one thread 13.3 against 10.5 ms). Returns the samples
// done: the caller works the steps after the last whole line through the cache, so no 64-byte line takes
// both kinds of store.
template <int kStep, int kUnit, int kOut = 2, class Step, class T>
inline int StreamLines(Step step, int done, int count, T* const* out, int lines) {
    constexpr int kLine = 64 / (kOut * kStep);  // steps per 64 bytes of a destination line
    auto at = [&](int k, int i) { return reinterpret_cast<std::uintptr_t>(out[k]) + kOut * static_cast<std::uintptr_t>(i); };
    int first = -1;
    for (int i = done + kStep; i < done + kStep + 64 / kOut && first < 0; i += kUnit) {
        bool aligned = i + kLine * kStep <= count;
        for (int k = 0; k < lines; ++k) aligned = aligned && (at(k, i) & 63) == 0;
        if (aligned) first = i;
    }
    if (first < 0) return done;
    using Cached = std::integral_constant<int, 0>;
    for (; done + kStep <= first; done += kStep) step(done, Cached{});
    if (done < first) step(first - kStep, Cached{});
    const int end = first + (count - first) / (kLine * kStep) * (kLine * kStep);
    if (lines == 2 && (at(1, 0) - at(0, 0)) % 4096 == 0) {
        for (int i = first; i < end; i += kStep) step(i, std::integral_constant<int, 1>{});
    } else {
        for (int i = first; i < end; i += kStep) step(i, std::integral_constant<int, 3>{});
    }
    return end;
}

// ---- 16-bit linear resize by exactly a half, a quarter or two ----
// Where every weight of a destination line is a multiple of 1/4 along and across, the float form's products
// and sums are exact (a sample times 3/4 needs 18 significant bits, the line's values are multiples of 1/4
// and the result a multiple of 1/16 below 2^16: at most 20 bits), so its result is S / 16 rounded half to
// even with S = qy0 (qx0 a + qx1 b) + qy1 (qx0 c + qx1 d), q = 4 w: the same bytes in 32-bit integers. An
// exact half or quarter (every weight 1/2) is (a + b + c + d) / 4, an exact doubling takes (1/4, 3/4) and
// (3/4, 1/4) by turns. The run found once per call (pixels of one or three samples): destination pixels
// q16Start .. q16Start + q16Count - 1, a half (quarter) taking source pixel q16Source + 2 k (4 k) and the
// next, a doubling pair k (two destination pixels) source pixel q16Source + k and its neighbours; sample
// offsets from the start of the source window, which holds q16Samples samples per line.

// S / 2^B rounded half to even, in 32-bit lanes: (S + 2^(B-1) - 1 + bit B of S) >> B.
template <int B>
inline int RoundShiftEven(int v) {
    return (v + (1 << (B - 1)) - 1 + ((v >> B) & 1)) >> B;
}

// idx and wgt hold the taps of pixels of N samples (sample offsets of each pixel's first sample); samples:
// the source window's samples per line.
inline void FindQuarter16Run(ResizeWork& w, int columns, int n, int samples) {
    const int* i0 = w.idx;
    const int* i1 = w.idx + columns;
    const float* w1 = w.wgt + columns;
    w.q16Kind = 0;
    w.q16Samples = samples;
    for (int x = 0; x < columns; ++x)
        if (w.wgt[x] * 4.0f != static_cast<float>(static_cast<int>(w.wgt[x] * 4.0f)) || w1[x] * 4.0f != static_cast<float>(static_cast<int>(w1[x] * 4.0f))) return;
    int best = 0;
    auto take = [&](int kind, int k0, int count, int source) {
        if (count <= best) return;
        best = count;
        w.q16Kind = kind;
        w.q16Start = k0;
        w.q16Count = count;
        w.q16Source = source;
    };
    // The run starts at one of the first three pixels (the first ones may repeat the edge).
    for (int k0 = 0; k0 < 3 && k0 < columns; ++k0) {
        // Halves (kind 1) and quarters (kind 3): pixel k0 + i from source pixels stride i and the next.
        for (const int kind : {1, 3}) {
            const int stride = (kind == 1 ? 2 : 4) * n, j0 = i0[k0];
            int count = 0;
            while (k0 + count < columns && i0[k0 + count] == j0 + stride * count && i1[k0 + count] == j0 + stride * count + n && w1[k0 + count] == 0.5f &&
                   w.wgt[k0 + count] == 0.5f)
                ++count;
            take(kind, k0, count, j0);
        }
        const int j = i1[k0];
        auto pairAt = [&](int k, int s) {
            return k + 1 < columns && i0[k] == s - n && i1[k] == s && w1[k] == 0.75f && i0[k + 1] == s && i1[k + 1] == s + n && w1[k + 1] == 0.25f;
        };
        int pairs = 0;
        while (pairAt(k0 + 2 * pairs, j + n * pairs)) ++pairs;
        take(2, k0, 2 * pairs, j);
    }
    if (best < 16) w.q16Kind = 0;
}

// (a + b + c + d) / 4 rounded half to even from the pair sums less 65536 of two lines (pmaddwd by ones on
// samples with the top bit flipped): v = s0 + s1 + 131072 + 1 is S + 1, and (S + 1 + bit 2 of S + 1) >> 2
// rounds S / 4 half to even (S = 4 q + 3 gives q + 1 either way).
inline __m128i HalfRound16(__m128i s0, __m128i s1) {
    const __m128i v = _mm_add_epi32(_mm_add_epi32(s0, s1), _mm_set1_epi32(131072 + 1));
    return _mm_srli_epi32(_mm_add_epi32(v, _mm_and_si128(_mm_srli_epi32(v, 2), _mm_set1_epi32(1))), 2);
}
#ifdef __AVX2__
inline __m256i HalfRound16(__m256i s0, __m256i s1) {
    const __m256i v = _mm256_add_epi32(_mm256_add_epi32(s0, s1), _mm256_set1_epi32(131072 + 1));
    return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_and_si256(_mm256_srli_epi32(v, 2), _mm256_set1_epi32(1))), 2);
}
#endif

// Asks for the samples at k of the source lines the next call takes (null: none).
inline void FetchNext16(const u16* const* next, int k) {
    for (int i = 0; i < 2; ++i)
        if (next[i] != nullptr) _mm_prefetch(reinterpret_cast<const char*>(next[i] + k), _MM_HINT_T0);
}

// The run of an exact half or quarter (kind 1 or 3) of pixels of N samples; returns the pixels done. next:
// the next destination line's source lines (at the same offsets as a and c), asked for along the way: at a
// half or a quarter they are not the next ones in memory, and a line of a few KiB ends before the
// processor's own prefetch has found them.
template <int N>
inline int Halves16Run(const u16* a, const u16* c, const u16* const* next, int kind, int count, int avail, int room, u16* __restrict o) {
    int done = 0;
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000)), ones = _mm_set1_epi16(1);
    auto pairSums = [&](const u16* p) { return _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), flip), ones); };
#ifdef __AVX2__
    const __m256i flip2 = _mm256_set1_epi16(static_cast<short>(0x8000)), ones2 = _mm256_set1_epi16(1);
    auto pairSums2 = [&](__m256i v) { return _mm256_madd_epi16(_mm256_xor_si256(v, flip2), ones2); };
    auto load2 = [](const u16* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
#endif
    if constexpr (N == 3) {
        // Source pixels `step` samples apart (6 a half, 12 a quarter).
        const int step = kind == 1 ? 6 : 12;
        // Per pixel the eight samples from its first, set out as pairs (0, 3), (1, 4), (2, 5) by one pshufb;
        // the sums of pixels p and p + 1 packed and closed up into six samples, stored as eight whose last
        // two the next step (or the pixels after the vectors) overwrites.
        const __m128i pairs = _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, 12, 13, 14, 15);
        const __m128i close = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15);
#ifdef __AVX2__
        {
            // Lanes: pixels p and p + 2, then p + 1 and p + 3; the pack gives (p, p + 1) and (p + 2, p + 3).
            const __m256i pairs2 = _mm256_broadcastsi128_si256(pairs), close2 = _mm256_broadcastsi128_si256(close);
            const __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
            auto at = [&](const u16* r, int p) {
                const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + step * p))),
                                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + step * (p + 2))), 1);
                return pairSums2(_mm256_shuffle_epi8(v, pairs2));
            };
            for (; done + 4 <= count && step * (done + 3) + 8 <= avail && 3 * done + 16 <= room; done += 4) {
                FetchNext16(next, step * done);
                if (step == 12) FetchNext16(next, step * done + 32);
                const __m256i x = HalfRound16(at(a, done), at(c, done)), y = HalfRound16(at(a, done + 1), at(c, done + 1));
                const __m256i v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi32(x, y), close2), order);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 3 * done), v);
            }
        }
#endif
        for (; done + 2 <= count && step * (done + 1) + 8 <= avail && 3 * done + 8 <= room; done += 2) {
            FetchNext16(next, step * done);
            auto sums = [&](const u16* r, int p) {
                return _mm_madd_epi16(_mm_xor_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + step * p)), pairs), flip), ones);
            };
            const __m128i x = HalfRound16(sums(a, done), sums(c, done)), y = HalfRound16(sums(a, done + 1), sums(c, done + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * done), _mm_shuffle_epi8(_mm_packus_epi32(x, y), close));
        }
    } else if (kind == 1) {
#ifdef __AVX2__
        for (; done + 16 <= count; done += 16) {
            FetchNext16(next, 2 * done);
            const __m256i v = _mm256_packus_epi32(HalfRound16(pairSums2(load2(a + 2 * done)), pairSums2(load2(c + 2 * done))),
                                                  HalfRound16(pairSums2(load2(a + 2 * done + 16)), pairSums2(load2(c + 2 * done + 16))));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + done), _mm256_permute4x64_epi64(v, 0xD8));
        }
#endif
        for (; done + 8 <= count; done += 8) {
            if ((done & 15) == 0) FetchNext16(next, 2 * done);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + done),
                             _mm_packus_epi32(HalfRound16(pairSums(a + 2 * done), pairSums(c + 2 * done)), HalfRound16(pairSums(a + 2 * done + 8), pairSums(c + 2 * done + 8))));
        }
    } else {
        // A quarter: the pair sums from each pixel's first tap on, every second one a destination sample.
        auto even = [](__m128i x, __m128i y) { return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), 0x88)); };
#ifdef __AVX2__
        {
            auto even2 = [](__m256i x, __m256i y) { return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(y), 0x88)); };
            auto sums = [&](int k) { return HalfRound16(pairSums2(load2(a + k)), pairSums2(load2(c + k))); };
            // Lanes after the pack: samples 0 1 4 5 8 9 12 13 and 2 3 6 7 10 11 14 15 as dword pairs.
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (; done + 16 <= count && 4 * done + 64 <= avail; done += 16) {
                const int k = 4 * done;
                FetchNext16(next, k);
                FetchNext16(next, k + 32);
                const __m256i v = _mm256_packus_epi32(even2(sums(k), sums(k + 16)), even2(sums(k + 32), sums(k + 48)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + done), _mm256_permutevar8x32_epi32(v, order));
            }
        }
#endif
        auto sums = [&](int k) { return HalfRound16(pairSums(a + k), pairSums(c + k)); };
        for (; done + 8 <= count && 4 * done + 32 <= avail; done += 8) {
            const int k = 4 * done;
            FetchNext16(next, k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + done), _mm_packus_epi32(even(sums(k), sums(k + 8)), even(sums(k + 16), sums(k + 24))));
        }
    }
    return done;
}

// The 16-bit doubling in single precision, in both widths (chosen by the argument type): every value it
// forms is exact there (E and O below 2^18, a line's weights q / 16 with q <= 4, so each product and the
// sum of the two is a multiple of 1/16 below 2^16 with at most 20 significant bits), and the conversion
// back rounds half to even as the reference does: the same bytes as S / 16 in integers, in fewer
// operations (no rounding sequence, no pmulld).
namespace dbl16 {
// Four samples widened (the 16-byte form takes four consecutive samples whatever the pixel).
template <int N>
inline __m128 At(const u16* p, __m128i) { return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); }
// a * k + c (exact here, fused or not).
inline __m128 MulAdd(__m128 a, __m128 k, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, k), c); }
// The lines' E and O rounded, packed and set out in destination order by pshufb with mask (one-sample
// pixels: E and O in turn; three samples: the pixel's E, then its O), stored at o.
template <int N, bool Stream = false>
inline void Put(u16* o, __m128 e, __m128 od, __m128i mask) {
    const __m128i v = _mm_shuffle_epi8(_mm_packus_epi32(_mm_cvtps_epi32(e), _mm_cvtps_epi32(od)), mask);
    if constexpr (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(o), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
}
#ifdef __AVX2__
// Eight consecutive samples, or (three-sample pixels) four from p and four from the next pixel.
template <int N>
inline __m256 At(const u16* p, __m256i) {
    if constexpr (N == 1) return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3)))));
}
inline __m256 MulAdd(__m256 a, __m256 k, __m256 c) { return _mm256_fmadd_ps(a, k, c); }
// Three-sample pixels: the two lanes' six samples each closed up by a permute.
template <int N, bool Stream = false>
inline void Put(u16* o, __m256 e, __m256 od, __m128i mask) {
    __m256i v = _mm256_shuffle_epi8(_mm256_packus_epi32(_mm256_cvtps_epi32(e), _mm256_cvtps_epi32(od)), _mm256_broadcastsi128_si256(mask));
    if constexpr (N == 3) v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    if constexpr (Stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(o), v);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
}
#endif

// Steps of vectors V (the integer type of the width) for `Lines` destination lines from destination pixel
// `done` on while they fit (see Doubled16Run); returns the pixels done. stream: one-sample pixels store
// their whole 64-byte lines around the cache (StreamLines). The step takes everything it uses by value, so
// that the stores (which may alias anything) do not make the compiler load it again.
template <class V, int N, int Lines>
inline int Steps(const u16* a, const u16* c, const u16* next, const int (*qy)[2], int count, int avail, int room, u16* const* out, int done, bool stream) {
    using F = decltype(At<N>(a, V{}));
    // Destination pixels per step: 8 per 16 bytes of one-sample pixels, 2 per 16 bytes of three-sample ones
    // (a source pixel per 128-bit lane).
    constexpr int kLanes = static_cast<int>(sizeof(V) / 16), kStep = kLanes * (N == 1 ? 8 : 2), kSource = kStep * N / 2;
    const __m128i mask = N == 1 ? _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)
                                : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15);
    const F three = either::SetF(F{}, 3.0f);
    // Line k: qy0 / 16 of the first source line's values and qy1 / 16 of the second's.
    const F w00 = either::SetF(F{}, static_cast<float>(qy[0][0]) / 16), w01 = either::SetF(F{}, static_cast<float>(qy[0][1]) / 16);
    const F w10 = either::SetF(F{}, static_cast<float>(qy[Lines - 1][0]) / 16), w11 = either::SetF(F{}, static_cast<float>(qy[Lines - 1][1]) / 16);
    u16* const o0 = out[0];
    u16* const o1 = out[Lines - 1];
    auto along = [three](const u16* p, F& e, F& o) {
        const F m = At<N>(p, V{});
        e = MulAdd(m, three, At<N>(p - N, V{}));
        o = MulAdd(m, three, At<N>(p + N, V{}));
    };
    // Three-sample steps read a sample past their last pixel's right neighbour and store two per lane past
    // their last destination pixel.
    auto fits = [&](int d) { return d + kStep <= count && (N == 1 || (d * N / 2 + kSource + N + 1 <= avail && d * N + kStep * N + 2 * kLanes <= room)); };
    auto step = [=](int d, auto streamed) QXIP_STEP {
        constexpr int kStream = decltype(streamed)::value;
        const int s = d * N / 2;
        if (next != nullptr && s % 32 < kSource) _mm_prefetch(reinterpret_cast<const char*>(next + s), _MM_HINT_T0);  // once per 32 samples
        F e0, od0, e1, od1;
        along(a + s, e0, od0);
        along(c + s, e1, od1);
        Put<N, (kStream & 1) != 0>(o0 + d * N, MulAdd(e0, w00, either::Mul(e1, w01)), MulAdd(od0, w00, either::Mul(od1, w01)), mask);
        if constexpr (Lines == 2)
            Put<N, (kStream & 2) != 0>(o1 + d * N, MulAdd(e0, w10, either::Mul(e1, w11)), MulAdd(od0, w10, either::Mul(od1, w11)), mask);
    };
    if constexpr (N == 1)
        if (stream) done = StreamLines<kStep, 1>(step, done, count, out, Lines);
    for (; fits(done); done += kStep) step(done, std::integral_constant<int, 0>{});
    return done;
}
}  // namespace dbl16

// The run of an exact doubling of pixels of N samples from source pixel a[0] on, for `lines` destination
// lines (qy[k]: line k's weights in quarters); count: destination pixels of the run, avail: source samples
// from a on, room: destination samples from out on. Along each source line sample s gives
// E = r[s - N] + 3 r[s] and O = 3 r[s] + r[s + N]; across, each destination line takes (qy0 E0 + qy1 E1) / 16
// and the same of O (dbl16), the pixels' E and O set out in turn after the pack (three-sample pixels: a
// source pixel per 128-bit lane, its E and O closed up into its two destination pixels, stored as eight
// samples whose last two the next step, or the pixels after the vectors, overwrite). Returns the
// destination pixels done. next: the source line the next pair of destination lines takes besides c (null:
// none), asked for along the way.
template <int N>
inline int Doubled16Run(const u16* a, const u16* c, const u16* next, const int (*qy)[2], int lines, int count, int avail, int room, u16* const* out,
                        bool stream) {
    static_assert(N == 1 || N == 3, "one- and three-sample pixels");
    int done = 0;
    auto steps = [&](auto v, auto linesType) {
        done = dbl16::Steps<decltype(v), N, decltype(linesType)::value>(a, c, next, qy, count, avail, room, out, done, stream);
        stream = false;
    };
    auto both = [&](auto linesType) {
#ifdef __AVX2__
        steps(__m256i{}, linesType);
#endif
        steps(__m128i{}, linesType);
    };
    if (lines == 2) both(std::integral_constant<int, 2>{});
    else both(std::integral_constant<int, 1>{});
    return done;
}

// Destination lines of a 16-bit linear resize whose weights are all multiples of 1/4 from the same two
// source lines (lines: 1, or 2 for the two lines of a doubling between them; qy[k]: line k's weights): the
// run in vectors, the other pixels one by one. next: the source lines the next call takes besides these
// (null: none).
template <int N>
inline void Quarter16Lines(const u16* r0, const u16* r1, const u16* const* next, const int (*qy)[2], int lines, const ResizeWork& work, int columns,
                           u16* const* out) {
    auto pixel = [&](int k, int x) {
        const int a = work.idx[x], b = work.idx[columns + x];
        const int qx0 = static_cast<int>(work.wgt[x] * 4.0f), qx1 = static_cast<int>(work.wgt[columns + x] * 4.0f);
        for (int s = 0; s < N; ++s) {
            const int v = qy[k][0] * (qx0 * r0[a + s] + qx1 * r0[b + s]) + qy[k][1] * (qx0 * r1[a + s] + qx1 * r1[b + s]);
            out[k][x * N + s] = static_cast<u16>(RoundShiftEven<4>(v));
        }
    };
    const int avail = work.q16Samples - work.q16Source, room = (columns - work.q16Start) * N;
    const u16* a = r0 + work.q16Source;
    const u16* c = r1 + work.q16Source;
    u16* run[2] = {out[0] + work.q16Start * N, lines > 1 ? out[1] + work.q16Start * N : nullptr};
    const u16* ahead[2] = {next[0] != nullptr ? next[0] + work.q16Source : nullptr, next[1] != nullptr ? next[1] + work.q16Source : nullptr};
    const int done = work.q16Kind == 2 ? Doubled16Run<N>(a, c, ahead[0], qy, lines, work.q16Count, avail, room, run, work.q16Stream)
                                       : Halves16Run<N>(a, c, ahead, work.q16Kind, work.q16Count, avail, room, run[0]);
    for (int k = 0; k < lines; ++k) {
        for (int x = 0; x < work.q16Start; ++x) pixel(k, x);
        for (int x = work.q16Start + done; x < columns; ++x) pixel(k, x);
    }
}

// The windows of the nearest resize of one-byte samples (idx: absolute sample offsets, which grow with x).
inline void NearestWindows(ResizeWork& w, int columns, int rowBytes) {
    if (rowBytes < 16) return;
    const int blocks = columns / 8;
    // The window of samples k0 .. k1 - 1 of block b, or -1.
    auto window = [&](int b, int k0, int k1) {
        const int* idx = w.idx + 8 * b;
        const int start = Lo(idx[k0], rowBytes - 16);
        return idx[k1 - 1] - start < 16 ? start : -1;
    };
    auto fill = [&](u8* mask, int b, int start, int k0, int k1) {
        for (int k = 0; k < 16; ++k) mask[16 * b + k] = k >= k0 && k < k1 ? static_cast<u8>(w.idx[8 * b + k] - start) : 0x80;
    };
    bool one = true;
    for (int b = 0; b < blocks && one; ++b) one = window(b, 0, 8) >= 0;
    if (!one)
        for (int b = 0; b < blocks; ++b)
            if (window(b, 0, 4) < 0 || window(b, 4, 8) < 0) return;
    for (int b = 0; b < blocks; ++b) {
        if (one) {
            w.nearBase[b] = w.nearBase2[b] = window(b, 0, 8);
            fill(w.nearMask, b, w.nearBase[b], 0, 8);
        } else {
            w.nearBase[b] = window(b, 0, 4);
            w.nearBase2[b] = window(b, 4, 8);
            fill(w.nearMask, b, w.nearBase[b], 0, 4);
            fill(w.nearMask2, b, w.nearBase2[b], 4, 8);
        }
    }
    w.windows = true;
    w.twoWindows = !one;
}

// The stride of a nearest resize of one-byte samples whose sources lie 2 or 4 samples apart along the whole
// line (reductions to exactly a half or a quarter), else 0.
inline int NearestStride(const int* idx, int columns) {
    for (const int stride : {2, 4}) {
        bool even = columns >= 2;
        for (int x = 1; x < columns && even; ++x) even = idx[x] - idx[x - 1] == stride;
        if (even) return stride;
    }
    return 0;
}

// Nearest samples 0, S, 2 S ... of `in` by masks and packs (the loads stay within the samples the line
// takes: `last` is the offset of its last one, S (width - 1)). next: the same samples of the next
// destination line's source line (null: none), asked for once per 64 bytes along the way. Returns the
// samples done.
template <int S>
inline int StridedPicks(const u8* __restrict in, const u8* next, int last, u8* __restrict o) {
    const u8* ahead = next != nullptr ? next : in;
    auto fetch = [&](int at) { _mm_prefetch(reinterpret_cast<const char*>(ahead + at), _MM_HINT_T0); };
    int x = 0;
#ifdef __AVX2__
    {
        auto at = [&](int k) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + S * x + 32 * k)); };
        if constexpr (S == 2) {
            const __m256i low = _mm256_set1_epi16(0xFF);
            for (; S * x + 63 <= last; x += 32) {
                fetch(S * x);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x),
                                    _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(at(0), low), _mm256_and_si256(at(1), low)), 0xD8));
            }
        } else {
            const __m256i low = _mm256_set1_epi32(0xFF), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (; S * x + 127 <= last; x += 32) {
                fetch(S * x);
                fetch(S * x + 64);
                const __m256i ab = _mm256_packus_epi32(_mm256_and_si256(at(0), low), _mm256_and_si256(at(1), low));
                const __m256i cd = _mm256_packus_epi32(_mm256_and_si256(at(2), low), _mm256_and_si256(at(3), low));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order));
            }
        }
    }
#endif
    auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + S * x + 16 * k)); };
    if constexpr (S == 2) {
        const __m128i low = _mm_set1_epi16(0xFF);
        for (; S * x + 31 <= last; x += 16) {
            if ((x & 31) == 0) fetch(S * x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(_mm_and_si128(at(0), low), _mm_and_si128(at(1), low)));
        }
    } else {
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; S * x + 63 <= last; x += 16) {
            fetch(S * x);
            const __m128i ab = _mm_packus_epi32(_mm_and_si128(at(0), low), _mm_and_si128(at(1), low));
            const __m128i cd = _mm_packus_epi32(_mm_and_si128(at(2), low), _mm_and_si128(at(3), low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(ab, cd));
        }
    }
    return x;
}

// Blocks of eight nearest samples from their windows, two blocks a step in AVX2.
template <bool Two>
inline int NearestBlocks(const u8* __restrict in, const ResizeWork& work, u8* __restrict o, int width) {
    auto window = [&](const int* base, int b) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + base[b])); };
    auto mask = [&](const u8* m, int b) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m + 16 * b)); };
    auto pick = [&](int b) {
        const __m128i v = _mm_shuffle_epi8(window(work.nearBase, b), mask(work.nearMask, b));
        return Two ? _mm_or_si128(v, _mm_shuffle_epi8(window(work.nearBase2, b), mask(work.nearMask2, b))) : v;
    };
    int x = 0;
#ifdef __AVX2__
    for (; x + 16 <= width; x += 16) {
        const int b = x / 8;
        __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(window(work.nearBase, b)), window(work.nearBase, b + 1), 1),
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(work.nearMask + 16 * b)));
        if constexpr (Two)
            v = _mm256_or_si256(v, _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(window(work.nearBase2, b)), window(work.nearBase2, b + 1), 1),
                                                       _mm256_load_si256(reinterpret_cast<const __m256i*>(work.nearMask2 + 16 * b))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08)));
    }
#endif
    for (; x + 8 <= width; x += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), pick(x / 8));
    return x;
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
                // The next line's source is asked for while this one is picked: at a half or a quarter the
                // lines taken are not consecutive, and a line of a few KiB ends before the processor's own
                // prefetch has found its stream.
                const T* ahead = nullptr;
                if (dy + 1 < dstRoi.y + dstRoi.height) {
                    int next[4] = {};
                    float unused[4] = {};
                    AxisTaps(dy + 1, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, next, unused);
                    if (next[0] != iy[0]) ahead = RowOf(src, ss, next[0]) + idx[0];
                }
                // Samples a fixed stride apart by masks and packs, the next line asked for along the way;
                // else eight picked from one or two 16-byte windows by pshufb, or gathered into one word, the
                // next line asked for first.
                if (ahead != nullptr && work.nearStride == 0) qx::FetchAhead(ahead, idx[dstRoi.width - 1] - idx[0] + 1);
                if (work.nearStride == 2) x = StridedPicks<2>(in + idx[0], ahead, idx[dstRoi.width - 1] - idx[0], o);
                else if (work.nearStride == 4) x = StridedPicks<4>(in + idx[0], ahead, idx[dstRoi.width - 1] - idx[0], o);
                else if (work.windows) x = work.twoWindows ? NearestBlocks<true>(in, work, o, dstRoi.width) : NearestBlocks<false>(in, work, o, dstRoi.width);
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
            if constexpr (std::is_same_v<T, u16> && (N == 1 || N == 3) && Taps == 2) {
                // Weights in quarters: a doubling works the next destination line too when it takes the same
                // source lines.
                auto quarters = [](const float* v, int* q) {
                    q[0] = static_cast<int>(v[0] * 4.0f);
                    q[1] = static_cast<int>(v[1] * 4.0f);
                    return static_cast<float>(q[0]) == v[0] * 4.0f && static_cast<float>(q[1]) == v[1] * 4.0f;
                };
                int qy[2][2];
                if (work.q16Kind != 0 && quarters(wy, qy[0]) && (work.q16Kind == 2 || (qy[0][0] == 2 && qy[0][1] == 2))) {
                    int lines = 1, ny[4] = {};
                    float nw[4] = {};
                    if (work.q16Kind == 2 && dy + 1 < dstRoi.y + dstRoi.height) {
                        AxisTaps(dy + 1, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, ny, nw);
                        if (ny[0] == iy[0] && ny[1] == iy[1] && quarters(nw, qy[1])) lines = 2;
                    }
                    T* outs[2] = {out, lines == 2 ? RowOf(dst, ds, dy + 1) + static_cast<std::ptrdiff_t>(dstRoi.x) * N : nullptr};
                    // The source lines of the next call that these are not: a doubling's next line, or the
                    // two lines of the next destination line.
                    const T* next[2] = {nullptr, nullptr};
                    auto line = [&](int y) { return RowOf(src, ss, y) + static_cast<std::ptrdiff_t>(win.x0) * N; };
                    if (work.q16Kind == 2) {
                        if (iy[1] < win.y1) next[0] = line(iy[1] + 1);
                    } else if (dy + 1 < dstRoi.y + dstRoi.height) {
                        AxisTaps(dy + 1, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, ny, nw);
                        next[0] = line(ny[0]);
                        next[1] = line(ny[1]);
                    }
                    Quarter16Lines<N>(rows[0], rows[1], next, qy, lines, work, dstRoi.width, outs);
                    dy += lines - 1;
                    continue;
                }
            }
#ifdef __AVX2__
            if constexpr (std::is_same_v<T, u16> && N == 1 && Taps == 2) {
                if (work.lineWindows > 0) {
                    const int done = work.lineWindows == 1 ? WindowTaps16<1>(rows[0], rows[1], wy, work, dstRoi.width, out)
                                                           : WindowTaps16<2>(rows[0], rows[1], wy, work, dstRoi.width, out);
                    if (done < dstRoi.width) {
                        // The last samples from the part of the float line their taps reach.
                        int lo = work.idx[done], hi = lo;
                        for (int t = 0; t < 2; ++t)
                            for (int x = done; x < dstRoi.width; ++x) {
                                lo = Lo(lo, work.idx[t * dstRoi.width + x]);
                                hi = Hi(hi, work.idx[t * dstRoi.width + x]);
                            }
                        const T* part[2] = {rows[0] + lo, rows[1] + lo};
                        LinePass<T, Taps>(part, wy, work.line + lo, hi - lo + 1);
                        GatherTaps<T, Taps>(work.line, work.idx + done, work.wgt + done, dstRoi.width, out + done, dstRoi.width - done);
                    }
                    continue;
                }
            }
#endif
            LinePass<T, Taps>(rows, wy, work.line, n);
#ifdef __AVX2__
            if constexpr (N == 1 && Taps == 2) {
                if (work.lineWindows > 0) {
                    const int done = work.lineWindows == 1 ? WindowTaps<1>(work.line, work, work.wgt, dstRoi.width)
                                                           : WindowTaps<2>(work.line, work, work.wgt, dstRoi.width);
                    const float* __restrict acc = work.lineAcc;
                    T* __restrict o = out;
                    QXIP_SIMD
                    for (int x = 0; x < done; ++x) o[x] = FromFloat<T>(acc[x]);
                    GatherTaps<T, Taps>(work.line, work.idx + done, work.wgt + done, dstRoi.width, out + done, dstRoi.width - done);
                    continue;
                }
            }
#endif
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
    const int* px0;  // per destination pixel: the first tap's source pixel ...
    const int* px1;  // ... the second's ...
    const int* pw1;  // ... and its Q11 weight
    int pairStart, pairs, pairSource;  // the run of doubled pixel pairs (see SetupDoubling)
    // The run of samples whose taps follow one fixed pattern per unit of source bytes (exact halves and
    // quarters, see FindPairRun): samples runStart .. runStart + runUnits * runPer - 1, unit u from the 16
    // bytes at runSource + runAdvance u, its taps' byte pairs set out by runMask.
    int runStart, runUnits, runSource, runPer, runAdvance;
    alignas(16) u8 runMask[16];
    bool runPlain;  // the mask is the identity (one-byte samples at a half: the pairs are the bytes themselves)
    int splitCount, slowCount;
    bool vector;      // false: every block sample by sample
    bool twoWindows;  // every block from two windows (the second one's mask empty where one does)
    bool halves;      // every second weight 1024: each sum is the two taps' plain sum
    bool quarters;    // every second weight a multiple of 512
    bool classified;  // the blocks' windows, masks and weights are made (ClassifyLinear8)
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

// The parts of the work buffer for a destination of `width` pixels of `samples` samples; px: three lines
// of per-pixel taps (indices and second weights).
inline Linear8Work CarveLinear8(u8* buffer, int width, int samples, int** px) {
    auto align = [](u8* q) { return reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(q) + 63) & ~std::uintptr_t{63}); };
    i64 bytes[kLin8Parts];
    Linear8Parts(width, samples, bytes);
    u8* part[kLin8Parts];
    u8* q = align(buffer);
    for (int k = 0; k < kLin8Parts; ++k) {
        part[k] = q;
        q = align(q + bytes[k]);
    }
    for (int k = 0; k < 3; ++k) px[k] = reinterpret_cast<int*>(part[k]);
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
    return w;
}

// Fills the blocks past the last sample, splits the weights and sorts the blocks into those of one window,
// of two, and those summed sample by sample (taps o0, o1, w1 of every sample set).
inline void ClassifyLinear8(Linear8Work& w, int samples, int rowBytes) {
    const int blocks = (samples + 7) / 8;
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
    // Where many blocks need two windows (reductions to about half and below), every block takes two: the
    // blocks of one window get an empty second mask, and none is worked twice.
    w.twoWindows = w.vector && 4 * w.splitCount > blocks;
    w.halves = true;
    for (int j = 0; j < samples; ++j) w.halves = w.halves && w.w1[j] == kLinOne / 2;
    w.classified = true;
    if (w.twoWindows) {
        for (int b = 0, k = 0; b < blocks; ++b) {
            if (k < w.splitCount && w.split[k] == b) {
                ++k;
                continue;
            }
            w.base2[b] = w.base[b];
            _mm_store_si128(reinterpret_cast<__m128i*>(w.mask2 + 16 * b), _mm_set1_epi8(static_cast<char>(0x80)));
        }
        w.splitCount = 0;
    }
}

// The tap pattern of exact halves (8 destination samples per unit of 16 source bytes; three-sample pixels:
// 6 per 12) and quarters (4 per 16) for pixels of n samples, or for 4:2:2 pixel pairs (n = 0: Y0 U Y1 V, each
// sample from its own plane's taps): the byte pairs of the unit's samples in mask (the rest 0x80). Returns
// the samples per unit (0: no such pattern).
inline int PairPattern(int n, bool quarter, u8* mask) {
    static constexpr u8 kHalves422[16] = {0, 2, 1, 5, 4, 6, 3, 7, 8, 10, 9, 13, 12, 14, 11, 15};
    static constexpr u8 kQuarters422[8] = {2, 4, 5, 9, 10, 12, 7, 11};
    if (n == 3 && quarter) return 0;
    const int per = quarter ? 4 : (n == 3 ? 6 : 8);
    for (int i = 0; i < 16; ++i) mask[i] = 0x80;
    for (int i = 0; i < per; ++i) {
        if (n == 0) {
            mask[2 * i] = quarter ? kQuarters422[2 * i] : kHalves422[2 * i];
            mask[2 * i + 1] = quarter ? kQuarters422[2 * i + 1] : kHalves422[2 * i + 1];
            continue;
        }
        const int p = i / n, c = i % n, a = quarter ? 4 * n * p + n + c : 2 * n * p + c;
        mask[2 * i] = static_cast<u8>(a);
        mask[2 * i + 1] = static_cast<u8>(a + n);
    }
    return per;
}

// Along a line whose weights are all 1024: the longest run of whole units of an exact half or quarter (see
// PairPattern) starting within the first pixels (the first ones may repeat the edge), every unit's 16
// source bytes inside the line's rowBytes.
inline void FindPairRun(Linear8Work& w, int samples, int rowBytes, int n) {
    w.runUnits = 0;
    if (!w.halves) return;
    const int step = n == 0 ? 4 : n;
    for (const bool quarter : {false, true}) {
        alignas(16) u8 mask[16];
        const int per = PairPattern(n, quarter, mask), advance = per == 6 ? 12 : 16;
        for (int j0 = 0; per > 0 && j0 < 3 * step && j0 < samples; j0 += step) {
            // A start whose whole rest of the line could not hold a longer run is not tried.
            if (w.runUnits >= (samples - j0) / per) continue;
            const int source = w.o0[j0] - mask[0];
            if (source < 0) continue;
            // A unit's taps against the pattern four samples at a time (the lanes past `per` not compared).
            __m128i want0[2], want1[2], used[2];
            for (int g = 0; g < 2; ++g) {
                alignas(16) int m0[4], m1[4], in[4];
                for (int k = 0; k < 4; ++k) {
                    const int i = 4 * g + k;
                    in[k] = i < per ? -1 : 0;
                    m0[k] = i < per ? mask[2 * i] : 0;
                    m1[k] = i < per ? mask[2 * i + 1] : 0;
                }
                want0[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(m0));
                want1[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(m1));
                used[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(in));
            }
            const int groups = (per + 3) / 4;
            auto unitFits = [&](int j, int at) {
                const __m128i base = _mm_set1_epi32(at);
                __m128i off = _mm_setzero_si128();
                for (int g = 0; g < groups; ++g) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.o0 + j + 4 * g));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.o1 + j + 4 * g));
                    const __m128i d = _mm_or_si128(_mm_xor_si128(a, _mm_add_epi32(base, want0[g])), _mm_xor_si128(b, _mm_add_epi32(base, want1[g])));
                    off = _mm_or_si128(off, _mm_and_si128(d, used[g]));
                }
                return _mm_testz_si128(off, off) != 0;
            };
            int units = 0;
            for (;; ++units) {
                const int j = j0 + per * units, at = source + advance * units;
                if (j + per > samples || at + 16 > rowBytes || !unitFits(j, at)) break;
            }
            if (units > w.runUnits) {
                w.runUnits = units;
                w.runStart = j0;
                w.runSource = source;
                w.runPer = per;
                w.runAdvance = advance;
                std::memcpy(w.runMask, mask, 16);
                w.runPlain = !quarter;
                for (int i = 0; i < 16; ++i) w.runPlain = w.runPlain && mask[i] == i;
            }
        }
    }
}

// Where every second weight along the line is a multiple of 512 (enlargements by exactly two, and edges
// that repeat a tap), and a destination line's is too, the reference's integers reduce to one rounding
// of the four taps in quarters: with qx = wx / 512 and qy = wy / 512, h = 32 (qx0 a + qx1 b) and
// v = 8 (qy0 H0 + qy1 H1), so the sample is (qy0 H0 + qy1 H1 + 8) >> 4, exactly. The doubled pixel pairs
// are the run of destination pixel pairs (k, k + 1) whose taps are (j - 1, j) at 1536 and (j, j + 1) at 512
// for consecutive j: each source pixel j gives the pair's two pixels from its line sums V = qy0 r0 +
// qy1 r1 at j - 1, j and j + 1.
inline void SetupDoubling(Linear8Work& w, int width) {
    int off = 0;  // the bits of any weight off a multiple of 512 (a reduction the compiler vectorises)
    QXIP_SIMD
    for (int k = 0; k < width; ++k) off |= w.pw1[k] & 511;
    w.quarters = off == 0;
    w.pairStart = w.pairs = w.pairSource = 0;
    if (!w.quarters) return;
    auto pairAt = [&](int k, int j) {
        return k + 1 < width && w.px0[k] == j - 1 && w.px1[k] == j && w.pw1[k] == 1536 && w.px0[k + 1] == j && w.px1[k + 1] == j + 1 &&
               w.pw1[k + 1] == 512;
    };
    // The run starts at one of the first three pixels (the first ones may repeat the edge).
    for (int k0 = 0; k0 < 3 && k0 < width; ++k0) {
        const int j0 = w.px1[k0];
        int n = 0;
        while (pairAt(k0 + 2 * n, j0 + n)) ++n;
        if (n > w.pairs) {
            w.pairStart = k0;
            w.pairs = n;
            w.pairSource = j0;
        }
    }
}

template <int N>
inline Linear8Work SetupLinear8(u8* buffer, const SourceWindow& win, int rowBytes, Rect dstRoi, const Mapping& m) {
    const int width = dstRoi.width;
    int* px[3];
    Linear8Work w = CarveLinear8(buffer, width, N, px);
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
    w.px0 = N == 1 ? w.o0 : px[0];
    w.px1 = N == 1 ? w.o1 : px[1];
    w.pw1 = N == 1 ? w.w1 : px[2];
    SetupDoubling(w, width);
    // An exact half whose run FindPairRun finds works its lines from the run and the taps alone: the blocks
    // are classified when a line first needs them (most of the setup of a stripe of a large image).
    int off = 0;  // the bits of any weight other than 1024
    QXIP_SIMD
    for (int j = 0; j < width * N; ++j) off |= w.w1[j] ^ (kLinOne / 2);
    w.halves = off == 0;
    FindPairRun(w, width * N, rowBytes, N);
    if (w.runUnits == 0) {
        ClassifyLinear8(w, width * N, rowBytes);
    } else {
        w.classified = false;
        w.vector = true;
        w.twoWindows = false;
        w.splitCount = w.slowCount = 0;
    }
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
    if (mask != nullptr) v = _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(mask)));
    const __m256i a = _mm256_maddubs_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(wa)));
    const __m256i b = _mm256_maddubs_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(wb)));
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(b, _mm256_set1_epi16(2048)));  // (b 2048 + 2^14) >> 15 = (b + 8) >> 4
}
#endif
inline __m128i SumsQ7(__m128i v, const u8* mask, const signed char* wa, const signed char* wb) {
    if (mask != nullptr) v = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
    const __m128i a = _mm_maddubs_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(wa)));
    const __m128i b = _mm_maddubs_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(wb)));
    return _mm_add_epi16(a, _mm_mulhrs_epi16(b, _mm_set1_epi16(2048)));
}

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
    if (w.twoWindows) {
        const int* base2 = w.base2;
        auto second = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base2[k])); };
#ifdef __AVX2__
        for (; b + 2 <= blocks; b += 2) {
            ahead(b);
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(window(b)), window(b + 1), 1);
            const __m256i v2 = _mm256_inserti128_si256(_mm256_castsi128_si256(second(b)), second(b + 1), 1);
            const __m256i pairs = _mm256_or_si256(_mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(w.mask + 16 * b))),
                                                  _mm256_shuffle_epi8(v2, _mm256_load_si256(reinterpret_cast<const __m256i*>(w.mask2 + 16 * b))));
            _mm256_store_si256(reinterpret_cast<__m256i*>(h + 8 * b), SumsQ7(pairs, nullptr, w.wa + 16 * b, w.wb + 16 * b));
        }
#endif
        for (; b < blocks; ++b) {
            ahead(b);
            const __m128i pairs = _mm_or_si128(_mm_shuffle_epi8(window(b), _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask + 16 * b))),
                                               _mm_shuffle_epi8(second(b), _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask2 + 16 * b))));
            _mm_store_si128(reinterpret_cast<__m128i*>(h + 8 * b), SumsQ7(pairs, nullptr, w.wa + 16 * b, w.wb + 16 * b));
        }
    }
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
        _mm_store_si128(reinterpret_cast<__m128i*>(h + 8 * s), SumsQ7(v, nullptr, w.wa + 16 * s, w.wb + 16 * s));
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

// One destination line where every weight of both axes is 1024 (reductions to exactly a half or a quarter):
// the reference's sums reduce to (a + b + c + d + 2) >> 2 of the four taps (h = 64 (a + b), v = 32 (a + b +
// c + d), exactly), worked straight from the two source lines: per block the taps of each line set out as
// byte pairs, summed by pmaddubsw with ones, and pmulhrsw by 8192 is (s + 2) >> 2.
inline void PairRunLine(const u8* row0, const u8* row1, const u8* const* next, const Linear8Work& w, int samples, u8* __restrict out, bool stream);
// next: the source lines of the next destination line (null for none), asked for while this one is worked.
// stream: a run of halves stores its whole 64-byte lines around the cache (StreamLines).
inline void HalvesLine(const u8* row0, const u8* row1, const u8* const* next, const Linear8Work& w, int samples, u8* __restrict out,
                       bool stream = false) {
    if (w.runUnits > 0) return PairRunLine(row0, row1, next, w, samples, out, stream);
    auto twoPairs = [&](const u8* row, int b, bool two) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w.base[b])),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask + 16 * b)));
        if (!two) return v;
        return _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w.base2[b])),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(w.mask2 + 16 * b))));
    };
    auto pairs = [&](const u8* row, int b) { return twoPairs(row, b, w.twoWindows); };
    const __m128i ones = _mm_set1_epi8(1), quarter = _mm_set1_epi16(8192);
    // Whole blocks only: the last one (filled past the region) and the slow ones go sample by sample.
    const int whole = samples / 8;
    int b = 0;
#ifdef __AVX2__
    const __m256i ones2 = _mm256_set1_epi8(1), quarter2 = _mm256_set1_epi16(8192);
    for (; b + 2 <= whole; b += 2) {
        _mm_prefetch(reinterpret_cast<const char*>(row0 + w.base[b]) + 2048, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + w.base[b]) + 2048, _MM_HINT_T0);
        const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs(row0, b)), pairs(row0, b + 1), 1);
        const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs(row1, b)), pairs(row1, b + 1), 1);
        const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones2), _mm256_maddubs_epi16(c, ones2));
        const __m256i v = _mm256_mulhrs_epi16(sum, quarter2);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * b), _mm256_castsi256_si128(packed));
    }
#endif
    for (; b < whole; ++b) {
        const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(pairs(row0, b), ones), _mm_maddubs_epi16(pairs(row1, b), ones));
        const __m128i v = _mm_mulhrs_epi16(sum, quarter);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * b), _mm_packus_epi16(v, v));
    }
    // Blocks of two windows (when few are), then those summed sample by sample.
    for (int k = 0; k < w.splitCount; ++k) {
        const int s = w.split[k];
        if (s >= whole) continue;
        const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(twoPairs(row0, s, true), ones), _mm_maddubs_epi16(twoPairs(row1, s, true), ones));
        const __m128i v = _mm_mulhrs_epi16(sum, quarter);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * s), _mm_packus_epi16(v, v));
    }
    auto one = [&](int j) { out[j] = static_cast<u8>((row0[w.o0[j]] + row0[w.o1[j]] + row1[w.o0[j]] + row1[w.o1[j]] + 2) >> 2); };
    for (int k = 0; k < w.slowCount; ++k)
        for (int j = 8 * w.slow[k]; j < Lo(8 * w.slow[k] + 8, samples); ++j) one(j);
    for (int j = 8 * whole; j < samples; ++j) one(j);
}

// HalvesLine over the run of FindPairRun: per unit the taps of both lines set out as byte pairs by one
// pshufb with the run's mask (none for one-byte pixels at a half, whose pairs are the bytes themselves),
// summed by pmaddubsw with ones, and (s + 2) >> 2 by pmulhrsw; quarters gather the four pairs of two units
// into one vector. The samples before and after the run (and its last units) one by one. The next
// destination line's source lines are asked for along the way (at a half or a quarter they are not the
// next ones in memory, and a line of a few KiB ends before the processor's own prefetch has found them).
inline void PairRunLine(const u8* row0, const u8* row1, const u8* const* next, const Linear8Work& w, int samples, u8* __restrict out, bool stream) {
    const u8* a0 = row0 + w.runSource;
    const u8* a1 = row1 + w.runSource;
    const u8* n0 = next != nullptr ? next[0] + w.runSource : a0;
    const u8* n1 = next != nullptr ? next[1] + w.runSource : a1;
    auto fetch = [&](int at) {
        _mm_prefetch(reinterpret_cast<const char*>(n0 + at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(n1 + at), _MM_HINT_T0);
    };
    u8* o = out + w.runStart;
    const bool quarter = w.runPer == 4, plain = w.runPlain;
    int u = 0;
    if (w.runPer == 6) {
        // Three-sample pixels: 6 samples per 12 source bytes, stored as 8 bytes whose last two the next unit
        // overwrites (the run's last unit goes one by one, so nothing is written past it).
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(w.runMask));
        const __m128i ones = _mm_set1_epi8(1), q = _mm_set1_epi16(8192);
        auto pairs = [&](const u8* p) { return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m); };
        const int units = w.runUnits - 1;
#ifdef __AVX2__
        const __m256i m2 = _mm256_broadcastsi128_si256(m), ones2 = _mm256_set1_epi8(1), q2 = _mm256_set1_epi16(8192);
        auto pairs2 = [&](const u8* p) {
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
            return _mm256_shuffle_epi8(v, m2);
        };
        for (; u + 2 <= units; u += 2) {
            const int at = 12 * u;
            if ((u & 3) == 0) fetch(at);
            const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(pairs2(a0 + at), ones2), _mm256_maddubs_epi16(pairs2(a1 + at), ones2));
            const __m256i v = _mm256_packus_epi16(_mm256_mulhrs_epi16(sum, q2), _mm256_setzero_si256());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6 * u), _mm256_castsi256_si128(v));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6 * u + 6), _mm256_extracti128_si256(v, 1));
        }
#endif
        for (; u < units; ++u) {
            const int at = 12 * u;
            if ((u & 3) == 0) fetch(at);
            const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(pairs(a0 + at), ones), _mm_maddubs_epi16(pairs(a1 + at), ones));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6 * u), _mm_packus_epi16(_mm_mulhrs_epi16(sum, q), sum));
        }
    } else {
#ifdef __AVX2__
    {
        const __m256i m = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(w.runMask)));
        const __m256i ones = _mm256_set1_epi8(1), q = _mm256_set1_epi16(8192);
        auto load = [](const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
        auto avg = [&](__m256i x, __m256i y) { return _mm256_mulhrs_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(x, ones), _mm256_maddubs_epi16(y, ones)), q); };
        if (quarter) {
            // Units k .. k + 3 as pairs: lanes (k, k + 2) and (k + 1, k + 3).
            auto pairs = [&](const u8* p) { return _mm256_unpacklo_epi64(_mm256_shuffle_epi8(load(p), m), _mm256_shuffle_epi8(load(p + 32), m)); };
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (; u + 8 <= w.runUnits; u += 8) {
                const int at = 16 * u;
                fetch(at);
                fetch(at + 64);
                const __m256i v0 = avg(pairs(a0 + at), pairs(a1 + at)), v1 = avg(pairs(a0 + at + 64), pairs(a1 + at + 64));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * u), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v0, v1), order));
            }
        } else {
            auto pairs = [&](const u8* p) { return plain ? load(p) : _mm256_shuffle_epi8(load(p), m); };
            auto step = [&](int k, auto streamed) {
                const int at = 16 * k;
                fetch(at);
                const __m256i v0 = avg(pairs(a0 + at), pairs(a1 + at)), v1 = avg(pairs(a0 + at + 32), pairs(a1 + at + 32));
                const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
                if constexpr ((decltype(streamed)::value & 1) != 0) _mm256_stream_si256(reinterpret_cast<__m256i*>(o + 8 * k), v);
                else _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 8 * k), v);
            };
            if (stream && w.runPer == 8) u = StreamLines<4, 1, 8>(step, 0, w.runUnits, &o, 1);
            stream = false;
            for (; u + 4 <= w.runUnits; u += 4) step(u, std::integral_constant<int, 0>{});
        }
    }
#endif
    {
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(w.runMask));
        const __m128i ones = _mm_set1_epi8(1), q = _mm_set1_epi16(8192);
        auto load = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        auto avg = [&](__m128i x, __m128i y) { return _mm_mulhrs_epi16(_mm_add_epi16(_mm_maddubs_epi16(x, ones), _mm_maddubs_epi16(y, ones)), q); };
        if (quarter) {
            auto pairs = [&](const u8* p) { return _mm_unpacklo_epi64(_mm_shuffle_epi8(load(p), m), _mm_shuffle_epi8(load(p + 16), m)); };
            for (; u + 4 <= w.runUnits; u += 4) {
                const int at = 16 * u;
                fetch(at);
                const __m128i v0 = avg(pairs(a0 + at), pairs(a1 + at)), v1 = avg(pairs(a0 + at + 32), pairs(a1 + at + 32));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * u), _mm_packus_epi16(v0, v1));
            }
        } else {
            auto pairs = [&](const u8* p) { return plain ? load(p) : _mm_shuffle_epi8(load(p), m); };
            auto step = [&](int k, auto streamed) {
                const int at = 16 * k;
                if ((k & 3) == 0) fetch(at);
                const __m128i v0 = avg(pairs(a0 + at), pairs(a1 + at)), v1 = avg(pairs(a0 + at + 16), pairs(a1 + at + 16));
                const __m128i v = _mm_packus_epi16(v0, v1);
                if constexpr ((decltype(streamed)::value & 1) != 0) _mm_stream_si128(reinterpret_cast<__m128i*>(o + 8 * k), v);
                else _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * k), v);
            };
            if (stream && w.runPer == 8) u = StreamLines<2, 1, 8>(step, u, w.runUnits, &o, 1);
            for (; u + 2 <= w.runUnits; u += 2) step(u, std::integral_constant<int, 0>{});
        }
    }
    }
    auto one = [&](int j) { out[j] = static_cast<u8>((row0[w.o0[j]] + row0[w.o1[j]] + row1[w.o0[j]] + row1[w.o1[j]] + 2) >> 2); };
    for (int j = 0; j < w.runStart; ++j) one(j);
    for (int j = w.runStart + u * w.runPer; j < samples; ++j) one(j);
}

// Source samples s0 .. s0 + count - 1 of an enlargement by exactly two along a line whose weights are all
// multiples of 512, for `lines` destination lines (1, or 2 for the two lines between the same source lines;
// qy[k]: line k's weights in quarters). Along each source line sample s gives E = r[s - d] + 3 r[s] and
// O = 3 r[s] + r[s + d], d the distance to the same sample of the next pixel (N; for 4:2:2 pairs, N = 0, 2
// for luma and 4 for chroma); across, each destination line takes (qy0 E0 + qy1 E1 + 8) >> 4 and the same
// of O, exactly the general integers (see SetupDoubling). E and O go out interleaved by one pshufb per 16
// bytes after the pack (pixels of N samples: each source pixel's even output pixel, then its odd one; 4:2:2:
// the source pair Y0 U Y1 V gives the two pairs E(Y0) E(U) O(Y0) E(V) and E(Y1) O(U) O(Y1) O(V)). Works
// whole steps of 16 samples (8 in the baseline); returns the samples done. next: the source line the next
// pair of destination lines takes besides r1, asked for along the way (r0 comes from the cache, r1 was
// asked for by the call before). stream: whole 64-byte lines of the destination lines around the cache
// (StreamLines).
template <int N>
inline int DoubledRun(const u8* r0, const u8* r1, const u8* next, const int (*qy)[2], int lines, int s0, int count, u8* const* out, bool stream = false) {
    alignas(16) u8 order[16];
    for (int i = 0; i < 16; ++i) {
        static constexpr u8 kPairs422[8] = {0, 1, 8, 3, 2, 9, 10, 11};
        if constexpr (N == 0) order[i] = static_cast<u8>(kPairs422[i % 8] + 4 * (i / 8));
        else order[i] = static_cast<u8>(((i / N) & 1) * 8 + i / (2 * N) * N + i % N);
    }
    using lanes::Vec;
    Vec k0[2], k1[2];
    for (int k = 0; k < lines; ++k) {
        k0[k] = lanes::Set16(qy[k][0]);
        k1[k] = lanes::Set16(qy[k][1]);
    }
#ifdef __AVX2__
    const Vec mask = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(order)));
#else
    const Vec mask = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
#endif
    const Vec eight = lanes::Set16(8);
    constexpr int kStep = lanes::kBytes / 2;
    auto along = [&](const u8* r, Vec& e, Vec& o) {
        const Vec m = lanes::LoadHalfWiden(r), m3 = lanes::Add16(lanes::Add16(m, m), m);
        Vec left, right;
        if constexpr (N == 0) {
            left = QXIP_VOP(blend_epi16)(lanes::LoadHalfWiden(r - 2), lanes::LoadHalfWiden(r - 4), 0xAA);
            right = QXIP_VOP(blend_epi16)(lanes::LoadHalfWiden(r + 2), lanes::LoadHalfWiden(r + 4), 0xAA);
        } else {
            left = lanes::LoadHalfWiden(r - N);
            right = lanes::LoadHalfWiden(r + N);
        }
        e = lanes::Add16(left, m3);
        o = lanes::Add16(m3, right);
    };
    // The two lines between the same source lines of a doubling along both axes take (3, 1) and (1, 3):
    // from t = a + b + 8 they are (t + 2 a) >> 4 and (t + 2 b) >> 4, without the multiplies.
    // One step of source samples i .. i + kStep - 1 into every line.
    auto step = [&](auto threeOne, auto streamed, int i) QXIP_STEP {
        if ((i & 63) < kStep) _mm_prefetch(reinterpret_cast<const char*>(next + s0 + i), _MM_HINT_T0);  // once per 64 samples
        Vec e0, o0, e1, o1;
        along(r0 + s0 + i, e0, o0);
        along(r1 + s0 + i, e1, o1);
        auto put = [&](int k, Vec e, Vec od) {
            const Vec v = QXIP_VOP(shuffle_epi8)(lanes::PackUs16(lanes::Srli16<4>(e), lanes::Srli16<4>(od)), mask);
            if ((decltype(streamed)::value >> k) & 1) QXIP_VSI(stream)(reinterpret_cast<Vec*>(out[k] + 2 * i), v);
            else lanes::Store(out[k] + 2 * i, v);
        };
        if constexpr (decltype(threeOne)::value) {
            const Vec te = lanes::Add16(lanes::Add16(e0, e1), eight), to = lanes::Add16(lanes::Add16(o0, o1), eight);
            put(0, lanes::Add16(te, lanes::Add16(e0, e0)), lanes::Add16(to, lanes::Add16(o0, o0)));
            put(1, lanes::Add16(te, lanes::Add16(e1, e1)), lanes::Add16(to, lanes::Add16(o1, o1)));
        } else {
            for (int k = 0; k < lines; ++k)
                put(k, lanes::Add16(lanes::Add16(lanes::Mullo16(e0, k0[k]), lanes::Mullo16(e1, k1[k])), eight),
                    lanes::Add16(lanes::Add16(lanes::Mullo16(o0, k0[k]), lanes::Mullo16(o1, k1[k])), eight));
        }
    };
    auto steps = [&](auto threeOne) {
        auto one = [&](int i, auto streamed) QXIP_STEP { step(threeOne, streamed, i); };
        int i = stream ? StreamLines<kStep, N == 0 ? 4 : N>(one, 0, count, out, lines) : 0;
        for (; i + kStep <= count; i += kStep) one(i, std::integral_constant<int, 0>{});
        return i;
    };
    const bool threeOne = lines == 2 && qy[0][0] == 3 && qy[0][1] == 1 && qy[1][0] == 1 && qy[1][1] == 3;
    return threeOne ? steps(std::true_type{}) : steps(std::false_type{});
}

// Destination lines from their two source lines where every weight of both axes is a multiple of 512 (see
// SetupDoubling; lines: 1, or 2 for the two lines between the same source lines, wy1[k] line k's weight):
// the doubled run by DoubledRun, the pixels outside it one by one. stream: the run's whole 64-byte lines
// around the cache (StreamLines).
template <int N>
inline void DoubledLines(const u8* r0, const u8* r1, const u8* next, const int* wy1, int lines, const Linear8Work& w, int width, u8* const* out, bool stream) {
    static_assert(N == 1 || N == 2 || N == 4, "vector steps of whole pixels");
    int qy[2][2];
    for (int k = 0; k < lines; ++k) {
        qy[k][1] = wy1[k] >> 9;
        qy[k][0] = 4 - qy[k][1];
    }
    auto pixel = [&](int line, int k) {
        const int a = w.px0[k] * N, b = w.px1[k] * N, qx1 = w.pw1[k] >> 9, qx0 = 4 - qx1;
        for (int c = 0; c < N; ++c)
            out[line][k * N + c] =
                static_cast<u8>((qy[line][0] * (qx0 * r0[a + c] + qx1 * r0[b + c]) + qy[line][1] * (qx0 * r1[a + c] + qx1 * r1[b + c]) + 8) >> 4);
    };
    u8* run[2] = {out[0] + static_cast<std::ptrdiff_t>(w.pairStart) * N, lines > 1 ? out[1] + static_cast<std::ptrdiff_t>(w.pairStart) * N : nullptr};
    // Steps of 8 and 16 samples end on whole pixels of one, two and four samples.
    const int done = DoubledRun<N>(r0, r1, next, qy, lines, w.pairSource * N, w.pairs * N, run, stream);
    for (int line = 0; line < lines; ++line) {
        for (int k = 0; k < w.pairStart; ++k) pixel(line, k);
        for (int k = w.pairStart + 2 * (done / N); k < width; ++k) pixel(line, k);
    }
}

template <int N, int P>
void ResizeLinear8(const u8* const* src, Size srcSize, int ss, const SourceWindow& win, u8* const* dst, int ds, Rect dstRoi, const Mapping& m, u8* buffer) {
    Linear8Work w = SetupLinear8<N>(buffer, win, srcSize.width * N, dstRoi, m);
    const int samples = dstRoi.width * N;
    const bool stream = StreamsDestination(static_cast<i64>(samples) * dstRoi.height * P);
    const bool streamLines = StreamsWholeLines(static_cast<i64>(samples) * dstRoi.height * P);
    const bool streamHalves = StreamsWholeLines(static_cast<i64>(samples) * dstRoi.height * P, kHalfStreamBytes);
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
        // The taps across, made for kRows destination lines at a time (every line's are asked for again as
        // the next line's).
        constexpr int kRows = 64;
        int rowsFrom = 0, rowsTo = 0, ty0[kRows], ty1[kRows], twy[kRows];
        auto rowTaps = [&](int dy, int& y0, int& y1, int& wy1) {
            if (dy < rowsFrom || dy >= rowsTo) {
                rowsFrom = dy;
                rowsTo = Lo(dy + kRows, dstRoi.y + dstRoi.height);
                LinearTapsQ11Fast(dy, rowsTo - dy, m.yFactor, m.yShift, win.y0, win.y1, ty0, ty1, twy);
            }
            y0 = ty0[dy - rowsFrom];
            y1 = ty1[dy - rowsFrom];
            wy1 = twy[dy - rowsFrom];
        };
        for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
            int y0, y1, wy1;
            rowTaps(dy, y0, y1, wy1);
            u8* out = RowOf(dst[pl], ds, dy) + static_cast<std::ptrdiff_t>(dstRoi.x) * N;
            if (w.halves && w.vector && wy1 == kLinOne / 2) {
                const u8* next[2] = {nullptr, nullptr};
                if (dy + 1 < dstRoi.y + dstRoi.height) {
                    int n0, n1, nw;
                    rowTaps(dy + 1, n0, n1, nw);
                    next[0] = RowOf(src[pl], ss, n0);
                    next[1] = RowOf(src[pl], ss, n1);
                }
                HalvesLine(RowOf(src[pl], ss, y0), RowOf(src[pl], ss, y1), next[0] != nullptr ? next : nullptr, w, samples, out, streamHalves);
                continue;
            }
            if constexpr (N != 3) {
                if (w.quarters && w.pairs > 0 && (wy1 & 511) == 0) {
                    // The next destination line too when it lies between the same source lines.
                    int wys[2] = {wy1, 0}, lines = 1;
                    if (dy + 1 < dstRoi.y + dstRoi.height) {
                        int n0, n1;
                        rowTaps(dy + 1, n0, n1, wys[1]);
                        lines = n0 == y0 && n1 == y1 && (wys[1] & 511) == 0 ? 2 : 1;
                    }
                    u8* outs[2] = {out, lines > 1 ? RowOf(dst[pl], ds, dy + 1) + static_cast<std::ptrdiff_t>(dstRoi.x) * N : nullptr};
                    DoubledLines<N>(RowOf(src[pl], ss, y0), RowOf(src[pl], ss, y1), RowOf(src[pl], ss, Lo(y1 + 1, win.y1)), wys, lines, w, dstRoi.width, outs, streamLines);
                    dy += lines - 1;
                    continue;
                }
            }
            if (!w.classified) ClassifyLinear8(w, samples, srcSize.width * N);
            const int s0 = slotOf(y0, y1), s1 = slotOf(y1, y0);
            if (stream) VerticalLine<true>(w.h[s0], w.h[s1], wy1, out, samples);
            else VerticalLine<false>(w.h[s0], w.h[s1], wy1, out, samples);
        }
    }
    if (stream || streamLines || streamHalves) _mm_sfence();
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
        if (taps == 1) {
            work.nearStride = NearestStride(work.idx, w);
            if (work.nearStride == 0) NearestWindows(work, w, srcSize.width);
        }
    if constexpr (N == 1)
        if (taps == 2) LineWindows(work, w, (win.x1 - win.x0 + 1) * N);
    if constexpr ((N == 1 || N == 3) && sizeof(T) == 2)
        if (taps == 2) FindQuarter16Run(work, w, N, (win.x1 - win.x0 + 1) * N);
    work.q16Stream = N == 1 && work.q16Kind == 2 && StreamsWholeLines(static_cast<i64>(w) * dstRoi.height * P * static_cast<i64>(sizeof(T)));
    for (int pl = 0; pl < P; ++pl) {
        if (taps == 1) ResizePlane<T, N, 1>(src[pl], ss, win, dst[pl], ds, dstRoi, m, work);
        else if (taps == 2) ResizePlane<T, N, 2>(src[pl], ss, win, dst[pl], ds, dstRoi, m, work);
        else ResizePlane<T, N, 4>(src[pl], ss, win, dst[pl], ds, dstRoi, m, work);
    }
    if (work.q16Stream) _mm_sfence();
    return StsNoErr;
}

// The 4:2:2 resize has no work buffer: the destination is worked in groups of lines, each in bands of up
// to kBand422 pixels with their column taps on the stack. A band's source span (the bytes its taps reach, whole pixel pairs)
// goes through the line pass into a float line and each destination line of the band is one gather over
// the band's samples in memory order (Y0 U Y1 V), with luma taps for Y and the pair's chroma taps for U
// and V: the reference's operations in its order. A band whose span passes kSpan422 pixels (reductions
// far below 1/8) takes one pixel pair at a time.
inline constexpr int kBand422 = 256;
inline constexpr int kSpan422 = 2048;
inline constexpr int kGroup422 = 64;

// The taps of the band of pixels x0 .. x0 + n - 1 (n even) in float-line offsets from its first byte:
// sample k of the band at idx[t * 2n + k]; false when its span passes kSpan422 pixels.
inline bool Band422Taps(int x0, int n, const Mapping& m, const SourceWindow& win, int* idx, float* wgt, int& firstByte, int& bytes) {
    const int taps = Taps(m.interpolation);
    int yi[4 * kBand422], ci[4 * kBand422 / 2];
    float yw[4 * kBand422], cw[4 * kBand422 / 2];
    AxisTapsRun(x0, n, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, yi, yw, n);
    AxisTapsRun(x0 / 2, n / 2, m.xFactor, m.xShift / 2, m.interpolation, win.x0 / 2, (win.x1 - 1) / 2, ci, cw, n / 2);
    // Taps grow with x and with the tap: the first and the last of each set bound the span.
    const int first = Lo(yi[0], 2 * ci[0]) & ~1;
    const int last = Hi(yi[(taps - 1) * n + n - 1], 2 * ci[(taps - 1) * (n / 2) + n / 2 - 1] + 1) | 1;
    if (last - first + 1 > kSpan422) return false;
    firstByte = 2 * first;
    bytes = 2 * (last - first + 1);
    const int stride = 2 * n;
    for (int t = 0; t < taps; ++t)
        for (int j = 0; j < n / 2; ++j) {
            const int y0 = t * n + 2 * j, c = t * (n / 2) + j, k = t * stride + 4 * j;
            idx[k] = 2 * yi[y0] - firstByte;
            idx[k + 1] = 4 * ci[c] + 1 - firstByte;
            idx[k + 2] = 2 * yi[y0 + 1] - firstByte;
            idx[k + 3] = 4 * ci[c] + 3 - firstByte;
            wgt[k] = yw[y0];
            wgt[k + 1] = cw[c];
            wgt[k + 2] = yw[y0 + 1];
            wgt[k + 3] = cw[c];
        }
    return true;
}

// One destination line of a band from its float line (or, for nearest, straight from the source line).
template <int Taps>
inline void Band422Line(const u8* const* rows, const float* wy, const int* idx, const float* wgt, float* line, int bytes, u8* out, int samples) {
    if constexpr (Taps == 1) {
        const u8* __restrict r = rows[0];
        QXIP_SIMD
        for (int k = 0; k < samples; ++k) out[k] = r[idx[k]];
    } else {
        LinePass<u8, Taps>(rows, wy, line, bytes);
        GatherTaps<u8, Taps>(line, idx, wgt, samples, out, samples);
    }
}

// The linear 4:2:2 resize in the 8-bit linear resize's integers, worked like the float forms in groups of
// lines and bands (of kBandLinear422 pixels): each band's samples in memory order (Y0 U Y1 V) take the taps of
// their own plane as offsets into the band's source span, and the line sums, windows and blocks are the
// 8-bit linear resize's, over a work buffer on the stack.
inline constexpr int kBandLinear422 = 512;
inline void ResizeYuv422LinearBands(const u8* src, int ss, const SourceWindow& win, u8* dst, int ds, Size dstSize, const Mapping& m) {
    constexpr int kBand = kBandLinear422;
    alignas(64) u8 buffer[Linear8Bytes(2 * kBand, 1)];
    int yi0[kBand], yi1[kBand], yw[kBand], ci0[kBand / 2], ci1[kBand / 2], cw[kBand / 2];
    const int group = Hi(1, Lo(kGroup422, (256 << 10) / (2 * dstSize.width)));
    int iy[kGroup422][2], wy[kGroup422];
    for (int g0 = 0; g0 < dstSize.height; g0 += group) {
        const int lines = Lo(group, dstSize.height - g0);
        LinearTapsQ11(g0, 1, m.yFactor, m.yShift, win.y0, win.y1, &iy[0][0], &iy[0][1], &wy[0]);
        for (int k = 1; k < lines; ++k) LinearTapsQ11(g0 + k, 1, m.yFactor, m.yShift, win.y0, win.y1, &iy[k][0], &iy[k][1], &wy[k]);
        for (int x0 = 0; x0 < dstSize.width; x0 += kBand) {
            const int n = Lo(kBand, dstSize.width - x0), samples = 2 * n;
            LinearTapsQ11Fast(x0, n, m.xFactor, m.xShift, win.x0, win.x1, yi0, yi1, yw);
            LinearTapsQ11Fast(x0 / 2, n / 2, m.xFactor, m.xShift / 2, win.x0 / 2, (win.x1 - 1) / 2, ci0, ci1, cw);
            // Taps grow with x: the span runs from the first band sample's first tap to the last one's second.
            const int first = 2 * (Lo(yi0[0], 2 * ci0[0]) & ~1);
            const int last = 2 * (Hi(yi1[n - 1], 2 * ci1[n / 2 - 1] + 1) | 1) + 1;
            int* px[3];
            Linear8Work w = CarveLinear8(buffer, samples, 1, px);
            for (int j = 0; j < n / 2; ++j) {
                const int k = 4 * j;
                w.o0[k] = 2 * yi0[2 * j] - first;
                w.o1[k] = 2 * yi1[2 * j] - first;
                w.w1[k] = yw[2 * j];
                w.o0[k + 2] = 2 * yi0[2 * j + 1] - first;
                w.o1[k + 2] = 2 * yi1[2 * j + 1] - first;
                w.w1[k + 2] = yw[2 * j + 1];
                for (int c = 1; c <= 3; c += 2) {
                    w.o0[k + c] = 4 * ci0[j] + c - first;
                    w.o1[k + c] = 4 * ci1[j] + c - first;
                    w.w1[k + c] = cw[j];
                }
            }
            ClassifyLinear8(w, samples, last - first + 1);
            FindPairRun(w, samples, last - first + 1, 0);
            int held[2] = {-1, -1};  // the source line each slot of sums holds
            auto slotOf = [&](int y, int keep) {
                if (held[0] == y) return 0;
                if (held[1] == y) return 1;
                const int s = held[0] == keep ? 1 : 0;
                HorizontalLine<1>(RowOf(src, ss, y) + first, w, samples, w.h[s]);
                held[s] = y;
                return s;
            };
            for (int k = 0; k < lines; ++k) {
                u8* out = RowOf(dst, ds, g0 + k) + 2 * x0;
                if (w.halves && w.vector && wy[k] == kLinOne / 2) {
                    const u8* next[2] = {k + 1 < lines ? RowOf(src, ss, iy[k + 1][0]) + first : nullptr, k + 1 < lines ? RowOf(src, ss, iy[k + 1][1]) + first : nullptr};
                    HalvesLine(RowOf(src, ss, iy[k][0]) + first, RowOf(src, ss, iy[k][1]) + first, next[0] != nullptr ? next : nullptr, w, samples, out);
                    continue;
                }
                const int s0 = slotOf(iy[k][0], iy[k][1]), s1 = slotOf(iy[k][1], iy[k][0]);
                VerticalLine<false>(w.h[s0], w.h[s1], wy[k], out, samples);
            }
        }
    }
}

// The linear 4:2:2 resize by exactly two along the lines, every line's weight across a multiple of 512: the
// source pairs whose neighbours on both sides lie inside the window by DoubledRun (each pair's samples
// with the taps of their own plane), two destination lines at a time where they lie between the same
// source lines; the pairs at the edges sample by sample in the general integers. False (nothing written)
// where the resize is not of that kind.
inline bool ResizeYuv422Doubled(const u8* src, int ss, const SourceWindow& win, u8* dst, int ds, Size dstSize, const Mapping& m) {
    if (m.xFactor != 2.0 || m.xShift != 0.0) return false;
    for (int dy = 0; dy < dstSize.height; ++dy) {
        int y0, y1, wy1;
        LinearTapsQ11(dy, 1, m.yFactor, m.yShift, win.y0, win.y1, &y0, &y1, &wy1);
        if ((wy1 & 511) != 0) return false;
    }
    // Source pair j (Y 2j and 2j + 1, chroma j) gives destination pairs 2j and 2j + 1.
    const int ja = win.x0 / 2 + 1, jb = Lo((win.x1 - 1) / 2, dstSize.width / 4);
    for (int dy = 0; dy < dstSize.height; ++dy) {
        int y[2][2], wy[2], lines = 1;
        LinearTapsQ11(dy, 1, m.yFactor, m.yShift, win.y0, win.y1, &y[0][0], &y[0][1], &wy[0]);
        if (dy + 1 < dstSize.height) {
            LinearTapsQ11(dy + 1, 1, m.yFactor, m.yShift, win.y0, win.y1, &y[1][0], &y[1][1], &wy[1]);
            lines = y[1][0] == y[0][0] && y[1][1] == y[0][1] ? 2 : 1;
        }
        const u8* r0 = RowOf(src, ss, y[0][0]);
        const u8* r1 = RowOf(src, ss, y[0][1]);
        int qy[2][2];
        u8* out[2];
        for (int k = 0; k < lines; ++k) {
            qy[k][1] = wy[k] >> 9;
            qy[k][0] = 4 - qy[k][1];
            out[k] = RowOf(dst, ds, dy + k);
        }
        u8* run[2] = {out[0] + 8 * ja, lines > 1 ? out[1] + 8 * ja : nullptr};
        const int done = jb > ja ? DoubledRun<0>(r0, r1, RowOf(src, ss, Lo(y[0][1] + 1, win.y1)), qy, lines, 4 * ja, 4 * (jb - ja), run) : 0;
        // The destination pairs outside the vector steps, as the reference computes them.
        auto pair = [&](int p) {
            int i0[2], i1[2], w1[2], c0, c1, cw;
            LinearTapsQ11(2 * p, 2, m.xFactor, m.xShift, win.x0, win.x1, i0, i1, w1);
            LinearTapsQ11(p, 1, m.xFactor, m.xShift / 2, win.x0 / 2, (win.x1 - 1) / 2, &c0, &c1, &cw);
            const int a[4] = {2 * i0[0], 4 * c0 + 1, 2 * i0[1], 4 * c0 + 3}, b[4] = {2 * i1[0], 4 * c1 + 1, 2 * i1[1], 4 * c1 + 3};
            const int wx[4] = {w1[0], cw, w1[1], cw};
            for (int k = 0; k < lines; ++k)
                for (int c = 0; c < 4; ++c)
                    out[k][4 * p + c] = LinearLineQ7(LinearSumQ7(r0[a[c]], r0[b[c]], wx[c]), LinearSumQ7(r1[a[c]], r1[b[c]], wx[c]), wy[k]);
        };
        const int first = jb > ja ? 2 * ja : dstSize.width / 2, resume = jb > ja ? 2 * ja + done / 2 : dstSize.width / 2;
        for (int p = 0; p < first; ++p) pair(p);
        for (int p = resume; p < dstSize.width / 2; ++p) pair(p);
        dy += lines - 1;
    }
    return true;
}

inline Status ResizeYuv422(const u8* src, Size srcSize, int ss, Rect srcRoi, u8* dst, int ds, Size dstSize, const Mapping& m) {
    SourceWindow win;
    if (Status s = CheckResize422(src, srcSize, ss, srcRoi, dst, ds, dstSize, m, win)) return s;
    if (m.interpolation == InterLinear) {
        if (!ResizeYuv422Doubled(src, ss, win, dst, ds, dstSize, m)) ResizeYuv422LinearBands(src, ss, win, dst, ds, dstSize, m);
        return StsNoErr;
    }
    const int taps = Taps(m.interpolation);
    alignas(64) int idx[4 * 2 * kBand422];
    alignas(64) float wgt[4 * 2 * kBand422];
    alignas(64) float line[2 * kSpan422];
    // Groups of destination lines (about 128 KiB of them), each worked band by band: the group's lines
    // and their source lines stay in the cache while the bands go across them.
    const int group = Hi(1, Lo(kGroup422, (128 << 10) / (2 * dstSize.width)));
    int iy[kGroup422][4] = {};
    float wy[kGroup422][4] = {};
    for (int g0 = 0; g0 < dstSize.height; g0 += group) {
        const int lines = Lo(group, dstSize.height - g0);
        for (int k = 0; k < lines; ++k) AxisTaps(g0 + k, m.yFactor, m.yShift, m.interpolation, win.y0, win.y1, iy[k], wy[k]);
        for (int x0 = 0, n = 0; x0 < dstSize.width; x0 += n) {
            n = Lo(kBand422, dstSize.width - x0);
            int firstByte = 0, bytes = 0;
            // Narrower bands where the span is too wide, down to one pair.
            bool fits = Band422Taps(x0, n, m, win, idx, wgt, firstByte, bytes);
            while (!fits && n > 2) {
                n = Hi(2, (n / 2) & ~1);
                fits = Band422Taps(x0, n, m, win, idx, wgt, firstByte, bytes);
            }
            for (int k = 0; k < lines; ++k) {
                u8* out = RowOf(dst, ds, g0 + k) + 2 * x0;
                if (fits) {
                    const u8* rows[4];
                    for (int t = 0; t < taps; ++t) rows[t] = RowOf(src, ss, iy[k][t]) + firstByte;
                    if (taps == 1) Band422Line<1>(rows, wy[k], idx, wgt, line, bytes, out, 2 * n);
                    else if (taps == 2) Band422Line<2>(rows, wy[k], idx, wgt, line, bytes, out, 2 * n);
                    else Band422Line<4>(rows, wy[k], idx, wgt, line, bytes, out, 2 * n);
                    continue;
                }
                // One pair whose taps lie too far apart: its four samples (Y0 U Y1 V) as the reference works them.
                for (int c = 0; c < 4; ++c) {
                    const bool luma = c % 2 == 0;
                    int ix[4] = {};
                    float wx[4] = {};
                    if (luma) AxisTaps(x0 + c / 2, m.xFactor, m.xShift, m.interpolation, win.x0, win.x1, ix, wx);
                    else AxisTaps(x0 / 2, m.xFactor, m.xShift / 2, m.interpolation, win.x0 / 2, (win.x1 - 1) / 2, ix, wx);
                    auto get = [&](int sx, int sy) { return static_cast<float>(RowOf(src, ss, sy)[luma ? 2 * sx : 4 * sx + c]); };
                    const float acc = refk::Interpolate(taps, ix, wx, iy[k], wy[k], get);
                    out[c] = taps == 1 ? static_cast<u8>(acc) : FromFloat<u8>(acc);
                }
            }
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
