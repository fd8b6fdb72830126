// The 8-bit linear resize: its integer rounding, and the fast paths (taps set out from 16-byte windows,
// blocks summed sample by sample, lines of sums kept across destination lines, stripes of a destination
// region) against the reference.
#include "TestImages.h"
#include "platform/imgprim/KernelCommon.h"

#include <gtest/gtest.h>

#include <array>

namespace qx::ip::test {
namespace {

struct LinearCase {
    std::string name;
    double xFactor, yFactor, xShift, yShift;
    Size srcSize;
    Rect srcRoi;
    Rect dst;  // destination region inside an image of dst.x + dst.width columns
};
void PrintTo(const LinearCase& c, std::ostream* os) {
    *os << c.name;
}

using Fn = Status (*)(const u8*, Size, int, Rect, u8*, int, Rect, double, double, double, double, int, u8*);
using FnP = Status (*)(const u8* const*, Size, int, Rect, u8* const*, int, Rect, double, double, double, double, int, u8*);

// The images of one format: P source planes, then P destination planes.
template <int N, int P>
Images MakeImages(const LinearCase& c) {
    std::mt19937 rng(11);
    Images im;
    for (int k = 0; k < P; ++k) im.push_back(MakeImage({N, 1}, c.srcSize.width, c.srcSize.height, 3, rng));
    for (int k = 0; k < P; ++k) im.push_back(MakeImage({N, 1}, c.dst.x + c.dst.width, c.dst.y + c.dst.height, 5, rng));
    return im;
}

// One call over the destination region `dst` with a buffer of its own size.
template <int N, int P>
Status RunResize(void* fn, Images& im, const LinearCase& c, Rect dst) {
    int size = 0;
    if (Status s = ResizeGetBufSize(c.srcRoi, dst, N * P, InterLinear, &size)) return s;
    std::vector<u8> buffer(static_cast<std::size_t>(size));
    if constexpr (P == 1) {
        return reinterpret_cast<Fn>(fn)(im[0].p<u8>(), c.srcSize, im[0].step, c.srcRoi, im[1].p<u8>(), im[1].step, dst, c.xFactor,
                                        c.yFactor, c.xShift, c.yShift, InterLinear, buffer.data());
    } else {
        const std::array<const u8*, 3> s{im[0].p<u8>(), im[1].p<u8>(), im[2].p<u8>()};
        const std::array<u8*, 3> d{im[3].p<u8>(), im[4].p<u8>(), im[5].p<u8>()};
        return reinterpret_cast<FnP>(fn)(s.data(), c.srcSize, im[0].step, c.srcRoi, d.data(), im[3].step, dst, c.xFactor, c.yFactor,
                                         c.xShift, c.yShift, InterLinear, buffer.data());
    }
}

// Fast against reference in both variants, and the region in three uneven stripes of lines (each its own
// call, as the filters stripe it) against the region in one call.
template <int N, int P>
void Check(void* fast, void* ref, const LinearCase& c) {
    Images want = MakeImages<N, P>(c);
    ASSERT_EQ((RunResize<N, P>(ref, want, c, c.dst)), StsNoErr);
    ForEachVariant([&](Variant) {
        Images got = MakeImages<N, P>(c);
        ASSERT_EQ((RunResize<N, P>(fast, got, c, c.dst)), StsNoErr);
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == got[i].data) << "image " << i;
        Images striped = MakeImages<N, P>(c);
        const int h = c.dst.height, cut0 = h / 3, cut1 = h - h / 4;
        for (auto [y0, y1] : {std::pair{0, cut0}, std::pair{cut0, cut1}, std::pair{cut1, h}})
            if (y1 > y0) {
                ASSERT_EQ((RunResize<N, P>(fast, striped, c, Rect{c.dst.x, c.dst.y + y0, c.dst.width, y1 - y0})), StsNoErr);
            }
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == striped[i].data) << "stripes, image " << i;
    });
}

class ResizeLinear8 : public testing::TestWithParam<LinearCase> {};

TEST_P(ResizeLinear8, FastAndStripesMatchReference) {
    const LinearCase& c = GetParam();
#define LINEAR(N, P, name) Check<N, P>(reinterpret_cast<void*>(&::qx::ip::name), reinterpret_cast<void*>(&::qx::ip::ref::name), c)
    LINEAR(1, 1, ResizeSqrPixel_8u_C1R);
    LINEAR(3, 1, ResizeSqrPixel_8u_C3R);
    LINEAR(4, 1, ResizeSqrPixel_8u_C4R);
    LINEAR(1, 3, ResizeSqrPixel_8u_P3R);
#undef LINEAR
}

