// The whole-run vector forms of copies, sets, depth conversions and arithmetic with constants against the
// reference, byte for byte, in both variants: every byte weight and scale factor of the byte products,
// extreme 16-bit products, and a sweep of widths around every vector and block length, contiguous and
// padded (the padding must stay as it was).
#include "TestImages.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qx::ip::test {
namespace {

// One padded image of `width` x `height` pixels of `pixelBytes` bytes, `pad` bytes past each line.
struct Buffer {
    std::vector<unsigned char> data;
    int step = 0;
    Buffer(int width, int height, int pixelBytes, int pad, std::mt19937& rng) : step(width * pixelBytes + pad) {
        data.resize(static_cast<std::size_t>(step) * height);
        // 16-bit samples: a quarter of them small, so saturation and ties are both met.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 2 == 1 && rng() % 4 == 0 ? rng() % 2 : rng());
    }
    template <class T = u8>
    T* p(int offset = 0) {
        return reinterpret_cast<T*>(data.data() + offset);
    }
};

// Runs `call` (on buffers copied from `images`) with the fast and the reference primitives in every
// variant and compares every byte of every buffer.
using Call = std::function<Status(std::vector<Buffer>&, bool fast)>;
void ExpectSame(const std::vector<Buffer>& images, const Call& call, const std::string& what) {
    test::ForEachVariant([&](Variant) {
        std::vector<Buffer> want = images, got = images;
        const Status ws = call(want, false), gs = call(got, true);
        ASSERT_EQ(gs, ws) << what;
        for (std::size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i].data == got[i].data) << what << ": image " << i << " differs";
    });
}

// Every byte value in each of two lines, each line a different order, contiguous or padded.
std::vector<Buffer> EveryByte(int pixelBytes, int pad) {
    std::mt19937 rng(7);
    std::vector<Buffer> b{Buffer(256 / pixelBytes * 2, 2, pixelBytes, pad, rng)};
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < b[0].step; ++i) b[0].data[static_cast<std::size_t>(y) * b[0].step + i] = static_cast<unsigned char>(y == 0 ? i : 255 - i * 37);
    return b;
}

TEST(ByteProducts, EveryWeightAndScaleFactorMatchesTheReference) {
    for (int pad : {0, 5}) {
        const std::vector<Buffer> c1 = EveryByte(1, pad), c3 = EveryByte(3, pad), c4 = EveryByte(4, pad);
        for (int v = 0; v < 256; ++v)
            for (int sf = -1; sf <= 10; ++sf) {
                const std::string what = "weight " + std::to_string(v) + " sf " + std::to_string(sf) + " pad " + std::to_string(pad);
                const u8 w[4] = {static_cast<u8>(v), static_cast<u8>(v * 7 % 128), static_cast<u8>(255 - v), static_cast<u8>(v / 2)};
                const u8 small[4] = {static_cast<u8>(v % 128), static_cast<u8>(v * 5 % 128), static_cast<u8>(127 - v % 128), 1};
                ExpectSame(c1, [&](std::vector<Buffer>& b, bool f) {
                    const Size r{512, 2};
                    return f ? MulC_8u_C1IRSfs(w[0], b[0].p(), b[0].step, r, sf) : ref::MulC_8u_C1IRSfs(w[0], b[0].p(), b[0].step, r, sf);
                }, "C1 " + what);
                for (const u8* vals : {w, small}) {
                    ExpectSame(c3, [&](std::vector<Buffer>& b, bool f) {
                        const Size r{170, 2};
                        return f ? MulC_8u_C3IRSfs(vals, b[0].p(), b[0].step, r, sf) : ref::MulC_8u_C3IRSfs(vals, b[0].p(), b[0].step, r, sf);
                    }, "C3 " + what);
                    ExpectSame(c4, [&](std::vector<Buffer>& b, bool f) {
                        const Size r{128, 2};
                        return f ? MulC_8u_C4IRSfs(vals, b[0].p(), b[0].step, r, sf) : ref::MulC_8u_C4IRSfs(vals, b[0].p(), b[0].step, r, sf);
                    }, "C4 " + what);
                    ExpectSame(c4, [&](std::vector<Buffer>& b, bool f) {
                        const Size r{128, 2};
                        return f ? MulC_8u_AC4IRSfs(vals, b[0].p(), b[0].step, r, sf) : ref::MulC_8u_AC4IRSfs(vals, b[0].p(), b[0].step, r, sf);
                    }, "AC4 " + what);
                }
            }
    }
}

