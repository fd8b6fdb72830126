// The channel-split filter on layouts of every supported format: the pieces of the vertical and horizontal splits
// and the single channels against a plain reference, the Bayer quadrants, the buffer decision on the image that
// arrives, and 12-bit packed lines cut safely between threads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CProcHead.h"
#include "filters/format/CFltChannelSplit.h"
#include "filters/format/ChannelSplitKernels.h"
#include "platform/imgprim/ImageStripes.h"
#include "tests/filters/format/MirrorReference.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

using qx::BufferPixelFormat;
using qxtest::TMirrorImage;

// The expected result: format, geometry and bytes at the default pitch.
struct TExpected {
  BufferPixelFormat format = qx::ibpfMono8;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  int sampleBytes = 1;
  int64_t pitch = 0;
  void Init(BufferPixelFormat f, int w, int h) {
    format = f;
    width = w;
    height = h;
    sampleBytes = f == qx::ibpfMono8 ? 1 : 2;
    pitch = qx::CImageLayout2D::GetDefaultLinePitch(f, w, 0);
    bytes.assign(qx::CImageLayout2D::ComputePayloadSize(f, w, h), 0);
  }
};

uint32_t Sample(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, size_t(bytes));
  return v;
}

// 12-bit packed samples, counted across lines.
uint16_t Get12(const std::vector<uint8_t>& b, int64_t j) {
  const int64_t o = 3 * j / 2;
  return j % 2 == 0 ? uint16_t(b[o] << 4 | b[o + 1] >> 4) : uint16_t(b[o + 1] << 4 | (b[o] & 15));
}
void Put12(std::vector<uint8_t>& b, int64_t j, uint16_t v) {
  const int64_t o = 3 * j / 2;
  if (j % 2 == 0) {
    b[o] = uint8_t(v >> 4);
    b[o + 1] = uint8_t((b[o + 1] & 0x0F) | (v & 15) << 4);
  } else {
    b[o] = uint8_t((b[o] & 0xF0) | (v & 15));
    b[o + 1] = uint8_t(v >> 4);
  }
}

// Copies `count` x `lines` samples of a run of the input to (line, column) of the output.
void Place(const TMirrorImage& in, const qxtest::TChannelRun& run, int count, int lines, TExpected& out, int line,
           int column, int lineStep = 1, int firstLine = 0, int sampleStep = 1, int firstSample = 0) {
  for (int r = 0; r < lines; ++r) {
    for (int c = 0; c < count; ++c) {
      const uint8_t* s = in.bytes.data() + run.offset + int64_t(firstLine + r * lineStep) * run.pitch +
                         int64_t(firstSample + c * sampleStep) * run.stride;
      std::memcpy(out.bytes.data() + (line + r) * out.pitch + int64_t(column + c) * out.sampleBytes, s,
                  size_t(out.sampleBytes));
    }
  }
}

