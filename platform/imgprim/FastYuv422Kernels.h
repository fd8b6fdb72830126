// Fast 4:2:2 conversions (RGB to and from YUV 4:2:2) and YCbCr 4:2:2 repacking. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastColourKernels.h"

namespace qx::ip::fastk {
namespace {

// Row pointers of one line of an RGB image: channel c at rgb[c] + x * kStride.
template <RgbLayout R>
struct RgbRow {
    static constexpr int kStride = R == RgbC3 ? 3 : (R == RgbAC4 ? 4 : 1);
    template <class P>
    static void At(P* const* planes, int step, int y, P** c) {
        for (int k = 0; k < 3; ++k) c[k] = R == RgbP3 ? RowOf(planes[k], step, y) : RowOf(planes[0], step, y) + k;
    }
    // k pixels from x0 as byte planes (planar images are read where they lie).
    static void Load(const u8* const* planes, int step, int y, int x0, u8* r, u8* g, u8* b, int k) {
        if constexpr (R == RgbP3) {
            std::memcpy(r, RowOf(planes[0], step, y) + x0, static_cast<std::size_t>(k));
            std::memcpy(g, RowOf(planes[1], step, y) + x0, static_cast<std::size_t>(k));
            std::memcpy(b, RowOf(planes[2], step, y) + x0, static_cast<std::size_t>(k));
        } else {
            Split3<kStride>(RowOf(planes[0], step, y) + kStride * x0, r, g, b, k);
        }
    }
    // k pixels from byte planes to x0 (AC4: the fourth byte stays).
    static void Store(u8* const* planes, int step, int y, int x0, const u8* r, const u8* g, const u8* b, int k) {
        if constexpr (R == RgbP3) {
            std::memcpy(RowOf(planes[0], step, y) + x0, r, static_cast<std::size_t>(k));
            std::memcpy(RowOf(planes[1], step, y) + x0, g, static_cast<std::size_t>(k));
            std::memcpy(RowOf(planes[2], step, y) + x0, b, static_cast<std::size_t>(k));
        } else if constexpr (R == RgbAC4) {
            Merge3Keep4(r, g, b, RowOf(planes[0], step, y) + 4 * x0, k);
        } else {
            Merge3(r, g, b, RowOf(planes[0], step, y) + 3 * x0, k);
        }
    }
};
// Row pointers of one line of a 4:2:2 image: luma at c[0] + x * kLuma, chroma k at c[k] + j * kChroma.
template <YuvLayout Y>
struct YuvRow {
    static constexpr int kLuma = Y == YuvC2 ? 2 : 1;
    static constexpr int kChroma = Y == YuvC2 ? 4 : 1;
    template <class P>
    static void At(P* const* planes, const int* steps, int y, P** c) {
        if constexpr (Y == YuvC2) {
            P* row = RowOf(planes[0], steps[0], y);
            c[0] = row;
            c[1] = row + 1;
            c[2] = row + 3;
        } else {
            for (int k = 0; k < 3; ++k) c[k] = RowOf(planes[k], steps[k], y);
        }
    }
};

// The chunk of a 4:2:2 line: an even number of pixels.
inline constexpr int kPairChunk = kChunk / 2;

// A chunk of a 4:2:2 line as three byte planes (Y of k pixels, U and V of k / 2 pairs) and back.
template <YuvLayout Y>
inline void SplitYuv(const u8* const* in, int x0, u8* __restrict ly, u8* __restrict lu, u8* __restrict lv, int k) {
    if constexpr (Y == YuvC2) {
        SplitPairs422(in[0] + 2 * x0, ly, lu, lv, k / 2);
    } else {
        std::memcpy(ly, in[0] + x0, static_cast<std::size_t>(k));
        std::memcpy(lu, in[1] + x0 / 2, static_cast<std::size_t>(k / 2));
        std::memcpy(lv, in[2] + x0 / 2, static_cast<std::size_t>(k / 2));
    }
}
template <YuvLayout Y>
inline void MergeYuv(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* const* out, int x0, int k) {
    if constexpr (Y == YuvC2) {
        MergePairs422(ly, lu, lv, out[0] + 2 * x0, k / 2);
    } else {
        std::memcpy(out[0] + x0, ly, static_cast<std::size_t>(k));
        std::memcpy(out[1] + x0 / 2, lu, static_cast<std::size_t>(k / 2));
        std::memcpy(out[2] + x0 / 2, lv, static_cast<std::size_t>(k / 2));
    }
}

// Row start pointers of a 4:2:2 image: the packed line, or the three plane lines.
template <YuvLayout Y, class P>
inline void YuvLines(P* const* planes, const int* steps, int y, P** c) {
    for (int k = 0; k < (Y == YuvC2 ? 1 : 3); ++k) c[k] = RowOf(planes[k], steps[k], y);
}

// ---- fused 4:2:2 kernels ---------------------------------------------------------------------------
// The packed and RGB lines are worked in groups of 16 pixels straight from the loaded vectors (no stack
// planes): one group per 16-byte lane, so the AVX2 form works two groups at a time with the same in-lane
// shuffles, its lanes loaded from and stored to the two groups' places.
namespace y422 {
using lanes::Vec;
#ifdef __AVX2__
inline constexpr int kGroups = 2;
inline Vec Bcast(__m128i m) { return _mm256_broadcastsi128_si256(m); }
// Lane k from / to p + k * stride.
inline Vec LoadLanes(const u8* p, int stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + stride), 1);
}
inline void StoreLanes(u8* p, int stride, Vec v) {
    Store16(p, _mm256_castsi256_si128(v));
    Store16(p + stride, _mm256_extracti128_si256(v, 1));
}
inline Vec Shuffle8(Vec a, Vec m) { return _mm256_shuffle_epi8(a, m); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec Blend16Odd(Vec a, Vec b) { return _mm256_blend_epi16(a, b, 0xAA); }
template <int S> inline Vec Slli16(Vec a) { return _mm256_slli_epi16(a, S); }
#else
inline constexpr int kGroups = 1;
inline Vec Bcast(__m128i m) { return m; }
inline Vec LoadLanes(const u8* p, int) { return Load16(p); }
inline void StoreLanes(u8* p, int, Vec v) { Store16(p, v); }
inline Vec Shuffle8(Vec a, Vec m) { return _mm_shuffle_epi8(a, m); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec Blend16Odd(Vec a, Vec b) { return _mm_blend_epi16(a, b, 0xAA); }
template <int S> inline Vec Slli16(Vec a) { return _mm_slli_epi16(a, S); }
#endif
// Pixels per step of the vector loops.
inline constexpr int kStepPixels = 16 * kGroups;
inline Vec MaskOf(const Mask16& m) { return Bcast(LoadMask(m)); }

// The 48 bytes of 16 three-byte pixels against three vectors X0 = [r0..r7 g0..g7], X1 = [b0..b7 r8..r15],
// X2 = [g8..g15 b8..b15] (what packing the 16-bit R, G, B lanes of pixels 0-7 and 8-15 in that order
// gives). [v][s]: the bytes of output vector v that X s holds.
// Byte o of the 48: which X holds it, and where.
struct PackedAt {
    int x;
    int at;
};
constexpr PackedAt RgbPackedAt(int o) {
    const int p = o / 3, c = o % 3;
    if (c == 0) return p < 8 ? PackedAt{0, p} : PackedAt{1, p};
    if (c == 1) return p < 8 ? PackedAt{0, 8 + p} : PackedAt{2, p - 8};
    return p < 8 ? PackedAt{1, p} : PackedAt{2, p};
}
constexpr Masks48 PackedRgbMasks() {
    Masks48 m{};
    for (int v = 0; v < 3; ++v)
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < 16; ++j) {
                const PackedAt a = RgbPackedAt(16 * v + j);
                m[v][s][j] = static_cast<unsigned char>(a.x == s ? a.at : 0x80);
            }
    return m;
}
inline constexpr Masks48 kPackedRgb = PackedRgbMasks();

// The reverse: byte pairs of the 48 bytes of 16 three-byte pixels in three vectors. [k][v]: the bytes of
// input vector v that pair vector k holds; k = 0: (r, g) of pixels 0-7, 1: (g, b) of 0-7, 2 and 3 the same
// of pixels 8-15.
constexpr std::array<std::array<Mask16, 3>, 4> PixelPairMasks() {
    std::array<std::array<Mask16, 3>, 4> m{};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 16; ++j) {
            const int p = (k >= 2 ? 8 : 0) + j / 2, c = (k % 2) + j % 2, o = 3 * p + c;
            for (int v = 0; v < 3; ++v) m[k][v][j] = static_cast<unsigned char>(o / 16 == v ? o % 16 : 0x80);
        }
    return m;
}
inline constexpr auto kPixelPairs = PixelPairMasks();

// R, G, B of 16 pixels from their lumas (16-bit lanes: pixels 0-7, 8-15) and their pairs' chroma (16-bit
// (U, V) lanes of pairs 0-3 and 4-7), as the three vectors X0, X1, X2 above. Each Q14 chroma term is one
// pmaddwd on (4U, 4V) (blue: (8U, 8V) with half its weight) plus a bias that centres U and V and rounds:
// 4 (w u' + 2^13) has (w u' + 2^13) >> 14 in its high half, which a byte shuffle gives to both pixels of
// the pair. Luma plus term in 16-bit lanes, saturated by packus: exactly the reference's sample.
struct RgbFromChroma {
    Vec wr = lanes::Pair16(0, kRv), wg = lanes::Pair16(kGu, kGv), wb = lanes::Pair16(kBu / 2, 0);
    Vec br = lanes::Set32(4 * (kHalf - 128 * kRv)), bg = lanes::Set32(4 * (kHalf - 128 * (kGu + kGv))),
        bb = lanes::Set32(4 * (kHalf - 128 * kBu));
    Vec dup = MaskOf({2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15});
    static_assert(kBu % 2 == 0, "blue's weight is halved exactly");

