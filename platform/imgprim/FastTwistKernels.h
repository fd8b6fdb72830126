// Fast colour twist and sharpen. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"
#include "platform/imgprim/FastShuffleKernels.h"

namespace qx::ip::fastk {
namespace {

// ---- colour twist and sharpen ------------------------------------------------------------------------

template <class T>
inline T TwistOut(float v) {
    constexpr float kHi = static_cast<float>(MaxOf<T>());
    v = !(v >= 0.0f) ? 0.0f : (v > kHi ? kHi : v);
    return static_cast<T>(static_cast<int>(std::nearbyint(v)));
}

// The twist of byte planes, 32 samples at a time with AVX2 (the x86-64-v2 variant leaves them all to the
// caller's loop). The same single-precision operations in the same order; max with 0 first maps NaN to 0 as
// TwistOut does, and the conversion rounds to nearest even as nearbyint does. Returns the samples done.
inline int TwistBytes32(const u8* __restrict a, const u8* __restrict b, const u8* __restrict d, const float (*m)[4], u8* __restrict o0,
                        u8* __restrict o1, u8* __restrict o2, int n) {
#ifdef __AVX2__
    const __m256 zero = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256 w[3][4];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) w[r][c] = _mm256_set1_ps(m[r][c]);
    u8* out[3] = {o0, o1, o2};
    auto widen = [](const u8* p) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 fa[4], fb[4], fd[4];
        for (int q = 0; q < 4; ++q) {
            fa[q] = widen(a + i + 8 * q);
            fb[q] = widen(b + i + 8 * q);
            fd[q] = widen(d + i + 8 * q);
        }
        for (int r = 0; r < 3; ++r) {
            __m256i v[4];
            for (int q = 0; q < 4; ++q) {
                const __m256 t = _mm256_add_ps(
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w[r][0], fa[q]), _mm256_mul_ps(w[r][1], fb[q])), _mm256_mul_ps(w[r][2], fd[q])), w[r][3]);
                v[q] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(t, zero), hi));
            }
            const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[r] + i), _mm256_permutevar8x32_epi32(p, order));
        }
    }
    return i;
#else
    (void)a, (void)b, (void)d, (void)m, (void)o0, (void)o1, (void)o2, (void)n;
    return 0;
#endif
}

template <class T, int N>
Status ColorTwist(T* const* p, int step, Size roi, const float (*m)[4]) {
    if (Status s = Verify({NullIf(PlanesSet(p, N == 0 ? 3 : 1)), m}, roi, {Need<T>(step, roi.width, N == 0 ? 1 : N)})) return s;
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m03 = m[0][3];
    const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2], m13 = m[1][3];
    const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2], m23 = m[2][3];
    T a[kChunk], b[kChunk], d[kChunk], o0[kChunk], o1[kChunk], o2[kChunk];
    for (int y = 0; y < roi.height; ++y)
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0);
            if constexpr (N == 0) {
                std::memcpy(a, RowOf(p[0], step, y) + x0, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(b, RowOf(p[1], step, y) + x0, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(d, RowOf(p[2], step, y) + x0, sizeof(T) * static_cast<std::size_t>(k));
            } else {
                Split3<N>(RowOf(p[0], step, y) + N * x0, a, b, d, k);
            }
            int done = 0;
            if constexpr (sizeof(T) == 1) done = TwistBytes32(a, b, d, m, o0, o1, o2, k);
            QXIP_SIMD
            for (int i = done; i < k; ++i) {
                const float fa = a[i], fb = b[i], fd = d[i];
                o0[i] = TwistOut<T>(((m00 * fa + m01 * fb) + m02 * fd) + m03);
                o1[i] = TwistOut<T>(((m10 * fa + m11 * fb) + m12 * fd) + m13);
                o2[i] = TwistOut<T>(((m20 * fa + m21 * fb) + m22 * fd) + m23);
            }
            if constexpr (N == 0) {
                std::memcpy(RowOf(p[0], step, y) + x0, o0, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(RowOf(p[1], step, y) + x0, o1, sizeof(T) * static_cast<std::size_t>(k));
                std::memcpy(RowOf(p[2], step, y) + x0, o2, sizeof(T) * static_cast<std::size_t>(k));
            } else if constexpr (N == 4) {
                Merge3Keep4(o0, o1, o2, RowOf(p[0], step, y) + 4 * x0, k);
            } else {
                Merge3(o0, o1, o2, RowOf(p[0], step, y) + 3 * x0, k);
            }
        }
    return StsNoErr;
}

template <int N, int M>
Status Sharpen(const u8* src, int ss, u8* dst, int ds, Size roi) {
    if (Status s = Verify({src, dst}, roi, {Need<u8>(ss, roi.width, N), Need<u8>(ds, roi.width, N)})) return s;
    const int w = roi.width;
    for (int y = 0; y < roi.height; ++y) {
        const u8* __restrict up = RowOf(src, ss, y - 1);
        const u8* __restrict mid = RowOf(src, ss, y);
        const u8* __restrict dn = RowOf(src, ss, y + 1);
        u8* __restrict out = RowOf(dst, ds, y);
        if constexpr (N == 1) {
            QXIP_SIMD
            for (int x = 0; x < w; ++x) {
                const int ring = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + dn[x - 1] + dn[x] + dn[x + 1];
                const int t = 16 * mid[x] - ring;
                out[x] = static_cast<u8>(Clamp255((t + 3 + ((t >> 3) & 1)) >> 3));
            }
        } else {
            for (int c = 0; c < M; ++c) {
                QXIP_SIMD
                for (int x = 0; x < w; ++x) {
                    const int i = x * N + c;
                    const int ring = up[i - N] + up[i] + up[i + N] + mid[i - N] + mid[i + N] + dn[i - N] + dn[i] + dn[i + N];
                    const int t = 16 * mid[i] - ring;
                    out[i] = static_cast<u8>(Clamp255((t + 3 + ((t >> 3) & 1)) >> 3));
                }
            }
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
