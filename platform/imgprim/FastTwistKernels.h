// Fast colour twist and sharpen. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"
#include "platform/imgprim/FastShuffleKernels.h"

namespace qx::ip::fastk {
namespace {

// ---- colour twist ------------------------------------------------------------------------------------
// Straight from the loaded vectors, no planes on the stack: each 16-byte lane loads windows of four pixels
// (16 pixels of bytes per lane and step, 8 of 16-bit samples), shuffles each channel into 32-bit lanes,
// converts once, twists, and merges the channels back: three-sample pixels by one pshufb per channel (sample
// i of channel c moves to position 3 i + c of the 48 bytes, modulo the vector) and two blends per 16 bytes,
// four-byte pixels by packs, one pshufb and a blend that keeps the fourth byte. A 32-byte vector works the
// next pixels of the line in its high lane. All loads of a step come before its stores (in place); the end
// of a line that a whole step would pass goes through a copy.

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

// Four-byte pixels: channel c of the window's four pixels to 32-bit lanes; the packed channels
// (c0 x 4, c1 x 4, c2 x 4, ...) back to pixels; and the fourth bytes, which stay as loaded.
constexpr Mask16 TwistIn4(int c) {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(i % 4 == 0 ? i + c : 0x80);
    return m;
}
constexpr Mask16 TwistPlace4() {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(i % 4 < 3 ? 4 * (i % 4) + i / 4 : 0x80);
    return m;
}
constexpr Mask16 TwistKeep4() {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(i % 4 == 3 ? 0x80 : 0);
    return m;
}

// [depth][c]: 0 for bytes, 1 for 16-bit samples; [v][c - 1] for the selects.
using TwistMaskSet = std::array<std::array<Mask16, 3>, 2>;
inline constexpr TwistMaskSet kTwistIn = {{{TwistIn8(0), TwistIn8(1), TwistIn8(2)}, {TwistIn16(0), TwistIn16(1), TwistIn16(2)}}};
inline constexpr TwistMaskSet kTwistPlace = {{{TwistPlace8(0), TwistPlace8(1), TwistPlace8(2)}, {TwistPlace16(0), TwistPlace16(1), TwistPlace16(2)}}};
inline constexpr std::array<std::array<Mask16, 2>, 3> kTwistSelect = {
    {{TwistSelect8(0, 1), TwistSelect8(0, 2)}, {TwistSelect8(1, 1), TwistSelect8(1, 2)}, {TwistSelect8(2, 1), TwistSelect8(2, 2)}}};

template <int W>
struct TwistMasks {
    using V = typename either::Width<W>::I;
    V in[3], place[3], select[3][2];
    explicit TwistMasks(bool bytes) {
        for (int c = 0; c < 3; ++c) {
            in[c] = either::Lanes<V>(LoadMask(kTwistIn[bytes ? 0 : 1][c]));
            place[c] = either::Lanes<V>(LoadMask(kTwistPlace[bytes ? 0 : 1][c]));
        }
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 2; ++c) select[v][c] = either::Lanes<V>(LoadMask(kTwistSelect[v][c]));
    }
};

template <int W>
struct TwistMasks4 {
    using V = typename either::Width<W>::I;
    V in[3], place, keep;
    explicit TwistMasks4(bool) {
        for (int c = 0; c < 3; ++c) in[c] = either::Lanes<V>(LoadMask(TwistIn4(c)));
        place = either::Lanes<V>(LoadMask(TwistPlace4()));
        keep = either::Lanes<V>(LoadMask(TwistKeep4()));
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

// Four-byte pixels, the fourth byte kept: 16 pixels per lane at p, one window of four at a time.
template <int W>
inline void TwistStep(u8* p, const TwistWeights<W>& k, const TwistMasks4<W>& m) {
    using namespace either;
    for (int g = 0; g < 4; ++g) {
        const auto x = Window<typename Width<W>::I>(p + 16 * g, 64);
        const auto a = ToFloat(Shuffle8(x, m.in[0])), b = ToFloat(Shuffle8(x, m.in[1])), d = ToFloat(Shuffle8(x, m.in[2]));
        const auto o0 = k.Sample(0, a, b, d), o1 = k.Sample(1, a, b, d), o2 = k.Sample(2, a, b, d);
        StoreLanes(p + 16 * g, 64, Blend8(Shuffle8(PackUs16(PackUs32(o0, o1), PackUs32(o2, o2)), m.place), x, m.keep));
    }
}

// The twist of lines of packed pixels of N samples of T (N = 4: the fourth stays), in place.
template <class T, int N>
class PackedTwist {
    template <int W>
    using Masks = std::conditional_t<N == 4, TwistMasks4<W>, TwistMasks<W>>;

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
        for (; Bytes(i + 2 * kPx) + kOver <= Bytes(n); i += 2 * kPx) TwistStep<32>(row + N * i, w32_, m32_);
#endif
        for (; Bytes(i + kPx) + kOver <= Bytes(n); i += kPx) TwistStep<16>(row + N * i, w16_, m16_);
        if (i == n) return;
        // The rest (at most kPx + 1 pixels) through whole steps on a copy.
        T rest[N * 2 * kPx + 4] = {};
        const auto k = static_cast<std::size_t>(n - i);
        std::memcpy(rest, row + N * i, N * sizeof(T) * k);
        for (std::size_t j = 0; j < k; j += kPx) TwistStep<16>(rest + N * j, w16_, m16_);
        std::memcpy(row + N * i, rest, N * sizeof(T) * k);
    }

private:
    static constexpr int kPx = 16 / static_cast<int>(sizeof(T));  // pixels per lane and step
    static constexpr int kOver = sizeof(T) == 1 && N == 3 ? 4 : 0;  // bytes a step reads past its pixels
    static constexpr long Bytes(int pixels) { return static_cast<long>(N * sizeof(T)) * pixels; }

    TwistWeights<16> w16_;
    Masks<16> m16_;
#ifdef __AVX2__
    TwistWeights<32> w32_;
    Masks<32> m32_;
#endif
};

// Byte planes: 16 samples of each plane per lane and step (a 32-byte vector takes the next 16 in its high
// lane), four to 32-bit lanes at a time.
constexpr Mask16 TwistQuarter(int g) {
    Mask16 m{};
    for (int i = 0; i < 16; ++i) m[i] = static_cast<unsigned char>(i % 4 == 0 ? 4 * g + i / 4 : 0x80);
    return m;
}
inline constexpr std::array<Mask16, 4> kTwistQuarter = {TwistQuarter(0), TwistQuarter(1), TwistQuarter(2), TwistQuarter(3)};

template <int W>
inline void TwistPlanesStep(u8* p0, u8* p1, u8* p2, const TwistWeights<W>& k) {
    using namespace either;
    using V = typename Width<W>::I;
    const V x0 = Window<V>(p0, 16), x1 = Window<V>(p1, 16), x2 = Window<V>(p2, 16);
    V o[3][4];
    for (int g = 0; g < 4; ++g) {
        const V q = Lanes<V>(LoadMask(kTwistQuarter[g]));
        const auto a = ToFloat(Shuffle8(x0, q)), b = ToFloat(Shuffle8(x1, q)), d = ToFloat(Shuffle8(x2, q));
        for (int c = 0; c < 3; ++c) o[c][g] = k.Sample(c, a, b, d);
    }
    u8* out[3] = {p0, p1, p2};
    for (int c = 0; c < 3; ++c) StoreLanes(out[c], 16, PackUs16(PackUs32(o[c][0], o[c][1]), PackUs32(o[c][2], o[c][3])));
}

// The twist of lines of three byte planes, in place.
class PlanarTwist {
public:
    explicit PlanarTwist(const float (*m)[4])
        : w16_(m, 255.0f)
#ifdef __AVX2__
          , w32_(m, 255.0f)
#endif
    {
    }