    // c4, c8: (4U, 4V) and (8U, 8V) lanes of four pairs.
    void Terms(Vec c4, Vec c8, Vec& tr, Vec& tg, Vec& tb) const {
        using namespace lanes;
        tr = Shuffle8(Add32(Madd16(c4, wr), br), dup);
        tg = Shuffle8(Add32(Madd16(c4, wg), bg), dup);
        tb = Shuffle8(Add32(Madd16(c8, wb), bb), dup);
    }
    // cA, cB: (U, V) lanes of pairs 0-3 and 4-7.
    void operator()(Vec yA, Vec yB, Vec cA, Vec cB, Vec& x0, Vec& x1, Vec& x2) const {
        (*this)(yA, yB, Slli16<2>(cA), Slli16<3>(cA), Slli16<2>(cB), Slli16<3>(cB), x0, x1, x2);
    }
    void operator()(Vec yA, Vec yB, Vec c4A, Vec c8A, Vec c4B, Vec c8B, Vec& x0, Vec& x1, Vec& x2) const {
        using namespace lanes;
        Vec ra, ga, ba, rb, gb, bb2;
        Terms(c4A, c8A, ra, ga, ba);
        Terms(c4B, c8B, rb, gb, bb2);
        x0 = PackUs16(Add16(yA, ra), Add16(yA, ga));
        x1 = PackUs16(Add16(yA, ba), Add16(yB, rb));
        x2 = PackUs16(Add16(yB, gb), Add16(yB, bb2));
    }
};

// X0, X1, X2 to the 48 bytes of 16 three-byte pixels at d (the second lane's group 48 bytes on).
struct PackedRgbStore {
    Vec m00 = MaskOf(kPackedRgb[0][0]), m01 = MaskOf(kPackedRgb[0][1]);
    Vec m10 = MaskOf(kPackedRgb[1][0]), m11 = MaskOf(kPackedRgb[1][1]), m12 = MaskOf(kPackedRgb[1][2]);
    Vec m21 = MaskOf(kPackedRgb[2][1]), m22 = MaskOf(kPackedRgb[2][2]);
    void operator()(u8* d, Vec x0, Vec x1, Vec x2) const {
        const Vec o0 = Or(Shuffle8(x0, m00), Shuffle8(x1, m01));
        const Vec o1 = Or(Or(Shuffle8(x0, m10), Shuffle8(x1, m11)), Shuffle8(x2, m12));
        const Vec o2 = Or(Shuffle8(x1, m21), Shuffle8(x2, m22));
#ifdef __AVX2__
        lanes::Store(d, _mm256_permute2x128_si256(o0, o1, 0x20));
        lanes::Store(d + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
        lanes::Store(d + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
#else
        Store16(d, o0);
        Store16(d + 16, o1);
        Store16(d + 32, o2);
#endif
    }
};

// Pairs j0.. of a 4:2:2 line to three-byte RGB pixels, one pair at a time (the vector loops' tails).
inline void RgbPairsScalar(const u8* ly, int lumaStride, const u8* lu, const u8* lv, int chromaStride, u8* out, int j0, int pairs) {
    for (int j = j0; j < pairs; ++j) {
        const auto u = static_cast<std::int16_t>(lu[j * chromaStride] - 128), v = static_cast<std::int16_t>(lv[j * chromaStride] - 128);
        const std::int16_t tr = ChromaR16(v), tg = ChromaG16(u, v), tb = ChromaB16(u);
        for (int k = 0; k < 2; ++k) {
            const u8 l = ly[(2 * j + k) * lumaStride];
            u8* o = out + 3 * (2 * j + k);
            o[0] = AddClamp16(l, tr);
            o[1] = AddClamp16(l, tg);
            o[2] = AddClamp16(l, tb);
        }
    }
}

// One line of packed 4:2:2 (Y0 U Y1 V) to three-byte RGB, w pixels (even).
inline void PackedLineToRgb(const u8* __restrict s, u8* __restrict d, int w) {
    using namespace lanes;
    const RgbFromChroma rgb;
    const PackedRgbStore store;
    // The chroma bytes times 4 and 8 by pmaddubsw (the multiply ports; the shift ports carry the shuffles).
    const Vec lumaMask = Set16(0x00FF), by4 = Set16(4 << 8), by8 = Set16(8 << 8);
    int x = 0;
    for (; x + kStepPixels <= w; x += kStepPixels) {
        const u8* p = s + 2 * x;
        const Vec s0 = LoadLanes(p, 32), s1 = LoadLanes(p + 16, 32);
        Vec x0, x1, x2;
        rgb(And(s0, lumaMask), And(s1, lumaMask), MaddUbs8(s0, by4), MaddUbs8(s0, by8), MaddUbs8(s1, by4), MaddUbs8(s1, by8), x0, x1, x2);
        store(d + 3 * x, x0, x1, x2);
    }
    RgbPairsScalar(s, 2, s + 1, s + 3, 4, d, x / 2, w / 2);
}

// One line of 4:2:2 planes to three-byte RGB, w pixels (even).
inline void PlaneLineToRgb(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* __restrict d, int w) {
    using namespace lanes;
    const RgbFromChroma rgb;
    const PackedRgbStore store;
    const Vec zero = Zero();
    int x = 0;
    for (; x + kStepPixels <= w; x += kStepPixels) {
        const Vec y = Load(ly + x);
        // Half a vector of U and of V widened: (U, V) lanes of pairs 0-3 and 4-7 of each group.
        const Vec u = LoadHalfWiden(lu + x / 2), v = LoadHalfWiden(lv + x / 2);
        Vec x0, x1, x2;
        rgb(UnpackLo8(y, zero), UnpackHi8(y, zero), UnpackLo16(u, v), UnpackHi16(u, v), x0, x1, x2);
        store(d + 3 * x, x0, x1, x2);
    }
    RgbPairsScalar(ly, 1, lu, lv, 1, d, x / 2, w / 2);
}

// Y, U and V of 16 three-byte pixels (three vectors) as 4:2:2 pairs (two vectors Y0 U Y1 V).
// Luma as Luma16 by pmaddubsw on the (r, g) and (g, b) byte pairs; the chroma sums of each pair exact in
// 32 bits by pmaddwd of the pixels' 16-bit samples with the weight twice (the pair sum of adjacent lanes),
// U rounded and shifted down into the low half, V (weights doubled) landing in the high half, so that one
// blend gives the (U, V) lanes that packus saturates.
struct YuyvFromRgb {
    Vec mp[4][2];
    Vec wp0 = lanes::Set16(76 | 51 << 8), wp1 = lanes::Set16(99 | 29 << 8), wq0 = lanes::Set16(35 | 17 << 8), wq1 = lanes::Set16(12 << 8);
    Vec half = lanes::Set16(kHalf), low = lanes::Set16(0x00FF);
    Vec ur = lanes::Pair16(kUr, kUr), ug = lanes::Pair16(kUg, kUg), ub = lanes::Pair16(kUb, kUb);
    Vec vr = lanes::Pair16(2 * kVr, 2 * kVr), vg = lanes::Pair16(2 * kVg, 2 * kVg), vb = lanes::Pair16(2 * kVb, 2 * kVb);
    Vec bias = lanes::Set32((1 << kQ) + (128 << (kQ + 1)));
    YuyvFromRgb() {
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v < 2; ++v) mp[k][v] = MaskOf(kPixelPairs[k][k < 2 ? v : v + 1]);
    }
    // Y (16-bit lanes) and (U, V) lanes of the four pairs of eight pixels given as byte pairs.
    void Eight(Vec rg, Vec gb, Vec& y, Vec& uv) const {
        using namespace lanes;
        const Vec p = Add16(MaddUbs8(rg, wp0), MaddUbs8(gb, wp1));
        const Vec q = Add16(Add16(MaddUbs8(rg, wq0), MaddUbs8(gb, wq1)), half);
        y = Srli16<8>(Add16(p, Srli16<6>(q)));
        const Vec r = And(rg, low), g = Srli16<8>(rg), b = Srli16<8>(gb);
        const Vec u = Srai32<kQ + 1>(Add32(Add32(Madd16(r, ur), Madd16(g, ug)), Add32(Madd16(b, ub), bias)));
        const Vec v = Add32(Add32(Madd16(r, vr), Madd16(g, vg)), Add32(Madd16(b, vb), Add32(bias, bias)));
        uv = Blend16Odd(u, v);
    }
    void operator()(Vec v0, Vec v1, Vec v2, Vec& lo, Vec& hi) const {
        using namespace lanes;
        Vec ya, uva, yb, uvb;
        Eight(Or(Shuffle8(v0, mp[0][0]), Shuffle8(v1, mp[0][1])), Or(Shuffle8(v0, mp[1][0]), Shuffle8(v1, mp[1][1])), ya, uva);
        Eight(Or(Shuffle8(v1, mp[2][0]), Shuffle8(v2, mp[2][1])), Or(Shuffle8(v1, mp[3][0]), Shuffle8(v2, mp[3][1])), yb, uvb);
        const Vec y = PackUs16(ya, yb), uv = PackUs16(uva, uvb);
        lo = UnpackLo8(y, uv);
        hi = UnpackHi8(y, uv);
    }
};

// One line of three-byte RGB to packed 4:2:2, w pixels (even).
inline void RgbLineToPacked(const u8* __restrict s, u8* __restrict d, int w) {
    const YuyvFromRgb yuyv;
    int x = 0;
    for (; x + kStepPixels <= w; x += kStepPixels) {
        const u8* p = s + 3 * x;
        Vec lo, hi;
        yuyv(LoadLanes(p, 48), LoadLanes(p + 16, 48), LoadLanes(p + 32, 48), lo, hi);
        u8* o = d + 2 * x;
#ifdef __AVX2__
        lanes::Store(o, _mm256_permute2x128_si256(lo, hi, 0x20));
        lanes::Store(o + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
#else
        Store16(o, lo);
        Store16(o + 16, hi);
#endif
    }
    for (int j = x / 2; j < w / 2; ++j) {
        const u8* a = s + 6 * j;
        const int rs = a[0] + a[3], gs = a[1] + a[4], bs = a[2] + a[5];
        u8* o = d + 4 * j;
        o[0] = Luma16(a[0], a[1], a[2]);
        o[1] = static_cast<u8>(Clamp255(((kUr * rs + kUg * gs + kUb * bs + (1 << kQ)) >> (kQ + 1)) + 128));
        o[2] = Luma16(a[3], a[4], a[5]);
        o[3] = static_cast<u8>(Clamp255(((kVr * rs + kVg * gs + kVb * bs + (1 << kQ)) >> (kQ + 1)) + 128));
    }
}

// One line of 4:2:2 planes to packed 4:2:2, w pixels (even): 32 (AVX2: 64) bytes per step, the (U, V)
// byte pairs unpacked with the lumas.
inline void PlaneLineToPacked(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* __restrict d, int w) {
    using namespace lanes;
    int x = 0;
    for (; x + kStepPixels <= w; x += kStepPixels) {
        const Vec y = Load(ly + x);
#ifdef __AVX2__
        // (U, V) pairs 0-7 in the first lane, 8-15 in the second, as the lumas lie.
        const Vec uv = Or(LoadHalfWiden(lu + x / 2), _mm256_slli_epi16(LoadHalfWiden(lv + x / 2), 8));
        const Vec lo = UnpackLo8(y, uv), hi = UnpackHi8(y, uv);
        Store(d + 2 * x, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(d + 2 * x + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
#else
        const Vec uv = UnpackLo8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lu + x / 2)), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + x / 2)));
        Store(d + 2 * x, UnpackLo8(y, uv));
        Store(d + 2 * x + 16, UnpackHi8(y, uv));
#endif
    }
    for (int j = x / 2; j < w / 2; ++j) {
        d[4 * j] = ly[2 * j];
        d[4 * j + 1] = lu[j];
        d[4 * j + 2] = ly[2 * j + 1];
        d[4 * j + 3] = lv[j];
    }
}
}  // namespace y422

