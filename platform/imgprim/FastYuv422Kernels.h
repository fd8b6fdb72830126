// Fast 4:2:2 conversions (RGB to and from YUV 4:2:2) and YCbCr 4:2:2 repacking. Compiled once per variant.
#pragma once

#include <utility>

#include "platform/imgprim/FastColourKernels.h"

namespace qx::ip::fastk {
namespace {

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
// gives). RgbPackedAt: which X holds byte o of the 48, and where; the masks [v][s]: the bytes of output
// vector v that X s holds.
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
    // Bgr: blue takes red's place in X0, X1, X2 and red blue's (the same store then writes blue, green, red).
    template <bool Bgr = false>
    void operator()(Vec yA, Vec yB, Vec cA, Vec cB, Vec& x0, Vec& x1, Vec& x2) const {
        Apply<Bgr>(yA, yB, Slli16<2>(cA), Slli16<3>(cA), Slli16<2>(cB), Slli16<3>(cB), x0, x1, x2);
    }
    template <bool Bgr = false>
    void Apply(Vec yA, Vec yB, Vec c4A, Vec c8A, Vec c4B, Vec c8B, Vec& x0, Vec& x1, Vec& x2) const {
        using namespace lanes;
        Vec ra, ga, ba, rb, gb, bb2;
        Terms(c4A, c8A, ra, ga, ba);
        Terms(c4B, c8B, rb, gb, bb2);
        if constexpr (Bgr) {
            std::swap(ra, ba);
            std::swap(rb, bb2);
        }
        x0 = PackUs16(Add16(yA, ra), Add16(yA, ga));
        x1 = PackUs16(Add16(yA, ba), Add16(yB, rb));
        x2 = PackUs16(Add16(yB, gb), Add16(yB, bb2));
    }
};

// X0, X1, X2 to the 48 bytes of 16 three-byte pixels at d (AVX2: the second lane's group the 48 bytes
// after, the lanes put in order by vperm2i128 for three 32-byte stores). Stream: stored around the cache
// (d on a vector boundary).
struct PackedRgbStore {
    Vec m00 = MaskOf(kPackedRgb[0][0]), m01 = MaskOf(kPackedRgb[0][1]);
    Vec m10 = MaskOf(kPackedRgb[1][0]), m11 = MaskOf(kPackedRgb[1][1]), m12 = MaskOf(kPackedRgb[1][2]);
    Vec m21 = MaskOf(kPackedRgb[2][1]), m22 = MaskOf(kPackedRgb[2][2]);
    template <bool Stream>
    static void Put(u8* d, Vec v) {
        if constexpr (Stream) QXIP_VSI(stream)(reinterpret_cast<Vec*>(d), v);
        else lanes::Store(d, v);
    }
    template <bool Stream = false>
    void Apply(u8* d, Vec x0, Vec x1, Vec x2) const {
        const Vec o0 = Or(Shuffle8(x0, m00), Shuffle8(x1, m01));
        const Vec o1 = Or(Or(Shuffle8(x0, m10), Shuffle8(x1, m11)), Shuffle8(x2, m12));
        const Vec o2 = Or(Shuffle8(x1, m21), Shuffle8(x2, m22));
#ifdef __AVX2__
        Put<Stream>(d, _mm256_permute2x128_si256(o0, o1, 0x20));
        Put<Stream>(d + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
        Put<Stream>(d + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
#else
        Put<Stream>(d, o0);
        Put<Stream>(d + 16, o1);
        Put<Stream>(d + 32, o2);
#endif
    }
    void operator()(u8* d, Vec x0, Vec x1, Vec x2) const { Apply(d, x0, x1, x2); }
};

// Line pointers of one line: RGB (C3, AC4: the packed line; P3: three planes) and 4:2:2 (C2: the packed
// line; P3: the Y, U and V planes).
template <RgbLayout R, class P>
inline void RgbLines(P* const* planes, int step, int y, P** c) {
    for (int k = 0; k < (R == RgbP3 ? 3 : 1); ++k) c[k] = RowOf(planes[k], step, y);
}
template <YuvLayout Y, class P>
inline void YuvLinesOf(P* const* planes, const int* steps, int y, P** c) {
    for (int k = 0; k < (Y == YuvP3 ? 3 : 1); ++k) c[k] = RowOf(planes[k], steps[k], y);
}

template <int N, class P>
inline void CopyLines(P* const* from, P** to) {
    for (int k = 0; k < N; ++k) to[k] = from[k];
}

// Samples of pair j of a 4:2:2 line (lumas l[0], l[1], chroma u, v) and of pixel x of an RGB line.
template <YuvLayout Y>
struct YuvPair {
    static void Get(const u8* const* c, int j, int* l, int& u, int& v) {
        if constexpr (Y == YuvC2) {
            l[0] = c[0][4 * j], u = c[0][4 * j + 1], l[1] = c[0][4 * j + 2], v = c[0][4 * j + 3];
        } else if constexpr (Y == UyvyC2) {
            u = c[0][4 * j], l[0] = c[0][4 * j + 1], v = c[0][4 * j + 2], l[1] = c[0][4 * j + 3];
        } else if constexpr (IsWide422(Y)) {
            const u8* q = c[0] + 8 * j;
            using I = refk::YuvImage<Y>;
            const int s[4] = {I::Value(q), I::Value(q + 2), I::Value(q + 4), I::Value(q + 6)};
            if constexpr (Y == Yuv10C2) l[0] = s[0], u = s[1], l[1] = s[2], v = s[3];
            else u = s[0], l[0] = s[1], v = s[2], l[1] = s[3];
        } else {
            l[0] = c[0][2 * j], l[1] = c[0][2 * j + 1], u = c[1][j], v = c[2][j];
        }
    }
    static void Put(u8* const* c, int j, const u8* l, u8 u, u8 v) {
        if constexpr (Y == YuvC2) {
            c[0][4 * j] = l[0], c[0][4 * j + 1] = u, c[0][4 * j + 2] = l[1], c[0][4 * j + 3] = v;
        } else {
            c[0][2 * j] = l[0], c[0][2 * j + 1] = l[1], c[1][j] = u, c[2][j] = v;
        }
    }
};
template <RgbLayout R, class P>
inline P* RgbSampleAt(P* const* c, int x, int k) {
    if constexpr (R == RgbP3) return c[k] + x;
    else if constexpr (R == BgrC3) return c[0] + 3 * x + 2 - k;
    else return c[0] + (R == RgbC3 ? 3 : 4) * x + k;
}

// The R, G, B byte vectors of 16 pixels (one per lane group) from X0, X1, X2.
inline void RgbPlanesOf(Vec x0, Vec x1, Vec x2, Vec& r, Vec& g, Vec& b) {
#ifdef __AVX2__
    r = _mm256_blend_epi32(x0, x1, 0xCC);
    g = _mm256_alignr_epi8(x2, x0, 8);
    b = _mm256_blend_epi32(x1, x2, 0xCC);
#else
    r = _mm_blend_epi16(x0, x1, 0xF0);
    g = _mm_alignr_epi8(x2, x0, 8);
    b = _mm_blend_epi16(x1, x2, 0xF0);
#endif
}

// Pairs j0 .. j1 - 1 of a 4:2:2 line to RGB, one at a time.
template <YuvLayout Y, RgbLayout R>
inline void YuvPairsToRgb(const u8* const* in, u8* const* out, int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
        int l[2], u, v;
        YuvPair<Y>::Get(in, j, l, u, v);
        const auto uc = static_cast<std::int16_t>(u - 128), vc = static_cast<std::int16_t>(v - 128);
        const std::int16_t t[3] = {ChromaR16(vc), ChromaG16(uc, vc), ChromaB16(uc)};
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 3; ++c) *RgbSampleAt<R>(out, 2 * j + k, c) = AddClamp16(static_cast<u8>(l[k]), t[c]);
    }
}

// The pixels of a three-byte line before the first one whose bytes start on a vector boundary, an even
// count (pairs of 6 bytes reach every even address); -1 where none is in reach (an odd line address).
inline int PixelsToAligned3(const u8* line) {
    for (int x = 0; x < 2 * lanes::kBytes; x += 2) {
        if ((reinterpret_cast<std::uintptr_t>(line + 3 * x) & (lanes::kBytes - 1)) == 0) return x;
    }
    return -1;
}

// Whether a 4:2:2 to RGB conversion stores its destination around the cache: three-byte pixels from packed
// 4:2:2 (8-bit samples or 16-bit ones narrowed), whose source lines are asked for 2 KiB ahead. Converting a
// cold frame, the destination's lines are then neither read from memory first nor left to push the source
// out of the cache: on one thread and on all, a 1080p and a 12 MP frame of 8-bit samples converted in
// 1.3-1.6x the pixels a second of cached stores without the fetching ahead. Every call ends with a store
// fence.
template <YuvLayout Y, RgbLayout R>
inline constexpr bool kStreamsRgb = (R == RgbC3 || R == BgrC3) && Y != YuvP3;

// One line of 4:2:2 to RGB, w pixels (even): 16 pixels per lane group, then pair by pair. Stream (three-byte
// RGB only): the groups from the first pixel on a vector boundary on are stored around the cache, the pairs
// before it one by one (a line at an odd address is stored through the cache).
template <YuvLayout Y, RgbLayout R, bool Stream = false>
inline void YuvLineToRgb(const u8* const* lines, u8* const* outLines, int w) {
    using namespace lanes;
    static_assert(!Stream || R == RgbC3 || R == BgrC3, "streamed 4:2:2 lines are three-byte RGB");
    // Local copies of the line pointers: the compiler does not know that the stores leave the arrays alone.
    const u8* in[3] = {};
    u8* out[3] = {};
    CopyLines<Y == YuvP3 ? 3 : 1>(lines, in);
    CopyLines<R == RgbP3 ? 3 : 1>(outLines, out);
    int x = 0;
    if constexpr (Stream) {
        const int head = PixelsToAligned3(out[0]);
        if (head < 0) return YuvLineToRgb<Y, R, false>(lines, outLines, w);
        x = Lo(head, w);
        YuvPairsToRgb<Y, R>(in, out, 0, x / 2);
    }
    const RgbFromChroma rgb;
    const PackedRgbStore store;
    constexpr bool kBgr = R == BgrC3;
    // C2: the chroma bytes times 4 and 8 by pmaddubsw (the multiply ports; the shift ports carry the shuffles):
    // the odd bytes of Y0 U Y1 V, the even bytes of U Y0 V Y1.
    constexpr int kChromaShift = IsUyvy422(Y) ? 0 : 8;
    const Vec lumaMask = Set16(0x00FF), by4 = Set16(4 << kChromaShift), by8 = Set16(8 << kChromaShift), zero = Zero();
    const Vec alpha = Set32(static_cast<int>(0xFF000000u));
    for (; x + kStepPixels <= w; x += kStepPixels) {
        Vec x0, x1, x2;
        if constexpr (Y != YuvP3) {
            Vec s0, s1;
            if constexpr (IsWide422(Y)) {
                // 16-bit samples narrowed into the bytes the 8-bit line would hold (packus saturates at 255),
                // the reads asked from memory two lines of 1 KiB ahead.
                const u8* p = in[0] + 4 * x;
                _mm_prefetch(reinterpret_cast<const char*>(p + 2048), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(p + 2048 + 64), _MM_HINT_T0);
                s0 = PackUs16(Srli16<2>(LoadLanes(p, 64)), Srli16<2>(LoadLanes(p + 16, 64)));
                s1 = PackUs16(Srli16<2>(LoadLanes(p + 32, 64)), Srli16<2>(LoadLanes(p + 48, 64)));
            } else {
                const u8* p = in[0] + 2 * x;
                if constexpr (Stream) _mm_prefetch(reinterpret_cast<const char*>(p + 2048), _MM_HINT_T0);
                s0 = LoadLanes(p, 32);
                s1 = LoadLanes(p + 16, 32);
            }
            Vec y0, y1;
            if constexpr (IsUyvy422(Y)) {
                y0 = Srli16<8>(s0);
                y1 = Srli16<8>(s1);
            } else {
                y0 = And(s0, lumaMask);
                y1 = And(s1, lumaMask);
            }
            rgb.Apply<kBgr>(y0, y1, MaddUbs8(s0, by4), MaddUbs8(s0, by8), MaddUbs8(s1, by4), MaddUbs8(s1, by8), x0, x1, x2);
        } else {
            const Vec y = Load(in[0] + x);
            // Half a vector of U and of V widened: (U, V) lanes of pairs 0-3 and 4-7 of each group.
            const Vec u = LoadHalfWiden(in[1] + x / 2), v = LoadHalfWiden(in[2] + x / 2);
            rgb.template operator()<kBgr>(UnpackLo8(y, zero), UnpackHi8(y, zero), UnpackLo16(u, v), UnpackHi16(u, v), x0, x1, x2);
        }
        if constexpr (R == RgbC3 || R == BgrC3) {
            store.Apply<Stream>(out[0] + 3 * x, x0, x1, x2);
        } else {
            Vec r, g, b;
            RgbPlanesOf(x0, x1, x2, r, g, b);
            if constexpr (R == RgbP3) {
                Store(out[0] + x, r);
                Store(out[1] + x, g);
                Store(out[2] + x, b);
            } else {
                // Four-byte pixels: r g b and the fourth byte as it was.
                u8* d = out[0] + 4 * x;
                const Vec rgl = UnpackLo8(r, g), rgh = UnpackHi8(r, g), bl = UnpackLo8(b, zero), bh = UnpackHi8(b, zero);
                const Vec px[4] = {UnpackLo16(rgl, bl), UnpackHi16(rgl, bl), UnpackLo16(rgh, bh), UnpackHi16(rgh, bh)};
                for (int k = 0; k < 4; ++k) StoreLanes(d + 16 * k, 64, Or(px[k], And(LoadLanes(d + 16 * k, 64), alpha)));
            }
        }
    }
    YuvPairsToRgb<Y, R>(in, out, x / 2, w / 2);
}

// Y and the pairs' U and V of RGB pixels given as (r, g) and (g, b) byte pairs, eight at a time, and the
// masks that take those pairs out of 48 bytes of three-byte pixels. Luma as Luma16 by pmaddubsw on the (r, g) and (g, b) byte pairs; the chroma sums of each pair exact in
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
};

