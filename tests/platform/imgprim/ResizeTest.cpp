// The resize primitives: fast against reference over factors, interpolations, regions and odd sizes,
// and the identity at factor 1.
#include "TestImages.h"

#include <gtest/gtest.h>

#include <array>

namespace qx::ip::test {
namespace {

struct ResizeCase {
    std::string name;
    int interpolation;
    double xFactor, yFactor;
    int srcW, srcH;
    Rect dst;  // destination region inside an image of dst.x + dst.width columns
};

// Runs one resize on a fresh image pair with the fast or the reference primitive.
template <class T, int N, int P>
struct Runner {
    using Fn = Status (*)(const T*, Size, int, Rect, T*, int, Rect, double, double, double, double, int, u8*);
    using FnP = Status (*)(const T* const*, Size, int, Rect, T* const*, int, Rect, double, double, double, double, int, u8*);
    static Status Run(Images& b, const ResizeCase& c, void* fn, u8* buffer) {
        const Size srcSize{c.srcW, c.srcH};
        const Rect srcRoi{0, 0, c.srcW, c.srcH};
        if constexpr (P == 1) {
            return reinterpret_cast<Fn>(fn)(b[0].p<T>(), srcSize, b[0].step, srcRoi, b[1].p<T>(), b[1].step, c.dst,
                                            c.xFactor, c.yFactor, 0.25, -0.5, c.interpolation, buffer);
        } else {
            const std::array<const T*, 3> s{b[0].p<T>(), b[1].p<T>(), b[2].p<T>()};
            const std::array<T*, 3> d{b[3].p<T>(), b[4].p<T>(), b[5].p<T>()};
            return reinterpret_cast<FnP>(fn)(s.data(), srcSize, b[0].step, srcRoi, d.data(), b[3].step, c.dst,
                                             c.xFactor, c.yFactor, 0.25, -0.5, c.interpolation, buffer);
        }
    }
};

template <class T, int N, int P>
void CompareResize(void* fast, void* ref, const ResizeCase& c) {
    std::mt19937 rng(7);
    Images want;
    const Shape shape{N, static_cast<int>(sizeof(T))};
    for (int k = 0; k < P; ++k) want.push_back(MakeImage(shape, c.srcW, c.srcH, 3, rng));
    for (int k = 0; k < P; ++k) want.push_back(MakeImage(shape, c.dst.x + c.dst.width, c.dst.y + c.dst.height, 1, rng));
    Images got = want;
    int size = 0;
    const Rect srcRoi{0, 0, c.srcW, c.srcH};
    ASSERT_EQ(ResizeGetBufSize(srcRoi, c.dst, N * P, c.interpolation, &size), StsNoErr);
    std::vector<u8> buffer(size);
    ForEachVariant([&](Variant) {
        Images g = got;
        using R = Runner<T, N, P>;
        const Status gs = R::Run(g, c, fast, buffer.data());
        const Status ws = R::Run(want, c, ref, buffer.data());
        ASSERT_EQ(gs, ws);
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == g[i].data) << "image " << i;
        want = got;  // reset for the next variant
    });
}

class ResizeMatchesReference : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeMatchesReference, EveryFormat) {
    const ResizeCase& c = GetParam();
#define RESIZE(T, N, P, name) CompareResize<T, N, P>(reinterpret_cast<void*>(&::qx::ip::name), reinterpret_cast<void*>(&::qx::ip::ref::name), c)
    RESIZE(u8, 1, 1, ResizeSqrPixel_8u_C1R);
    RESIZE(u8, 3, 1, ResizeSqrPixel_8u_C3R);
    RESIZE(u8, 4, 1, ResizeSqrPixel_8u_C4R);
    RESIZE(u16, 1, 1, ResizeSqrPixel_16u_C1R);
    RESIZE(u16, 3, 1, ResizeSqrPixel_16u_C3R);
    RESIZE(u8, 1, 3, ResizeSqrPixel_8u_P3R);
#undef RESIZE
}

