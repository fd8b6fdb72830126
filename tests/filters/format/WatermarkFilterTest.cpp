// The watermark filter: where the cross-hair goes, how each format's samples change, against the described figures
// and a plain reference over every supported format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "driver/CBuffer.h"
#include "filters/format/CFltWatermark.h"
#include "tests/filters/format/MirrorReference.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::TMirrorImage;

// A Mono8, Mono10 ... image with every sample `value`.
TMirrorImage Flat(qx::BufferPixelFormat format, int width, int height, int value) {
  TMirrorImage image = qxtest::MakeMirrorImage(format, width, height, 0);
  for (const auto& run : qxtest::ChannelRuns(image, false)) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < run.count; ++x) {
        std::memcpy(image.bytes.data() + run.offset + int64_t(y) * run.pitch + int64_t(x) * run.stride, &value,
                    size_t(run.sampleBytes));
      }
    }
  }
  return image;
}

class WatermarkFilter : public ::testing::Test {
protected:
  qx::CFltWatermark::TSettings& S() { return m_filter.Settings(); }
  std::unique_ptr<qx::CImageLayout2D> Draw(const TMirrorImage& image) {
    auto pLayout = qxtest::MakeLayout(image);
    m_filter.SetEnabled(true);
    EXPECT_EQ(m_filter.Execute(nullptr, nullptr, pLayout.get()), pLayout.get());
    return pLayout;
  }
  // Sample value of a one-sample image at (x, y).
  static int At(const qx::CImageLayout2D& layout, int x, int y) {
    const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer()) + int64_t(y) * layout.GetLinePitch(0);
    if (qx::CImageLayout2D::GetBytesPerPixel(layout.GetPixelFormat()) == 1) return p[x];
    uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    return v;
  }
  // The columns and the lines of a Mono8 image of `value` that changed.
  static void Marked(const qx::CImageLayout2D& layout, int value, std::vector<int>& columns, std::vector<int>& lines) {
    columns.clear();
    lines.clear();
    for (int x = 0; x < layout.GetWidth(); ++x) {
      bool all = true;
      for (int y = 0; y < layout.GetHeight(); ++y) all = all && At(layout, x, y) != value;
      if (all) columns.push_back(x);
    }
    for (int y = 0; y < layout.GetHeight(); ++y) {
      bool all = true;
      for (int x = 0; x < layout.GetWidth(); ++x) all = all && At(layout, x, y) != value;
      if (all) lines.push_back(y);
    }
  }
  qx::CFltWatermark m_filter;
};

// Catches a cross-hair in another place or of another thickness than the
// described figures: centred on even and odd sizes, at a user position, at a
// position beyond the image, and near the last line.
TEST_F(WatermarkFilter, PlacesTheCrossHair) {
  std::vector<int> columns, lines;
  Marked(*Draw(Flat(qx::ibpfMono8, 640, 480, 5)), 5, columns, lines);
  EXPECT_EQ(columns, std::vector<int>{319});
  EXPECT_EQ(lines, std::vector<int>{239});
  Marked(*Draw(Flat(qx::ibpfMono8, 641, 481, 5)), 5, columns, lines);
  EXPECT_EQ(columns, std::vector<int>{320});
  EXPECT_EQ(lines, std::vector<int>{240});

  S().positionMode = 1;
  S().userX = 10;
  S().userY = 20;
  S().thicknessMode = 1;
  S().thickness = 5;
  Marked(*Draw(Flat(qx::ibpfMono8, 64, 48, 5)), 5, columns, lines);
  EXPECT_EQ(columns, (std::vector<int>{8, 9, 10, 11, 12}));
  EXPECT_EQ(lines, (std::vector<int>{18, 19, 20, 21, 22}));

  S().userX = 100000;
  S().thicknessMode = 0;
  S().thickness = 1;
  Marked(*Draw(Flat(qx::ibpfMono8, 64, 48, 5)), 5, columns, lines);
  EXPECT_EQ(columns, std::vector<int>{63});

  S().userX = 10;
  S().userY = 47;
  S().thicknessMode = 1;
  S().thickness = 5;
  Marked(*Draw(Flat(qx::ibpfMono8, 64, 48, 5)), 5, columns, lines);
  EXPECT_EQ(columns, (std::vector<int>{8, 9}));
  EXPECT_EQ(lines, (std::vector<int>{45, 46}));
}

// Catches a sample changed by other figures than described: a quarter of the
// range added with wrap-around, inversion (the crossing changed twice, so back
// as it was), the user value cut to the sample width and the depth.
TEST_F(WatermarkFilter, ChangesSamplesAsDescribed) {
  auto centre = [](const qx::CImageLayout2D& l) { return At(l, l.GetWidth() / 2, 0); };
  EXPECT_EQ(centre(*Draw(Flat(qx::ibpfMono8, 9, 9, 200))), 8);
  EXPECT_EQ(centre(*Draw(Flat(qx::ibpfMono10, 9, 9, 1000))), 232);
  S().colourMode = 1;
  const auto pInverted = Draw(Flat(qx::ibpfMono8, 9, 9, 200));
  EXPECT_EQ(centre(*pInverted), 55);
  EXPECT_EQ(At(*pInverted, 4, 4), 200);
  S().colourMode = 2;
  S().userColour[0] = 0x1234;
  EXPECT_EQ(centre(*Draw(Flat(qx::ibpfMono8, 9, 9, 0))), 0x34);
  EXPECT_EQ(centre(*Draw(Flat(qx::ibpfMono12, 9, 9, 0))), 0x234);
  EXPECT_EQ(centre(*Draw(Flat(qx::ibpfMono16, 9, 9, 0))), 0x1234);
  S().colourMode = 7; // acts as standard
  EXPECT_EQ(centre(*Draw(Flat(qx::ibpfMono8, 9, 9, 200))), 8);
  S().layout = 1;
  const TMirrorImage image = Flat(qx::ibpfMono8, 9, 9, 200);
  const auto pNone = Draw(image);
  EXPECT_EQ(std::memcmp(pNone->GetBufferPointer(), image.bytes.data(), image.bytes.size()), 0);
}

