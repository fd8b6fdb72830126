// The fused 4:2:2 kernels (packed and planar 4:2:2 to and from packed and planar RGB, planes to packed
// 4:2:2) against the reference in both variants: every vector step and tail, padded steps, sample extremes.
#include "TestImages.h"

#include <gtest/gtest.h>

#include <array>

namespace qx::ip::test {
namespace {

// How the images of a run are filled: noise, only 0 and 255 (every channel at both ends, in every
// combination within a pair), or one constant.
enum class Fill { Noise, Extremes, Zero, Full };

struct Sweep {
    int width;
    int height;
    int pad;
    Fill fill;
};

// Widths around the vector steps (16 pixels, 32 in AVX2): odd multiples of both, with and without the
// tails a step leaves (2 .. 30 pixels), and the smallest regions.
std::vector<Sweep> Sweeps() {
    std::vector<Sweep> r;
    int n = 0;
    for (int w : {2, 4, 6, 14, 16, 18, 30, 32, 34, 46, 48, 50, 62, 94, 96, 98, 126, 160, 162, 190, 222})
        for (Fill f : {Fill::Noise, Fill::Extremes}) r.push_back({w, 1 + n % 3, (n++ * 7) % 13, f});
    r.push_back({96, 2, 0, Fill::Zero});
    r.push_back({98, 2, 5, Fill::Full});
    return r;
}

void Refill(Image& img, Fill f, std::mt19937& rng) {
    for (auto& b : img.data) {
        switch (f) {
        case Fill::Noise: b = static_cast<unsigned char>(rng()); break;
        case Fill::Extremes: b = (rng() & 1) ? 255 : 0; break;
        case Fill::Zero: b = 0; break;
        case Fill::Full: b = 255; break;
        }
    }
}

const Shape k8u1{1, 1}, k8u2{2, 1}, k8u3{3, 1}, k8u4{4, 1}, k8uHalf{1, 1, 2};

#define P3C(first) std::array<const u8*, 3>{b[first].p<u8>(), b[first + 1].p<u8>(), b[first + 2].p<u8>()}.data()
#define STEPS(first) std::array<int, 3>{b[first].step, b[first + 1].step, b[first + 2].step}.data()

std::vector<Case> Cases() {
    return {
        QXIP_CASE("RGBToYUV422_8u_C3C2R", RGBToYUV422_8u_C3C2R, (std::vector{k8u3, k8u2}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_C2C3R", YUV422ToRGB_8u_C2C3R, (std::vector{k8u2, k8u3}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToBGR_8u_C2C3R", YUV422ToBGR_8u_C2C3R, (std::vector{k8u2, k8u3}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToRGB_8u_C2C3R", CbYCr422ToRGB_8u_C2C3R, (std::vector{k8u2, k8u3}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToBGR_8u_C2C3R", CbYCr422ToBGR_8u_C2C3R, (std::vector{k8u2, k8u3}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToRGB_16u8u_C2C3R", YUV422ToRGB_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToBGR_16u8u_C2C3R", YUV422ToBGR_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToRGB_16u8u_C2C3R", CbYCr422ToRGB_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToBGR_16u8u_C2C3R", CbYCr422ToBGR_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_P3C3R", YUV422ToRGB_8u_P3C3R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u3}),
                  f(P3C(0), STEPS(0), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YUV422ToBGR_8u_P3C3R", YUV422ToBGR_8u_P3C3R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u3}),
                  f(P3C(0), STEPS(0), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YCbCr422_8u_P3C2R", YCbCr422_8u_P3C2R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u2}),
                  f(P3C(0), STEPS(0), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("RGBToYUV422_8u_C3P3R", RGBToYUV422_8u_C3P3R, (std::vector{k8u3, k8u1, k8uHalf, k8uHalf}),
                  f(b[0].p<u8>(), b[0].step, std::array<u8*, 3>{b[1].p<u8>(), b[2].p<u8>(), b[3].p<u8>()}.data(), STEPS(1), r)),
        // Planar RGB shares one step: three planes of one shape.
        QXIP_CASE("RGBToYUV422_8u_P3R", RGBToYUV422_8u_P3R, (std::vector{k8u1, k8u1, k8u1, k8u1, k8uHalf, k8uHalf}),
                  f(P3C(0), b[0].step, std::array<u8*, 3>{b[3].p<u8>(), b[4].p<u8>(), b[5].p<u8>()}.data(), STEPS(3), r)),
        QXIP_CASE("YUV422ToRGB_8u_P3AC4R", YUV422ToRGB_8u_P3AC4R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u4}),
                  f(P3C(0), STEPS(0), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_P3R", YUV422ToRGB_8u_P3R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u1, k8u1, k8u1}),
                  f(P3C(0), STEPS(0), std::array<u8*, 3>{b[3].p<u8>(), b[4].p<u8>(), b[5].p<u8>()}.data(), b[3].step, r)),
    };
}

class Yuv422Fast : public testing::TestWithParam<Case> {};

// Catches lanes mixed up between the two groups of an AVX2 step, tails that run past the region or
// leave pixels out, and any rounding or saturation that differs from the reference.
TEST_P(Yuv422Fast, MatchesTheReferenceInEveryVariant) {
    for (Fill fill : {Fill::Noise, Fill::Extremes, Fill::Zero, Fill::Full}) {
        std::vector<Geometry> runs;
        for (const Sweep& run : Sweeps())
            if (run.fill == fill) runs.push_back({run.width, run.height, run.pad});
        SCOPED_TRACE("fill " + std::to_string(static_cast<int>(fill)));
        ExpectSameAsReference(GetParam(), runs, [fill](Image& img, const Shape&, std::mt19937& rng) { Refill(img, fill, rng); }, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Fused, Yuv422Fast, testing::ValuesIn(Cases()), CaseName);

// Packed 4:2:2 to RGB over every U, V pair under the luma pairs (0, 255), (255, 0) and (128, 37); RGB
// to packed 4:2:2 over every red and green of the first pixel of a pair against spread samples of the
// second: the chroma terms and sums of every input, not only of the noise above.
TEST(Yuv422FastRanges, MatchTheReferenceOverWholeSampleRanges) {
    std::vector<u8> yuyv(256 * 256 * 4), rgb(512 * 256 * 3);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            u8* p = &yuyv[(u * 256 + v) * 4];
            p[1] = static_cast<u8>(u);
            p[3] = static_cast<u8>(v);
            u8* q = &rgb[(u * 256 + v) * 6];
            q[0] = static_cast<u8>(u);
            q[1] = static_cast<u8>(v);
            q[2] = static_cast<u8>(u * 7 + v * 13);
            q[3] = static_cast<u8>(255 - v);
            q[4] = static_cast<u8>(u * 3 + v);
            q[5] = static_cast<u8>((u & 1) ? 255 : v * 5);
        }
    ForEachVariant([&](Variant variant) {
        for (auto [y0, y1] : {std::pair{0, 255}, std::pair{255, 0}, std::pair{128, 37}}) {
            for (std::size_t i = 0; i < yuyv.size(); i += 4) {
                yuyv[i] = static_cast<u8>(y0);
                yuyv[i + 2] = static_cast<u8>(y1);
            }
            std::vector<u8> a(512 * 256 * 3), b(a.size());
            ASSERT_EQ(YUV422ToRGB_8u_C2C3R(yuyv.data(), 1024, a.data(), 1536, {512, 256}), StsNoErr);
            ASSERT_EQ(ref::YUV422ToRGB_8u_C2C3R(yuyv.data(), 1024, b.data(), 1536, {512, 256}), StsNoErr);
            ASSERT_TRUE(a == b) << "lumas " << y0 << ", " << y1 << " variant " << static_cast<int>(variant);
        }
        std::vector<u8> a(512 * 256 * 2), b(a.size());
        ASSERT_EQ(RGBToYUV422_8u_C3C2R(rgb.data(), 1536, a.data(), 1024, {512, 256}), StsNoErr);
        ASSERT_EQ(ref::RGBToYUV422_8u_C3C2R(rgb.data(), 1536, b.data(), 1024, {512, 256}), StsNoErr);
        ASSERT_TRUE(a == b) << "variant " << static_cast<int>(variant);
    });
}

}  // namespace
}  // namespace qx::ip::test

namespace qx::ip::test {
namespace {

// Planes to packed 4:2:2 writes destinations of 16 MiB and more around the cache: catches a line
// written both ways, or ends of lines left out, where the destination lines start at every alignment
// (gapless images are worked as one line; padded ones line by line).
TEST(Yuv422FastLarge, StreamedRepackMatchesTheReference) {
    struct Layout {
        int width, height, lumaStep, chromaStep, dstStep, dstOffset;
    };
    for (const Layout& l : {Layout{4096, 2048, 4096, 2048, 8192, 4}, Layout{4094, 2060, 4100, 2051, 8198, 0}}) {
        std::mt19937 rng(7);
        std::vector<u8> y(static_cast<std::size_t>(l.lumaStep) * l.height), u(static_cast<std::size_t>(l.chromaStep) * l.height), v(u.size());
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) b = static_cast<u8>(rng());
        const u8* planes[3] = {y.data(), u.data(), v.data()};
        const int steps[3] = {l.lumaStep, l.chromaStep, l.chromaStep};
        std::vector<u8> want(static_cast<std::size_t>(l.dstStep) * l.height + 64, 0x5A);
        ASSERT_EQ(ref::YCbCr422_8u_P3C2R(planes, steps, want.data() + l.dstOffset, l.dstStep, {l.width, l.height}), StsNoErr);
        ForEachVariant([&](Variant variant) {
            std::vector<u8> got(want.size(), 0x5A);
            ASSERT_EQ(YCbCr422_8u_P3C2R(planes, steps, got.data() + l.dstOffset, l.dstStep, {l.width, l.height}), StsNoErr);
            ASSERT_TRUE(got == want) << "width " << l.width << " variant " << static_cast<int>(variant);
        });
    }
}

// 4:2:2 to three-byte RGB over whole images of 16 MiB and more in one call, the lines at every alignment
// (a padded step and an odd one): catches a line's first or last pairs, or a line of a large region, left
// out or written twice; packed 8- and 16-bit and planar sources, red or blue first.
TEST(Yuv422FastLarge, WholeImageRgbLinesMatchTheReference) {
    struct Layout {
        int width, height, dstStep, dstOffset;
    };
    using Convert = Status (*)(const std::vector<u8>& src, int srcStep, u8* dst, int dstStep, Size roi, bool reference);
    const struct {
        const char* name;
        int sourceBytes;  // per pixel
        Convert convert;
    } forms[] = {
        {"YUV422ToRGB_8u_C2C3R", 2,
         [](const std::vector<u8>& s, int ss, u8* d, int ds, Size r, bool ref) {
             return (ref ? ref::YUV422ToRGB_8u_C2C3R : YUV422ToRGB_8u_C2C3R)(s.data(), ss, d, ds, r);
         }},
        {"CbYCr422ToBGR_8u_C2C3R", 2,
         [](const std::vector<u8>& s, int ss, u8* d, int ds, Size r, bool ref) {
             return (ref ? ref::CbYCr422ToBGR_8u_C2C3R : CbYCr422ToBGR_8u_C2C3R)(s.data(), ss, d, ds, r);
         }},
        {"YUV422ToBGR_16u8u_C2C3R", 4,
         [](const std::vector<u8>& s, int ss, u8* d, int ds, Size r, bool ref) {
             const auto* w = reinterpret_cast<const u16*>(s.data());
             return (ref ? ref::YUV422ToBGR_16u8u_C2C3R : YUV422ToBGR_16u8u_C2C3R)(w, ss, d, ds, r);
         }},
        {"YUV422ToRGB_8u_P3C3R", 1,
         [](const std::vector<u8>& s, int ss, u8* d, int ds, Size r, bool ref) {
             // Luma lines ss bytes apart, then the U and V planes of ss / 2 bytes a line.
             const u8* planes[3] = {s.data(), s.data() + std::size_t(ss) * r.height, s.data() + std::size_t(ss) * r.height * 3 / 2};
             const int steps[3] = {ss, ss / 2, ss / 2};
             return (ref ? ref::YUV422ToRGB_8u_P3C3R : YUV422ToRGB_8u_P3C3R)(planes, steps, d, ds, r);
         }},
    };
    for (const Layout& l : {Layout{2048, 2731, 6144, 4}, Layout{2046, 2740, 6141, 1}}) {
        for (const auto& form : forms) {
            std::mt19937 rng(11);
            const int srcStep = form.sourceBytes * (l.width + 2);
            std::vector<u8> src(std::size_t(srcStep) * l.height * 2);
            for (auto& b : src) b = static_cast<u8>(rng());
            if (form.sourceBytes == 4) {
                for (std::size_t i = 1; i < src.size(); i += 2) src[i] &= 0x03;  // 10-bit samples
            }
            std::vector<u8> want(static_cast<std::size_t>(l.dstStep) * l.height + 64, 0x5A);
            ASSERT_EQ(form.convert(src, srcStep, want.data() + l.dstOffset, l.dstStep, {l.width, l.height}, true), StsNoErr);
            ForEachVariant([&](Variant variant) {
                std::vector<u8> got(want.size(), 0x5A);
                ASSERT_EQ(form.convert(src, srcStep, got.data() + l.dstOffset, l.dstStep, {l.width, l.height}, false), StsNoErr);
                ASSERT_TRUE(got == want) << form.name << " width " << l.width << " variant " << static_cast<int>(variant);
            });
        }
    }
}

}  // namespace
}  // namespace qx::ip::test