std::vector<LinearCase> LinearCases() {
    auto whole = [](int w, int h) { return Rect{0, 0, w, h}; };
    return {
        {"Half", 0.5, 0.5, 0, 0, {64, 20}, whole(64, 20), {0, 0, 32, 10}},
        {"ThreeQuarters", 0.75, 0.6, 0, 0, {61, 17}, whole(61, 17), {0, 0, 45, 10}},
        {"Benchmark", 0.7, 0.7, 0, 0, {200, 30}, whole(200, 30), {0, 0, 140, 21}},
        {"Up", 1.3, 1.3, 0, 0, {37, 9}, whole(37, 9), {0, 0, 48, 11}},
        {"FarUp", 4.0, 2.5, 0.5, -1, {11, 4}, whole(11, 4), {0, 0, 44, 10}},
        {"StrongDown", 0.3, 0.25, 0, 0, {101, 16}, whole(101, 16), {0, 0, 30, 4}},
        {"SomeBlocksOneByOne", 0.21, 0.3, 0, 0, {300, 10}, whole(300, 10), {0, 0, 63, 3}},
        {"SourceWidth1", 3.0, 1.4, 0, 0, {1, 5}, whole(1, 5), {0, 0, 3, 7}},
        {"SourceWidth2", 2.5, 0.7, 0, 0, {2, 6}, whole(2, 6), {0, 0, 5, 4}},
        {"DestinationWidth1", 0.05, 0.5, 0, 0, {23, 6}, whole(23, 6), {0, 0, 1, 3}},
        {"DestinationWidth2", 0.1, 1.0, 0, 0, {23, 3}, whole(23, 3), {0, 0, 2, 3}},
        {"OddWidths", 0.71, 0.9, 0.25, -0.5, {53, 7}, whole(53, 7), {0, 0, 37, 6}},
        {"Offsets", 0.8, 0.65, 1.5, -2.25, {60, 20}, {5, 3, 40, 12}, {7, 4, 27, 8}},
        {"WeightOfWholeLine", 1.0, 1.0, 1e-4, 1e-4, {40, 6}, whole(40, 6), {0, 0, 40, 6}},
        {"FarShift", 0.7, 1.3, -3e9, 2e9, {40, 6}, whole(40, 6), {0, 0, 28, 8}},
        {"ClippedRoi", 0.9, 1.1, -3, 2, {60, 20}, {45, 12, 30, 20}, {3, 5, 21, 9}},
        {"Double", 2.0, 2.0, 0, 0, {37, 9}, whole(37, 9), {0, 0, 74, 18}},
        {"DoubleOddDestination", 2.0, 2.0, 0, 0, {41, 7}, whole(41, 7), {0, 0, 81, 13}},
        {"DoubleShifted", 2.0, 2.0, 1, -0.5, {40, 8}, whole(40, 8), {0, 0, 80, 16}},
        {"DoubleRegions", 2.0, 2.0, 0, 0, {60, 20}, {7, 3, 33, 11}, {5, 3, 51, 19}},
        {"DoubleAlongLinesOnly", 2.0, 1.3, 0, 0, {35, 9}, whole(35, 9), {0, 0, 70, 12}},
        {"DoubleNarrow", 2.0, 2.0, 0, 0, {3, 3}, whole(3, 3), {0, 0, 6, 6}},
    };
}

