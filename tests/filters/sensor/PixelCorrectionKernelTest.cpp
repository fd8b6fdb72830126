// The pixel-correction line kernels against plain loops in 64 bits, with the figures of the corrections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "filters/sensor/PixelCorrectionKernels.h"
#include "platform/imgprim/qximgprim.h"

namespace {

// Catches a gain product that overflows or rounds (a 16-bit sample times a gain above 2^16, gains up to 2^32 - 1)
// and a dark-current difference that wraps instead of clamping, at every depth, in each instruction-set variant
// (301 samples: whole blocks and a tail).
TEST(PixelCorrectionKernels, MatchPlainLoopsAtEveryDepth) {
  uint32_t state = 5;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (const auto variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
    if (qx::ip::SelectCpuVariant(variant) != variant) continue;
    SCOPED_TRACE(variant == qx::ip::Variant::Avx2 ? "avx2" : "baseline");
    for (int bits : {8, 10, 12, 14, 16}) {
      const uint32_t maximum = (1u << bits) - 1u;
      const int width = 301;
      std::vector<uint32_t> gains(width);
      std::vector<int32_t> dark(width);
      std::vector<uint16_t> samples(width);
      for (int x = 0; x < width; ++x) {
        const uint32_t r = next();
        gains[x] = x < 8 ? std::vector<uint32_t>{0, 1, 0xFFFFFFFFu, 1u << bits, 2u << bits, 1u << (2 * bits - 1), 3,
                                                 7}[x]
                         : (r % 4 == 0 ? r : (1u << bits) + (r >> 20) % (3u << bits));
        dark[x] = int32_t(next() % (2 * maximum + 1)) - int32_t(maximum);
        samples[x] = uint16_t(next() & maximum);
      }
      samples[0] = uint16_t(maximum);
      std::vector<uint16_t> flat16 = samples, dark16 = samples;
      std::vector<uint8_t> flat8(samples.begin(), samples.end()), dark8(samples.begin(), samples.end());
      if (bits == 8) {
        qx::MultiplyCorrectionLine8u(flat8.data(), gains.data(), width, bits, maximum);
        qx::SubtractCorrectionLine8u(dark8.data(), dark.data(), width, int32_t(maximum));
      } else {
        qx::MultiplyCorrectionLine16u(flat16.data(), gains.data(), width, bits, maximum);
        qx::SubtractCorrectionLine16u(dark16.data(), dark.data(), width, int32_t(maximum));
      }
      for (int x = 0; x < width; ++x) {
        const uint64_t flat = std::min<uint64_t>((uint64_t(samples[x]) * gains[x]) >> bits, maximum);
        const int64_t d = std::clamp<int64_t>(int64_t(samples[x]) - dark[x], 0, maximum);
        EXPECT_EQ(bits == 8 ? flat8[x] : flat16[x], flat) << bits << " bits, x " << x;
        EXPECT_EQ(bits == 8 ? dark8[x] : dark16[x], d) << bits << " bits, x " << x;
      }
    }
  }
  qx::ip::SelectCpuVariant();
}

// Catches a narrow subtraction that wraps or loses the sign of its correction instead of clamping (the type's
// extremes against samples of 0 and of the maximum), a register half done, and tails that run past the line or
// leave samples out: every width from one sample to three registers and a line, in each instruction-set variant.
TEST(PixelCorrectionKernels, NarrowSubtractionsMatchPlainLoops) {
  uint32_t state = 11;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (const auto variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
    if (qx::ip::SelectCpuVariant(variant) != variant) continue;
    SCOPED_TRACE(variant == qx::ip::Variant::Avx2 ? "avx2" : "baseline");
    for (int bits : {8, 10, 12, 16}) {
      const int32_t maximum = int32_t((1u << bits) - 1u);
      for (int width = 1; width <= 100; width += (width < 70 ? 1 : 29)) {
        std::vector<uint16_t> samples(width);
        std::vector<int8_t> c8(width);
        std::vector<int16_t> c16(width);
        for (int x = 0; x < width; ++x) {
          const uint32_t r = next();
          static const int16_t kEdges[] = {INT16_MIN, INT16_MAX, -1, 1, 0};
          static const int8_t kEdges8[] = {INT8_MIN, INT8_MAX, -1, 1, 0};
          c16[x] = r % 3 == 0 ? kEdges[(r >> 8) % 5] : int16_t(int32_t(next() % (2 * maximum + 1)) - maximum);
          c8[x] = r % 3 == 1 ? kEdges8[(r >> 8) % 5] : int8_t(next());
          const uint32_t s = next();
          samples[x] = uint16_t(s % 4 == 0 ? (s & 4 ? maximum : 0) : s % (maximum + 1));
        }
        std::vector<uint8_t> by8(samples.begin(), samples.end()), by16(by8);
        std::vector<uint16_t> deep(samples), deepBy8(samples);
        if (bits == 8) {
          qx::SubtractCorrectionLine8u(by8.data(), c8.data(), width, maximum);
          qx::SubtractCorrectionLine8u(by16.data(), c16.data(), width, maximum);
        } else {
          qx::SubtractCorrectionLine16u(deep.data(), c16.data(), width, maximum);
          qx::SubtractCorrectionLine16u(deepBy8.data(), c8.data(), width, maximum);
        }
        for (int x = 0; x < width; ++x) {
          const auto expected = [&](int32_t c) { return std::clamp<int64_t>(int64_t(samples[x]) - c, 0, maximum); };
          if (bits == 8) {
            EXPECT_EQ(by8[x], expected(c8[x])) << "int8, width " << width << ", x " << x;
            EXPECT_EQ(by16[x], expected(c16[x])) << "int16, width " << width << ", x " << x;
          } else {
            EXPECT_EQ(deep[x], expected(c16[x])) << bits << " bits, int16, width " << width << ", x " << x;
            EXPECT_EQ(deepBy8[x], expected(c8[x])) << bits << " bits, int8, width " << width << ", x " << x;
          }
        }
      }
    }
  }
  qx::ip::SelectCpuVariant();
}

// Catches a narrow gain product that keeps only one half of the product, drops the high half's bits into the wrong
// place for some depth, or fails to saturate when the quotient exceeds 16 bits, and tails as above: samples of 0
// and of the maximum against the gains' extremes, every width from one sample to three registers and a line.
TEST(PixelCorrectionKernels, NarrowGainsMatchPlainLoops) {
  uint32_t state = 23;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (const auto variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
    if (qx::ip::SelectCpuVariant(variant) != variant) continue;
    SCOPED_TRACE(variant == qx::ip::Variant::Avx2 ? "avx2" : "baseline");
    for (int bits : {8, 10, 12, 14, 16}) {
      const uint32_t maximum = (1u << bits) - 1u;
      for (int width = 1; width <= 100; width += (width < 70 ? 1 : 29)) {
        std::vector<uint16_t> samples(width), gains(width);
        for (int x = 0; x < width; ++x) {
          const uint32_t r = next();
          static const uint16_t kEdges[] = {0, 1, UINT16_MAX, 1u << 15};
          gains[x] = r % 3 == 0 ? kEdges[(r >> 8) % 4]
                                : uint16_t(r % 3 == 1 ? (1u << bits) + (next() >> 22) % (1u << bits) : next());
          const uint32_t s = next();
          samples[x] = uint16_t(s % 4 == 0 ? (s & 4 ? maximum : 0) : s % (maximum + 1));
        }
        std::vector<uint8_t> by8(samples.begin(), samples.end());
        std::vector<uint16_t> deep(samples);
        if (bits == 8) {
          qx::MultiplyCorrectionLine8u(by8.data(), gains.data(), width, bits, maximum);
        } else {
          qx::MultiplyCorrectionLine16u(deep.data(), gains.data(), width, bits, maximum);
        }
        for (int x = 0; x < width; ++x) {
          const uint64_t expected = std::min<uint64_t>((uint64_t(samples[x]) * gains[x]) >> bits, maximum);
          EXPECT_EQ(bits == 8 ? by8[x] : deep[x], expected) << bits << " bits, width " << width << ", x " << x;
        }
      }
    }
  }
  qx::ip::SelectCpuVariant();
}

struct TNarrowGainCase {
  const char* name;
  int bits;
  std::vector<uint32_t> gains; // two lines of three
  int copyBits;
};

void PrintTo(const TNarrowGainCase& c, std::ostream* os) { *os << c.name; }

class NarrowGains : public ::testing::TestWithParam<TNarrowGainCase> {};

// Catches a gain copy cut to 16 bits where that changes a result, one not clamped where clamping keeps it exact,
// and lines read without the source's pitch: every sample gives through the copy what the 32-bit gains give.
TEST_P(NarrowGains, KeepEveryProduct) {
  const TNarrowGainCase& c = GetParam();
  const uint32_t maximum = (1u << c.bits) - 1u;
  const int width = 3, height = 2, pitchValues = 4;
  std::vector<uint32_t> image(size_t(pitchValues) * height, 7); // padding that must not be read
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image[size_t(y) * pitchValues + x] = c.gains[size_t(y) * width + x];
  qx::TNarrowCorrection copy;
  qx::BuildNarrowGains(image.data(), pitchValues * 4, width, height, c.bits, copy);
  EXPECT_TRUE(copy.Fits(width, height, int32_t(maximum)));
  ASSERT_EQ(copy.bits, c.copyBits);
  if (c.copyBits == 0) return;
  for (int y = 0; y < height; ++y) {
    const uint32_t* gains = image.data() + size_t(y) * pitchValues;
    for (uint32_t s = 0; s <= maximum; s += 1 + maximum / 512) {
      std::vector<uint16_t> wide(width, uint16_t(s)), narrow(width, uint16_t(s));
      std::vector<uint8_t> wide8(width, uint8_t(s)), narrow8(width, uint8_t(s));
      if (c.bits == 8) {
        qx::MultiplyCorrectionLine8u(wide8.data(), gains, width, c.bits, maximum);
        qx::MultiplyCorrectionLine8u(narrow8.data(), copy.Gains16(y), width, c.bits, maximum);
        EXPECT_EQ(narrow8, wide8) << "line " << y << ", sample " << s;
      } else {
        qx::MultiplyCorrectionLine16u(wide.data(), gains, width, c.bits, maximum);
        qx::MultiplyCorrectionLine16u(narrow.data(), copy.Gains16(y), width, c.bits, maximum);
        EXPECT_EQ(narrow, wide) << "line " << y << ", sample " << s;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, NarrowGains,
    ::testing::Values(TNarrowGainCase{"Mono8_near_one", 8, {256, 255, 300, 0, 1, 512}, 16},
                      TNarrowGainCase{"Mono8_beyond_16_bits", 8, {65280, 65281, 0xFFFFFFFFu, 70000, 256, 3}, 16},
                      TNarrowGainCase{"Mono12_near_one", 12, {4096, 4000, 65535, 0, 1, 8192}, 16},
                      TNarrowGainCase{"Mono12_beyond_16_bits", 12, {65536, 4096, 4096, 4096, 4096, 4096}, 0},
                      TNarrowGainCase{"Mono16_within_16_bits", 16, {65535, 65535, 0, 1, 32768, 2}, 16},
                      TNarrowGainCase{"Mono16_beyond_16_bits", 16, {65536, 0, 0, 0, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TNarrowCase {
  const char* name;
  int32_t maximum;
  std::vector<int32_t> values; // two lines of three
  int bits;                    // of the copy
};

void PrintTo(const TNarrowCase& c, std::ostream* os) { *os << c.name; }

class NarrowCorrection : public ::testing::TestWithParam<TNarrowCase> {};

// Catches a copy narrower than its values (a deviation cut to 8 or 16 bits that changes a result), one that is not
// the values clamped to the samples' range, and lines read without the source's pitch: every sample 0 .. maximum
// corrected through the copy gives what the 32-bit values give.
TEST_P(NarrowCorrection, KeepsEverySubtraction) {
  const TNarrowCase& c = GetParam();
  const int width = 3, height = 2, pitchValues = 5;
  std::vector<int32_t> image(size_t(pitchValues) * height, 0x7FFFFFFF); // padding that must not be read
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image[size_t(y) * pitchValues + x] = c.values[size_t(y) * width + x];
  qx::TNarrowCorrection copy;
  qx::BuildNarrowCorrection(image.data(), pitchValues * 4, width, height, c.maximum, copy);
  EXPECT_TRUE(copy.Fits(width, height, c.maximum));
  EXPECT_FALSE(copy.Fits(width, height, c.maximum == 255 ? 1023 : 255));
  ASSERT_EQ(copy.bits, c.bits);
  for (int y = 0; y < height; ++y) {
    const int32_t* values = image.data() + size_t(y) * pitchValues;
    for (int32_t s = 0; s <= c.maximum; s += 1 + c.maximum / 512) {
      std::vector<uint16_t> wide(width, uint16_t(s)), narrow(width, uint16_t(s));
      std::vector<uint8_t> wide8(width, uint8_t(s)), narrow8(width, uint8_t(s));
      if (c.maximum <= 255) {
        qx::SubtractCorrectionLine8u(wide8.data(), values, width, c.maximum);
        if (c.bits == 8) qx::SubtractCorrectionLine8u(narrow8.data(), copy.Line8(y), width, c.maximum);
        if (c.bits == 16) qx::SubtractCorrectionLine8u(narrow8.data(), copy.Line16(y), width, c.maximum);
        EXPECT_EQ(narrow8, wide8) << "line " << y << ", sample " << s;
      } else if (c.bits != 0) {
        qx::SubtractCorrectionLine16u(wide.data(), values, width, c.maximum);
        if (c.bits == 8) qx::SubtractCorrectionLine16u(narrow.data(), copy.Line8(y), width, c.maximum);
        if (c.bits == 16) qx::SubtractCorrectionLine16u(narrow.data(), copy.Line16(y), width, c.maximum);
        EXPECT_EQ(narrow, wide) << "line " << y << ", sample " << s;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, NarrowCorrection,
    ::testing::Values(TNarrowCase{"Mono8_small", 255, {-128, 127, 0, 5, -7, 1}, 8},
                      TNarrowCase{"Mono8_beyond_8_bits", 255, {-129, 0, 3, 200, -255, 1}, 16},
                      TNarrowCase{"Mono8_beyond_16_bits", 255, {40000, -70000, 3, 0, 0, 0}, 16},
                      TNarrowCase{"Mono12_small", 4095, {-128, 127, 0, 1, 2, -1}, 8},
                      TNarrowCase{"Mono12_beyond_8_bits", 4095, {-129, 3, 0, 1, 2, -1}, 16},
                      TNarrowCase{"Mono12_above_8_bits", 4095, {128, 3, 0, 1, 2, -1}, 16},
                      TNarrowCase{"Mono12_beyond_16_bits", 4095, {40000, -2000000, 0, 4095, -4096, 7}, 16},
                      TNarrowCase{"Mono16_small", 65535, {-128, 127, 0, 0, 9, -9}, 8},
                      TNarrowCase{"Mono16_in_16_bits", 65535, {-32768, 32767, 0, 0, 9, -9}, 16},
                      TNarrowCase{"Mono16_beyond_16_bits", 65535, {32768, 0, 0, 0, 0, 0}, 0},
                      TNarrowCase{"Mono16_below_16_bits", 65535, {-32769, 0, 0, 0, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The figures: Mono8 gain 320 makes 80 into 100 and 250 into 255; Mono16 65535 at gain 131072 stays 65535;
// Mono8 3 - 1 = 2, 0 - 1 = 0, 255 - (-2) = 255.
TEST(PixelCorrectionKernels, GiveTheFigures) {
  uint8_t flat[2] = {80, 250};
  const uint32_t gain[2] = {320, 320};
  qx::MultiplyCorrectionLine8u(flat, gain, 2, 8, 255);
  EXPECT_EQ(flat[0], 100);
  EXPECT_EQ(flat[1], 255);
  uint16_t deep = 65535;
  const uint32_t big = 131072;
  qx::MultiplyCorrectionLine16u(&deep, &big, 1, 16, 65535);
  EXPECT_EQ(deep, 65535);
  uint8_t dark[3] = {3, 0, 255};
  const int32_t values[3] = {1, 1, -2};
  qx::SubtractCorrectionLine8u(dark, values, 3, 255);
  EXPECT_EQ(dark[0], 2);
  EXPECT_EQ(dark[1], 0);
  EXPECT_EQ(dark[2], 255);
}

} // namespace