// One line of RGB to 4:2:2, w pixels (even): 16 pixels per lane group, then pair by pair.
template <RgbLayout R, YuvLayout Y>
inline void RgbLineToYuv(const u8* const* lines, u8* const* outLines, int w) {
    using namespace lanes;
    const u8* in[3] = {};
    u8* out[3] = {};
    CopyLines<R == RgbP3 ? 3 : 1>(lines, in);
    CopyLines<Y == YuvC2 ? 1 : 3>(outLines, out);
    const YuyvFromRgb yuv;
    // Planar 4:2:2: the (U, V) byte pairs of a group to its eight U, then its eight V.
    const Vec split = MaskOf({0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15});
    int x = 0;
    for (; x + kStepPixels <= w; x += kStepPixels) {
        Vec ya, uva, yb, uvb;
        if constexpr (R == RgbC3) {
            const u8* p = in[0] + 3 * x;
            const Vec v0 = LoadLanes(p, 48), v1 = LoadLanes(p + 16, 48), v2 = LoadLanes(p + 32, 48);
            const auto& m = yuv.mp;
            yuv.Eight(Or(Shuffle8(v0, m[0][0]), Shuffle8(v1, m[0][1])), Or(Shuffle8(v0, m[1][0]), Shuffle8(v1, m[1][1])), ya, uva);
            yuv.Eight(Or(Shuffle8(v1, m[2][0]), Shuffle8(v2, m[2][1])), Or(Shuffle8(v1, m[3][0]), Shuffle8(v2, m[3][1])), yb, uvb);
        } else {
            const Vec r = Load(in[0] + x), g = Load(in[1] + x), b = Load(in[2] + x);
            yuv.Eight(UnpackLo8(r, g), UnpackLo8(g, b), ya, uva);
            yuv.Eight(UnpackHi8(r, g), UnpackHi8(g, b), yb, uvb);
        }
        const Vec y = PackUs16(ya, yb), uv = PackUs16(uva, uvb);
        if constexpr (Y == YuvC2) {
            const Vec lo = UnpackLo8(y, uv), hi = UnpackHi8(y, uv);
            u8* o = out[0] + 2 * x;
#ifdef __AVX2__
            Store(o, _mm256_permute2x128_si256(lo, hi, 0x20));
            Store(o + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
#else
            Store16(o, lo);
            Store16(o + 16, hi);
#endif
        } else {
            Store(out[0] + x, y);
#ifdef __AVX2__
            const Vec t = _mm256_permute4x64_epi64(Shuffle8(uv, split), 0xD8);
            Store16(out[1] + x / 2, _mm256_castsi256_si128(t));
            Store16(out[2] + x / 2, _mm256_extracti128_si256(t, 1));
#else
            const Vec t = Shuffle8(uv, split);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[1] + x / 2), t);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2] + x / 2), _mm_unpackhi_epi64(t, t));
