// The fast mirrors and channel swaps against their references in both variants: every channel order
// (repeated channels too), every width through the tails of each vector length and pixel group, padded
// and shifted lines, in place, and destinations large enough to be written around the cache.
#include "TestImages.h"
#include "platform/imgprim/qximgprim.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qx::ip {
namespace {

// One image: the whole allocation (bytes around the region included, so writes outside it show), its
// step and the offset of the region's first pixel.
struct Buffer {
    std::vector<u8> data;
    int step = 0;
    int offset = 0;
    template <class T>
    T* at() {
        return reinterpret_cast<T*>(data.data() + offset);
    }
};

// A region of width x height pixels of pixelBytes bytes, each line padBytes longer, starting shiftBytes
// into the allocation, filled with noise.
Buffer MakeBuffer(int pixelBytes, int width, int height, int padBytes, int shiftBytes, std::mt19937& rng) {
    Buffer b;
    b.step = width * pixelBytes + padBytes;
    b.offset = shiftBytes;
    b.data.resize(static_cast<std::size_t>(b.step) * height + shiftBytes + 16);
    for (u8& v : b.data) v = static_cast<u8>(rng());
    return b;
}

// A primitive under test: bytes per pixel of its image(s), the argument sets (channel orders, axes) and
// the call, to the fast or to the reference form. srcDst: the source is also the destination.
using Call = std::function<Status(bool fast, Buffer& src, Buffer& dst, Size roi, const int* arg)>;
struct Primitive {
    std::string name;
    int pixelBytes;
    bool inPlace;
    std::vector<std::vector<int>> args;
    std::vector<int> widths;
    Call call;
};

// Every order of `count` entries drawn from 0 .. range - 1.
std::vector<std::vector<int>> AllOrders(int count, int range) {
    std::vector<std::vector<int>> all(1);
    for (int k = 0; k < count; ++k) {
        std::vector<std::vector<int>> next;
        for (const auto& o : all)
            for (int c = 0; c < range; ++c) {
                next.push_back(o);
                next.back().push_back(c);
            }
        all = next;
    }
    return all;
}

// Widths 1 .. 70 (every tail of the 16-, 32-, 48- and 96-byte forms, and of mirrored halves), and past
// several groups.
std::vector<int> LongWidths() {
    std::vector<int> w;
    for (int i = 1; i <= 70; ++i) w.push_back(i);
    for (int i : {95, 96, 97, 127, 128, 129, 191, 192, 193, 200, 255, 256, 257, 1001}) w.push_back(i);
    return w;
}
// The mirrors' widths: LongWidths, and lines long enough to be reversed in blocks (more than 12 KiB), with a
// block left over at the end of each half, for every pixel size.
std::vector<int> MirrorWidths() {
    std::vector<int> w = LongWidths();
    for (int i : {4099, 12301}) w.push_back(i);
    return w;
}
const std::vector<int> kShortWidths = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 63, 64, 65, 257};

#define QX_FAST_OR_REF(fast, fn, ...) ((fast) ? fn(__VA_ARGS__) : ref::fn(__VA_ARGS__))

std::vector<Primitive> Primitives() {
    const std::vector<std::vector<int>> axes = {{AxisHorizontal}, {AxisVertical}, {AxisBoth}};
    std::vector<Primitive> p;
    p.push_back({"Mirror_8u_C1IR", 1, true, axes, MirrorWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* a) {
                     return QX_FAST_OR_REF(fast, Mirror_8u_C1IR, s.at<u8>(), s.step, r, a[0]);
                 }});
    p.push_back({"Mirror_8u_C3IR", 3, true, axes, MirrorWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* a) {
                     return QX_FAST_OR_REF(fast, Mirror_8u_C3IR, s.at<u8>(), s.step, r, a[0]);
                 }});
    p.push_back({"Mirror_16u_C3IR", 6, true, axes, MirrorWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* a) {
                     return QX_FAST_OR_REF(fast, Mirror_16u_C3IR, s.at<u16>(), s.step, r, a[0]);
                 }});
    p.push_back({"Mirror_8u_C4IR", 4, true, axes, MirrorWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* a) {
                     return QX_FAST_OR_REF(fast, Mirror_8u_C4IR, s.at<u8>(), s.step, r, a[0]);
                 }});
    p.push_back({"Mirror_8u_AC4IR", 4, true, axes, MirrorWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* a) {
                     return QX_FAST_OR_REF(fast, Mirror_8u_AC4IR, s.at<u8>(), s.step, r, a[0]);
                 }});
    p.push_back({"Mirror_16u_C4IR", 8, true, axes, MirrorWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* a) {
                     return QX_FAST_OR_REF(fast, Mirror_16u_C4IR, s.at<u16>(), s.step, r, a[0]);
                 }});
    p.push_back({"SwapChannels_8u_C3IR", 3, true, AllOrders(3, 3), LongWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* o) {
                     return QX_FAST_OR_REF(fast, SwapChannels_8u_C3IR, s.at<u8>(), s.step, r, o);
                 }});
    p.push_back({"SwapChannels_16u_C3R", 6, false, AllOrders(3, 3), LongWidths(), [](bool fast, Buffer& s, Buffer& d, Size r, const int* o) {
                     return QX_FAST_OR_REF(fast, SwapChannels_16u_C3R, s.at<u16>(), s.step, d.at<u16>(), d.step, r, o);
                 }});
    p.push_back({"SwapChannels_16u_C3R_InPlace", 6, true, AllOrders(3, 3), LongWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* o) {
                     return QX_FAST_OR_REF(fast, SwapChannels_16u_C3R, s.at<u16>(), s.step, s.at<u16>(), s.step, r, o);
                 }});
    p.push_back({"SwapChannels_8u_C4IR", 4, true, AllOrders(4, 4), kShortWidths, [](bool fast, Buffer& s, Buffer&, Size r, const int* o) {
                     return QX_FAST_OR_REF(fast, SwapChannels_8u_C4IR, s.at<u8>(), s.step, r, o);
                 }});
    p.push_back({"SwapChannels_8u_C4IR_Widths", 4, true, {{2, 1, 0, 3}, {3, 2, 1, 0}, {0, 0, 3, 1}}, LongWidths(),
                 [](bool fast, Buffer& s, Buffer&, Size r, const int* o) { return QX_FAST_OR_REF(fast, SwapChannels_8u_C4IR, s.at<u8>(), s.step, r, o); }});
    p.push_back({"SwapChannels_8u_AC4R", 4, false, AllOrders(3, 3), LongWidths(), [](bool fast, Buffer& s, Buffer& d, Size r, const int* o) {
                     return QX_FAST_OR_REF(fast, SwapChannels_8u_AC4R, s.at<u8>(), s.step, d.at<u8>(), d.step, r, o);
                 }});
    p.push_back({"SwapChannels_8u_AC4R_InPlace", 4, true, AllOrders(3, 3), LongWidths(), [](bool fast, Buffer& s, Buffer&, Size r, const int* o) {
                     return QX_FAST_OR_REF(fast, SwapChannels_8u_AC4R, s.at<u8>(), s.step, s.at<u8>(), s.step, r, o);
                 }});
    return p;
}