template <RgbLayout R, YuvLayout Y>
Status RgbToYuv422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(src, srcStep, dst, dstStep, roi)) return s;
    if constexpr (R == RgbC3 && Y == YuvC2) {
        for (int y = 0; y < roi.height; ++y) y422::RgbLineToPacked(RowOf(src[0], *srcStep, y), RowOf(dst[0], *dstStep, y), roi.width);
        return StsNoErr;
    }
    u8 r[kChunk], g[kChunk], b[kChunk];
    u8 ly[kChunk], lu[kChunk / 2], lv[kChunk / 2];
    for (int y = 0; y < roi.height; ++y) {
        u8* out[3];
        YuvLines<Y>(dst, dstStep, y, out);
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0), pairs = k / 2;
            RgbRow<R>::Load(src, *srcStep, y, x0, r, g, b, k);
            QXIP_SIMD
            for (int i = LumaPlanes16(r, g, b, ly, k); i < k; ++i) ly[i] = Luma16(r[i], g[i], b[i]);
            QXIP_SIMD
            for (int j = ChromaPairs16(r, g, b, lu, lv, k) / 2; j < pairs; ++j) {
                const int rs = r[2 * j] + r[2 * j + 1], gs = g[2 * j] + g[2 * j + 1], bs = b[2 * j] + b[2 * j + 1];
                lu[j] = static_cast<u8>(Clamp255(((kUr * rs + kUg * gs + kUb * bs + (1 << kQ)) >> (kQ + 1)) + 128));
                lv[j] = static_cast<u8>(Clamp255(((kVr * rs + kVg * gs + kVb * bs + (1 << kQ)) >> (kQ + 1)) + 128));
            }
            MergeYuv<Y>(ly, lu, lv, out, x0, k);
        }
    }
    return StsNoErr;
}