#endif
        }
    }
    for (int j = x / 2; j < w / 2; ++j) {
        int s[3][2];
        u8 l[2];
        for (int k = 0; k < 2; ++k) {
            for (int c = 0; c < 3; ++c) s[c][k] = *RgbSampleAt<R>(in, 2 * j + k, c);
            l[k] = Luma16(static_cast<u8>(s[0][k]), static_cast<u8>(s[1][k]), static_cast<u8>(s[2][k]));
        }
        const int rs = s[0][0] + s[0][1], gs = s[1][0] + s[1][1], bs = s[2][0] + s[2][1];
        YuvPair<Y>::Put(out, j, l, static_cast<u8>(Clamp255(((kUr * rs + kUg * gs + kUb * bs + (1 << kQ)) >> (kQ + 1)) + 128)),
                        static_cast<u8>(Clamp255(((kVr * rs + kVg * gs + kVb * bs + (1 << kQ)) >> (kQ + 1)) + 128)));
    }
}

// Pairs j0 .. j1 - 1 of 4:2:2 planes to packed 4:2:2, one at a time.
inline void PackPairs(const u8* ly, const u8* lu, const u8* lv, u8* d, int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
        d[4 * j] = ly[2 * j];
        d[4 * j + 1] = lu[j];
        d[4 * j + 2] = ly[2 * j + 1];
        d[4 * j + 3] = lv[j];
    }
}