// Catches a fast mapping that drifts from the reference's for some factor or shift: one line over a sweep.
TEST(ResizeLinear8Sweep, FactorsAndShifts) {
    for (double f : {0.41, 0.5, 0.7, 0.93, 1.0, 1.3, 2.7})
        for (double shift : {0.0, 0.3, -1.7, 11.1}) {
            const LinearCase c{"Sweep", f, 1.0, shift, 0, {97, 2}, {0, 0, 97, 2}, {2, 0, static_cast<int>(97 * f), 2}};
            Check<1, 1>(reinterpret_cast<void*>(&ResizeSqrPixel_8u_C1R), reinterpret_cast<void*>(&ref::ResizeSqrPixel_8u_C1R), c);
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeLinear8, testing::ValuesIn(LinearCases()),
                         [](const testing::TestParamInfo<LinearCase>& i) { return i.param.name; });

// One line of `src` (one channel) resized along x by `factor` with fast and reference; both must agree.
std::vector<u8> ResizeLine(const std::vector<u8>& src, int dstWidth, double factor) {
    const int w = static_cast<int>(src.size());
    int size = 0;
    EXPECT_EQ(ResizeGetBufSize({0, 0, w, 1}, {0, 0, dstWidth, 1}, 1, InterLinear, &size), StsNoErr);
    std::vector<u8> buffer(static_cast<std::size_t>(size)), fast(static_cast<std::size_t>(dstWidth)), ref(fast);
    EXPECT_EQ(ResizeSqrPixel_8u_C1R(src.data(), {w, 1}, w, {0, 0, w, 1}, fast.data(), dstWidth, {0, 0, dstWidth, 1}, factor, 1, 0, 0,
                                    InterLinear, buffer.data()),
              StsNoErr);
    EXPECT_EQ(ref::ResizeSqrPixel_8u_C1R(src.data(), {w, 1}, w, {0, 0, w, 1}, ref.data(), dstWidth, {0, 0, dstWidth, 1}, factor, 1,
                                         0, 0, InterLinear, buffer.data()),
              StsNoErr);
    EXPECT_EQ(fast, ref);
    return fast;
}

// Catches a scale or rounding fault in the integer sums: a ramp doubled lands on the exact quarter
// points, the edges repeat the outer samples, and a constant image stays constant at any factor.
TEST(ResizeLinear8Values, RampConstantAndEdges) {
    EXPECT_EQ(ResizeLine({0, 64, 128, 192}, 8, 2.0), (std::vector<u8>{0, 16, 48, 80, 112, 144, 176, 192}));
    std::vector<u8> ramp(40);
    for (int i = 0; i < 40; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<u8>(6 * i);
    const std::vector<u8> up = ResizeLine(ramp, 52, 1.3);
    EXPECT_EQ(up.front(), 0);
    EXPECT_EQ(up.back(), 234);
    for (std::size_t i = 1; i < up.size(); ++i) EXPECT_LE(up[i - 1], up[i]) << i;
    for (double f : {0.3, 0.7, 1.0, 1.3, 3.0}) {
        const std::vector<u8> flat(37, 173);
        const std::vector<u8> out = ResizeLine(flat, static_cast<int>(37 * f), f);
        EXPECT_EQ(out, std::vector<u8>(out.size(), 173)) << f;
    }
}

// Catches float rounding left in the 8-bit path: halfway between 0 and 1 rounds up (a float form with
// ties to even gives 0).
TEST(ResizeLinear8Values, HalfwayRoundsUp) {
    EXPECT_EQ(ResizeLine({0, 1}, 1, 0.5), std::vector<u8>{1});
}

// A destination of 16 MiB or more in one call is written around the cache from the first aligned sample
// of each line: catches a wrong head before it, a misaligned store and a line that ends mid-vector.
TEST(ResizeLinear8Large, StreamedDestinationMatchesReference) {
    const LinearCase c{"Streamed", 3.0, 3.0, 0, 0, {700, 668}, {0, 0, 700, 668}, {3, 1, 2097, 2003}};
    Images want = MakeImages<4, 1>(c);
    ASSERT_EQ((RunResize<4, 1>(reinterpret_cast<void*>(&ref::ResizeSqrPixel_8u_C4R), want, c, c.dst)), StsNoErr);
    ForEachVariant([&](Variant) {
        Images got = MakeImages<4, 1>(c);
        ASSERT_EQ((RunResize<4, 1>(reinterpret_cast<void*>(&ResizeSqrPixel_8u_C4R), got, c, c.dst)), StsNoErr);
        ASSERT_TRUE(want[1].data == got[1].data);
    });
}

// Catches a column-tap run that drifts from the per-coordinate mapping (another floor, clamp or order of
// double operations): every tap and weight bit for bit, with coordinates far outside int range too.
TEST(ResizeTaps, RunsMatchOneCoordinateAtATime) {
    using namespace qx::ip::detail;
    constexpr int n = 37, lo = 2, hi = 20;
    for (double factor : {1e-9, 0.013, 0.3, 0.7, 1.0, 1.37, 3.0, 1e9})
        for (double shift : {0.0, 0.25, -7.5, 3e9, -1e12})
            for (int d0 : {0, 5, 1000}) {
                for (int interp : {InterNearest, InterLinear, InterCubic}) {
                    int idx[4 * n];
                    float w[4 * n];
                    AxisTapsRun(d0, n, factor, shift, interp, lo, hi, idx, w, n);
                    for (int i = 0; i < n; ++i) {
                        int ix[4];
                        float wx[4];
                        AxisTaps(d0 + i, factor, shift, interp, lo, hi, ix, wx);
                        for (int k = 0; k < Taps(interp); ++k) {
                            ASSERT_EQ(idx[k * n + i], ix[k]) << factor << " " << shift << " " << d0 + i << " tap " << k;
                            ASSERT_EQ(std::memcmp(&w[k * n + i], &wx[k], sizeof(float)), 0) << factor << " " << shift << " " << d0 + i;
                        }
                    }
                }
                int i0[n], i1[n], w1[n];
                LinearTapsQ11(d0, n, factor, shift, lo, hi, i0, i1, w1);
                for (int i = 0; i < n; ++i) {
                    int j0, j1, v1;
                    LinearTapsQ11(d0 + i, 1, factor, shift, lo, hi, &j0, &j1, &v1);
                    ASSERT_EQ(i0[i], j0);
                    ASSERT_EQ(i1[i], j1);
                    ASSERT_EQ(w1[i], v1);
                    int ix[2];
                    float wx[2];
                    AxisTaps(d0 + i, factor, shift, InterLinear, lo, hi, ix, wx);
                    ASSERT_EQ(i0[i], ix[0]);
                    ASSERT_EQ(i1[i], ix[1]);
                    ASSERT_TRUE(w1[i] >= 0 && w1[i] <= kLinOne);
                }
            }
}

}  // namespace
}  // namespace qx::ip::test