// The cross-hair drawn sample by sample: which pixels it covers (how often),
// which samples of a pixel each format marks, and how a sample changes.
TMirrorImage ReferenceWatermark(const TMirrorImage& image, const qx::CFltWatermark::TSettings& s) {
  TMirrorImage out = image;
  const int w = image.width, h = image.height, T = s.thickness;
  if (s.layout != 0 || w == 0 || h == 0) return out;
  int x0 = 0, y0 = 0;
  if (s.positionMode == 0) {
    x0 = (w - T) / 2;
    y0 = (h - T) / 2;
  } else if (s.positionMode == 1) {
    x0 = s.userX - T / 2;
    y0 = s.userY - T / 2;
  }
  x0 = std::clamp(x0, 0, w - 1);
  y0 = std::clamp(y0, 0, h - 1);
  int t = 1;
  if (s.thicknessMode == 1) {
    t = y0 + T > h - 1 ? h - 1 - y0 : T;
    t = std::max(std::min(t, h - 1), 1);
  }
  const int bits = qx::CImageLayout2D::GetChannelBitDepth(image.format, 0);
  const uint32_t mask = (1u << bits) - 1, quarter = 1u << (bits - 2);
  const bool yuv422 = image.format == qx::ibpfYUV422Packed || image.format == qx::ibpfYUV422_UYVYPacked ||
                      image.format == qx::ibpfYUV422_10Packed || image.format == qx::ibpfYUV422_UYVY_10Packed ||
                      image.format == qx::ibpfYUV422Planar;
  const bool planar = image.format == qx::ibpfRGBx888Planar || image.format == qx::ibpfYUV422Planar;
  for (const auto& run : qxtest::ChannelRuns(image, false)) {
    if (yuv422 && run.channel != 0) continue; // the luma alone
    const int k = (yuv422 || planar) ? 0 : int(run.offset % run.stride) / run.sampleBytes;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int times = (x >= x0 && x < x0 + t ? 1 : 0) + (y >= y0 && y < y0 + t ? 1 : 0);
        uint8_t* p = out.bytes.data() + run.offset + int64_t(y) * run.pitch + int64_t(x) * run.stride;
        for (int n = 0; n < times; ++n) {
          uint32_t v = 0;
          std::memcpy(&v, p, size_t(run.sampleBytes));
          if (s.colourMode == 1) v = ~v & mask;
          else if (s.colourMode == 2) v = uint32_t(s.userColour[k]) & (run.sampleBytes == 1 ? 0xFFu : 0xFFFFu) & mask;
          else v = (v + quarter) & mask;
          std::memcpy(p, &v, size_t(run.sampleBytes));
        }
      }
    }
  }
  return out;
}

using qxtest::TFormatCase;

class WatermarkFormats : public WatermarkFilter, public ::testing::WithParamInterface<TFormatCase> {};

// Catches a format whose marked samples are others than its pixels' colour or
// luma samples (the fourth byte and the chroma stay), or that change by other
// figures, centred and at user positions, thin and thick, in every colour mode,
// at odd sizes, 1 x N, N x 1 and padded lines.
TEST_P(WatermarkFormats, DrawsLikeThePlainReference) {
  const qx::BufferPixelFormat format = GetParam().format;
  struct TSize {
    int width, height, extra;
  };
  const TSize sizes[] = {{7, 5, 0}, {1, 6, 0}, {9, 1, 0}, {16, 12, 4}};
  for (const TSize& size : sizes) {
    const TMirrorImage image = qxtest::MakeMirrorImage(format, size.width, size.height, size.extra);
    for (int colour : {0, 1, 2}) {
      for (int position : {0, 1, 2}) {
        for (int thick : {0, 1}) {
          SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " colour " +
                       std::to_string(colour) + " position " + std::to_string(position) + " thick " +
                       std::to_string(thick));
          qx::CFltWatermark::TSettings& s = S();
          s = qx::CFltWatermark::TSettings{};
          s.colourMode = colour;
          s.positionMode = position;
          s.userX = 3;
          s.userY = 4;
          s.userColour[0] = 0xA5C3;
          s.userColour[1] = 0x0F0F;
          s.userColour[2] = 0x7777;
          s.userColour[3] = 0x1111;
          s.thicknessMode = thick;
          s.thickness = thick ? 3 : 1;
          const TMirrorImage expected = ReferenceWatermark(image, s);
          const auto pLayout = Draw(image);
          EXPECT_EQ(std::memcmp(pLayout->GetBufferPointer(), expected.bytes.data(), expected.bytes.size()), 0);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Supported, WatermarkFormats,
    ::testing::ValuesIn(qxtest::GeometryFormatCases()),
    qx::test::ByNameMember());

} // namespace