// Pixels x .. x + 15 of 4:2:2 planes as 32 bytes of packed 4:2:2 (two 16-byte vectors).
inline void PackSixteen(const u8* ly, const u8* lu, const u8* lv, int x, __m128i& lo, __m128i& hi) {
    const __m128i y = Load16(ly + x);
    const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lu + x / 2)), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + x / 2)));
    lo = _mm_unpacklo_epi8(y, uv);
    hi = _mm_unpackhi_epi8(y, uv);
}

// One line of 4:2:2 planes to packed 4:2:2, w pixels (even): 32 (AVX2: 64) bytes per step, the (U, V)
// byte pairs unpacked with the lumas (AVX2: stored by lanes, measured a little faster than 32-byte stores
// after a lane permute). Stream: whole cache lines from the first one on are stored around the cache, the
// ends of the line by plain stores (a cache line is never written both ways).
template <bool Stream>
inline void PlaneLineToPacked(const u8* __restrict ly, const u8* __restrict lu, const u8* __restrict lv, u8* __restrict d, int w) {
    using namespace lanes;
    int x = 0;
    if constexpr (Stream) {
        const int head = static_cast<int>((64 - (reinterpret_cast<std::uintptr_t>(d) & 63)) & 63);
        if (head % 4 != 0) return PlaneLineToPacked<false>(ly, lu, lv, d, w);
        x = Lo(w, head / 2);
        PackPairs(ly, lu, lv, d, 0, x / 2);
        for (; x + 32 <= w; x += 32) {
#ifdef __AVX2__
            const Vec uv = Or(LoadHalfWiden(lu + x / 2), _mm256_slli_epi16(LoadHalfWiden(lv + x / 2), 8));
            const Vec y = Load(ly + x), lo = UnpackLo8(y, uv), hi = UnpackHi8(y, uv);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 2 * x), _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 2 * x + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
#else
            __m128i v[4];
            PackSixteen(ly, lu, lv, x, v[0], v[1]);
            PackSixteen(ly, lu, lv, x + 16, v[2], v[3]);
            for (int k = 0; k < 4; ++k) _mm_stream_si128(reinterpret_cast<__m128i*>(d + 2 * x + 16 * k), v[k]);
#endif
        }
    }
    for (; x + kStepPixels <= w; x += kStepPixels) {
#ifdef __AVX2__
        // (U, V) pairs 0-7 in the first lane, 8-15 in the second, as the lumas lie.
        const Vec uv = Or(LoadHalfWiden(lu + x / 2), _mm256_slli_epi16(LoadHalfWiden(lv + x / 2), 8));
        const Vec y = Load(ly + x);
        StoreLanes(d + 2 * x, 32, UnpackLo8(y, uv));
        StoreLanes(d + 2 * x + 16, 32, UnpackHi8(y, uv));
#else
        __m128i lo, hi;
        PackSixteen(ly, lu, lv, x, lo, hi);
        Store16(d + 2 * x, lo);
        Store16(d + 2 * x + 16, hi);
#endif
    }
    PackPairs(ly, lu, lv, d, x / 2, w / 2);
}
}  // namespace y422

