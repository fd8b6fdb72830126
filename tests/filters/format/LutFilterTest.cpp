// The lookup-table filter against a plain lookup: every format, mode and table order, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <tuple>

#include "driver/CBuffer.h"
#include "filters/format/CFltLUT.h"
#include "tests/filters/format/LutReference.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::TLutFormat;
using qxtest::TLutTableCase;
using qxtest::TTestImage;

// One kind of table: the mode, the interpolation, and whether the table
// stops short of the samples' range.
struct TTableKind {
  const char* name;
  int mode;
  int interpolation;
  bool shortTable;
};

const TTableKind kTableKinds[] = {
    {"direct", qx::lmDirect, 0, false},          {"direct short table", qx::lmDirect, 0, true},
    {"gamma", qx::lmGamma, 0, false},            {"interpolated threshold", qx::lmInterpolated, 0, false},
    {"interpolated linear", qx::lmInterpolated, 1, false}, {"interpolated cubic", qx::lmInterpolated, 2, false},
};

// Table t of a kind for samples 0..max: distinct per table, with results
// below 0 and above max so that saturation shows.
TLutTableCase MakeTable(const TTableKind& kind, int t, int max) {
  TLutTableCase table;
  if (kind.mode != qx::lmInterpolated) {
    const int n = kind.shortTable ? max / 3 : max + 1;
    for (int v = 0; v < n; ++v) table.values.push_back((v * (2 * t + 3) + 977 * t) % (max + 4000) - 1500);
    return table;
  }
  const double s = max / 255.0;
  for (int level : {0, 30, 31, 100, 200, 255}) table.levels.push_back(static_cast<int>(level * s));
  table.values = {100 * t, max - 7 * t, -50, max + 900, max / 2 + t, max - t};
  return table;
}

struct TFilterCase {
  TLutFormat format;
  TTableKind kind;
  std::string name;
};

std::vector<TFilterCase> FilterCases() {
  std::vector<TFilterCase> cases;
  for (const TLutFormat& f : qxtest::LutFormats()) {
    for (const TTableKind& k : kTableKinds) {
      cases.push_back({f, k,
                       qx::test::CaseName(qx::CImageLayout2D::GetPixelFormatAsString_Stripped(
                                              static_cast<qx::BufferPixelFormat>(f.format)) +
                                          " " + k.name)});
    }
  }
  return cases;
}

// Runs an enabled filter with the four tables on `image` in place.
TTestImage RunFilter(const TLutFormat& f, int mode, int interpolation, const TLutTableCase (&tables)[4],
                     const TTestImage& image) {
  qx::CFltLUT filter;
  filter.SetEnabled(true);
  filter.SetMode(mode);
  filter.SetInterpolationMode(interpolation);
  for (int t = 0; t < 4; ++t) {
    filter.SetTable(t, std::make_shared<const qx::CLutChannel>(mode, interpolation, tables[t].values, tables[t].levels));
  }
  qx::CImageLayout2D layout;
  qxtest::LoadLayout(layout, f.format, image);
  EXPECT_EQ(filter.Execute(nullptr, nullptr, &layout), &layout);
  TTestImage out = image;
  std::memcpy(out.bytes.data(), layout.GetBufferPointer(), out.bytes.size());
  return out;
}

class LutFilter : public ::testing::TestWithParam<TFilterCase> {};

