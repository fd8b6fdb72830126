// The 8-bit lookups in both variants against a plain table loop: a table of its own per channel that sends every
// level elsewhere, every level through every channel (the fourth byte of four-byte pixels kept), widths through
// the whole vector steps and their tails, padded lines whose padding stays as it was.
#include "TestImages.h"
#include "platform/imgprim/qximgprim.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qx::ip::test {
namespace {

constexpr int kPad = 5;

// Channel c's table: level v to (v * (2c + 3) + 17c + 1) mod 256, a different level for every v.
u8 Entry(int c, int v) {
    return static_cast<u8>((v * (2 * c + 3) + 17 * c + 1) & 0xFF);
}

// The lookup's results and levels: levels 0..256 (one level per sample value), channel c's entries as results.
struct Tables {
    std::array<std::array<int, 256>, 3> values{};
    std::array<int, 257> levels{};
    Tables() {
        for (int v = 0; v <= 256; ++v) levels[static_cast<size_t>(v)] = v;
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) values[static_cast<size_t>(c)][static_cast<size_t>(v)] = Entry(c, v);
    }
};

// Sample c of pixel x of line y: every level in every channel once the line passes 256 pixels.
u8 Sample(int n, int x, int y, int c) {
    return static_cast<u8>((n * x + c + 7 * y) & 0xFF);
}

void ExpectPlainLookup(int channels, const std::vector<int>& widths) {
    static const Tables t;
    const int* values[3] = {t.values[0].data(), t.values[1].data(), t.values[2].data()};
    const int* levels[3] = {t.levels.data(), t.levels.data(), t.levels.data()};
    const int counts[3] = {257, 257, 257};
    ForEachVariant([&](Variant) {
        for (int width : widths) {
            const int height = 3, step = width * channels + kPad;
            std::vector<u8> image(static_cast<size_t>(step) * height, 0xA5);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c) image[size_t(y * step + x * channels + c)] = Sample(channels, x, y, c);
            std::vector<u8> want = image;
            for (int y = 0; y < height; ++y)
                for (int i = 0; i < width * channels; ++i) {
                    u8& s = want[size_t(y * step + i)];
                    if (i % channels < 3) s = Entry(i % channels, s);
                }
            const Size roi{width, height};
            const Status status = channels == 1   ? LUT_8u_C1IR(image.data(), step, roi, values[0], levels[0], 257)
                                  : channels == 3 ? LUT_8u_C3IR(image.data(), step, roi, values, levels, counts)
                                                  : LUT_8u_AC4IR(image.data(), step, roi, values, levels, counts);
            ASSERT_EQ(status, StsNoErr);
            ASSERT_TRUE(image == want) << channels << " channels, width " << width;
        }
    });
}

// Widths below one step, at and around whole steps of 32 samples or pixels, and long odd ones.
std::vector<int> Widths() {
    std::vector<int> w;
    for (int x = 1; x <= 70; ++x) w.push_back(x);
    for (int x : {95, 96, 97, 127, 128, 129, 255, 256, 257, 289, 641}) w.push_back(x);
    return w;
}

TEST(FastLut8u, OneChannelMatchesAPlainTableLoop) {
    ExpectPlainLookup(1, Widths());
}

TEST(FastLut8u, ThreeChannelsMatchAPlainTableLoopPerChannel) {
    ExpectPlainLookup(3, Widths());
}

TEST(FastLut8u, FourBytePixelsMatchAPlainTableLoopPerChannelAndKeepTheirFourthByte) {
    ExpectPlainLookup(4, Widths());
}

}  // namespace
}  // namespace qx::ip::test