template <YuvLayout Y, RgbLayout R>
Status Yuv422ToRgb(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(dst, dstStep, src, srcStep, roi)) return s;
    if constexpr (R == RgbC3) {
        for (int y = 0; y < roi.height; ++y) {
            const u8* in[3];
            YuvLines<Y>(src, srcStep, y, in);
            u8* out = RowOf(dst[0], *dstStep, y);
            if constexpr (Y == YuvC2) y422::PackedLineToRgb(in[0], out, roi.width);
            else y422::PlaneLineToRgb(in[0], in[1], in[2], out, roi.width);
        }
        return StsNoErr;
    }
    u8 r[kChunk], g[kChunk], b[kChunk];
    std::int16_t cr[kChunk], cg[kChunk], cb[kChunk];
    u8 ly[kChunk], lu[kChunk / 2], lv[kChunk / 2];
    for (int y = 0; y < roi.height; ++y) {
        const u8* in[3];
        YuvLines<Y>(src, srcStep, y, in);
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0), pairs = k / 2;
            SplitYuv<Y>(in, x0, ly, lu, lv, k);
            // (Y 2^14 + 2^13 + t) >> 14 = Y + ((2^13 + t) >> 14): the chroma term of each pair is rounded once,
            // given to both of its pixels, and added to luma in 16-bit lanes.
            const int done = RgbFromPairs16(ly, lu, lv, r, g, b, pairs);
            QXIP_SIMD
            for (int j = done; j < pairs; ++j) {
                const auto u = static_cast<std::int16_t>(lu[j] - 128), v = static_cast<std::int16_t>(lv[j] - 128);
                const std::int16_t tr = ChromaR16(v), tg = ChromaG16(u, v), tb = ChromaB16(u);
                cr[2 * j] = tr;
                cr[2 * j + 1] = tr;
                cg[2 * j] = tg;
                cg[2 * j + 1] = tg;
                cb[2 * j] = tb;
                cb[2 * j + 1] = tb;
            }
            QXIP_SIMD
            for (int i = 2 * done; i < k; ++i) {
                r[i] = AddClamp16(ly[i], cr[i]);
                g[i] = AddClamp16(ly[i], cg[i]);
                b[i] = AddClamp16(ly[i], cb[i]);
            }
            RgbRow<R>::Store(dst, *dstStep, y, x0, r, g, b, k);
        }
    }
    return StsNoErr;
}