template <RgbLayout R, YuvLayout Y>
Status RgbToYuv422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(src, srcStep, dst, dstStep, roi)) return s;
    for (int y = 0; y < roi.height; ++y) {
        const u8* in[3];
        u8* out[3];
        y422::RgbLines<R>(src, *srcStep, y, in);
        y422::YuvLinesOf<Y>(dst, dstStep, y, out);
        y422::RgbLineToYuv<R, Y>(in, out, roi.width);
    }
    return StsNoErr;
}

namespace y422 {
template <YuvLayout Y, RgbLayout R, bool Stream>
void YuvImageToRgb(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    for (int y = 0; y < roi.height; ++y) {
        const u8* in[3];
        u8* out[3];
        YuvLinesOf<Y>(src, srcStep, y, in);
        RgbLines<R>(dst, *dstStep, y, out);
        YuvLineToRgb<Y, R, Stream>(in, out, roi.width);
    }
    if constexpr (Stream) _mm_sfence();
}
}  // namespace y422

template <YuvLayout Y, RgbLayout R>
Status Yuv422ToRgb(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(dst, dstStep, src, srcStep, roi)) return s;
    constexpr bool kStream = y422::kStreamsRgb<Y, R>;
    if constexpr (kStream) {
        // A destination under 4 MiB, in one call and in the walk it is a stripe of, stays in the cache: cold
        // 641x479 frames on one thread took 1.5-1.6x the time around it.
        const i64 bytes = i64{3} * roi.width * roi.height;
        if (bytes < kSharedStreamBytes && !StreamsSharedDestination(bytes)) {
            y422::YuvImageToRgb<Y, R, false>(src, srcStep, dst, dstStep, roi);
            return StsNoErr;
        }
    }
    y422::YuvImageToRgb<Y, R, kStream>(src, srcStep, dst, dstStep, roi);
    return StsNoErr;
}