std::string PrimitiveName(const testing::TestParamInfo<Primitive>& info) {
    return info.param.name;
}

class ShuffleFast : public testing::TestWithParam<Primitive> {};

// Catches vector forms that go wrong at a tail, at a group boundary, for one order, on shifted or padded
// lines, in place, or that write a byte outside the region (the whole allocation is compared).
TEST_P(ShuffleFast, MatchesTheReferenceForEveryArgumentAndWidth) {
    const Primitive& prim = GetParam();
    struct Lines {
        int height, padBytes, shiftSamples;
    };
    const int sample = prim.pixelBytes == 6 || prim.pixelBytes == 8 ? 2 : 1;
    test::ForEachVariant([&](Variant v) {
        for (const Lines& g : {Lines{3, 0, 0}, Lines{2, 5 * sample, 1}, Lines{1, 3 * sample, 3}})
            for (int width : prim.widths) {
                std::mt19937 rng(static_cast<unsigned>(width * 31 + g.height));
                const Buffer src = MakeBuffer(prim.pixelBytes, width, g.height, g.padBytes, g.shiftSamples * sample, rng);
                const Buffer dst = MakeBuffer(prim.pixelBytes, width, g.height, g.padBytes + 2 * sample, 0, rng);
                for (const std::vector<int>& arg : prim.args) {
                    Buffer ws = src, wd = dst, gs = src, gd = dst;
                    const Size roi{width, g.height};
                    const Status want = prim.call(false, ws, wd, roi, arg.data());
                    const Status got = prim.call(true, gs, gd, roi, arg.data());
                    const std::string where = "width " + std::to_string(width) + " height " + std::to_string(g.height) + " pad " +
                                              std::to_string(g.padBytes) + " variant " + std::to_string(static_cast<int>(v)) + " arg " +
                                              testing::PrintToString(arg);
                    ASSERT_EQ(got, want) << where;
                    ASSERT_EQ(want, StsNoErr) << where;
                    ASSERT_TRUE(gs.data == ws.data) << "source differs, " << where;
                    ASSERT_TRUE(gd.data == wd.data) << "destination differs, " << where;
                }
            }
    });
}

INSTANTIATE_TEST_SUITE_P(MirrorsAndSwaps, ShuffleFast, testing::ValuesIn(Primitives()), PrimitiveName);

// Destinations of 16 MiB and more in one call are written around the cache from the first aligned pixel
// of each line: catches a wrong head before that pixel, a misaligned store and lines that end mid-group.
TEST(ShuffleFastLarge, StreamedDestinationMatchesTheReference) {
    const int width = 1499, height = 1900;  // 17 MB of destination
    std::mt19937 rng(7);
    const Buffer src = MakeBuffer(6, width, height, 10, 4, rng);
    test::ForEachVariant([&](Variant) {
        // Two alignments of the destination lines, two orders (one with a repeated channel).
        struct Run {
            int shift;
            std::vector<int> order;
        };
        for (const Run& run : {Run{0, {2, 1, 0}}, Run{14, {1, 1, 0}}}) {
            const Buffer dst = MakeBuffer(6, width, height, 26, run.shift, rng);
            Buffer want = dst, got = dst, s = src;
            const int* order = run.order.data();
            ASSERT_EQ(ref::SwapChannels_16u_C3R(s.at<u16>(), s.step, want.at<u16>(), want.step, {width, height}, order), StsNoErr);
            ASSERT_EQ(SwapChannels_16u_C3R(s.at<u16>(), s.step, got.at<u16>(), got.step, {width, height}, order), StsNoErr);
            ASSERT_TRUE(got.data == want.data) << "shift " << run.shift;
            ASSERT_TRUE(s.data == src.data);
        }
    });
}

}  // namespace
}  // namespace qx::ip
