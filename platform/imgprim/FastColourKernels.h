// Fast colour conversions: grey and YUV 4:4:4, and the luma and chroma kernels the 4:2:2 forms share. Compiled once per variant.
#pragma once

#include "platform/imgprim/FastKernelBase.h"
#include "platform/imgprim/FastShuffleKernels.h"

namespace qx::ip::fastk {
namespace {

// ---- colour conversions ------------------------------------------------------------------------------

inline int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// 16-bit forms of the Q14 colour arithmetic, equal to it for every 8-bit input (checked exhaustively when
// they were derived). A weight w = m * a + b (0 <= b < m) splits w x + 2^13 into m P + Q with small P and Q:
// floor((m P + Q) / 2^14) = floor((P + floor(Q / m)) / (2^14 / m)), and every term fits 16 bits.
// Luma: 4899 = 64 * 76 + 35, 9617 = 64 * 150 + 17, 1868 = 64 * 29 + 12.
inline u8 Luma16(u8 r, u8 g, u8 b) {
    const auto p = static_cast<std::uint16_t>(76 * r + 150 * g + 29 * b);
    const auto q = static_cast<std::uint16_t>(35 * r + 17 * g + 12 * b + kHalf);
    return static_cast<u8>(static_cast<std::uint16_t>(p + (q >> 6)) >> 8);
}
// Chroma terms (2^13 + k u' + l v') >> 14 of R, G and B for centred chroma u', v' in -128..127:
// 18678 = 128 * 145 + 118; -6455 = 128 * -51 + 73, -9519 = 128 * -75 + 81; 33292 = 256 * 130 + 12.
inline std::int16_t ChromaR16(std::int16_t v) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(145 * v + static_cast<std::int16_t>(static_cast<std::int16_t>(118 * v + kHalf) >> 7)) >> 7);
}
inline std::int16_t ChromaG16(std::int16_t u, std::int16_t v) {
    return static_cast<std::int16_t>(
        static_cast<std::int16_t>(-51 * u - 75 * v + static_cast<std::int16_t>(static_cast<std::int16_t>(73 * u + 81 * v + kHalf) >> 7)) >> 7);
}
inline std::int16_t ChromaB16(std::int16_t u) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(130 * u + static_cast<std::int16_t>(static_cast<std::int16_t>(12 * u + kHalf) >> 8)) >> 6);
}
// Luma plus a chroma term, saturated to a byte, in 16-bit lanes.
inline u8 AddClamp16(u8 l, std::int16_t t) {
    const auto v = static_cast<std::int16_t>(l + t);
    return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Luma16 of a vector of samples of R, G and B (bytes). The byte pairs (r, g) and (g, b) go through pmaddubsw,
// with green's 150 split as 51 + 99 so that no pair sum passes 32767 (p: 127 * 255 and 128 * 255 at most;
// q: 52 * 255 and 12 * 255): every 16-bit lane holds its exact value.
inline lanes::Vec LumaOf(lanes::Vec vr, lanes::Vec vg, lanes::Vec vb) {
    using namespace lanes;
    const Vec half = Set16(kHalf);
    const Vec wp0 = Set16(76 | 51 << 8), wp1 = Set16(99 | 29 << 8), wq0 = Set16(35 | 17 << 8), wq1 = Set16(12 << 8);
    auto luma = [&](Vec rg, Vec gb) {
        const Vec p = Add16(MaddUbs8(rg, wp0), MaddUbs8(gb, wp1));
        const Vec q = Add16(Add16(MaddUbs8(rg, wq0), MaddUbs8(gb, wq1)), half);
        return Srli16<8>(Add16(p, Srli16<6>(q)));
    };
    const Vec lo = luma(UnpackLo8(vr, vg), UnpackLo8(vg, vb));
    const Vec hi = luma(UnpackHi8(vr, vg), UnpackHi8(vg, vb));
    return PackUs16(lo, hi);
}

// Luma16 of n samples of three byte planes, a vector at a time. Returns the samples done.
inline int LumaPlanes16(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict out, int n) {
    using namespace lanes;
    int i = 0;
    for (; i + kBytes <= n; i += kBytes) Store(out + i, LumaOf(Load(r + i), Load(g + i), Load(b + i)));
    return i;
}

// U + 128 and V + 128 of R, G and B in 16-bit lanes (at most 1023), before saturation:
// (kUr r + kUg g + kUb b + Bias) >> Shift exactly, the products summed in 32 bits by pmaddwd (the bias rides
// on blue paired with 1).
template <int Bias, int Shift>
inline void ChromaQ14(lanes::Vec r, lanes::Vec g, lanes::Vec b, lanes::Vec& u, lanes::Vec& v) {
    using namespace lanes;
    const Vec one = Set16(1), k128 = Set16(128);
    const Vec rgl = UnpackLo16(r, g), rgh = UnpackHi16(r, g), b1l = UnpackLo16(b, one), b1h = UnpackHi16(b, one);
    auto term = [&](Vec w, Vec wb) {
        const Vec lo = Srai32<Shift>(Add32(Madd16(rgl, w), Madd16(b1l, wb)));
        const Vec hi = Srai32<Shift>(Add32(Madd16(rgh, w), Madd16(b1h, wb)));
        return Add16(PackS32(lo, hi), k128);
    };
    u = term(Pair16(kUr, kUg), Pair16(kUb, Bias));
    v = term(Pair16(kVr, kVg), Pair16(kVb, Bias));
}

// U and V (4:4:4) of n samples of three byte planes, a vector at a time. Returns the samples done.
inline int ChromaPlanes16(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict ou, u8* __restrict ov, int n) {
    using namespace lanes;
    const Vec zero = Zero();
    int i = 0;
    for (; i + kBytes <= n; i += kBytes) {
        const Vec vr = Load(r + i), vg = Load(g + i), vb = Load(b + i);
        Vec ul, vl, uh, vh;
        ChromaQ14<kHalf, kQ>(UnpackLo8(vr, zero), UnpackLo8(vg, zero), UnpackLo8(vb, zero), ul, vl);
        ChromaQ14<kHalf, kQ>(UnpackHi8(vr, zero), UnpackHi8(vg, zero), UnpackHi8(vb, zero), uh, vh);
        Store(ou + i, PackUs16(ul, uh));
        Store(ov + i, PackUs16(vl, vh));
    }
    return i;
}

// ---- grey straight from the pixels ------------------------------------------------------------------
// The Q14 luma is worked exactly in 32-bit lanes, four pixels per 16-byte window loaded straight from the
// line (windows 4 pixels apart; a 32-byte vector takes the window 16 pixels on in its high lane), no planes.

// Lines of a large image come from memory faster when a step of `bytes` at p asks for the bytes 512 ahead
// of it (measured: up to a third more at 12 MP on one thread; farther ahead gained less).
inline void FetchStepAhead(const void* p, int bytes) {
    for (int k = 0; k < bytes; k += 64) FetchAhead(static_cast<const u8*>(p) + 512 + k);
}

// 8-bit samples, P bytes per pixel (3 or 4): pmaddubsw of each pixel's bytes (r, g, g, b) by (23, 89, -5, 1)
// gives A = 23 r + 89 g and B = b - 5 g (inside 16 bits), pmaddwd by (213, 1868) gives
// 213 A + 1868 B = 4899 r + 9617 g + 1868 b. Last: the group ends the line, and its last window of three-byte
// pixels is loaded 4 bytes early (its mask moved on by 4) so that nothing past the line is read.
template <class V, int P, bool Last = false>
inline V GreyStep8(const u8* a, V m, V mLast, V wb, V ww, V half) {
    using namespace either;
    V s[4];
    for (int k = 0; k < 4; ++k) {
        const bool early = Last && P == 3 && k == 3;
        const V x = Shuffle8(Window<V>(a + 4 * P * k - (early ? 4 : 0), 16 * P), early ? mLast : m);
        s[k] = Srai32<kQ>(Add32(Madd16(MaddUbs8(x, wb), ww), half));
    }
    return PackUs16(PackS32(s[0], s[1]), PackS32(s[2], s[3]));
}

// Grey of a line of n pixels of P bytes, vectors of 16 pixels (AVX2: 32); the scalar rest is left to the
// caller (lines under 16 pixels). Returns the pixels done. BlueFirst: the pixels hold blue, green, red; the
// shuffle that gathers each pixel's (r, g, g, b) takes them from their own places, so the sums are the same.
// Stream: out on a 64-byte boundary and n a multiple of 64, every vector stored around the cache; the line
// holds `avail` pixels from a (at least n), so that the last group reads nothing past it.
template <int P, bool BlueFirst = false, bool Stream = false>
inline int GreyRow8(const u8* __restrict a, u8* __restrict out, int n, int avail = 0) {
    using namespace either;
    constexpr int kR = BlueFirst ? 2 : 0, kB = 2 - kR;
    const V16 m = P == 3 ? _mm_setr_epi8(kR, 1, 1, kB, 3 + kR, 4, 4, 3 + kB, 6 + kR, 7, 7, 6 + kB, 9 + kR, 10, 10, 9 + kB)
                         : _mm_setr_epi8(kR, 1, 1, kB, 4 + kR, 5, 5, 4 + kB, 8 + kR, 9, 9, 8 + kB, 12 + kR, 13, 13, 12 + kB);
    const V16 mLast = _mm_add_epi8(m, _mm_set1_epi8(4));
    const V16 wb = _mm_set1_epi32(23 | 89 << 8 | 0xFB << 16 | 1 << 24), ww = _mm_set1_epi32(213 | 1868 << 16), half = _mm_set1_epi32(kHalf);
    // A group ending at pixel `reach` or before reads nothing past the line (a group reads 16 - 4 P bytes
    // past its pixels).
    constexpr int kOver = (16 - 4 * P + P - 1) / P;
    const int reach = Stream ? Lo(n, avail - kOver) : n - kOver;
    auto put = [&](u8* o, auto g) {
        if constexpr (Stream) either::Stream(o, g);
        else Store(o, g);
    };
    int i = 0;
#ifdef __AVX2__
    {
        const V32 m2 = Lanes<V32>(m), wb2 = Lanes<V32>(wb), ww2 = Lanes<V32>(ww), half2 = Lanes<V32>(half);
        for (; i + 32 <= reach; i += 32) {
            FetchStepAhead(a + P * i, 32 * P);
            put(out + i, GreyStep8<V32, P>(a + P * i, m2, m2, wb2, ww2, half2));
        }
    }
#endif
    for (; i + 16 <= reach; i += 16) {
        FetchStepAhead(a + P * i, 16 * P);
        put(out + i, GreyStep8<V16, P>(a + P * i, m, m, wb, ww, half));
    }
    // The rest (up to 17 pixels) by groups that read no further than the line: the last one ends it.
    for (; i < n && n >= 16; i += 16) {
        i = Lo(i, n - 16);
        put(out + i, GreyStep8<V16, P, true>(a + P * i, m, mLast, wb, ww, half));
    }
    return Lo(i, n);
}

// 16-bit samples: windows of two pixels, shuffled to the words (r0, g0, r1, g1, b0, 0, b1, 0); two windows
// give the (r, g) pairs and the (b, 0) pairs of four pixels. pmaddwd takes the samples as signed: each is
// moved by -32768 (its top bit flipped), which moves the sum by -2^29, and the free word next to blue
// becomes 1 to carry the rounding half. The sum S - 2^29 then shifts into -32768..32767 (packssdw exact),
// and flipping the top bit again adds the 32768 back. Last: as above, for the last of the four windows.
template <class V, bool Last = false>
inline V GreyStep16(const u16* a, V m, V mLast, V flipRG, V flipB1, V wrg, V wb1) {
    using namespace either;
    const auto* p = reinterpret_cast<const u8*>(a);
    V s[2];
    for (int h = 0; h < 2; ++h) {
        const bool early = Last && h == 1;
        const V x0 = Shuffle8(Window<V>(p + 24 * h, 48), m);
        const V x1 = Shuffle8(Window<V>(p + 24 * h + 12 - (early ? 4 : 0), 48), early ? mLast : m);
        const V rg = Xor(UnpackLo64(x0, x1), flipRG), b1 = Xor(UnpackHi64(x0, x1), flipB1);
        s[h] = Srai32<kQ>(Add32(Madd16(rg, wrg), Madd16(b1, wb1)));
    }
    return Xor(PackS32(s[0], s[1]), flipRG);
}

// Grey of a line of n pixels of three 16-bit samples, vectors of 8 pixels (AVX2: 16); lines under 8 pixels
// are left to the caller. Returns the pixels done.
inline int GreyRow16(const u16* __restrict a, u16* __restrict out, int n) {
    using namespace either;
    const V16 m = _mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 4, 5, -128, -128, 10, 11, -128, -128);
    const V16 mLast = _mm_setr_epi8(4, 5, 6, 7, 10, 11, 12, 13, 8, 9, -128, -128, 14, 15, -128, -128);
    const V16 flipRG = _mm_set1_epi16(-32768), flipB1 = _mm_set1_epi32(0x8000 | 1 << 16);
    const V16 wrg = _mm_set1_epi32(kYr | kYg << 16), wb1 = _mm_set1_epi32(kYb | kHalf << 16);
    int i = 0;
#ifdef __AVX2__
    {
        const V32 m2 = Lanes<V32>(m), f2 = Lanes<V32>(flipRG), fb2 = Lanes<V32>(flipB1), w2 = Lanes<V32>(wrg), wb2 = Lanes<V32>(wb1);
        for (; 6 * (i + 16) + 4 <= 6 * n; i += 16) {
            FetchStepAhead(a + 3 * i, 96);
            Store(out + i, GreyStep16<V32>(a + 3 * i, m2, m2, f2, fb2, w2, wb2));
        }
    }
#endif
    for (; 6 * (i + 8) + 4 <= 6 * n; i += 8) {
        FetchStepAhead(a + 3 * i, 48);
        Store(out + i, GreyStep16<V16>(a + 3 * i, m, m, flipRG, flipB1, wrg, wb1));
    }
    if (i < n && n >= 8) {  // the loop leaves fewer than 8 pixels: one group that ends the line
        Store(out + n - 8, GreyStep16<V16, true>(a + 3 * (n - 8), m, mLast, flipRG, flipB1, wrg, wb1));
        i = n;
    }
    return i;
}