// The plain split: the pieces in their order, placed one below the other or side by side, or the one channel.
TExpected Reference(const TMirrorImage& in, bool bayer, int mode, int index) {
  TExpected out;
  const BufferPixelFormat f = in.format;
  const int w = in.width, h = in.height;
  const bool mono = qx::CImageLayout2D::GetChannelCount(f) == 1;
  const std::vector<qxtest::TChannelRun> runs = qxtest::ChannelRuns(in, false);
  if (mono && bayer) {
    const int qw = w / 2, qh = h / 2;
    const int k = std::clamp(index, 0, 3);
    if (mode == 0) out.Init(f, qw, 2 * h);
    else if (mode == 1) out.Init(f, 2 * w, qh);
    else out.Init(f, qw, qh);
    for (int q = 0; q < 4; ++q) {
      if (mode == 2 && q != k) continue;
      const int line = mode == 0 ? q * qh : 0, column = mode == 1 ? q * qw : 0;
      for (int r = 0; r < qh; ++r) {
        for (int c = 0; c < qw; ++c) {
          const int y = 2 * r + q / 2, x = 2 * c + q % 2;
          if (f == qx::ibpfMono12Packed_V2) {
            Put12(out.bytes, int64_t(line + r) * out.width + column + c, Get12(in.bytes, int64_t(y) * w + x));
          } else {
            const int b = qx::CImageLayout2D::GetBytesPerPixel(f);
            std::memcpy(out.bytes.data() + (line + r) * out.pitch + int64_t(column + c) * b,
                        in.bytes.data() + int64_t(y) * in.pitch + int64_t(x) * b, size_t(b));
          }
        }
      }
    }
    return out;
  }
  if (mono) {
    out.Init(f, w, h);
    if (f == qx::ibpfMono12Packed_V2) {
      std::memcpy(out.bytes.data(), in.bytes.data(), out.bytes.size());
    } else {
      Place(in, runs[0], w, h, out, 0, 0);
    }
    return out;
  }
  const BufferPixelFormat target = qx::CFltChannelSplit::OutputFormat(f);
  if (f == qx::ibpfBGR101010Packed_V2) {
    const int k = std::clamp(index, 0, 2);
    if (mode == 0) out.Init(target, w, 3 * h);
    else if (mode == 1) out.Init(target, 3 * w, h);
    else out.Init(target, w, h);
    for (int field = 0; field < 3; ++field) {
      if (mode == 2 && field != k) continue;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint32_t word = Sample(in.bytes.data() + int64_t(y) * in.pitch + 4 * x, 4);
          const uint16_t v = uint16_t(word >> (10 * field) & 1023);
          const int line = mode == 0 ? field * h + y : y, column = mode == 1 ? field * w + x : x;
          std::memcpy(out.bytes.data() + line * out.pitch + 2 * int64_t(column), &v, 2);
        }
      }
    }
    return out;
  }
  const bool yuv422 = f == qx::ibpfYUV422Packed || f == qx::ibpfYUV422_UYVYPacked || f == qx::ibpfYUV422_10Packed ||
                      f == qx::ibpfYUV422_UYVY_10Packed || f == qx::ibpfYUV422Planar;
  if (mode == 2) {
    // The one channel: a byte of RGBx888Packed as it lies, a plane, Y U V (U Y V for UYVY), or piece k.
    const bool uyvy = f == qx::ibpfYUV422_UYVYPacked || f == qx::ibpfYUV422_UYVY_10Packed;
    const int k = std::clamp(index, 0, f == qx::ibpfRGBx888Packed ? 3 : 2);
    qxtest::TChannelRun run{};
    if (f == qx::ibpfRGBx888Packed) {
      run = {k, 1, 4, w, in.pitch, 0};
    } else {
      const int channel = uyvy ? (k == 0 ? 1 : k == 1 ? 0 : 2) : k;
      run = runs[size_t(channel)];
    }
    out.Init(target, run.count, h);
    Place(in, run, run.count, h, out, 0, 0);
    return out;
  }
  if (yuv422) {
    out.Init(target, mode == 0 ? w : 2 * w, mode == 0 ? 2 * h : h);
    Place(in, runs[0], w, h, out, 0, 0);
    for (int k = 1; k < 3; ++k) {
      if (mode == 0) Place(in, runs[size_t(k)], w / 2, h, out, h, (k - 1) * (w / 2));
      else Place(in, runs[size_t(k)], w / 2, h, out, 0, w + (k - 1) * (w / 2));
    }
    return out;
  }
  std::vector<qxtest::TChannelRun> pieces = runs;
  if (f == qx::ibpfRGBx888Packed) pieces.push_back({3, 1, 4, w, in.pitch, 3});
  if (f == qx::ibpfRGBx888Planar && mode == 1) std::swap(pieces[0], pieces[2]); // plane 2 first
  const int n = int(pieces.size());
  out.Init(target, mode == 0 ? w : n * w, mode == 0 ? n * h : h);
  for (int k = 0; k < n; ++k) Place(in, pieces[size_t(k)], w, h, out, mode == 0 ? k * h : 0, mode == 1 ? k * w : 0);
  return out;
}

// The first byte where the result differs from the expected image, or -1.
int64_t FirstDifference(const qx::CImageLayout2D& layout, const TExpected& e) {
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  if (!p) return 0;
  for (size_t i = 0; i < e.bytes.size(); ++i) {
    if (p[i] != e.bytes[i]) return int64_t(i);
  }
  return -1;
}

class ChannelSplit : public qxtest::ProcessingTest {
protected:
  qx::CImageLayout2D* Split(qx::CImageLayout2D& input, int mode, int index, int prepared = -1) {
    m_filter.SetEnabled(true);
    m_filter.SetSplitMode(mode);
    m_filter.SetChannelIndex(index);
    m_filter.SetPreparedInputFormat(prepared == -1 ? input.GetPixelFormat() : prepared);
    input.GetBuffer()->Lock();
    return m_filter.Execute(m_pDriver, nullptr, &input);
  }
  qx::CFltChannelSplit m_filter;
};

