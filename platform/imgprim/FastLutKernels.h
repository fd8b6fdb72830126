// Fast lookup tables. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"

namespace qx::ip::fastk {
namespace {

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

#ifdef __AVX2__
// A table of 256 bytes as sixteen byte shuffles, 32 samples a step. A shuffle gives byte (i & 15) of its
// 16-byte part for an index i below 128 and 0 for an index from 128. For a sample v below 128, step k
// shuffles by v - 16k: an index below 128 for the steps k <= v / 16, from 128 (negative) for the others,
// so the exclusive or of the parts 0..v / 16 is the result when part k holds the exclusive or of rows k - 1
// and k of the table (row k: entries 16k..16k + 15). Samples from 128 the same over v - 128 and rows 8..15;
// the top bit of v picks which of the two.
class ShuffleTable {
public:
    explicit ShuffleTable(const u8* tab) {
        for (int k = 0; k < 16; ++k) {
            alignas(16) u8 part[16];
            for (int i = 0; i < 16; ++i)
                part[i] = k % 8 == 0 ? tab[16 * k + i] : static_cast<u8>(tab[16 * k + i] ^ tab[16 * (k - 1) + i]);
            m_parts[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(part)));
        }
    }
    __m256i operator()(__m256i v) const {
        const __m256i sixteen = _mm256_set1_epi8(16);
        __m256i low = v, high = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
        __m256i a = _mm256_shuffle_epi8(m_parts[0], low), b = _mm256_shuffle_epi8(m_parts[8], high);
        for (int k = 1; k < 8; ++k) {
            low = _mm256_sub_epi8(low, sixteen);
            high = _mm256_sub_epi8(high, sixteen);
            a = _mm256_xor_si256(a, _mm256_shuffle_epi8(m_parts[k], low));
            b = _mm256_xor_si256(b, _mm256_shuffle_epi8(m_parts[8 + k], high));
        }
        return _mm256_blendv_epi8(a, b, v);
    }

private:
    __m256i m_parts[16];
};

// Samples 0..n-1 of a row of one-byte samples through a table, 32 a step; returns where the steps end.
inline int ShuffleLut1(u8* q, int n, const ShuffleTable& t) {
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(q + x);
        _mm256_storeu_si256(p, t(_mm256_loadu_si256(p)));
    }
    return x;
}

// Pixels 0..w-1 of a row of three-byte pixels through a table per sample, 32 pixels a step (two 48-byte
// groups split into three planes of 32 samples, looked up, merged back); returns where the steps end.
inline int ShuffleLut3(u8* q, int w, const ShuffleTable* const t[3]) {
    __m128i split[3][3], merge[3][3];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v) {
            split[c][v] = LoadMask(kSplit48[c][v]);
            merge[v][c] = LoadMask(kMerge48[v][c]);
        }
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        u8* a = q + 3 * x;
        __m128i in[6];
        for (int v = 0; v < 6; ++v) in[v] = Load16(a + 16 * v);
        __m128i planes[2][3];
        for (int c = 0; c < 3; ++c) {
            __m128i half[2];
            for (int h = 0; h < 2; ++h)
                half[h] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[3 * h], split[c][0]), _mm_shuffle_epi8(in[3 * h + 1], split[c][1])),
                                       _mm_shuffle_epi8(in[3 * h + 2], split[c][2]));
            const __m256i looked = (*t[c])(_mm256_set_m128i(half[1], half[0]));
            planes[0][c] = _mm256_castsi256_si128(looked);
            planes[1][c] = _mm256_extracti128_si256(looked, 1);
        }
        for (int h = 0; h < 2; ++h)
            for (int v = 0; v < 3; ++v)
                Store16(a + 48 * h + 16 * v,
                        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[h][0], merge[v][0]), _mm_shuffle_epi8(planes[h][1], merge[v][1])),
                                     _mm_shuffle_epi8(planes[h][2], merge[v][2])));
    }
    return x;
}