// BlueFirst: the pixels hold blue, green, red (8-bit samples only).
template <class T, int N, bool BlueFirst = false>
Status RgbToGray(const T* src, int ss, T* dst, int ds, Size roi) {
    static_assert(sizeof(T) == 1 || !BlueFirst, "blue-first grey is for 8-bit samples");
    if (Status s = Verify({src, dst}, roi, {Need<T>(ss, roi.width, N), Need<T>(ds, roi.width, 1)})) return s;
    constexpr int kR = BlueFirst ? 2 : 0, kB = 2 - kR;
    const int w = roi.width;
    auto pixels = [](const T* __restrict a, T* __restrict out, int i, int n) {
        for (; i < n; ++i)
            out[i] = static_cast<T>((std::uint32_t{a[N * i + kR]} * kYr + std::uint32_t{a[N * i + 1]} * kYg + std::uint32_t{a[N * i + kB]} * kYb + kHalf) >> kQ);
    };
    if constexpr (sizeof(T) == 1) {
        // The grey plane of a shared image stored around the cache (StreamsSharedDestination): each line's
        // whole 64-byte lines, the pixels before the first and after the last through the cache (a 64-byte
        // line takes one kind of store only).
        if (StreamsSharedDestination(static_cast<i64>(w) * roi.height)) {
            for (int y = 0; y < roi.height; ++y) {
                const T* a = RowOf(src, ss, y);
                T* out = RowOf(dst, ds, y);
                const int head = Lo(w, static_cast<int>((0 - reinterpret_cast<std::uintptr_t>(out)) & 63));
                pixels(a, out, GreyRow8<N, BlueFirst>(a, out, head), head);
                const int lines = (w - head) / 64 * 64, end = head + lines;
                if (lines > 0) GreyRow8<N, BlueFirst, true>(a + N * head, out + head, lines, w - head);
                pixels(a, out, end + GreyRow8<N, BlueFirst>(a + N * end, out + end, w - end), w);
            }
            _mm_sfence();
            return StsNoErr;
        }
    }
    for (int y = 0; y < roi.height; ++y) {
        const T* __restrict a = RowOf(src, ss, y);
        T* __restrict out = RowOf(dst, ds, y);
        int i = 0;
        if constexpr (sizeof(T) == 1) i = GreyRow8<N, BlueFirst>(a, out, w);
        else i = GreyRow16(a, out, w);
        pixels(a, out, i, w);
    }
    return StsNoErr;
}