struct TFormatCase {
  const char* name;
  BufferPixelFormat format;
  bool bayer;
};

class ChannelSplitFormats : public ChannelSplit, public ::testing::WithParamInterface<TFormatCase> {};

// Catches a piece in another place, order or size than the split describes (or
// a stale byte where the pieces leave room), for every supported format, in
// all three modes with every channel index, at even and odd sizes, 1 x N, N x 1,
// padded lines and an image of several stripes; an input left locked after a
// split, and a result whose buffer is not locked for the request.
TEST_P(ChannelSplitFormats, SplitsLikeThePlainReference) {
  const TFormatCase& c = GetParam();
  const bool packed12 = c.format == qx::ibpfMono12Packed_V2;
  const bool planar = c.format == qx::ibpfRGBx888Planar;
  struct TSize {
    int width, height, extra;
  };
  const TSize sizes[] = {{8, 4, 0}, {7, 5, 0}, {1, 4, 0}, {6, 1, 0}, {10, 6, 4}, {301, 215, 2}};
  for (const TSize& s : sizes) {
    const TMirrorImage image = qxtest::MakeMirrorImage(c.format, s.width, s.height, packed12 ? 0 : s.extra);
    for (int mode = 0; mode < 3; ++mode) {
      for (int index = -1; index <= (mode == 2 ? 4 : -1); ++index) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.extra) +
                     " mode " + std::to_string(mode) + " index " + std::to_string(index));
        auto pInput = qxtest::MakeLayout(image);
        if (c.bayer) pInput->SetAttribute(qx::ilaBayerMosaicParity, 1);
        const TExpected expected = Reference(image, c.bayer, mode, index);
        qx::CImageLayout2D* pResult = Split(*pInput, mode, index);
        ASSERT_NE(pResult, nullptr);
        EXPECT_EQ(pResult->GetPixelFormat(), expected.format);
        EXPECT_EQ(pResult->GetWidth(), expected.width);
        EXPECT_EQ(pResult->GetHeight(), expected.height);
        EXPECT_EQ(FirstDifference(*pResult, expected), -1);
        if (planar && mode == 0) {
          EXPECT_EQ(pResult, pInput.get());
          EXPECT_EQ(pInput->GetBuffer()->GetLockCount(), 1);
        } else {
          EXPECT_NE(pResult, pInput.get());
          EXPECT_EQ(pInput->GetBuffer()->GetLockCount(), 0);
          EXPECT_EQ(pResult->GetBuffer()->GetLockCount(), 1);
          EXPECT_FALSE(pResult->HasAttribute(qx::ilaBayerMosaicParity));
          pResult->UnlockBuffer();
        }
      }
    }
  }
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Supported, ChannelSplitFormats,
    ::testing::Values(
        TFormatCase{"Mono8", qx::ibpfMono8, false}, TFormatCase{"Mono8 Bayer", qx::ibpfMono8, true},
        TFormatCase{"Mono10 Bayer", qx::ibpfMono10, true}, TFormatCase{"Mono12", qx::ibpfMono12, false},
        TFormatCase{"Mono12Packed_V2", qx::ibpfMono12Packed_V2, false},
        TFormatCase{"Mono12Packed_V2 Bayer", qx::ibpfMono12Packed_V2, true},
        TFormatCase{"Mono14 Bayer", qx::ibpfMono14, true}, TFormatCase{"Mono16", qx::ibpfMono16, false},
        TFormatCase{"Mono16 Bayer", qx::ibpfMono16, true},
        TFormatCase{"BGR888Packed", qx::ibpfBGR888Packed, false},
        TFormatCase{"BGR101010Packed_V2", qx::ibpfBGR101010Packed_V2, false},
        TFormatCase{"RGBx888Packed", qx::ibpfRGBx888Packed, false},
        TFormatCase{"RGB888Packed", qx::ibpfRGB888Packed, false},
        TFormatCase{"RGB101010Packed", qx::ibpfRGB101010Packed, false},
        TFormatCase{"RGB121212Packed", qx::ibpfRGB121212Packed, false},
        TFormatCase{"RGB141414Packed", qx::ibpfRGB141414Packed, false},
        TFormatCase{"RGB161616Packed", qx::ibpfRGB161616Packed, false},
        TFormatCase{"RGBx888Planar", qx::ibpfRGBx888Planar, false},
        TFormatCase{"YUV422Packed", qx::ibpfYUV422Packed, false},
        TFormatCase{"YUV422_10Packed", qx::ibpfYUV422_10Packed, false},
        TFormatCase{"YUV422_UYVYPacked", qx::ibpfYUV422_UYVYPacked, false},
        TFormatCase{"YUV422_UYVY_10Packed", qx::ibpfYUV422_UYVY_10Packed, false},
        TFormatCase{"YUV444_UYVPacked", qx::ibpfYUV444_UYVPacked, false},
        TFormatCase{"YUV444_UYV_10Packed", qx::ibpfYUV444_UYV_10Packed, false},
        TFormatCase{"YUV444Packed", qx::ibpfYUV444Packed, false},
        TFormatCase{"YUV444_10Packed", qx::ibpfYUV444_10Packed, false},
        TFormatCase{"YUV422Planar", qx::ibpfYUV422Planar, false}),
    qx::test::ByNameMember());

