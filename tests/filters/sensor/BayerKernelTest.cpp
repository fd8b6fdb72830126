// The Bayer kernels (linear, luminance, packed, edge sensing, raw to planes) against the plain reference loops.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "filters/sensor/CFltBayer.h"
#include "platform/imgprim/qximgprim.h"
#include "tests/filters/sensor/BayerReference.h"
#include "tests/filters/sensor/StripeThreads.h"
#include "tests/support/CaseName.h"

namespace {

using qx::CFltBayer;
using qxtest::TColourImage;
using qxtest::TMosaic;

struct TKernelCase {
  const char* name;
  int width;
  int height;
  int extra; // padding bytes behind every line (even: 16-bit lines hold whole samples)
};

void PrintTo(const TKernelCase& c, std::ostream* os) { *os << c.name; }

// 2 x 2 is the smallest area; odd widths and heights put every position in
// the last column and row; 6 x 5 leaves an interior of one row for the edge
// sensing; the larger ones have inner rows for several threads, the widest
// rows of several vector blocks with a tail (533: blocks of 256 pixels and
// more; 70: vector steps that end on the last inner column of a row).
const TKernelCase kKernelCases[] = {
    {"2x2", 2, 2, 0},   {"3x2", 3, 2, 6},     {"2x3", 2, 3, 0},     {"7x5 padded", 7, 5, 14},
    {"6x5", 6, 5, 0},   {"16x9", 16, 9, 4},   {"33x18 padded", 33, 18, 8}, {"64x40", 64, 40, 0},
    {"70x9", 70, 9, 0}, {"97x6", 97, 6, 0}, {"131x7 padded", 131, 7, 6}, {"533x7", 533, 7, 0},
};

// A buffer of lines at a pitch, every byte set to a pattern first so that a
// byte the kernel must not touch shows up.
struct TBuffer {
  int pitch = 0;
  std::vector<uint8_t> bytes;
  TBuffer(int lineBytes, int extra, int rows) : pitch(lineBytes + extra), bytes(static_cast<size_t>(pitch) * rows) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
  }
  void Put(int64_t offset, int sampleBytes, int v) {
    for (int k = 0; k < sampleBytes; ++k) bytes[offset + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(bytes.data());
  }
  template <class T>
  const T* As() const {
    return reinterpret_cast<const T*>(bytes.data());
  }
};

TBuffer Source(const TMosaic& m, int sampleBytes, int extra) {
  TBuffer b(m.width * sampleBytes, extra, m.height);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) b.Put(static_cast<int64_t>(y) * b.pitch + x * sampleBytes, sampleBytes, m.At(x, y));
  return b;
}

// What a colour kernel must leave: the reference's pixels (blue, green, red)
// `step` samples apart, every other byte as it was.
TBuffer ExpectedColour(TBuffer background, const TColourImage& c, int sampleBytes, int step) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int k = 0; k < 3; ++k)
        background.Put(static_cast<int64_t>(y) * background.pitch + (static_cast<int64_t>(x) * step + k) * sampleBytes,
                       sampleBytes, c.At(x, y)[k]);
  return background;
}

TBuffer ExpectedMono(TBuffer background, const std::vector<int>& v, int width, int height, int sampleBytes) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      background.Put(static_cast<int64_t>(y) * background.pitch + x * sampleBytes, sampleBytes,
                     v[static_cast<size_t>(y) * width + x]);
  return background;
}

// Three threads for the parallel loops (results must not depend on them).
class BayerKernel : public ::testing::TestWithParam<TKernelCase> {
protected:
  void SetUp() override {
    m_threads = omp_get_max_threads();
    omp_set_num_threads(3);
  }
  void TearDown() override { omp_set_num_threads(m_threads); }
  int m_threads = 1;
};

// Runs body(parity) for every parity in both instruction-set variants (those the processor has).
template <class Body>
void ForEachVariantAndParity(Body&& body) {
  for (const auto variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
    if (qx::ip::SelectCpuVariant(variant) != variant) continue;
    for (int parity = 0; parity < 4; ++parity) {
      SCOPED_TRACE(std::string(variant == qx::ip::Variant::Avx2 ? "avx2" : "baseline") + ", parity " +
                   std::to_string(parity));
      body(parity);
    }
  }
  qx::ip::SelectCpuVariant();
}

