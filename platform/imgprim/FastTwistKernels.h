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

// ---- the twist of packed three-sample pixels, straight from the loaded vectors --------------------------
// No planes: each 16-byte lane loads windows of four pixels (8-bit: 16 pixels per lane and step; 16-bit: 8),
// shuffles each channel into 32-bit lanes, converts once, twists, and merges the three channels back by one
// pshufb each (sample i of channel c moves to position 3 i + c of the 48 bytes, modulo the vector) and two
// blends per 16 bytes. A 32-byte vector works the next 48 bytes of the line in its high lane. All loads of a
// step come before its stores (in place).

// The matrix as vectors, and the twist of one vector of samples of each source channel.
template <int W>
struct TwistWeights {
    using F = typename either::Width<W>::F;
    F w[3][4];
    F top;
    TwistWeights(const float (*m)[4], float hi) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) w[r][c] = either::SetF(F{}, m[r][c]);
        top = either::SetF(F{}, hi);
    }
    // ((m0 a + m1 b) + m2 d) + m3 in this order, no fused multiply-add. Min with the top first: NaN stays NaN
    // there, and the conversion (ties to even) gives 0x80000000 for NaN and for negative overflows, which the
    // unsigned packs after it take to 0 as every other negative.
    auto Sample(int c, F a, F b, F d) const {
        using namespace either;
        return ToInt(Min(top, Add(Add(Add(Mul(w[c][0], a), Mul(w[c][1], b)), Mul(w[c][2], d)), w[c][3])));
    }
};

// pshufb masks of the byte twist: channel c of the window's four pixels to 32-bit lanes; channel c's 16
// samples to positions 3 i + c (mod 16, 11 = 1 / 3 mod 16); and which positions of 16-byte vector v of the
// 48 take channels 1 and 2.
constexpr Mask16 TwistIn8(int c) {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(i % 4 == 0 ? 3 * (i / 4) + c : 0x80);
    return m;
}
constexpr Mask16 TwistPlace8(int c) {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(11 * (i - c + 16) % 16);
    return m;
}
constexpr Mask16 TwistSelect8(int v, int c) {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>((16 * v + i) % 3 == c ? 0x80 : 0);
    return m;
}
// 16-bit samples: two windows 8 bytes apart hold four pixels; channel c of pixels 0, 1 lies in words c, 3 + c
// of the first, of pixels 2, 3 in words 2 + c, 5 + c of the second (one blend takes them), and goes to
// 32-bit lanes; channel c's 8 samples to word positions 3 i + c (mod 8, 3 = 1 / 3 mod 8).
constexpr Mask16 TwistIn16(int c) {
    const int word[4] = {c, 3 + c, 2 + c, 5 + c};
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(i % 4 < 2 ? 2 * word[i / 4] + i % 4 : 0x80);
    return m;
}
constexpr Mask16 TwistPlace16(int c) {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(2 * (3 * (i / 2 - c + 8) % 8) + i % 2);
    return m;
}

template <int W>
struct TwistMasks {
    using V = typename either::Width<W>::I;
    V in[3], place[3], select[3][2];
    explicit TwistMasks(bool bytes) {
        for (int c = 0; c < 3; ++c) {
            in[c] = either::Lanes<V>(LoadMask(bytes ? TwistIn8(c) : TwistIn16(c)));
            place[c] = either::Lanes<V>(LoadMask(bytes ? TwistPlace8(c) : TwistPlace16(c)));
        }
        for (int v = 0; v < 3; ++v)
            for (int c = 1; c < 3; ++c) select[v][c - 1] = either::Lanes<V>(LoadMask(TwistSelect8(v, c)));
    }
};

// Channel C of four 16-bit pixels (windows w0, w1 as above) in 32-bit lanes.
template <int C, class V>
inline V TwistChannel16(V w0, V w1, V mask) {
    return either::Shuffle8(either::Blend16<(1 << (2 + C)) | (1 << (5 + C))>(w0, w1), mask);
}