// Catches the described figures: Bayer Mono8 8 x 4 into quadrants, RGB888Packed
// 4 x 2 side by side with the third byte first, a single RGBx888Packed byte as
// it lies, and deinterlacing as a new description of the same result.
TEST_F(ChannelSplit, TheDescribedFigures) {
  TMirrorImage bayer = qxtest::MakeMirrorImage(qx::ibpfMono8, 8, 4, 0);
  for (size_t i = 0; i < bayer.bytes.size(); ++i) bayer.bytes[i] = uint8_t(i);
  auto pInput = qxtest::MakeLayout(bayer);
  pInput->SetAttribute(qx::ilaBayerMosaicParity, 0);
  qx::CImageLayout2D* pResult = Split(*pInput, 0, 0);
  ASSERT_EQ(pResult->GetWidth(), 4);
  ASSERT_EQ(pResult->GetHeight(), 8);
  const auto* p = static_cast<const uint8_t*>(pResult->GetBufferPointer());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{0, 2, 4, 6, 16, 18, 20, 22}));
  EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 12), (std::vector<uint8_t>{1, 3, 5, 7}));
  EXPECT_EQ(std::vector<uint8_t>(p + 24, p + 28), (std::vector<uint8_t>{9, 11, 13, 15}));
  pResult->UnlockBuffer();

  pInput = qxtest::MakeLayout(bayer);
  pInput->SetAttribute(qx::ilaBayerMosaicParity, 0);
  m_filter.SetDeinterlace(true);
  pResult = Split(*pInput, 0, 0);
  EXPECT_EQ(pResult->GetWidth(), 8);
  EXPECT_EQ(pResult->GetHeight(), 4);
  p = static_cast<const uint8_t*>(pResult->GetBufferPointer());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{0, 2, 4, 6, 16, 18, 20, 22}));
  pResult->UnlockBuffer();
  m_filter.SetDeinterlace(false);

  TMirrorImage rgb = qxtest::MakeMirrorImage(qx::ibpfRGB888Packed, 4, 2, 0);
  for (size_t i = 0; i < rgb.bytes.size(); ++i) rgb.bytes[i] = uint8_t(i);
  pInput = qxtest::MakeLayout(rgb);
  pResult = Split(*pInput, 1, 0);
  ASSERT_EQ(pResult->GetWidth(), 12);
  p = static_cast<const uint8_t*>(pResult->GetBufferPointer());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 12), (std::vector<uint8_t>{2, 5, 8, 11, 1, 4, 7, 10, 0, 3, 6, 9}));
  pResult->UnlockBuffer();

  TMirrorImage rgbx = qxtest::MakeMirrorImage(qx::ibpfRGBx888Packed, 2, 1, 0);
  for (size_t i = 0; i < rgbx.bytes.size(); ++i) rgbx.bytes[i] = uint8_t(i);
  pInput = qxtest::MakeLayout(rgbx);
  pResult = Split(*pInput, 2, 0);
  p = static_cast<const uint8_t*>(pResult->GetBufferPointer());
  EXPECT_EQ(std::vector<uint8_t>(p, p + 2), (std::vector<uint8_t>{0, 4}));
  pResult->UnlockBuffer();
}

