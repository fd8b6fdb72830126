// The grey and colour-twist kernels against their references in both variants: widths around every vector
// length (a 16- and a 32-byte main loop, the groups that end a line), padded steps, in place, and samples at
// the ends of their range in every channel; the twist with negative, large, NaN and infinite weights and the
// identity, which the kernels leave out.
#include "TestImages.h"
#include "platform/imgprim/ImageStripes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <limits>

namespace qx::ip::test {
namespace {

const Shape k8u1{1, 1}, k8u3{3, 1}, k8u4{4, 1}, k16u1{1, 2}, k16u3{3, 2};

// Widths 1 and 2, and 8, 16, 32, 64 pixels (the vector steps of both depths) with every tail around them.
const std::vector<Geometry>& Widths() {
    static const std::vector<Geometry> g = [] {
        std::vector<Geometry> v = {{1, 2, 0}, {2, 3, 1}, {3, 2, 0}, {5, 2, 3}};
        for (int base : {8, 16, 32, 48, 64, 96})
            for (int d = -2; d <= 2; ++d) v.push_back({base + d, 2, (base + d) % 3});
        v.push_back({97, 3, 5});
        v.push_back({1920 / 8 + 1, 2, 0});
        return v;
    }();
    return g;
}

// How the samples of every image are filled: noise, or only values from the ends of the range.
enum class Fill { Noise, Extremes };

void FillExtremes(Image& img, int bytes, std::mt19937& rng) {
    if (bytes == 1) {
        const u8 v[] = {0, 255, 0, 255, 1, 254};
        for (auto& b : img.data) b = v[rng() % 6];
    } else {
        const u16 v[] = {0, 65535, 0, 65535, 32767, 32768, 1, 65534};
        for (std::size_t i = 0; i + 1 < img.data.size(); i += 2) {
            const u16 s = v[rng() % 8];
            std::memcpy(&img.data[i], &s, 2);
        }
    }
}

struct ColourCase {
    Case c;
    Fill fill;
};

std::string ColourCaseName(const testing::TestParamInfo<ColourCase>& info) {
    return info.param.c.name + (info.param.fill == Fill::Noise ? "_noise" : "_extremes");
}

class ColourFast : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourFast, SameBytesAsTheReferenceInEveryVariant) {
    if (GetParam().fill == Fill::Noise) ExpectSameAsReference(GetParam().c, Widths());
    else ExpectSameAsReference(GetParam().c, Widths(), [](Image& img, const Shape& s, std::mt19937& rng) { FillExtremes(img, s.bytes, rng); });
}

#define SD(T) f(b[0].p<T>(), b[0].step, b[1].p<T>(), b[1].step, r)
#define IP(T, m) f(b[0].p<T>(), b[0].step, r, m)

constexpr float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
// Matrices: mixed signs with an offset; results far outside both ranges; exact halves (ties to even);
// NaN and infinite weights (infinity times a zero sample is NaN: 0); tiny and huge offsets.
const float kMixed[3][4] = {{0.9f, 0.2f, -0.1f, 3.5f}, {-0.25f, 1.3f, 0.05f, -2.0f}, {0.125f, -0.5f, 1.5f, 0.5f}};
const float kLarge[3][4] = {{300.0f, 0, 0, 0}, {0, -1.0f, 0, 70000.0f}, {-1e30f, 1e30f, 1.0f, 0.0f}};
const float kHalves[3][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0.25f, 0.5f}, {1.0f, 1.0f, 1.0f, -0.5f}};
const float kNonFinite[3][4] = {{kNaN, 0, 0, 0}, {kInf, 0, 0, 0}, {0, -kInf, kInf, 1.0f}};
const float kOffsets[3][4] = {{1e-7f, -1e-7f, 0, 254.5f}, {0, 0, 0, -kInf}, {0, 0, 0, 1e9f}};
// The identity (which leaves the pixels untouched), with negative zeros, and with one offset that moves no
// sample but the zeros.
const float kIdentity[3][4] = {{1.0f, 0, 0, 0}, {0, 1.0f, 0, 0}, {0, 0, 1.0f, 0}};
const float kIdentitySignedZeros[3][4] = {{1.0f, -0.0f, 0, -0.0f}, {-0.0f, 1.0f, -0.0f, 0}, {0, 0, 1.0f, -0.0f}};
const float kIdentityTinyOffset[3][4] = {{1.0f, 0, 0, 0}, {0, 1.0f, 0, 0.75f}, {0, 0, 1.0f, 0}};

