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

template <RgbLayout R, YuvLayout Y>
Status RgbToYuv422(const u8* const* src, const int* srcStep, u8* const* dst, const int* dstStep, Size roi) {
    if (Status s = refk::Check422<R, Y>(src, srcStep, dst, dstStep, roi)) return s;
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