#define EXPECT_BYTES(expected, actual) EXPECT_TRUE((expected).bytes == (actual).bytes)

// Catches a wrong formula at any position, a border pixel that reads across
// the mirror wrongly, a row whose first position is carried from the row
// above, a table applied before averaging, a fourth byte written with step 4,
// padding written: 8-bit at steps 3 and 4 and 16-bit, with and without tables,
// in both instruction-set variants.
TEST_P(BayerKernel, LinearColourMatchesTheReference) {
  const TKernelCase& c = GetParam();
  ForEachVariantAndParity([&](int parity) {
    const TMosaic m8 = qxtest::RandomMosaic(c.width, c.height, 255, 11 + parity);
    const TMosaic m12 = qxtest::RandomMosaic(c.width, c.height, 4095, 23 + parity);
    const TBuffer s8 = Source(m8, 1, c.extra);
    const TBuffer s16 = Source(m12, 2, c.extra);
    const std::vector<int> t8[3] = {qxtest::ReferenceTable(8, 1.3, -5.0), qxtest::ReferenceTable(8, 0.7, 3.0),
                                    qxtest::ReferenceTable(8, 2.1, 0.0)};
    const std::vector<int> t12[3] = {qxtest::ReferenceTable(12, 1.3, -5.0), qxtest::ReferenceTable(12, 0.7, 3.0),
                                     qxtest::ReferenceTable(12, 2.1, 0.0)};
    std::vector<uint16_t> u8[3], u12[3];
    for (int k = 0; k < 3; ++k) {
      u8[k].assign(t8[k].begin(), t8[k].end());
      u12[k].assign(t12[k].begin(), t12[k].end());
    }
    for (int step : {3, 4}) {
      const TBuffer background(c.width * step, c.extra, c.height);
      TBuffer plain = background, table = background;
      CFltBayer::LinearToRGB_8u(parity, c.width, c.height, s8.bytes.data(), s8.pitch, plain.bytes.data(), plain.pitch,
                                step);
      CFltBayer::LinearToRGB_8u_LUT(parity, u8[0].data(), u8[1].data(), u8[2].data(), c.width, c.height,
                                    s8.bytes.data(), s8.pitch, table.bytes.data(), table.pitch, step);
      EXPECT_BYTES(ExpectedColour(background, qxtest::ReferenceLinear(m8, parity), 1, step), plain) << "step " << step;
      EXPECT_BYTES(ExpectedColour(background, qxtest::ReferenceLinear(m8, parity, t8), 1, step), table)
          << "table, step " << step;
    }
    const TBuffer background(c.width * 6, c.extra, c.height);
    TBuffer plain = background, table = background;
    CFltBayer::LinearToRGB_16u(parity, c.width, c.height, s16.As<const uint16_t>(), s16.pitch, plain.As<uint16_t>(),
                               plain.pitch, 3);
    CFltBayer::LinearToRGB_16u_LUT(parity, u12[0].data(), u12[1].data(), u12[2].data(), c.width, c.height,
                                   s16.As<const uint16_t>(), s16.pitch, table.As<uint16_t>(), table.pitch, 3, 4095);
    EXPECT_BYTES(ExpectedColour(background, qxtest::ReferenceLinear(m12, parity), 2, 3), plain) << "16-bit";
    EXPECT_BYTES(ExpectedColour(background, qxtest::ReferenceLinear(m12, parity, t12), 2, 3), table)
        << "16-bit table";
  });
}