// Pixels 0..w-1 of a row of four-byte pixels through a table for each of the first three samples, the fourth
// kept, 32 pixels a step: a byte shuffle orders each 16 bytes by sample and a 4 x 4 transpose of 32-bit words
// makes four vectors of one sample each (the order of the pixels in them does not matter to a lookup); the
// same two steps put them back. Returns where the steps end.
inline int ShuffleLut4(u8* q, int w, const ShuffleTable* const t[3]) {
    const __m256i bySample = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    // Rows r[0..3] of 32-bit words into their columns, in each 16-byte lane: its own inverse.
    auto transpose = [](__m256i* r) {
        const __m256i a = _mm256_unpacklo_epi32(r[0], r[1]), b = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i c = _mm256_unpacklo_epi32(r[2], r[3]), d = _mm256_unpackhi_epi32(r[2], r[3]);
        r[0] = _mm256_unpacklo_epi64(a, c);
        r[1] = _mm256_unpackhi_epi64(a, c);
        r[2] = _mm256_unpacklo_epi64(b, d);
        r[3] = _mm256_unpackhi_epi64(b, d);
    };
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(q + 4 * x);
        __m256i r[4];
        for (int v = 0; v < 4; ++v) r[v] = _mm256_shuffle_epi8(_mm256_loadu_si256(p + v), bySample);
        transpose(r);
        for (int c = 0; c < 3; ++c) r[c] = (*t[c])(r[c]);
        transpose(r);
        for (int v = 0; v < 4; ++v) _mm256_storeu_si256(p + v, _mm256_shuffle_epi8(r[v], bySample));
    }
    return x;
}
#endif

template <LutMode Mode, class T, int N, int M>
Status Lut(T* p, int step, Size roi, const int* const* values, const int* const* levels, const int* count) {
    if (Status s = refk::CheckLut<Mode, T, N, M>(p, step, roi, values, levels, count)) return s;
    const int w = roi.width;
    if constexpr (sizeof(T) == 1) {
        u8 tab[3][256];
        for (int c = 0; c < M; ++c) BuildTable<Mode, u8>(tab[c], 0, 255, values[c], levels[c], count[c]);
#ifdef __AVX2__
        // Every kind of pixel through byte shuffles; the row's last pixels one by one.
        {
            const ShuffleTable t0(tab[0]), t1(tab[M == 3 ? 1 : 0]), t2(tab[M == 3 ? 2 : 0]);
            const ShuffleTable* const tables[3] = {&t0, &t1, &t2};
            for (int y = 0; y < roi.height; ++y) {
                u8* __restrict q = RowOf(p, step, y);
                int x = 0;
                if constexpr (N == 1) x = ShuffleLut1(q, w, t0);
                else if constexpr (N == 3) x = ShuffleLut3(q, w, tables);
                else x = ShuffleLut4(q, w, tables);
                for (; x < w; ++x)
                    for (int c = 0; c < M; ++c) q[x * N + c] = tab[c][q[x * N + c]];
            }
        }
#else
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
#endif
    } else {
        // One channel at a time through a table over the samples' own range.
        T tab[65536];
        for (int c = 0; c < M; ++c) {
            int lo = static_cast<int>(MaxOf<T>()), hi = static_cast<int>(MinOf<T>());
            for (int y = 0; y < roi.height; ++y) {
                const T* __restrict q = RowOf(p, step, y);
                QXIP_SIMD
                for (int x = 0; x < w; ++x) {
                    const int v = q[x * N + c];
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
            BuildTable<Mode, T>(tab, lo, hi, values[c], levels[c], count[c]);
            for (int y = 0; y < roi.height; ++y) {
                T* __restrict q = RowOf(p, step, y);
                for (int x = 0; x < w; ++x) q[x * N + c] = tab[q[x * N + c] - lo];
            }
        }
    }
    return StsNoErr;
}

// Every sample through its channel's 65536-entry table; four samples a step (g++ keeps table lookups
// scalar: a gather costs more than the loads it replaces).
template <int N>
Status LutPalette(u16* p, int step, Size roi, const u16* const* tables) {
    if (tables == nullptr || !PlanesSet(tables, N)) return StsNullPtrErr;
    if (Status s = Verify({p}, roi, {Need<u16>(step, roi.width, N)})) return s;
    const int n = roi.width * N;
    for (int y = 0; y < roi.height; ++y) {
        u16* __restrict q = RowOf(p, step, y);
        if constexpr (N == 1) {
            const u16* __restrict t = tables[0];
            int x = 0;
            for (; x + 4 <= n; x += 4) {
                const u16 a = t[q[x]], b = t[q[x + 1]], c = t[q[x + 2]], d = t[q[x + 3]];
                q[x] = a;
                q[x + 1] = b;
                q[x + 2] = c;
                q[x + 3] = d;
            }
            for (; x < n; ++x) q[x] = t[q[x]];
        } else {
            const u16* __restrict t0 = tables[0];
            const u16* __restrict t1 = tables[1];
            const u16* __restrict t2 = tables[2];
            for (int x = 0; x < n; x += 3) {
                const u16 a = t0[q[x]], b = t1[q[x + 1]], c = t2[q[x + 2]];
                q[x] = a;
                q[x + 1] = b;
                q[x + 2] = c;
            }
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