// Catches a buffer decided on the format the request was prepared with rather
// than the image that arrives: a split prepared for the planar vertical case
// (no buffer) that meets a packed image writes into a buffer of its own; one
// prepared for a packed image that meets the planar vertical case installs
// nothing and leaves no buffer locked.
TEST_F(ChannelSplit, DecidesTheBufferOnTheImageThatArrives) {
  const TMirrorImage rgb = qxtest::MakeMirrorImage(qx::ibpfRGB888Packed, 6, 3, 0);
  auto pInput = qxtest::MakeLayout(rgb);
  qx::CImageLayout2D* pResult = Split(*pInput, 0, 0, qx::ibpfRGBx888Planar);
  ASSERT_NE(pResult, pInput.get());
  EXPECT_EQ(FirstDifference(*pResult, Reference(rgb, false, 0, 0)), -1);
  EXPECT_EQ(pInput->GetBuffer()->GetLockCount(), 0);
  pResult->UnlockBuffer();

  const TMirrorImage planar = qxtest::MakeMirrorImage(qx::ibpfRGBx888Planar, 6, 3, 0);
  pInput = qxtest::MakeLayout(planar);
  m_filter.GetOutputLayout().SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  pResult = Split(*pInput, 0, 0, qx::ibpfRGB888Packed);
  EXPECT_EQ(pResult, pInput.get());
  EXPECT_EQ(pResult->GetPixelFormat(), qx::ibpfMono8);
  EXPECT_EQ(pResult->GetHeight(), 9);
  EXPECT_EQ(m_filter.GetOutputLayout().GetBuffer()->GetLockCount(), 0);
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

// Catches runs of 12-bit packed lines that share a byte: at an odd width a
// line begins in the middle of the byte that ends the line before, so two
// threads writing both would race on it.
TEST(Packed12LineRuns, ShareNoByte) {
  for (int width : {1, 3, 7, 2049}) {
    for (int64_t first : {0, 1, 5}) {
      for (int count : {1, 2, 9, 64, 301}) {
        for (int processors : {2, 3, 8, 15}) {
          const auto runs = qx::Packed12LineRuns(first, count, width * 40, processors);
          const auto odd = qx::Packed12LineRuns(first, count, width, processors);
          for (const auto* pRuns : {&runs, &odd}) {
            const int w = pRuns == &runs ? width * 40 : width;
            int next = 0;
            int64_t lastByte = -1;
            for (const qx::TLineRun& run : *pRuns) {
              EXPECT_EQ(run.first, next);
              next = run.first + run.count;
              const int64_t firstSample = (first + run.first) * w, endSample = (first + next) * w;
              EXPECT_GT(3 * firstSample / 2, lastByte) << w << " " << first << " " << count << " " << processors;
              lastByte = (3 * (endSample - 1)) / 2 + 1;
            }
            EXPECT_EQ(next, count);
          }
        }
      }
    }
  }
}

// Catches a 12-bit packed Bayer split that differs when its lines run on many
// threads (odd quadrant widths, several runs).
TEST_F(ChannelSplit, Packed12OnManyThreads) {
  qx::SetModuleProcessorCountForTesting(8);
  const TMirrorImage image = qxtest::MakeMirrorImage(qx::ibpfMono12Packed_V2, 1198, 407, 0);
  for (int mode = 0; mode < 3; ++mode) {
    auto pInput = qxtest::MakeLayout(image);
    pInput->SetAttribute(qx::ilaBayerMosaicParity, 2);
    qx::CImageLayout2D* pResult = Split(*pInput, mode, 3);
    EXPECT_EQ(FirstDifference(*pResult, Reference(image, true, mode, 3)), -1) << mode;
    pResult->UnlockBuffer();
  }
  qx::SetModuleProcessorCountForTesting(0);
}

// Catches the filter's facts: name, state at construction, formats, buffer need.
TEST(ChannelSplitRules, Construction) {
  qx::CFltChannelSplit filter;
  EXPECT_EQ(filter.GetName(), "ChannelSplit");
  EXPECT_FALSE(filter.IsEnabled());
  EXPECT_EQ(filter.GetPreparedInputFormat(), -1);
  EXPECT_EQ(filter.GetSupportedInputFormats().size(), 24u);
  EXPECT_EQ(filter.NeedsOutputBuffer(), 0);
  filter.SetEnabled(true);
  EXPECT_EQ(filter.NeedsOutputBuffer(), 1);
  filter.SetPreparedInputFormat(qx::ibpfRGBx888Planar);
  EXPECT_EQ(filter.NeedsOutputBuffer(), 0);
  filter.SetSplitMode(1);
  EXPECT_EQ(filter.NeedsOutputBuffer(), 1);
}

} // namespace