std::vector<ResizeCase> ResizeCases() {
    std::vector<ResizeCase> c;
    for (int interp : {InterNearest, InterLinear, InterCubic}) {
        const std::string i = interp == InterNearest ? "Nearest" : (interp == InterLinear ? "Linear" : "Cubic");
        c.push_back({i + "Up", interp, 2.5, 1.75, 7, 5, {0, 0, 17, 9}});
        c.push_back({i + "Down", interp, 0.3, 0.5, 37, 11, {0, 0, 11, 5}});
        c.push_back({i + "OnePixel", interp, 3.0, 3.0, 1, 1, {0, 0, 3, 3}});
        c.push_back({i + "Region", interp, 1.0, 1.0, 9, 6, {3, 2, 5, 3}});
        c.push_back({i + "Wide", interp, 1.37, 0.9, 67, 3, {0, 0, 91, 2}});
        // Lines wide enough for the vector windows: taps within one window, within two, and beyond.
        c.push_back({i + "WideDouble", interp, 2.0, 1.5, 90, 4, {0, 0, 180, 6}});
        c.push_back({i + "WideHalf", interp, 0.5, 0.5, 301, 6, {0, 0, 150, 3}});
        c.push_back({i + "WideBelowHalf", interp, 0.47, 0.8, 300, 5, {0, 0, 141, 4}});
    }
    return c;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeMatchesReference, testing::ValuesIn(ResizeCases()),
                         [](const testing::TestParamInfo<ResizeCase>& i) { return i.param.name; });

// Catches a nearest window that misses a source (one-byte samples are picked from one 16-byte window while
// a block of eight fits one, from two while each half does): factors around both limits, narrow sources,
// destination widths with tails.
TEST(Resize, NearestWindowsMatchReference) {
    std::mt19937 rng(9);
    for (double f : {0.2, 0.25, 0.3, 0.47, 0.5, 0.7, 1.0, 1.3, 2.7})
        for (int srcW : {9, 16, 23, 97})
            for (int dstW : {1, 7, 8, 9, 16, 37}) {
                const ResizeCase c{"Nearest", InterNearest, f, 1.0, srcW, 2, {3, 1, dstW, 2}};
                CompareResize<u8, 1, 1>(reinterpret_cast<void*>(&::qx::ip::ResizeSqrPixel_8u_C1R),
                                        reinterpret_cast<void*>(&::qx::ip::ref::ResizeSqrPixel_8u_C1R), c);
            }
}

// Catches a mapping that shifts the image by a pixel: at factor 1 without shift every interpolation
// gives the source back.
TEST(Resize, FactorOneIsTheIdentity) {
    std::mt19937 rng(3);
    std::vector<u8> src(13 * 4 * 3);
    for (auto& v : src) v = static_cast<u8>(rng());
    int size = 0;
    const Rect roi{0, 0, 13, 4};
    ASSERT_EQ(ResizeGetBufSize(roi, roi, 3, InterCubic, &size), StsNoErr);
    std::vector<u8> buffer(size);
    for (int interp : {InterNearest, InterLinear, InterCubic}) {
        std::vector<u8> dst(src.size(), 0);
        const Status s = ResizeSqrPixel_8u_C3R(src.data(), {13, 4}, 39, roi, dst.data(), 39, roi, 1, 1, 0, 0, interp, buffer.data());
        ASSERT_EQ(s, StsNoErr);
        EXPECT_EQ(dst, src) << interp;
    }
}

// Catches chroma mixed with luma in the 4:2:2 resize and odd widths accepted.
TEST(Resize, Yuv422KeepsLumaAndChromaApart) {
    std::mt19937 rng(5);
    for (int interp : {InterNearest, InterLinear, InterCubic}) {
        std::vector<u8> src(10 * 2 * 3), a(14 * 2 * 5, 0), b(14 * 2 * 5, 0);
        for (auto& v : src) v = static_cast<u8>(rng());
        ForEachVariant([&](Variant) {
            const Rect roi{0, 0, 10, 3};
            ASSERT_EQ(ResizeYUV422_8u_C2R(src.data(), Size{10, 3}, 20, roi, a.data(), 28, Size{14, 5}, 1.4, 1.7, interp), StsNoErr);
            ASSERT_EQ(ref::ResizeYUV422_8u_C2R(src.data(), Size{10, 3}, 20, roi, b.data(), 28, Size{14, 5}, 1.4, 1.7, interp), StsNoErr);
            EXPECT_EQ(a, b);
        });
        std::vector<u8> flat(8 * 2, 0);
        for (int x = 0; x < 8; ++x) flat[2 * x] = 200, flat[2 * x + 1] = x % 2 ? 30 : 90;
        std::vector<u8> out(6 * 2, 0);
        const Rect line{0, 0, 8, 1};
        ASSERT_EQ(ResizeYUV422_8u_C2R(flat.data(), Size{8, 1}, 16, line, out.data(), 12, Size{6, 1}, 0.75, 1, interp), StsNoErr);
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(out[2 * x], 200);
            EXPECT_EQ(out[2 * x + 1], x % 2 ? 30 : 90);
        }
        EXPECT_EQ(ResizeYUV422_8u_C2R(flat.data(), Size{8, 1}, 16, line, out.data(), 12, Size{5, 1}, 0.75, 1, interp), StsSizeErr);
    }
}