std::vector<ColourCase> Cases() {
    std::vector<Case> c = {
        QXIP_CASE("RGBToGray_8u_C3C1R", RGBToGray_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("RGBToGray_8u_AC4C1R", RGBToGray_8u_AC4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("BGRToGray_8u_C3C1R", BGRToGray_8u_C3C1R, (std::vector{k8u3, k8u1}), SD(u8)),
        QXIP_CASE("BGRToGray_8u_AC4C1R", BGRToGray_8u_AC4C1R, (std::vector{k8u4, k8u1}), SD(u8)),
        QXIP_CASE("RGBToGray_16u_C3C1R", RGBToGray_16u_C3C1R, (std::vector{k16u3, k16u1}), SD(u16)),
    };
    const std::pair<const char*, const float (*)[4]> matrices[] = {
        {"mixed", kMixed},       {"large", kLarge},
        {"halves", kHalves},     {"nonfinite", kNonFinite},
        {"offsets", kOffsets},   {"identity", kIdentity},
        {"identity_signed_zeros", kIdentitySignedZeros}, {"identity_offset", kIdentityTinyOffset}};
    for (const auto& [name, m] : matrices) {
        const std::string n = std::string("_") + name;
        const auto* t = m;
        c.push_back(QXIP_CASE("ColorTwist32f_8u_C3IR" + n, ColorTwist32f_8u_C3IR, (std::vector{k8u3}), IP(u8, t)));
        c.push_back(QXIP_CASE("ColorTwist32f_8u_AC4IR" + n, ColorTwist32f_8u_AC4IR, (std::vector{k8u4}), IP(u8, t)));
        c.push_back(QXIP_CASE("ColorTwist32f_16u_C3IR" + n, ColorTwist32f_16u_C3IR, (std::vector{k16u3}), IP(u16, t)));
        c.push_back(QXIP_CASE("ColorTwist32f_8u_IP3R" + n, ColorTwist32f_8u_IP3R, (std::vector{k8u1, k8u1, k8u1}),
                              f(std::array<u8*, 3>{b[0].p<u8>(), b[1].p<u8>(), b[2].p<u8>()}.data(), b[0].step, r, t)));
    }
    std::vector<ColourCase> out;
    for (const Case& k : c)
        for (Fill f : {Fill::Noise, Fill::Extremes}) out.push_back({k, f});
    return out;
}

INSTANTIATE_TEST_SUITE_P(GreyAndTwist, ColourFast, testing::ValuesIn(Cases()), ColourCaseName);

// Grey planes of a stripe walk on several threads whose destinations make 4 MiB or more are stored around the
// cache in whole 64-byte lines: catches a wrong head before the first, a misaligned store, a lost tail after
// the last and a read past the source's end where the last whole line ends the grey line (lines of an odd
// width, gapless, at an odd offset and padded; lines of 37 whole 64-byte lines from a source without a byte
// to spare), for three- and four-byte pixels red or blue first.
TEST(SharedGrey, StreamedGreyMatchesTheReference) {
    const int height = 1800;  // 4.3 MB of grey
    struct Layout {
        int pad;    // bytes past each grey line
        int shift;  // bytes from a 64-byte boundary to the grey plane
    };
    using Grey = Status (*)(const u8*, int, u8*, int, Size);
    const struct {
        const char* name;
        int bytes;
        Grey fast, reference;
    } forms[] = {{"RGBToGray_8u_C3C1R", 3, RGBToGray_8u_C3C1R, ref::RGBToGray_8u_C3C1R},
                 {"BGRToGray_8u_C3C1R", 3, BGRToGray_8u_C3C1R, ref::BGRToGray_8u_C3C1R},
                 {"BGRToGray_8u_AC4C1R", 4, BGRToGray_8u_AC4C1R, ref::BGRToGray_8u_AC4C1R}};
    const struct {
        int width;
        int sourcePad;  // bytes past each source line
    } sizes[] = {{2403, 7}, {37 * 64, 0}};
    const int previous = omp_get_max_threads();
    omp_set_num_threads(4);
    std::mt19937 rng(5);
    for (const auto& size : sizes) {
        const int width = size.width;
        for (const auto& form : forms) {
            const int srcStep = form.bytes * width + size.sourcePad;
            std::vector<u8> src(std::size_t(srcStep) * height);
            for (auto& b : src) b = static_cast<u8>(rng());
            for (const Layout l : {Layout{0, 0}, Layout{0, 5}, Layout{9, 16}}) {
                const int step = width + l.pad;
                std::vector<u8> want(std::size_t(l.shift) + std::size_t(step) * height + 64);
                for (auto& b : want) b = static_cast<u8>(rng());
                ASSERT_EQ(form.reference(src.data(), srcStep, want.data() + l.shift, step, {width, height}), StsNoErr);
                std::vector<u8> store(want.size() + 63);
                u8* const got = store.data() + (0 - reinterpret_cast<std::uintptr_t>(store.data())) % 64;
                ForEachVariant([&](Variant variant) {
                    std::copy(want.begin(), want.end(), got);
                    for (std::size_t i = std::size_t(l.shift); i < want.size() - 64; ++i) got[i] ^= 0x5A;
                    const int status = ForEachImageStripe(CalculateImageStripes(4, width, height), [&](int y0, int lines) {
                        return form.fast(src.data() + std::size_t(srcStep) * y0, srcStep, got + l.shift + std::size_t(step) * y0, step,
                                         {width, lines});
                    });
                    ASSERT_EQ(status, StsNoErr);
                    // The pad bytes stay as they were.
                    for (int y = 0; y < height && l.pad; ++y)
                        for (int x = width; x < step; ++x) got[std::size_t(l.shift) + std::size_t(step) * y + x] ^= 0x5A;
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got))
                        << form.name << " width " << width << " pad " << l.pad << " shift " << l.shift << " variant " << static_cast<int>(variant);
                });
            }
        }
    }
    omp_set_num_threads(previous);
}

}  // namespace
}  // namespace qx::ip::test