// One step over 16 (16-bit: 8) pixels per lane at p.
template <int W>
inline void TwistStep(u8* p, const TwistWeights<W>& k, const TwistMasks<W>& m) {
    using namespace either;
    using V = typename Width<W>::I;
    V o[3][4];
    for (int g = 0; g < 4; ++g) {
        const V x = Window<V>(p + 12 * g, 48);
        const auto a = ToFloat(Shuffle8(x, m.in[0])), b = ToFloat(Shuffle8(x, m.in[1])), d = ToFloat(Shuffle8(x, m.in[2]));
        for (int c = 0; c < 3; ++c) o[c][g] = k.Sample(c, a, b, d);
    }
    V s[3];
    for (int c = 0; c < 3; ++c) s[c] = Shuffle8(PackUs16(PackUs32(o[c][0], o[c][1]), PackUs32(o[c][2], o[c][3])), m.place[c]);
    for (int v = 0; v < 3; ++v) StoreLanes(p + 16 * v, 48, Blend8(Blend8(s[0], s[1], m.select[v][0]), s[2], m.select[v][1]));
}
template <int W>
inline void TwistStep(u16* p16, const TwistWeights<W>& k, const TwistMasks<W>& m) {
    using namespace either;
    using V = typename Width<W>::I;
    auto* p = reinterpret_cast<u8*>(p16);
    V o[3][2];
    for (int h = 0; h < 2; ++h) {
        const V w0 = Window<V>(p + 24 * h, 48), w1 = Window<V>(p + 24 * h + 8, 48);
        const auto a = ToFloat(TwistChannel16<0>(w0, w1, m.in[0])), b = ToFloat(TwistChannel16<1>(w0, w1, m.in[1]));
        const auto d = ToFloat(TwistChannel16<2>(w0, w1, m.in[2]));
        for (int c = 0; c < 3; ++c) o[c][h] = k.Sample(c, a, b, d);
    }
    V s[3];
    for (int c = 0; c < 3; ++c) s[c] = Shuffle8(PackUs32(o[c][0], o[c][1]), m.place[c]);
    // Word p of vector v takes channel (8 v + p) mod 3.
    StoreLanes(p, 48, Blend16<0x24>(Blend16<0x92>(s[0], s[1]), s[2]));
    StoreLanes(p + 16, 48, Blend16<0x49>(Blend16<0x24>(s[0], s[1]), s[2]));
    StoreLanes(p + 32, 48, Blend16<0x92>(Blend16<0x49>(s[0], s[1]), s[2]));
}

// The twist of lines of packed pixels of three samples of T, in place.
template <class T>
class PackedTwist {
public:
    explicit PackedTwist(const float (*m)[4])
        : w16_(m, static_cast<float>(MaxOf<T>())), m16_(sizeof(T) == 1)
#ifdef __AVX2__
          , w32_(m, static_cast<float>(MaxOf<T>())), m32_(sizeof(T) == 1)
#endif
    {
    }

    void Row(T* row, int n) const {
        int i = 0;
#ifdef __AVX2__
        for (; Bytes(i + 2 * kPx) + kOver <= Bytes(n); i += 2 * kPx) TwistStep<32>(row + 3 * i, w32_, m32_);
#endif
        for (; Bytes(i + kPx) + kOver <= Bytes(n); i += kPx) TwistStep<16>(row + 3 * i, w16_, m16_);
        if (i == n) return;
        // The rest (at most kPx + 1 pixels) through whole steps on a copy.
        T rest[3 * 2 * kPx + 4] = {};
        const auto k = static_cast<std::size_t>(n - i);
        std::memcpy(rest, row + 3 * i, 3 * sizeof(T) * k);
        for (std::size_t j = 0; j < k; j += kPx) TwistStep<16>(rest + 3 * j, w16_, m16_);
        std::memcpy(row + 3 * i, rest, 3 * sizeof(T) * k);
    }

private:
    static constexpr int kPx = 16 / static_cast<int>(sizeof(T));  // pixels per lane and step
    static constexpr int kOver = sizeof(T) == 1 ? 4 : 0;           // bytes a step reads past its pixels
    static constexpr long Bytes(int pixels) { return 3L * static_cast<long>(sizeof(T)) * pixels; }

    TwistWeights<16> w16_;
    TwistMasks<16> m16_;
#ifdef __AVX2__
    TwistWeights<32> w32_;
    TwistMasks<32> m32_;
#endif
};

template <class T, int N>
Status ColorTwist(T* const* p, int step, Size roi, const float (*m)[4]) {
    if (Status s = Verify({NullIf(PlanesSet(p, N == 0 ? 3 : 1)), m}, roi, {Need<T>(step, roi.width, N == 0 ? 1 : N)})) return s;
    if constexpr (N == 3) {
        const PackedTwist<T> twist(m);
        for (int y = 0; y < roi.height; ++y) twist.Row(RowOf(p[0], step, y), roi.width);
        return StsNoErr;
    }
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