// Catches wrong weights, a single floor where the rule floors twice, and the
// red term of the inner greens of red-first rows (unfloored) taken floored or
// applied to the wrong rows.
TEST_P(BayerKernel, LuminanceMatchesTheReference) {
  const TKernelCase& c = GetParam();
  for (int parity = 0; parity < 4; ++parity) {
    SCOPED_TRACE("parity " + std::to_string(parity));
    const TMosaic m8 = qxtest::RandomMosaic(c.width, c.height, 255, 31 + parity);
    const TMosaic m16 = qxtest::RandomMosaic(c.width, c.height, 65535, 37 + parity);
    const TBuffer s8 = Source(m8, 1, c.extra), s16 = Source(m16, 2, c.extra);
    TBuffer d8(c.width, c.extra, c.height), d16(c.width * 2, c.extra, c.height);
    const TBuffer b8 = d8, b16 = d16;
    CFltBayer::LinearToMono_8u(parity, c.width, c.height, s8.bytes.data(), s8.pitch, d8.bytes.data(), d8.pitch);
    CFltBayer::LinearToMono_16u(parity, c.width, c.height, s16.As<const uint16_t>(), s16.pitch, d16.As<uint16_t>(),
                                d16.pitch);
    EXPECT_BYTES(ExpectedMono(b8, qxtest::ReferenceLuma(m8, parity), c.width, c.height, 1), d8);
    EXPECT_BYTES(ExpectedMono(b16, qxtest::ReferenceLuma(m16, parity), c.width, c.height, 2), d16);
  }
}

// Catches a wrong colour taken from the band, the first and last column's
// neighbours, the band above at the edges (and column 0's red of code 3), a
// gain not in 1/32 steps or not clamped, a cell mean formed before the gain,
// a tail of an odd width, the odd last row read, planes at wrong offsets.
TEST_P(BayerKernel, PackedModesMatchTheReference) {
  const TKernelCase& c = GetParam();
  const int rows = c.height / 2;
  for (int parity = 0; parity < 4; ++parity) {
    SCOPED_TRACE("parity " + std::to_string(parity));
    const TMosaic m8 = qxtest::RandomMosaic(c.width, c.height, 255, 41 + parity);
    const TMosaic m10 = qxtest::RandomMosaic(c.width, c.height, 1023, 43 + parity);
    const TBuffer s8 = Source(m8, 1, c.extra), s16 = Source(m10, 2, c.extra);
    qxtest::TPackedGains none;
    qxtest::TPackedGains gains8{true, 1.5f, 0.99f, 1.03f, 255};
    qxtest::TPackedGains gains10{true, 1.5f, 0.99f, 3.2f, 1023};
    for (bool linear : {true, false}) {
      SCOPED_TRACE(linear ? "LinearPacked" : "PackedInterpolation");
      const auto reference = [&](const TMosaic& m, const qxtest::TPackedGains& g) {
        return linear ? qxtest::ReferenceLinearPacked(m, parity, g) : qxtest::ReferencePackedInterpolation(m, parity, g);
      };
      for (int step : {3, 4}) {
        const TBuffer background(c.width * step, c.extra, rows);
        TBuffer plain = background, gained = background;
        if (linear) {
          CFltBayer::LinearPackedToRGB_8u(parity, c.width, c.height, s8.bytes.data(), s8.pitch, plain.bytes.data(),
                                          plain.pitch, step);
          CFltBayer::LinearPackedToRGB_8u_Gain(parity, 1.5f, 0.99f, 1.03f, c.width, c.height, s8.bytes.data(),
                                               s8.pitch, gained.bytes.data(), gained.pitch, 12, step);
        } else {
          CFltBayer::PackedInterpolationToRGB_8u(parity, c.width, c.height, s8.bytes.data(), s8.pitch,
                                                 plain.bytes.data(), plain.pitch, step);
          CFltBayer::PackedInterpolationToRGB_8u_Gain(parity, 1.5f, 0.99f, 1.03f, c.width, c.height,
                                                      s8.bytes.data(), s8.pitch, gained.bytes.data(), gained.pitch,
                                                      12, step);
        }
        EXPECT_BYTES(ExpectedColour(background, reference(m8, none), 1, step), plain) << "step " << step;
        EXPECT_BYTES(ExpectedColour(background, reference(m8, gains8), 1, step), gained) << "gains, step " << step;
      }
      const TBuffer background(c.width * 6, c.extra, rows);
      TBuffer plain = background, gained = background;
      if (linear) {
        CFltBayer::LinearPackedToRGB_16u(parity, c.width, c.height, s16.As<const uint16_t>(), s16.pitch,
                                         plain.As<uint16_t>(), plain.pitch, 3);
        CFltBayer::LinearPackedToRGB_16u_Gain(parity, 1.5f, 0.99f, 3.2f, c.width, c.height,
                                              s16.As<const uint16_t>(), s16.pitch, gained.As<uint16_t>(),
                                              gained.pitch, 10, 3);
      } else {
        CFltBayer::PackedInterpolationToRGB_16u(parity, c.width, c.height, s16.As<const uint16_t>(), s16.pitch,
                                                plain.As<uint16_t>(), plain.pitch, 3);
        CFltBayer::PackedInterpolationToRGB_16u_Gain(parity, 1.5f, 0.99f, 3.2f, c.width, c.height,
                                                     s16.As<const uint16_t>(), s16.pitch, gained.As<uint16_t>(),
                                                     gained.pitch, 10, 3);
      }
      EXPECT_BYTES(ExpectedColour(background, reference(m10, none), 2, 3), plain) << "16-bit";
      EXPECT_BYTES(ExpectedColour(background, reference(m10, gains10), 2, 3), gained) << "16-bit gains";
      // Planes red, green, blue, each (height x pitch) / 2 bytes after the last.
      const int evenHeight = c.height & ~1;
      TBuffer planes(c.width, c.extra, evenHeight * 3 / 2 + 1);
      TBuffer expected = planes;
      const TColourImage r = reference(m8, gains8);
      const int64_t planeBytes = static_cast<int64_t>(evenHeight) * planes.pitch / 2;
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
          for (int k = 0; k < 3; ++k)
            expected.Put(k * planeBytes + static_cast<int64_t>(y) * planes.pitch + x, 1, r.At(x, y)[2 - k]);
      if (linear) {
        CFltBayer::LinearPackedToPlanar_8u_Gain(parity, 1.5f, 0.99f, 1.03f, c.width, evenHeight, s8.bytes.data(),
                                                s8.pitch, planes.bytes.data(), planes.pitch, 8);
      } else {
        CFltBayer::PackedInterpolationToPlanar_8u_Gain(parity, 1.5f, 0.99f, 1.03f, c.width, evenHeight,
                                                       s8.bytes.data(), s8.pitch, planes.bytes.data(), planes.pitch,
                                                       8);
      }
      EXPECT_BYTES(expected, planes) << "planes";
    }
  }
}