template <YuvLayout From, YuvLayout To>
Status Repack422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (!PlanesSet(src, From == YuvP3 ? 3 : 1) || !PlanesSet(dst, To == YuvP3 ? 3 : 1) || srcStep == nullptr || dstStep == nullptr)
        return StsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0 || roi.width % 2 != 0) return StsSizeErr;
    if (!refk::YuvImage<From>::StepsOk(srcStep, roi.width) || !refk::YuvImage<To>::StepsOk(dstStep, roi.width)) return StsStepErr;
    if constexpr (From == YuvP3 && To == YuvC2) {
        for (int y = 0; y < roi.height; ++y)
            y422::PlaneLineToPacked(RowOf(src[0], srcStep[0], y), RowOf(src[1], srcStep[1], y), RowOf(src[2], srcStep[2], y),
                                    RowOf(dst[0], dstStep[0], y), roi.width);
        return StsNoErr;
    }
    constexpr int SL = YuvRow<From>::kLuma, SC = YuvRow<From>::kChroma, DL = YuvRow<To>::kLuma, DC = YuvRow<To>::kChroma;
    const int pairs = roi.width / 2;
    for (int y = 0; y < roi.height; ++y) {
        const u8* in[3];
        u8* out[3];
        YuvRow<From>::At(src, srcStep, y, in);
        YuvRow<To>::At(dst, dstStep, y, out);
        const u8* __restrict iy = in[0];
        const u8* __restrict iu = in[1];
        const u8* __restrict iv = in[2];
        u8* __restrict oy = out[0];
        u8* __restrict ou = out[1];
        u8* __restrict ov = out[2];
        QXIP_SIMD
        for (int j = 0; j < pairs; ++j) {
            oy[2 * j * DL] = iy[2 * j * SL];
            oy[(2 * j + 1) * DL] = iy[(2 * j + 1) * SL];
            ou[j * DC] = iu[j * SC];
            ov[j * DC] = iv[j * SC];
        }
    }
    return StsNoErr;
}

}  // namespace
}  // namespace qx::ip::fastk
