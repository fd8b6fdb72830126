// What the primitives compute, checked on small hand-made images through the public (fast) entry points:
// rounding, saturation, untouched fourth samples, axes, orders, colour weights, table effects.
#include "platform/imgprim/qximgprim.h"

#include <gtest/gtest.h>

#include <vector>
#include "tests/support/CaseName.h"

namespace qx::ip {
namespace {

// Catches rounding that is not half to even and missing saturation in the scale-factor arithmetic.
TEST(Arithmetic, RoundsHalfToEvenThenSaturates) {
    std::vector<u16> p = {3, 5, 7, 60000};
    ASSERT_EQ(MulC_16u_C1IRSfs(24, p.data(), 8, {4, 1}, 4), StsNoErr);  // 4.5, 7.5, 10.5, 90000
    EXPECT_EQ(p, (std::vector<u16>{4, 8, 10, 65535}));
    std::vector<u8> q = {250, 3, 9, 1};
    const u8 add[3] = {10, 0, 0};
    ASSERT_EQ(AddC_8u_AC4IRSfs(add, q.data(), 4, {1, 1}, 0), StsNoErr);
    EXPECT_EQ(q, (std::vector<u8>{255, 3, 9, 1}));  // the fourth byte is not touched
    const u8 sub[4] = {5, 5, 5, 5};
    ASSERT_EQ(SubC_8u_C4IRSfs(sub, q.data(), 4, {1, 1}, 1), StsNoErr);  // (250)/2 = 125, (-2)/2 -> 0, 4/2 = 2, -4 -> 0
    EXPECT_EQ(q, (std::vector<u8>{125, 0, 2, 0}));
    std::vector<u8> r = {1, 2, 3};
    ASSERT_EQ(AddC_8u_C1IRSfs(1, r.data(), 3, {3, 1}, 1), StsNoErr);  // 1, 1.5 -> 2, 2
    EXPECT_EQ(r, (std::vector<u8>{1, 2, 2}));
}

// Catches swapped axes and a fourth sample that moves with the pixel in the AC4 mirror.
TEST(Mirror, FlipsAlongTheGivenAxis) {
    const std::vector<u8> img = {1, 2, 3, 4, 5, 6};  // 3 x 2
    auto flip = [&](int axis) {
        std::vector<u8> p = img;
        EXPECT_EQ(Mirror_8u_C1IR(p.data(), 3, {3, 2}, axis), StsNoErr);
        return p;
    };
    EXPECT_EQ(flip(AxisHorizontal), (std::vector<u8>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(flip(AxisVertical), (std::vector<u8>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(flip(AxisBoth), (std::vector<u8>{6, 5, 4, 3, 2, 1}));
    std::vector<u8> a = {1, 2, 3, 9, 4, 5, 6, 8};
    ASSERT_EQ(Mirror_8u_AC4IR(a.data(), 8, {2, 1}, AxisVertical), StsNoErr);
    EXPECT_EQ(a, (std::vector<u8>{4, 5, 6, 9, 1, 2, 3, 8}));
    EXPECT_EQ(Mirror_8u_C1IR(a.data(), 8, {2, 1}, 3), StsBadArgErr);
}

// Catches the order read the wrong way round and a written fourth byte in the AC4 swap.
TEST(SwapChannels, TakesSampleOrderKIntoK) {
    std::vector<u8> p = {10, 20, 30, 40};
    const int flip[4] = {1, 0, 3, 2};
    ASSERT_EQ(SwapChannels_8u_C4IR(p.data(), 4, {1, 1}, flip), StsNoErr);
    EXPECT_EQ(p, (std::vector<u8>{20, 10, 40, 30}));
    const int rot[3] = {1, 2, 0};
    std::vector<u8> d = {0, 0, 0, 77};
    ASSERT_EQ(SwapChannels_8u_AC4R(p.data(), 4, d.data(), 4, {1, 1}, rot), StsNoErr);
    EXPECT_EQ(d, (std::vector<u8>{10, 40, 20, 77}));
    const int bad[3] = {0, 3, 1};
    EXPECT_EQ(SwapChannels_8u_C3IR(p.data(), 4, {1, 1}, bad), StsBadArgErr);
}

// Catches weights that do not sum to one (grey must stay grey) and a wrong chroma sign or offset.
TEST(Colour, GreyStaysGreyAndPrimariesGetTheirWeights) {
    for (int v : {0, 1, 127, 128, 254, 255}) {
        const u8 rgb[3] = {u8(v), u8(v), u8(v)};
        u8 g = 0, yuv[3], back[3];
        ASSERT_EQ(RGBToGray_8u_C3C1R(rgb, 3, &g, 1, {1, 1}), StsNoErr);
        EXPECT_EQ(g, v);
        ASSERT_EQ(RGBToYUV_8u_C3R(rgb, 3, yuv, 3, {1, 1}), StsNoErr);
        EXPECT_EQ(yuv[0], v);
        EXPECT_EQ(yuv[1], 128);
        EXPECT_EQ(yuv[2], 128);
        ASSERT_EQ(YUVToRGB_8u_C3R(yuv, 3, back, 3, {1, 1}), StsNoErr);
        EXPECT_EQ(back[0], v);
        EXPECT_EQ(back[2], v);
    }
    // Blue-first pixels take red's weight at their third byte: pure blue, pure red, and a fourth byte ignored.
    const u8 bgrBlue[3] = {255, 0, 0}, bgrRed[3] = {0, 0, 255}, bgrxRed[4] = {0, 0, 255, 255};
    u8 gb = 0, gr = 0, grx = 0;
    ASSERT_EQ(BGRToGray_8u_C3C1R(bgrBlue, 3, &gb, 1, {1, 1}), StsNoErr);
    ASSERT_EQ(BGRToGray_8u_C3C1R(bgrRed, 3, &gr, 1, {1, 1}), StsNoErr);
    ASSERT_EQ(BGRToGray_8u_AC4C1R(bgrxRed, 4, &grx, 1, {1, 1}), StsNoErr);
    EXPECT_EQ(gb, 29);   // 0.114 * 255
    EXPECT_EQ(gr, 76);   // 0.299 * 255
    EXPECT_EQ(grx, 76);
    const u16 red[3] = {1000, 0, 0};
    u16 g16 = 0;
    ASSERT_EQ(RGBToGray_16u_C3C1R(red, 6, &g16, 2, {1, 1}), StsNoErr);
    EXPECT_EQ(g16, 299);
    const u8 blue[6] = {0, 0, 255, 0, 0, 255};
    u8 yuyv[4];
    ASSERT_EQ(RGBToYUV422_8u_C3C2R(blue, 6, yuyv, 4, {2, 1}), StsNoErr);
    EXPECT_EQ(yuyv[0], 29);   // 0.114 * 255
    EXPECT_EQ(yuyv[1], 239);  // 128 + 0.436 * 255
    EXPECT_EQ(yuyv[3], 103);  // 128 - 0.09998 * 255 = 102.505
    EXPECT_EQ(RGBToYUV422_8u_C3C2R(blue, 6, yuyv, 4, {1, 1}), StsSizeErr);  // pairs need an even width
}

// Catches a twist that is not identity for the identity matrix and a sharpen that changes flat areas.
TEST(TwistAndSharpen, IdentityAndFlatImagesStay) {
    const float id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::vector<u8> p = {0, 127, 255, 42, 1, 2, 3, 4};
    const std::vector<u8> before = p;
    ASSERT_EQ(ColorTwist32f_8u_AC4IR(p.data(), 8, {2, 1}, id), StsNoErr);
    EXPECT_EQ(p, before);
    const float half[3][4] = {{0.5f, 0, 0, 0}, {0, 0, 0, 0.5f}, {0, 0, 0, 2.5f}};
    std::vector<u8> q = {3, 9, 9};
    ASSERT_EQ(ColorTwist32f_8u_C3IR(q.data(), 3, {1, 1}, half), StsNoErr);
    EXPECT_EQ(q, (std::vector<u8>{2, 0, 2}));  // 1.5, 0.5 and 2.5 to even
    std::vector<u8> flat(5 * 5, 77), out(5 * 5, 0);
    ASSERT_EQ(FilterSharpen_8u_C1R(flat.data() + 6, 5, out.data() + 6, 5, {3, 3}), StsNoErr);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(out[y * 5 + x], 77);
    EXPECT_EQ(out[0], 0);  // outside the region nothing is written
}

// Catches lookups outside the level range, linear rounding, and 16-bit samples taken as unsigned.
TEST(Lookup, MapsInsideTheLevelsOnly) {
    const int levels[3] = {10, 20, 30};
    const int values[3] = {100, 105, 0};
    std::vector<u8> p = {5, 10, 11, 13, 15, 29, 30, 200};
    std::vector<u8> q = p;
    ASSERT_EQ(LUT_8u_C1IR(p.data(), 8, {8, 1}, values, levels, 3), StsNoErr);
    EXPECT_EQ(p, (std::vector<u8>{5, 100, 100, 100, 100, 105, 30, 200}));
    ASSERT_EQ(LUT_Linear_8u_C1IR(q.data(), 8, {8, 1}, values, levels, 3), StsNoErr);
    // 11 -> 100.5 -> 100 (even), 13 -> 101.5 -> 102, 15 -> 102.5 -> 102, 29 -> 10.5 -> 10
    EXPECT_EQ(q, (std::vector<u8>{5, 100, 100, 102, 102, 10, 30, 200}));
    std::vector<s16> s = {-1, 2, 3};
    const int lv[3] = {0, 3, 4}, va[3] = {40000, -7, 0};
    ASSERT_EQ(LUT_16s_C1IR(s.data(), 6, {3, 1}, va, lv, 3), StsNoErr);
    EXPECT_EQ(s, (std::vector<s16>{-1, 32767, -7}));
    EXPECT_EQ(LUT_Cubic_16s_C1IR(s.data(), 6, {3, 1}, va, lv, 3), StsBadArgErr);  // cubic needs four levels
    // The unsigned form maps the upper half and saturates to 0..65535.
    std::vector<u16> u = {40000, 40001, 65535, 5};
    const int ulv[3] = {40000, 40001, 65535}, uva[3] = {70000, -3, 1};
    ASSERT_EQ(LUT_16u_C1IR(u.data(), 8, {4, 1}, uva, ulv, 3), StsNoErr);
    EXPECT_EQ(u, (std::vector<u16>{65535, 0, 65535, 5}));
}

// Catches a palette lookup that misses a sample, takes another channel's table or stops short of 65535.
TEST(Lookup, PaletteMapsEverySample) {
    std::vector<u16> t0(65536), t1(65536), t2(65536);
    for (int i = 0; i < 65536; ++i) {
        t0[i] = static_cast<u16>(65535 - i);
        t1[i] = static_cast<u16>(i / 2);
        t2[i] = static_cast<u16>(i ^ 0x5555);
    }
    std::vector<u16> p = {0, 65535, 32768, 1, 2, 3};
    ASSERT_EQ(LUTPalette_16u_C1IR(p.data(), 12, {6, 1}, t0.data()), StsNoErr);
    EXPECT_EQ(p, (std::vector<u16>{65535, 0, 32767, 65534, 65533, 65532}));
    const u16* tables[3] = {t0.data(), t1.data(), t2.data()};
    std::vector<u16> q = {10, 10, 10, 65535, 65535, 65535};
    ASSERT_EQ(LUTPalette_16u_C3IR(q.data(), 12, {2, 1}, tables), StsNoErr);
    EXPECT_EQ(q, (std::vector<u16>{65525, 5, 10 ^ 0x5555, 0, 32767, 65535 ^ 0x5555}));
    const u16* missing[3] = {t0.data(), nullptr, t2.data()};
    EXPECT_EQ(LUTPalette_16u_C3IR(q.data(), 12, {2, 1}, missing), StsNullPtrErr);
}

struct StatusCase {
    const char* what;
    Status (*call)();
    Status want;
};

u8 g_buf[64];
const int kOrder[3] = {2, 1, 0};

class StatusOrder : public testing::TestWithParam<StatusCase> {};

// Catches checks made in the wrong order (null pointer before size before step) and unchecked steps.
TEST_P(StatusOrder, ReportsTheFirstFault) {
    EXPECT_EQ(GetParam().call(), GetParam().want) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusOrder,
    testing::Values(
        StatusCase{"null with bad size and step", [] { return Copy_8u_C1R(nullptr, 0, g_buf, 0, {0, 0}); }, StsNullPtrErr},
        StatusCase{"bad size with bad step", [] { return Copy_8u_C1R(g_buf, 0, g_buf, 0, {0, 3}); }, StsSizeErr},
        StatusCase{"step shorter than the row", [] { return Copy_8u_C3R(g_buf, 8, g_buf + 32, 9, {3, 2}); }, StsStepErr},
        StatusCase{"negative step", [] { return Set_8u_C1R(1, g_buf, -4, {2, 2}); }, StsStepErr},
        StatusCase{"odd step for 16-bit samples", [] { return Set_16u_C1R(1, reinterpret_cast<u16*>(g_buf), 5, {2, 2}); }, StsStepErr},
        StatusCase{"null order", [] { return SwapChannels_8u_C3IR(g_buf, 3, {1, 1}, nullptr); }, StsNullPtrErr},
        StatusCase{"order checked after the step", [] { return SwapChannels_8u_C3IR(g_buf, 2, {1, 1}, kOrder); }, StsStepErr},
        StatusCase{"null plane", [] {
                       u8* planes[3] = {g_buf, nullptr, g_buf};
                       return Copy_8u_C3P3R(g_buf, 3, planes, 1, {1, 1});
                   }, StsNullPtrErr},
        StatusCase{"null table", [] { return LUT_8u_C1IR(g_buf, 1, {1, 1}, nullptr, nullptr, 2); }, StsNullPtrErr},
        StatusCase{"null resize buffer", [] {
                       return ResizeSqrPixel_8u_C1R(g_buf, {2, 2}, 2, {0, 0, 2, 2}, g_buf + 8, 2, {0, 0, 2, 2}, 1, 1, 0, 0, InterLinear, nullptr);
                   }, StsNullPtrErr},
        StatusCase{"bad interpolation", [] {
                       return ResizeSqrPixel_8u_C1R(g_buf, {2, 2}, 2, {0, 0, 2, 2}, g_buf + 8, 2, {0, 0, 2, 2}, 1, 1, 0, 0, 3, g_buf + 32);
                   }, StsBadArgErr},
        StatusCase{"zero factor", [] {
                       return ResizeSqrPixel_8u_C1R(g_buf, {2, 2}, 2, {0, 0, 2, 2}, g_buf + 8, 2, {0, 0, 2, 2}, 0, 1, 0, 0, InterNearest, g_buf + 32);
                   }, StsBadArgErr}),
    [](const auto& i) { return ::qx::test::CaseName(i.param.what); });

}  // namespace
}  // namespace qx::ip