// The reference's pixels with red and blue exchanged (channel 0 red, 2 blue).
TColourImage RedFirst(TColourImage c) {
  for (auto& p : c.pixels) std::swap(p[0], p[2]);
  return c;
}

// Catches a wrong gradient choice, a difference mean rounded the wrong way
// for negative sums, a channel driven past 0 or the maximum (16-bit sums and
// differences that leave 16 bits among them), border pixels that count
// neighbours outside the image, the fourth byte written, in both
// instruction-set variants; channel pointers in another order take the plain
// interior.
TEST_P(BayerKernel, EdgeSensingMatchesTheReference) {
  const TKernelCase& c = GetParam();
  ForEachVariantAndParity([&](int parity) {
    for (int bits : {8, 6}) {
      const int maximum = (1 << bits) - 1;
      const TMosaic m8 = qxtest::RandomMosaic(c.width, c.height, maximum, 51 + parity + bits);
      const TBuffer s8 = Source(m8, 1, c.extra);
      const TColourImage expected8 = qxtest::ReferenceEdgeSensing(m8, parity, maximum);
      for (int step : {3, 4}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit, step " + std::to_string(step));
        const TBuffer background(c.width * step, c.extra, c.height);
        TBuffer d = background;
        CFltBayer::EdgeSensingToRGB_8u(s8.bytes.data(), s8.pitch, bits, parity, d.bytes.data() + 2,
                                       d.bytes.data() + 1, d.bytes.data(), d.pitch, step, c.width, c.height);
        EXPECT_BYTES(ExpectedColour(background, expected8, 1, step), d);
        TBuffer swapped = background;
        CFltBayer::EdgeSensingToRGB_8u(s8.bytes.data(), s8.pitch, bits, parity, swapped.bytes.data(),
                                       swapped.bytes.data() + 1, swapped.bytes.data() + 2, swapped.pitch, step,
                                       c.width, c.height);
        EXPECT_BYTES(ExpectedColour(background, RedFirst(expected8), 1, step), swapped) << "red first";
      }
    }
    for (int bits : {10, 12, 16}) {
      const int maximum = (1 << bits) - 1;
      const TMosaic m = qxtest::RandomMosaic(c.width, c.height, maximum, 53 + parity + bits);
      const TBuffer s16 = Source(m, 2, c.extra);
      const TColourImage expected = qxtest::ReferenceEdgeSensing(m, parity, maximum);
      const TBuffer background(c.width * 6, c.extra, c.height);
      TBuffer d = background;
      CFltBayer::EdgeSensingToRGB_16u(s16.As<const uint16_t>(), s16.pitch, bits, parity, d.As<uint16_t>() + 2,
                                      d.As<uint16_t>() + 1, d.As<uint16_t>(), d.pitch, 3, c.width, c.height);
      EXPECT_BYTES(ExpectedColour(background, expected, 2, 3), d) << bits << "-bit";
      TBuffer swapped = background;
      CFltBayer::EdgeSensingToRGB_16u(s16.As<const uint16_t>(), s16.pitch, bits, parity, swapped.As<uint16_t>(),
                                      swapped.As<uint16_t>() + 1, swapped.As<uint16_t>() + 2, swapped.pitch, 3,
                                      c.width, c.height);
      EXPECT_BYTES(ExpectedColour(background, RedFirst(expected), 2, 3), swapped) << bits << "-bit, red first";
    }
  });
}