// Catches a sample mapped through another channel's table, a mode or
// interpolation that maps differently from the plain lookup, the last entry
// or level left unmapped, 16-bit samples of 32768 and more left unmapped or
// saturated as signed, the fourth byte of RGBx888 touched, and lines or
// padding written past the image, at an odd width with padded lines and at
// a size cut into several stripes.
TEST_P(LutFilter, MapsEverySampleLikeAPlainLookup) {
  const TFilterCase& c = GetParam();
  const int max = c.format.sampleBytes == 1 ? 255 : 65535;
  TLutTableCase tables[4];
  for (int t = 0; t < 4; ++t) tables[t] = MakeTable(c.kind, t, max);
  const int bytesPerPixel = c.format.samplesPerPixel * c.format.sampleBytes;
  const bool rounded = c.kind.mode == qx::lmInterpolated && c.kind.interpolation != 0;
  for (const auto& [w, h, extra] : {std::tuple{37, 5, 6}, std::tuple{1, 9, 0}, std::tuple{301, 131, 2}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TTestImage image = qxtest::MakeSensorImage(w, h, bytesPerPixel, extra);
    if (c.format.sampleBytes == 1) {
      // Every 8-bit value, the last one included.
      for (int i = 0; i < 256 && i < w * h * c.format.samplesPerPixel; ++i) {
        const int p = i / c.format.samplesPerPixel;
        image.Pixel(p % w, p / w)[i % c.format.samplesPerPixel] = static_cast<uint8_t>(i);
      }
    }
    const TTestImage expected = qxtest::ReferenceLutImage(image, c.format, c.kind.mode, c.kind.interpolation, tables);
    const TTestImage actual = RunFilter(c.format, c.kind.mode, c.kind.interpolation, tables, image);
    EXPECT_LE(qxtest::LargestSampleDifference(expected, actual.bytes.data(), actual.pitch, c.format.sampleBytes),
              rounded ? 1 : 0);
    std::string difference;
    if (!rounded) {
      EXPECT_TRUE(qxtest::SamePixels(expected, actual.bytes.data(), actual.pitch, difference)) << difference;
    }
    for (int y = 0; y < h; ++y) {
      for (int64_t i = int64_t(w) * bytesPerPixel; i < image.pitch; ++i) {
        ASSERT_EQ(actual.bytes[size_t(y * image.pitch + i)], 0xEE) << "padding written";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndTable, LutFilter, ::testing::ValuesIn(FilterCases()),
                         qx::test::ByNameMember());

// Catches the last entry of a direct table and the last level of a value
// table left as they were: an inverting table turns 255 into 0.
TEST(LutFilterEnds, MapsTheLastEntryAndTheLastLevel) {
  TLutTableCase inverted;
  for (int v = 0; v < 256; ++v) inverted.values.push_back(255 - v);
  const TLutTableCase pairs{{255, 0}, {0, 255}};
  TTestImage image = qxtest::MakeSensorImage(4, 1, 1, 0);
  image.bytes = {0, 1, 254, 255};
  const TLutFormat& mono = qxtest::LutFormatOf(qx::ibpfMono8);
  EXPECT_EQ(RunFilter(mono, qx::lmDirect, 0, {inverted, {}, {}, {}}, image).bytes,
            (std::vector<uint8_t>{255, 254, 1, 0}));
  EXPECT_EQ(RunFilter(mono, qx::lmInterpolated, qx::liLinear, {pairs, {}, {}, {}}, image).bytes,
            (std::vector<uint8_t>{255, 254, 1, 0}));
}

// Catches the upper half of 16-bit samples passed unmapped and results
// saturated to the signed range.
TEST(LutFilterEnds, MapsTheUpperHalfOf16BitSamples) {
  TLutTableCase table;
  for (int v = 0; v < 65536; ++v) table.values.push_back(v < 32768 ? 65535 - v : 70000);
  TTestImage image = qxtest::MakeSensorImage(3, 1, 2, 0);
  const uint16_t samples[3] = {0, 32768, 65535};
  std::memcpy(image.bytes.data(), samples, 6);
  const TTestImage out = RunFilter(qxtest::LutFormatOf(qx::ibpfMono16), qx::lmGamma, 0, {table, {}, {}, {}}, image);
  uint16_t mapped[3];
  std::memcpy(mapped, out.bytes.data(), 6);
  EXPECT_EQ(mapped[0], 65535);
  EXPECT_EQ(mapped[1], 65535);
  EXPECT_EQ(mapped[2], 65535);
}

// Catches a table that is missing, empty or refused being read anyway (or
// addressed past its end): the image stays as it came, and so does an image
// of a mode or interpolation the filter does not know.
TEST(LutFilterRefusals, LeaveTheImageAsItCame) {
  const TLutFormat& rgb = qxtest::LutFormatOf(qx::ibpfRGB888Packed);
  const TTestImage image = qxtest::MakeSensorImage(9, 4, 3, 1);
  TLutTableCase full;
  for (int v = 0; v < 256; ++v) full.values.push_back(v / 2);
  // Table 2 empty; table 1 a pair table with one pair only (the linear lookup needs two).
  EXPECT_EQ(RunFilter(rgb, qx::lmDirect, 0, {full, full, {}, full}, image).bytes, image.bytes);
  EXPECT_EQ(RunFilter(rgb, qx::lmInterpolated, qx::liLinear, {full, {{5}, {5}}, full, full}, image).bytes, image.bytes);
  EXPECT_EQ(RunFilter(rgb, 3, 0, {full, full, full, full}, image).bytes, image.bytes);
  EXPECT_EQ(RunFilter(rgb, qx::lmInterpolated, 3, {full, full, full, full}, image).bytes, image.bytes);
  qx::CFltLUT filter;
  filter.SetEnabled(true);
  filter.SetMode(qx::lmDirect);
  qx::CImageLayout2D layout;
  qxtest::LoadLayout(layout, rgb.format, image);
  EXPECT_EQ(filter.Execute(nullptr, nullptr, &layout), &layout); // no table at all
  EXPECT_EQ(std::memcmp(layout.GetBufferPointer(), image.bytes.data(), image.bytes.size()), 0);
  // Lines that the memory does not hold (a pitch past the buffer) are not mapped at all.
  for (int t = 0; t < 4; ++t) filter.SetTable(t, std::make_shared<const qx::CLutChannel>(qx::lmDirect, 0, full.values, full.levels));
  layout.SetLinePitch(0, static_cast<int>(layout.GetBuffer()->GetCapacity()));
  EXPECT_EQ(filter.Execute(nullptr, nullptr, &layout), &layout);
  EXPECT_EQ(std::memcmp(layout.GetBufferPointer(), image.bytes.data(), image.bytes.size()), 0);
}

// Catches shared state made on first use without a lock (the identity
// levels of the 8-bit lookups): two boards' chains map their first images
// at the same time, each with the right result.
TEST(LutFilterThreads, FirstLookupsOfTwoChainsAtOnce) {
  TLutTableCase table;
  for (int v = 0; v < 256; ++v) table.values.push_back(255 - v);
  const TLutFormat& mono = qxtest::LutFormatOf(qx::ibpfMono8);
  const TTestImage image = qxtest::MakeSensorImage(64, 8, 1, 0);
  const TTestImage expected = qxtest::ReferenceLutImage(image, mono, qx::lmDirect, 0, {table, {}, {}, {}});
  TTestImage results[4];
  std::vector<std::thread> threads;
  for (TTestImage& result : results) {
    threads.emplace_back([&] { result = RunFilter(mono, qx::lmDirect, 0, {table, {}, {}, {}}, image); });
  }
  for (std::thread& t : threads) t.join();
  for (const TTestImage& result : results) EXPECT_EQ(result.bytes, expected.bytes);
}

} // namespace