// RGB planes to Y, U, V planes (4:4:4), k samples.
inline void YuvFromRgb(const u8* __restrict r, const u8* __restrict g, const u8* __restrict b, u8* __restrict oy, u8* __restrict ou,
                       u8* __restrict ov, int k) {
    LumaPlanes16(r, g, b, oy, k);
    QXIP_SIMD
    for (int i = ChromaPlanes16(r, g, b, ou, ov, k); i < k; ++i) {
        const int ri = r[i], gi = g[i], bi = b[i];
        oy[i] = Luma16(r[i], g[i], b[i]);
        ou[i] = static_cast<u8>(Clamp255(((kUr * ri + kUg * gi + kUb * bi + kHalf) >> kQ) + 128));
        ov[i] = static_cast<u8>(Clamp255(((kVr * ri + kVg * gi + kVb * bi + kHalf) >> kQ) + 128));
    }
}

// Pixels of three bytes through kernel(in planes, out planes, k) on chunk planes.
template <class Kernel>
Status MapChunks3(const u8* src, int ss, u8* dst, int ds, Size roi, Kernel kernel) {
    if (Status s = Verify({src, dst}, roi, {Need<u8>(ss, roi.width, 3), Need<u8>(ds, roi.width, 3)})) return s;
    u8 i0[kChunk], i1[kChunk], i2[kChunk], o0[kChunk], o1[kChunk], o2[kChunk];
    for (int y = 0; y < roi.height; ++y)
        for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
            const int k = Lo(kChunk, roi.width - x0);
            Split3<3>(RowOf(src, ss, y) + 3 * x0, i0, i1, i2, k);
            kernel(i0, i1, i2, o0, o1, o2, k);
            Merge3(o0, o1, o2, RowOf(dst, ds, y) + 3 * x0, k);
        }
    return StsNoErr;
}

// Y, U, V planes to R, G, B planes (4:4:4), k samples.
inline void RgbFromYuv(const u8* __restrict l, const u8* __restrict u, const u8* __restrict v, u8* __restrict r, u8* __restrict g,
                       u8* __restrict b, int k) {
    QXIP_SIMD
    for (int i = 0; i < k; ++i) {
        const auto ui = static_cast<std::int16_t>(u[i] - 128), vi = static_cast<std::int16_t>(v[i] - 128);
        r[i] = AddClamp16(l[i], ChromaR16(vi));
        g[i] = AddClamp16(l[i], ChromaG16(ui, vi));
        b[i] = AddClamp16(l[i], ChromaB16(ui));
    }
}

inline Status RgbToYuv(const u8* src, int ss, u8* dst, int ds, Size roi) {
    return MapChunks3(src, ss, dst, ds, roi, YuvFromRgb);
}

inline Status YuvToRgb(const u8* src, int ss, u8* dst, int ds, Size roi) {
    return MapChunks3(src, ss, dst, ds, roi, RgbFromYuv);
}

}  // namespace
}  // namespace qx::ip::fastk