// Catches a run that goes on from lines its thread formed for another run than the one before it (other rows,
// another call on the same buffers): an image of several stripes on one thread, whose runs follow each other,
// and on three, twice in the same buffers with another mosaic the second time, in both instruction-set variants.
TEST(BayerKernelRuns, EdgeSensingOverSeveralStripesMatchesTheReference) {
  const int width = 256, height = 200; // 0x8000 pixels or more: several stripes
  const int threads = omp_get_max_threads();
  ForEachVariantAndParity([&](int parity) {
    for (int team : {1, 3}) {
      omp_set_num_threads(team);
      const TBuffer background(width * 3, 0, height);
      TBuffer d = background;
      TBuffer s(width, 0, height);
      for (int seed : {71, 72}) {
        SCOPED_TRACE(std::to_string(team) + " threads, mosaic " + std::to_string(seed));
        const TMosaic m = qxtest::RandomMosaic(width, height, 255, seed + parity);
        const TBuffer fresh = Source(m, 1, 0);
        std::copy(fresh.bytes.begin(), fresh.bytes.end(), s.bytes.begin());
        CFltBayer::EdgeSensingToRGB_8u(s.bytes.data(), s.pitch, 8, parity, d.bytes.data() + 2, d.bytes.data() + 1,
                                       d.bytes.data(), d.pitch, 3, width, height);
        EXPECT_BYTES(ExpectedColour(background, qxtest::ReferenceEdgeSensing(m, parity, 255), 1, 3), d);
      }
    }
  });
  omp_set_num_threads(threads);
}

// Catches an output row whose whole cache lines are stored around the cache with pixels missing, doubled or
// shifted where the pieces stored through the cache meet them, and padding written: an image of more than 4 MiB of
// output (lines at every offset from a 64-byte boundary) walked by three threads in the stripes of four
// processors, in both instruction-set variants.
TEST(BayerKernelRuns, EdgeSensingOfALargeImageOnSeveralThreadsMatchesTheReference) {
  const int width = 1024, height = 1500, extra = 1;
  const qxtest::StripeThreadsScope stripes(4, 3);
  ForEachVariantAndParity([&](int parity) {
    const TMosaic m = qxtest::RandomMosaic(width, height, 255, 81 + parity);
    const TBuffer s = Source(m, 1, 0);
    const TBuffer background(width * 3, extra, height);
    TBuffer d = background;
    CFltBayer::EdgeSensingToRGB_8u(s.bytes.data(), s.pitch, 8, parity, d.bytes.data() + 2, d.bytes.data() + 1,
                                   d.bytes.data(), d.pitch, 3, width, height);
    EXPECT_BYTES(ExpectedColour(background, qxtest::ReferenceEdgeSensing(m, parity, 255), 1, 3), d);
  });
}