TEST(WordProducts, ExtremeWeightsAndEveryScaleFactorMatchTheReference) {
    std::mt19937 rng(11);
    std::vector<Buffer> img{Buffer(300, 3, 8, 6, rng)};
    // Line 0: the smallest and the largest samples; lines 1, 2: noise.
    for (int i = 0; i < 600; ++i) {
        const int s = i < 300 ? i : 65535 - (i - 300);
        img[0].data[2 * i] = static_cast<unsigned char>(s & 0xFF);
        img[0].data[2 * i + 1] = static_cast<unsigned char>(s >> 8);
    }
    for (int v : {0, 1, 2, 3, 15, 16, 17, 24, 255, 256, 4097, 32767, 32768, 65535})
        for (int sf = -1; sf <= 18; ++sf) {
            const u16 w[4] = {static_cast<u16>(v), static_cast<u16>(65535 - v), static_cast<u16>(v | 1), static_cast<u16>(v / 3)};
            const std::string what = "weight " + std::to_string(v) + " sf " + std::to_string(sf);
            ExpectSame(img, [&](std::vector<Buffer>& b, bool f) {
                const Size r{1200, 3};
                return f ? MulC_16u_C1IRSfs(w[0], b[0].p<u16>(), b[0].step, r, sf) : ref::MulC_16u_C1IRSfs(w[0], b[0].p<u16>(), b[0].step, r, sf);
            }, "C1 " + what);
            ExpectSame(img, [&](std::vector<Buffer>& b, bool f) {
                const Size r{400, 3};
                return f ? MulC_16u_C3IRSfs(w, b[0].p<u16>(), b[0].step, r, sf) : ref::MulC_16u_C3IRSfs(w, b[0].p<u16>(), b[0].step, r, sf);
            }, "C3 " + what);
            ExpectSame(img, [&](std::vector<Buffer>& b, bool f) {
                const Size r{300, 3};
                return f ? MulC_16u_C4IRSfs(w, b[0].p<u16>(), b[0].step, r, sf) : ref::MulC_16u_C4IRSfs(w, b[0].p<u16>(), b[0].step, r, sf);
            }, "C4 " + what);
        }
}

// A primitive over a region of one geometry: its images (pixel bytes of each) and the call.
struct Sweep {
    std::string name;
    std::vector<int> pixelBytes;
    std::function<Status(std::vector<Buffer>&, Size, bool fast)> call;
};

#define QX_BOTH(fn, ...) (f ? fn(__VA_ARGS__) : ref::fn(__VA_ARGS__))

