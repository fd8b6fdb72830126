// The linear resizes by exactly two, a half and a quarter, which take paths of their own (fixed tap patterns
// along the line, weights in quarters): against the reference byte for byte in every format, over odd sizes,
// lines with and without vector tails, one-pixel images, destination regions and stripes of lines, on noise
// and on images at the top of the sample range.
#include "TestImages.h"

#include <gtest/gtest.h>

#include <array>

namespace qx::ip::test {
namespace {

struct ExactCase {
    std::string name;
    double factor;
    Size src;
    Rect dst;      // destination region inside an image of dst.x + dst.width columns
    bool top;      // every sample at its type's largest value (else noise)
    int dstPad = 5;  // samples past each destination line (0: lines of whole 64-byte lines, stored around the cache when large)
};
void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

template <class T>
using Fn = Status (*)(const T*, Size, int, Rect, T*, int, Rect, double, double, double, double, int, u8*);
using FnP = Status (*)(const u8* const*, Size, int, Rect, u8* const*, int, Rect, double, double, double, double, int, u8*);

// P source planes then P destination planes of N samples of T per pixel.
template <class T, int N, int P>
Images MakeImages(const ExactCase& c) {
    std::mt19937 rng(17);
    Images im;
    const Shape shape{N, static_cast<int>(sizeof(T))};
    for (int k = 0; k < P; ++k) {
        im.push_back(MakeImage(shape, c.src.width, c.src.height, 3, rng));
        if (c.top) std::fill(im.back().data.begin(), im.back().data.end(), 0xFF);
    }
    for (int k = 0; k < P; ++k) im.push_back(MakeImage(shape, c.dst.x + c.dst.width, c.dst.y + c.dst.height, c.dstPad, rng));
    return im;
}

template <class T, int N, int P>
Status Run(void* fn, Images& im, const ExactCase& c, Rect dst) {
    const Rect srcRoi{0, 0, c.src.width, c.src.height};
    int size = 0;
    if (Status s = ResizeGetBufSize(srcRoi, dst, N * P, InterLinear, &size)) return s;
    std::vector<u8> buffer(static_cast<std::size_t>(size));
    if constexpr (P == 1) {
        return reinterpret_cast<Fn<T>>(fn)(im[0].p<T>(), c.src, im[0].step, srcRoi, im[1].p<T>(), im[1].step, dst, c.factor, c.factor, 0, 0,
                                           InterLinear, buffer.data());
    } else {
        const std::array<const u8*, 3> s{im[0].p<u8>(), im[1].p<u8>(), im[2].p<u8>()};
        const std::array<u8*, 3> d{im[3].p<u8>(), im[4].p<u8>(), im[5].p<u8>()};
        return reinterpret_cast<FnP>(fn)(s.data(), c.src, im[0].step, srcRoi, d.data(), im[3].step, dst, c.factor, c.factor, 0, 0, InterLinear,
                                         buffer.data());
    }
}

// The whole region in one call and in three uneven stripes of lines, in every variant, against the reference.
template <class T, int N, int P>
void Check(void* fast, void* ref, const ExactCase& c) {
    Images want = MakeImages<T, N, P>(c);
    ASSERT_EQ((Run<T, N, P>(ref, want, c, c.dst)), StsNoErr);
    ForEachVariant([&](Variant) {
        Images got = MakeImages<T, N, P>(c);
        ASSERT_EQ((Run<T, N, P>(fast, got, c, c.dst)), StsNoErr);
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == got[i].data) << "image " << i;
        Images striped = MakeImages<T, N, P>(c);
        const int h = c.dst.height, cut0 = h / 3, cut1 = h - h / 4;
        for (auto [y0, y1] : {std::pair{0, cut0}, std::pair{cut0, cut1}, std::pair{cut1, h}})
            if (y1 > y0) {
                ASSERT_EQ((Run<T, N, P>(fast, striped, c, Rect{c.dst.x, c.dst.y + y0, c.dst.width, y1 - y0})), StsNoErr);
            }
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == striped[i].data) << "stripes, image " << i;
    });
}

