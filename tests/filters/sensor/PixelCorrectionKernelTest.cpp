// The pixel-correction line kernels against plain loops in 64 bits, with the figures of the corrections.
#include <gtest/gtest.h>

#include <algorithm>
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
