// Fast paths that the other primitive tests reach only by chance: images whose last line ends exactly at
// the end of their allocation at every tail length of the vector kernels (an over-read then shows under
// ASan), resizes whose source and destination end there too (windows of the 8-bit kernels near the right
// edge, two-window and one-by-one blocks, strong reductions, enlargements, narrow lines).
#include "TestImages.h"

#include <gtest/gtest.h>

#include <array>

namespace qx::ip::test {
namespace {

const Shape k8u1{1, 1}, k8u2{2, 1}, k8u3{3, 1}, k8u4{4, 1}, k16u1{1, 2}, k16u3{3, 2}, k16u4{4, 2};
const Shape k8uHalf{1, 1, 2};

#define SD(T) f(b[0].p<T>(), b[0].step, b[1].p<T>(), b[1].step, r)
#define IP(T, ...) f(b[0].p<T>(), b[0].step, r, __VA_ARGS__)
#define PL(T, first) std::array<const T*, 3>{b[first].p<T>(), b[first + 1].p<T>(), b[first + 2].p<T>()}.data()
#define PLW(T, first) std::array<T*, 3>{b[first].p<T>(), b[first + 1].p<T>(), b[first + 2].p<T>()}.data()
#define STEPS(first) std::array<int, 3>{b[first].step, b[first + 1].step, b[first + 2].step}.data()

// ---- gapless images at every tail ------------------------------------------------------------------------

// The kernels that load whole vectors or groups from their lines and end them by shorter vectors, by
// windows loaded early or by a copy: mirrors and swaps, grey, the twist, the 4:2:2 conversions, the
// plane merges and the byte-of-four extract.
std::vector<Case> TailCases() {
    static const int o3[3] = {2, 0, 1}, o4[4] = {3, 1, 0, 2};
    static const float twist[3][4] = {{0.9f, 0.2f, -0.1f, 3.5f}, {-0.25f, 1.3f, 0.05f, -2.0f}, {0.125f, -0.5f, 1.5f, 0.5f}};
    std::vector<Case> c = {
        QXIP_CASE("SwapChannels_8u_C3IR", SwapChannels_8u_C3IR, (std::vector{k8u3}), IP(u8, o3)),
        QXIP_CASE("SwapChannels_8u_C4IR", SwapChannels_8u_C4IR, (std::vector{k8u4}), IP(u8, o4)),
        QXIP_CASE("SwapChannels_8u_AC4R", SwapChannels_8u_AC4R, (std::vector{k8u4, k8u4}), f(b[0].p<u8>(), b[0].step, b[1].p<u8>(), b[1].step, r, o3)),
        QXIP_CASE("SwapChannels_16u_C3R", SwapChannels_16u_C3R, (std::vector{k16u3, k16u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u16>(), b[1].step, r, o3)),
        QXIP_CASE("RGBToGray_8u_C3C1R", RGBToGray_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("RGBToGray_8u_AC4C1R", RGBToGray_8u_AC4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("BGRToGray_8u_C3C1R", BGRToGray_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("BGRToGray_8u_AC4C1R", BGRToGray_8u_AC4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("RGBToGray_16u_C3C1R", RGBToGray_16u_C3C1R, (std::vector{k16u3, k16u1}), SD(u16)),
        QXIP_CASE("ColorTwist32f_8u_C3IR", ColorTwist32f_8u_C3IR, (std::vector{k8u3}), IP(u8, twist)),
        QXIP_CASE("ColorTwist32f_8u_AC4IR", ColorTwist32f_8u_AC4IR, (std::vector{k8u4}), IP(u8, twist)),
        QXIP_CASE("ColorTwist32f_16u_C3IR", ColorTwist32f_16u_C3IR, (std::vector{k16u3}), IP(u16, twist)),
        QXIP_CASE("ColorTwist32f_8u_IP3R", ColorTwist32f_8u_IP3R, (std::vector{k8u1, k8u1, k8u1}), f(PLW(u8, 0), b[0].step, r, twist)),
        QXIP_CASE("RGBToYUV422_8u_C3C2R", RGBToYUV422_8u_C3C2R, (std::vector{k8u3, k8u2}), SD(u8)),
        QXIP_CASE("YUV422ToRGB_8u_C2C3R", YUV422ToRGB_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("YUV422ToBGR_8u_C2C3R", YUV422ToBGR_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("CbYCr422ToRGB_8u_C2C3R", CbYCr422ToRGB_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("CbYCr422ToBGR_8u_C2C3R", CbYCr422ToBGR_8u_C2C3R, (std::vector{k8u2, k8u3}), SD(u8)),
        QXIP_CASE("YUV422ToRGB_16u8u_C2C3R", YUV422ToRGB_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToBGR_16u8u_C2C3R", YUV422ToBGR_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToRGB_16u8u_C2C3R", CbYCr422ToRGB_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("CbYCr422ToBGR_16u8u_C2C3R", CbYCr422ToBGR_16u8u_C2C3R, (std::vector{Shape{2, 2}, k8u3}), f(b[0].p<u16>(), b[0].step, b[1].p<u8>(), b[1].step, r)),
        QXIP_CASE("YUV422ToRGB_8u_P3AC4R", YUV422ToRGB_8u_P3AC4R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u4}),
                  f(PL(u8, 0), STEPS(0), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("YCbCr422_8u_P3C2R", YCbCr422_8u_P3C2R, (std::vector{k8u1, k8uHalf, k8uHalf, k8u2}), f(PL(u8, 0), STEPS(0), b[3].p<u8>(), b[3].step, r)),
        QXIP_CASE("Copy_8u_C4C1R", Copy_8u_C4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("Copy_8u_C3P3R", Copy_8u_C3P3R, (std::vector{k8u3, k8u1, k8u1, k8u1}), f(b[0].p<u8>(), b[0].step, PLW(u8, 1), b[1].step, r)),
        QXIP_CASE("Copy_8u_P3C3R", Copy_8u_P3C3R, (std::vector{k8u1, k8u1, k8u1, k8u3}), f(PL(u8, 0), b[0].step, b[3].p<u8>(), b[3].step, r)),
    };
    for (int axis : {AxisVertical, AxisBoth}) {
        const std::string a = axis == AxisVertical ? "_vertical" : "_both";
        c.push_back(QXIP_CASE("Mirror_8u_C3IR" + a, Mirror_8u_C3IR, (std::vector{k8u3}), IP(u8, axis)));
        c.push_back(QXIP_CASE("Mirror_8u_AC4IR" + a, Mirror_8u_AC4IR, (std::vector{k8u4}), IP(u8, axis)));
        c.push_back(QXIP_CASE("Mirror_16u_C3IR" + a, Mirror_16u_C3IR, (std::vector{k16u3}), IP(u16, axis)));
        c.push_back(QXIP_CASE("Mirror_16u_C4IR" + a, Mirror_16u_C4IR, (std::vector{k16u4}), IP(u16, axis)));
    }
    return c;
}

// Every width from 1 through two AVX2 steps of every kernel (and a few around 96 and 128), one line and
// three gapless lines (a contiguous image, worked as one run by some kernels): no padding, so the last
// line of each image ends at the end of its allocation.
const std::vector<Geometry>& Gapless() {
    static const std::vector<Geometry> g = [] {
        std::vector<Geometry> v;
        for (int w = 1; w <= 70; ++w)
            for (int h : {1, 3}) v.push_back({w, h, 0});
        for (int w : {94, 95, 96, 97, 98, 127, 128, 129, 130}) v.push_back({w, 3, 0});
        return v;
    }();
    return g;
}

class FastTails : public testing::TestWithParam<Case> {};

TEST_P(FastTails, GaplessImagesEndingAtTheirAllocation) {
    ExpectSameAsReference(GetParam(), Gapless());
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastTails, testing::ValuesIn(TailCases()), CaseName);

#undef SD
#undef IP
#undef PL
#undef PLW
#undef STEPS

// ---- resizes over images that end at their allocation -------------------------------------------------

enum class Format { C1, C3, C4, P3, C1_16u, C3_16u };

struct ResizeEdge {
    std::string name;
    Format format;
    int interpolation;
    Size src;
    Rect srcRoi;
    Rect dst;  // in an image of exactly dst.x + dst.width columns and dst.y + dst.height lines
    double xFactor, yFactor, xShift, yShift;
};
void PrintTo(const ResizeEdge& c, std::ostream* os) {
    *os << c.name;
}

// Exact-size planes of width x height pixels of N samples (no padding), filled with noise.
template <class T>
std::vector<std::vector<T>> Planes(int count, int width, int height, int n, std::mt19937& rng) {
    std::vector<std::vector<T>> p(count, std::vector<T>(static_cast<std::size_t>(width) * height * n));
    for (auto& plane : p)
        for (T& v : plane) v = static_cast<T>(rng());
    return p;
}

// One call of the fast or the reference resize into dst, with an exact-size work buffer.
template <class T, int N, int P>
Status RunResize(bool fast, const ResizeEdge& c, const std::vector<std::vector<T>>& src, std::vector<std::vector<T>>& dst) {
    int size = 0;
    if (Status s = ResizeGetBufSize(c.srcRoi, c.dst, N * P, c.interpolation, &size)) return s;
    std::vector<u8> buffer(static_cast<std::size_t>(size));
    const int ss = c.src.width * N * static_cast<int>(sizeof(T)), ds = (c.dst.x + c.dst.width) * N * static_cast<int>(sizeof(T));
    if constexpr (P == 3) {
        const std::array<const u8*, 3> s{src[0].data(), src[1].data(), src[2].data()};
        const std::array<u8*, 3> d{dst[0].data(), dst[1].data(), dst[2].data()};
        auto fn = fast ? &ResizeSqrPixel_8u_P3R : &ref::ResizeSqrPixel_8u_P3R;
        return fn(s.data(), c.src, ss, c.srcRoi, d.data(), ds, c.dst, c.xFactor, c.yFactor, c.xShift, c.yShift, c.interpolation, buffer.data());
    } else {
        using Fn = Status (*)(const T*, Size, int, Rect, T*, int, Rect, double, double, double, double, int, u8*);
        Fn fn = nullptr;
        if constexpr (sizeof(T) == 1) fn = N == 1 ? (fast ? &ResizeSqrPixel_8u_C1R : &ref::ResizeSqrPixel_8u_C1R)
                                                  : N == 3 ? (fast ? &ResizeSqrPixel_8u_C3R : &ref::ResizeSqrPixel_8u_C3R)
                                                           : (fast ? &ResizeSqrPixel_8u_C4R : &ref::ResizeSqrPixel_8u_C4R);
        else fn = N == 1 ? (fast ? &ResizeSqrPixel_16u_C1R : &ref::ResizeSqrPixel_16u_C1R) : (fast ? &ResizeSqrPixel_16u_C3R : &ref::ResizeSqrPixel_16u_C3R);
        return fn(src[0].data(), c.src, ss, c.srcRoi, dst[0].data(), ds, c.dst, c.xFactor, c.yFactor, c.xShift, c.yShift, c.interpolation, buffer.data());
    }
}

template <class T, int N, int P>
void CheckResize(const ResizeEdge& c) {
    std::mt19937 rng(5);
    const auto src = Planes<T>(P, c.src.width, c.src.height, N, rng);
    const auto before = Planes<T>(P, c.dst.x + c.dst.width, c.dst.y + c.dst.height, N, rng);
    auto want = before;
    ASSERT_EQ((RunResize<T, N, P>(false, c, src, want)), StsNoErr);
    ForEachVariant([&](Variant) {
        auto got = before;
        ASSERT_EQ((RunResize<T, N, P>(true, c, src, got)), StsNoErr);
        ASSERT_TRUE(got == want);
    });
}

class FastResizeEdges : public testing::TestWithParam<ResizeEdge> {};

TEST_P(FastResizeEdges, ExactImagesMatchReference) {
    const ResizeEdge& c = GetParam();
    switch (c.format) {
        case Format::C1: return CheckResize<u8, 1, 1>(c);
        case Format::C3: return CheckResize<u8, 3, 1>(c);
        case Format::C4: return CheckResize<u8, 4, 1>(c);
        case Format::P3: return CheckResize<u8, 1, 3>(c);
        case Format::C1_16u: return CheckResize<u16, 1, 1>(c);
        case Format::C3_16u: return CheckResize<u16, 3, 1>(c);
    }
}

std::vector<ResizeEdge> ResizeEdges() {
    const int L = InterLinear, Nn = InterNearest, Cu = InterCubic;
    auto whole = [](int w, int h) { return Rect{0, 0, w, h}; };
    return {
        // 8-bit linear: one-window blocks up to the right edge (taps pushed past it by the shift).
        {"LinearC1RightEdge", Format::C1, L, {101, 9}, whole(101, 9), {3, 2, 70, 6}, 0.7, 0.7, -4.0, -2.0},
        // Lines of exactly 16, 17 and 15 source bytes: the window clamps to the line start or none fits.
        {"LinearC1Line16", Format::C1, L, {16, 5}, whole(16, 5), {0, 0, 27, 8}, 1.7, 1.6, 0, 0},
        {"LinearC1Line17", Format::C1, L, {17, 4}, whole(17, 4), {0, 0, 9, 3}, 0.5, 0.7, 0.3, 0},
        {"LinearC3Line15", Format::C3, L, {5, 4}, whole(5, 4), {0, 0, 13, 9}, 2.6, 2.2, 0, 0},
        {"LinearC4Line16", Format::C4, L, {4, 3}, whole(4, 3), {1, 0, 9, 7}, 2.3, 2.3, 0.5, 0},
        // Blocks of two windows (three-sample pixels at 0.7 and 0.3, four at 0.45), blocks sample by sample
        // (every block at 0.2, some at 0.21), an enlargement; source regions at the image's bottom right.
        {"LinearC3TwoWindows", Format::C3, L, {90, 7}, whole(90, 7), {5, 2, 63, 4}, 0.7, 0.6, 0, 0},
        {"LinearC3TwoWindowsEach", Format::C3, L, {120, 6}, whole(120, 6), {0, 0, 36, 2}, 0.3, 0.3, 0, 0},
        {"LinearC3OneByOne", Format::C3, L, {120, 6}, whole(120, 6), {0, 0, 24, 2}, 0.2, 0.3, 0, 0},
        {"LinearC1SomeOneByOne", Format::C1, L, {300, 6}, {100, 2, 200, 4}, {0, 0, 42, 2}, 0.21, 0.5, -5.0, 0},
        {"LinearC4Mixed", Format::C4, L, {64, 6}, {20, 2, 44, 4}, {0, 0, 20, 3}, 0.45, 0.7, -8.0, -1.0},
        {"LinearC4Up", Format::C4, L, {13, 5}, whole(13, 5), {2, 1, 41, 15}, 3.1, 3.0, 0, 0},
        {"LinearP3Corner", Format::P3, L, {50, 7}, {31, 3, 19, 4}, {0, 0, 17, 5}, 0.8, 1.1, -20.0, -2.0},
        // 8-bit nearest: blocks picked from windows (factors above 0.5), gathered below, a 16-byte line.
        {"NearestC1Windows", Format::C1, Nn, {70, 5}, whole(70, 5), {1, 0, 43, 4}, 0.6, 0.8, -2.0, 0},
        {"NearestC1Gathered", Format::C1, Nn, {90, 4}, {40, 1, 50, 3}, {0, 0, 27, 2}, 0.3, 0.5, -6.0, 0},
        {"NearestC1Line16Up", Format::C1, Nn, {16, 3}, whole(16, 3), {0, 0, 37, 5}, 2.3, 1.7, 0, 0},
        {"NearestP3Windows", Format::P3, Nn, {41, 6}, {7, 2, 34, 4}, {0, 0, 26, 3}, 0.75, 0.75, -5.0, 0},
        // The float line passes over an exact source region at the right edge.
        {"CubicC1RightEdge", Format::C1, Cu, {33, 6}, {9, 1, 24, 5}, {0, 0, 19, 4}, 0.8, 0.8, -7.0, -1.0},
        {"LinearC3_16uUp", Format::C3_16u, L, {11, 4}, whole(11, 4), {1, 1, 14, 5}, 1.3, 1.3, 0, 0},
        // 16-bit linear lines taken straight from the source lines by windows of 8 and of 16 samples, up to
        // a source region at the image's bottom right, with a tail of samples past the last block.
        {"LinearC1_16uOneWindowRightEdge", Format::C1_16u, L, {130, 6}, {40, 2, 90, 4}, {3, 1, 83, 4}, 1.9, 0.8, -2.0, 0},
        {"LinearC1_16uTwoWindowsRightEdge", Format::C1_16u, L, {300, 5}, {100, 1, 200, 4}, {0, 0, 109, 3}, 0.55, 0.7, 0, 0},
        {"CubicC1_16uDown", Format::C1_16u, Cu, {47, 8}, whole(47, 8), {0, 0, 28, 5}, 0.6, 0.6, 0, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Resizes, FastResizeEdges, testing::ValuesIn(ResizeEdges()),
                         [](const testing::TestParamInfo<ResizeEdge>& i) { return i.param.name; });

}  // namespace
}  // namespace qx::ip::test