// The 4:2:2 resize of the whole source (even widths only): fast against reference in every variant.
void Check422(const ExactCase& c) {
    const int srcW = c.src.width & ~1, dstW = c.dst.width & ~1;
    if (srcW == 0 || dstW == 0) return;
    std::mt19937 rng(23);
    const int ss = 2 * srcW + 6, ds = 2 * dstW + 10;
    std::vector<u8> src(static_cast<std::size_t>(ss) * c.src.height);
    for (auto& v : src) v = c.top ? 0xFF : static_cast<u8>(rng());
    const Size dst{dstW, c.dst.height};
    std::vector<u8> want(static_cast<std::size_t>(ds) * dst.height, 0);
    ASSERT_EQ(ref::ResizeYUV422_8u_C2R(src.data(), Size{srcW, c.src.height}, ss, {0, 0, srcW, c.src.height}, want.data(), ds, dst, c.factor,
                                       c.factor, InterLinear),
              StsNoErr);
    ForEachVariant([&](Variant) {
        std::vector<u8> got(want.size(), 0);
        ASSERT_EQ(ResizeYUV422_8u_C2R(src.data(), Size{srcW, c.src.height}, ss, {0, 0, srcW, c.src.height}, got.data(), ds, dst, c.factor, c.factor,
                                      InterLinear),
                  StsNoErr);
        EXPECT_EQ(got, want);
    });
}

class ResizeExactFactors : public testing::TestWithParam<ExactCase> {};

TEST_P(ResizeExactFactors, MatchTheReferenceInEveryFormat) {
    const ExactCase& c = GetParam();
#define EXACT(T, N, P, name) Check<T, N, P>(reinterpret_cast<void*>(&::qx::ip::name), reinterpret_cast<void*>(&::qx::ip::ref::name), c)
    EXACT(u8, 1, 1, ResizeSqrPixel_8u_C1R);
    EXACT(u8, 3, 1, ResizeSqrPixel_8u_C3R);
    EXACT(u8, 4, 1, ResizeSqrPixel_8u_C4R);
    EXACT(u8, 1, 3, ResizeSqrPixel_8u_P3R);
    EXACT(u16, 1, 1, ResizeSqrPixel_16u_C1R);
    EXACT(u16, 3, 1, ResizeSqrPixel_16u_C3R);
#undef EXACT
    Check422(c);
}

// Sources of one pixel, of a few, odd and wide (vector steps of 8 to 128 source bytes with tails), whole
// destinations and regions that start and end inside the image (whose first and last pixels repeat no edge).
std::vector<ExactCase> ExactCases() {
    std::vector<ExactCase> c;
    for (const double f : {2.0, 0.5, 0.25}) {
        const std::string n = f == 2.0 ? "Double" : (f == 0.5 ? "Half" : "Quarter");
        auto whole = [&](int w, int h) { return Rect{0, 0, std::max(1, static_cast<int>(w * f)), std::max(1, static_cast<int>(h * f))}; };
        for (const Size s : {Size{1, 1}, Size{2, 3}, Size{5, 4}, Size{37, 9}, Size{130, 6}, Size{517, 5}, Size{1031, 8}}) {
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            c.push_back({n + size, f, s, whole(s.width, s.height), false});
        }
        c.push_back({n + "Region", f, {300, 20}, f > 1 ? Rect{7, 3, 401, 23} : Rect{3, 1, 61, 3}, false});
        c.push_back({n + "TopOfRange", f, {263, 8}, whole(263, 8), true});
    }
    // Doublings of 4 MiB and more store whole 64-byte lines around the cache: both lines between the same
    // source lines, or the first where they lie a multiple of 4 KiB apart (lines of 2048 and, in a region
    // whose run starts and ends inside, of 2080 pixels).
    c.push_back({"DoubleStreamed", 2.0, {1024, 1025}, Rect{0, 0, 2048, 2050}, false, 0});
    c.push_back({"DoubleStreamedRegion", 2.0, {1040, 1030}, Rect{5, 3, 2075, 2052}, false, 0});
    // Halves of 2 MiB and more too (one- and four-sample pixels, and the three planes of a planar image together).
    c.push_back({"HalfStreamed", 0.5, {4096, 2050}, Rect{0, 0, 2048, 1025}, false, 0});
    return c;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeExactFactors, testing::ValuesIn(ExactCases()),
                         [](const testing::TestParamInfo<ExactCase>& i) { return i.param.name; });

}  // namespace
}  // namespace qx::ip::test