struct Yuv422Case {
    std::string name;
    int srcW, srcH, dstW, dstH;
    double xFactor, yFactor;
};

class Yuv422Resize : public testing::TestWithParam<Yuv422Case> {};

// Catches a band of the fast 4:2:2 resize that reads or writes the wrong columns: several bands, bands
// narrowed for strong reductions, pairs whose taps lie too far apart for any band, and enlargements.
TEST_P(Yuv422Resize, MatchesTheReference) {
    const Yuv422Case c = GetParam();
    std::mt19937 rng(11);
    const int ss = 2 * c.srcW + 6, ds = 2 * c.dstW + 10;
    std::vector<u8> src(static_cast<std::size_t>(ss) * c.srcH);
    for (auto& v : src) v = static_cast<u8>(rng());
    for (int interp : {InterNearest, InterLinear, InterCubic}) {
        std::vector<u8> want(static_cast<std::size_t>(ds) * c.dstH, 0);
        ASSERT_EQ(ref::ResizeYUV422_8u_C2R(src.data(), Size{c.srcW, c.srcH}, ss, {0, 0, c.srcW, c.srcH}, want.data(), ds, Size{c.dstW, c.dstH},
                                           c.xFactor, c.yFactor, interp),
                  StsNoErr);
        ForEachVariant([&](Variant v) {
            std::vector<u8> got(want.size(), 0);
            ASSERT_EQ(ResizeYUV422_8u_C2R(src.data(), Size{c.srcW, c.srcH}, ss, {0, 0, c.srcW, c.srcH}, got.data(), ds, Size{c.dstW, c.dstH},
                                          c.xFactor, c.yFactor, interp),
                      StsNoErr);
            EXPECT_EQ(got, want) << "interpolation " << interp << ", variant " << static_cast<int>(v);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, Yuv422Resize,
                         testing::Values(Yuv422Case{"EnlargedAcrossBands", 300, 7, 646, 9, 2.15, 1.3},
                                         Yuv422Case{"HalvedAcrossBands", 1200, 6, 600, 3, 0.5, 0.5},
                                         Yuv422Case{"OddReduction", 1000, 5, 236, 4, 0.236, 0.8},
                                         Yuv422Case{"BandsNarrowedForATenth", 2300, 3, 230, 3, 0.1, 1.0},
                                         Yuv422Case{"PairsTooFarApartForAnyBand", 4100, 3, 2, 2, 2.0 / 4100, 0.7}),
                         [](const testing::TestParamInfo<Yuv422Case>& i) { return i.param.name; });

// Catches a strided pick (sources exactly 2 or 4 samples apart: a half or a quarter) that takes a wrong
// sample or reads past the line's last one: wide and odd lines, regions that start inside the line and
// regions whose last samples repeat the edge (no fixed stride there).
TEST(Resize, NearestStridesMatchReference) {
    for (double f : {0.5, 0.25})
        for (int srcW : {131, 300, 517})
            for (Rect dst : {Rect{0, 0, static_cast<int>(srcW * f), 3}, Rect{5, 2, 40, 3}, Rect{1, 0, static_cast<int>(srcW * f) + 3, 4}}) {
                const ResizeCase c{"NearestStride", InterNearest, f, f, srcW, 11, dst};
                CompareResize<u8, 1, 1>(reinterpret_cast<void*>(&::qx::ip::ResizeSqrPixel_8u_C1R),
                                        reinterpret_cast<void*>(&::qx::ip::ref::ResizeSqrPixel_8u_C1R), c);
            }
}

}  // namespace
}  // namespace qx::ip::test
