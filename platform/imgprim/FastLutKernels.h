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