    void Row(u8* p0, u8* p1, u8* p2, int n) const {
        int i = 0;
#ifdef __AVX2__
        for (; i + 32 <= n; i += 32) TwistPlanesStep<32>(p0 + i, p1 + i, p2 + i, w32_);
#endif
        for (; i + 16 <= n; i += 16) TwistPlanesStep<16>(p0 + i, p1 + i, p2 + i, w16_);
        if (i == n) return;
        u8 rest[3][16] = {};
        u8* line[3] = {p0 + i, p1 + i, p2 + i};
        const auto k = static_cast<std::size_t>(n - i);
        for (int c = 0; c < 3; ++c) std::memcpy(rest[c], line[c], k);
        TwistPlanesStep<16>(rest[0], rest[1], rest[2], w16_);
        for (int c = 0; c < 3; ++c) std::memcpy(line[c], rest[c], k);
    }

private:
    TwistWeights<16> w16_;
#ifdef __AVX2__
    TwistWeights<32> w32_;
#endif
};

// The identity without offsets: ((1 a + 0 b) + 0 d) + 0 is a itself for every integer sample (no rounding,
// nothing above the top), so such a twist leaves every pixel as it is.
inline bool IsIdentityTwist(const float (*m)[4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

// N = 3, 4: packed pixels (the fourth sample stays); N = 0: three planes with one step.
template <class T, int N>
Status ColorTwist(T* const* p, int step, Size roi, const float (*m)[4]) {
    if (Status s = Verify({NullIf(PlanesSet(p, N == 0 ? 3 : 1)), m}, roi, {Need<T>(step, roi.width, N == 0 ? 1 : N)})) return s;
    if (IsIdentityTwist(m)) return StsNoErr;
    if constexpr (N != 0) {
        const PackedTwist<T, N> twist(m);
        for (int y = 0; y < roi.height; ++y) twist.Row(RowOf(p[0], step, y), roi.width);
    } else {
        const PlanarTwist twist(m);
        for (int y = 0; y < roi.height; ++y) twist.Row(RowOf(p[0], step, y), RowOf(p[1], step, y), RowOf(p[2], step, y), roi.width);
    }
    return StsNoErr;
}

// ---- sharpen -----------------------------------------------------------------------------------------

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