template <YuvLayout Y, RgbLayout R>
Status Yuv422WideToRgb(const u16* src, int srcStep, u8* dst, int dstStep, Size roi) {
    const u8* s = reinterpret_cast<const u8*>(src);
    return Yuv422ToRgb<Y, R>(&s, &srcStep, &dst, &dstStep, roi);
}

template <YuvLayout From, YuvLayout To>
Status Repack422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (!PlanesSet(src, From == YuvP3 ? 3 : 1) || !PlanesSet(dst, To == YuvP3 ? 3 : 1) || srcStep == nullptr || dstStep == nullptr)
        return StsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0 || roi.width % 2 != 0) return StsSizeErr;
    if (!refk::YuvImage<From>::StepsOk(srcStep, roi.width) || !refk::YuvImage<To>::StepsOk(dstStep, roi.width)) return StsStepErr;
    if constexpr (From == YuvP3 && To == YuvC2) {
        // Lines that follow each other without a gap in all four images are repacked as one line: the loop
        // then runs on without a break per line, which the memory-bound repack notices.
        const bool gapless = srcStep[0] == roi.width && 2 * srcStep[1] == roi.width && 2 * srcStep[2] == roi.width && dstStep[0] == 2 * roi.width;
        const Size r = gapless && std::int64_t{roi.width} * roi.height <= (1 << 28) ? Size{roi.width * roi.height, 1} : roi;
        auto lines = [&](auto stream) {
            for (int y = 0; y < r.height; ++y)
                y422::PlaneLineToPacked<decltype(stream)::value>(RowOf(src[0], srcStep[0], y), RowOf(src[1], srcStep[1], y),
                                                                 RowOf(src[2], srcStep[2], y), RowOf(dst[0], dstStep[0], y), r.width);
        };
        if (StreamsDestination(std::int64_t{2} * roi.width * roi.height)) {
            lines(std::true_type{});
            _mm_sfence();
        } else {
            lines(std::false_type{});
        }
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