// Catches a component in the wrong quadrant, a right-hand origin at half
// the width instead of half the pitch, a quadrant row counter that advances
// on rows it did not write, and (odd widths at the row's length) a sample
// written past the end of its row.
TEST_P(BayerKernel, RawToPlanesMatchesTheReference) {
  const TKernelCase& c = GetParam();
  for (int parity = 0; parity < 4; ++parity) {
    SCOPED_TRACE("parity " + std::to_string(parity));
    for (int sampleBytes : {1, 2}) {
      const TMosaic m = qxtest::RandomMosaic(c.width, c.height, sampleBytes == 1 ? 255 : 65535, 61 + parity);
      const TBuffer s = Source(m, sampleBytes, c.extra);
      TBuffer d(c.width * sampleBytes, c.extra, c.height);
      const std::vector<uint8_t> expected =
          qxtest::ReferenceRawToPlanes(m, parity, sampleBytes, d.pitch, d.bytes);
      if (sampleBytes == 1) {
        CFltBayer::RawToPlanes_8u(parity, c.width, c.height, s.bytes.data(), s.pitch, d.bytes.data(), d.pitch);
      } else {
        CFltBayer::RawToPlanes_16u(parity, c.width, c.height, s.As<const uint16_t>(), s.pitch, d.bytes.data(),
                                   d.pitch);
      }
      EXPECT_TRUE(expected == d.bytes) << sampleBytes << "-byte samples";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BayerKernel, ::testing::ValuesIn(kKernelCases), qx::test::ByNameMember());

// The figures the rules give for uniform images: 30/32 of the value for the
// luminance, the value itself in every channel of every colour kernel.
TEST(BayerKernelFigures, UniformImagesGiveTheRulesFigures) {
  const TMosaic m8 = qxtest::UniformMosaic(9, 7, 255);
  const TMosaic m16 = qxtest::UniformMosaic(9, 7, 65535);
  EXPECT_EQ(239, qxtest::ReferenceLuma(m8, 1)[20]);
  const TBuffer s8 = Source(m8, 1, 0), s16 = Source(m16, 2, 0);
  TBuffer d8(9, 0, 7), d16(18, 0, 7);
  CFltBayer::LinearToMono_8u(1, 9, 7, s8.bytes.data(), s8.pitch, d8.bytes.data(), d8.pitch);
  CFltBayer::LinearToMono_16u(2, 9, 7, s16.As<const uint16_t>(), s16.pitch, d16.As<uint16_t>(), d16.pitch);
  EXPECT_EQ(239, d8.bytes[30]);
  EXPECT_EQ(61439, d16.As<uint16_t>()[30]);
  const TMosaic grey = qxtest::UniformMosaic(9, 7, 77);
  const TBuffer g = Source(grey, 1, 0);
  TBuffer rgb(27, 0, 7);
  CFltBayer::EdgeSensingToRGB_8u(g.bytes.data(), g.pitch, 8, 3, rgb.bytes.data() + 2, rgb.bytes.data() + 1,
                                 rgb.bytes.data(), rgb.pitch, 3, 9, 7);
  for (uint8_t v : rgb.bytes) EXPECT_EQ(77, v);
}

// Catches a mask that is off by one bit or not capped at 16 bits.
TEST(BayerKernelFigures, LowBitsMask) {
  EXPECT_EQ(1, qx::LowBitsMask(0));
  EXPECT_EQ(1, qx::LowBitsMask(1));
  EXPECT_EQ(255, qx::LowBitsMask(8));
  EXPECT_EQ(1023, qx::LowBitsMask(10));
  EXPECT_EQ(65535, qx::LowBitsMask(16));
}

} // namespace