std::vector<Sweep> Sweeps() {
    std::vector<Sweep> s;
    s.push_back({"Copy_8u_C1R", {1, 1}, [](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(Copy_8u_C1R, b[0].p(), b[0].step, b[1].p(), b[1].step, r); }});
    s.push_back({"Copy_8u_C3P3R", {3, 1, 1, 1}, [](std::vector<Buffer>& b, Size r, bool f) {
                     u8* planes[3] = {b[1].p(), b[2].p(), b[3].p()};
                     return QX_BOTH(Copy_8u_C3P3R, b[0].p(), b[0].step, planes, b[1].step, r);
                 }});
    s.push_back({"Copy_8u_C4P4R", {4, 1, 1, 1, 1}, [](std::vector<Buffer>& b, Size r, bool f) {
                     u8* planes[4] = {b[1].p(), b[2].p(), b[3].p(), b[4].p()};
                     return QX_BOTH(Copy_8u_C4P4R, b[0].p(), b[0].step, planes, b[1].step, r);
                 }});
    s.push_back({"Copy_8u_P3C3R", {1, 1, 1, 3}, [](std::vector<Buffer>& b, Size r, bool f) {
                     const u8* planes[3] = {b[0].p(), b[1].p(), b[2].p()};
                     return QX_BOTH(Copy_8u_P3C3R, planes, b[0].step, b[3].p(), b[3].step, r);
                 }});
    for (int c = 0; c < 4; ++c)
        s.push_back({"Copy_8u_C4C1R_channel" + std::to_string(c), {4, 1},
                     [c](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(Copy_8u_C4C1R, b[0].p(c), b[0].step, b[1].p(), b[1].step, r); }});
    s.push_back({"Set_8u_C1R", {1}, [](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(Set_8u_C1R, u8{0xC3}, b[0].p(), b[0].step, r); }});
    for (u16 v : {u16{0x4747}, u16{0x1234}})
        s.push_back({"Set_16u_C1R_" + std::to_string(v), {2}, [v](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(Set_16u_C1R, v, b[0].p<u16>(), b[0].step, r); }});
    s.push_back({"Convert_8u16u_C1R", {1, 2},
                 [](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(Convert_8u16u_C1R, b[0].p(), b[0].step, b[1].p<u16>(), b[1].step, r); }});
    s.push_back({"Convert_16u8u_C1R", {2, 1},
                 [](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(Convert_16u8u_C1R, b[0].p<u16>(), b[0].step, b[1].p(), b[1].step, r); }});
    for (std::uint32_t n : {0u, 1u, 7u, 15u, 16u, 17u, 0xFFFFFFFFu}) {
        s.push_back({"LShiftC_16u_C1IR_" + std::to_string(n), {2}, [n](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(LShiftC_16u_C1IR, n, b[0].p<u16>(), b[0].step, r); }});
        s.push_back({"RShiftC_16u_C1IR_" + std::to_string(n), {2}, [n](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(RShiftC_16u_C1IR, n, b[0].p<u16>(), b[0].step, r); }});
    }
    // Arithmetic: weights and offsets at their extremes, scale factors on both sides of the lanes' range.
    for (int sf : {0, 1, 4, 8, 9, 15, 16, 17, -3}) {
        const std::string n = "_sf" + std::to_string(sf < 0 ? 100 - sf : sf);
        const u8 v8[3] = {0, 255, 7};
        const u8 m8[3] = {24, 127, 5};
        const u16 v16[4] = {65535, 0, 3, 1000};
        s.push_back({"MulC_8u_C1IRSfs" + n, {1}, [sf](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(MulC_8u_C1IRSfs, u8{24}, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"MulC_8u_C1IRSfs_max" + n, {1}, [sf](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(MulC_8u_C1IRSfs, u8{255}, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"MulC_8u_C3IRSfs" + n, {3}, [sf, m8](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(MulC_8u_C3IRSfs, m8, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"MulC_8u_AC4IRSfs" + n, {4}, [sf, m8](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(MulC_8u_AC4IRSfs, m8, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"AddC_8u_C3IRSfs" + n, {3}, [sf, v8](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(AddC_8u_C3IRSfs, v8, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"SubC_8u_AC4IRSfs" + n, {4}, [sf, v8](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(SubC_8u_AC4IRSfs, v8, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"AddC_8u_C1IRSfs" + n, {1}, [sf](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(AddC_8u_C1IRSfs, u8{200}, b[0].p(), b[0].step, r, sf); }});
        s.push_back({"MulC_16u_C4IRSfs" + n, {8}, [sf, v16](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(MulC_16u_C4IRSfs, v16, b[0].p<u16>(), b[0].step, r, sf); }});
        s.push_back({"MulC_16u_C3IRSfs" + n, {6}, [sf, v16](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(MulC_16u_C3IRSfs, v16, b[0].p<u16>(), b[0].step, r, sf); }});
        s.push_back({"AddC_16u_C1IRSfs" + n, {2}, [sf](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(AddC_16u_C1IRSfs, u16{65000}, b[0].p<u16>(), b[0].step, r, sf); }});
        s.push_back({"SubC_16u_C3IRSfs" + n, {6}, [sf, v16](std::vector<Buffer>& b, Size r, bool f) { return QX_BOTH(SubC_16u_C3IRSfs, v16, b[0].p<u16>(), b[0].step, r, sf); }});
    }
    return s;
}

class WholeRunForms : public testing::TestWithParam<Sweep> {};

// Widths 1 and 2, odd widths and every vector and block length with tails on both sides; one line and
// several; steps of exactly one row (the image as one run) and padded ones.
TEST_P(WholeRunForms, EveryWidthAndStepMatchesTheReference) {
    const Sweep& sw = GetParam();
    for (int width : {1, 2, 3, 5, 7, 15, 16, 17, 31, 32, 33, 34, 47, 48, 49, 63, 64, 65, 95, 96, 97, 127, 128, 129, 200})
        for (int height : {1, 3})
            for (int pad : {0, 3, 16}) {
                std::mt19937 rng(static_cast<unsigned>(width * 31 + height * 7 + pad));
                std::vector<Buffer> images;
                // Sample-aligned padding: 16-bit images take an even pad.
                for (int px : sw.pixelBytes) images.emplace_back(width, height, px, px % 2 == 0 ? 2 * pad : pad, rng);
                const Size r{width, height};
                ExpectSame(images, [&](std::vector<Buffer>& b, bool f) { return sw.call(b, r, f); },
                           sw.name + " " + std::to_string(width) + "x" + std::to_string(height) + " pad " + std::to_string(pad));
            }
}

INSTANTIATE_TEST_SUITE_P(Kernels, WholeRunForms, testing::ValuesIn(Sweeps()), [](const testing::TestParamInfo<Sweep>& i) { return i.param.name; });

// The planes of a stripe walk on several threads whose destinations make 4 MiB or more are stored around the
// cache from the first pixel whose plane samples all lie on a vector boundary: catches a wrong head before it,
// a misaligned store, a lost tail after the last whole vector, and a stream tried on planes at differing
// offsets from a boundary (contiguous lines, worked as one run per stripe, and padded ones, line by line).
TEST(SharedPlaneSplit, StreamedPlanesMatchTheReference) {
    const int width = 1203, height = 1200;  // 4.3 MB of three planes
    struct Layout {
        int pad;       // bytes past each line, source and planes
        int shift;     // bytes before the first plane
        int gap;       // bytes between the planes' regions
    };
    const int previous = omp_get_max_threads();
    omp_set_num_threads(4);
    std::mt19937 rng(11);
    for (int n : {3, 4}) {
        const Buffer src(width, height, n, 0, rng), padded(width, height, n, 9, rng);
        for (const Layout l : {Layout{0, 0, 0}, Layout{0, 5, 64 - width * height % 64}, Layout{0, 5, 3}, Layout{9, 17, 32}}) {
            const Buffer& source = l.pad ? padded : src;
            const int planeStep = width + l.pad;
            const std::size_t plane = std::size_t(planeStep) * height + std::size_t(l.gap);
            test::ForEachVariant([&](Variant) {
                std::vector<unsigned char> want(std::size_t(l.shift) + plane * 4 + 64), got;
                for (auto& b : want) b = static_cast<unsigned char>(rng());
                got = want;
                u8* w[4];
                u8* g[4];
                for (int c = 0; c < 4; ++c) {
                    w[c] = want.data() + l.shift + plane * std::size_t(c);
                    g[c] = got.data() + l.shift + plane * std::size_t(c);
                }
                const u8* s = source.data.data();
                const Size roi{width, height};
                ASSERT_EQ(n == 3 ? ref::Copy_8u_C3P3R(s, source.step, w, planeStep, roi) : ref::Copy_8u_C4P4R(s, source.step, w, planeStep, roi), StsNoErr);
                const int status = ForEachImageStripe(CalculateImageStripes(4, width, height), [&](int y0, int lines) {
                    const u8* line = s + std::size_t(source.step) * y0;
                    u8* rows[4];
                    for (int c = 0; c < 4; ++c) rows[c] = g[c] + std::size_t(planeStep) * y0;
                    const Size part{width, lines};
                    return n == 3 ? Copy_8u_C3P3R(line, source.step, rows, planeStep, part) : Copy_8u_C4P4R(line, source.step, rows, planeStep, part);
                });
                ASSERT_EQ(status, StsNoErr);
                ASSERT_TRUE(got == want) << n << " planes, pad " << l.pad << ", shift " << l.shift << ", gap " << l.gap;
            });
        }
    }
    omp_set_num_threads(previous);
}

}  // namespace
}  // namespace qx::ip::test
