// The sharpen filter: Mono8 and RGBx888Packed against the reference primitives, the Y method, failures.
#include <gtest/gtest.h>

#include <random>

#include "driver/CBuffer.h"
#include "filters/sensor/CFltSharpen.h"
#include "platform/imgprim/qximgprim.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qx::CFltSharpen;
namespace ip = qx::ip;

// A locked input of random pixels (a fixed seed).
struct TImage {
  TImage(qx::BufferPixelFormat format, int width, int height) : layout(format) {
    layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
    layout.Allocate(format, width, height);
    layout.GetBuffer()->Lock();
    std::mt19937 random(7);
    for (uint64_t i = 0; i < layout.GetPayloadSize(); ++i) Data()[i] = static_cast<uint8_t>(random());
  }
  uint8_t* Data() const { return static_cast<uint8_t*>(layout.GetBufferPointer()); }
  std::vector<uint8_t> Bytes() const { return {Data(), Data() + layout.GetPayloadSize()}; }
  qx::CImageLayout2D layout;
};

// Sharpened interior, border copied, by the reference primitives.
void ReferenceSharpen(const uint8_t* s, int sp, uint8_t* d, int dp, int w, int h, int pixelBytes) {
  if (pixelBytes == 1) {
    ASSERT_EQ(0, ip::ref::FilterSharpen_8u_C1R(s + sp + 1, sp, d + dp + 1, dp, {w - 2, h - 2}));
  } else {
    ASSERT_EQ(0, ip::ref::FilterSharpen_8u_AC4R(s + sp + 4, sp, d + dp + 4, dp, {w - 2, h - 2}));
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (y == 0 || x == 0 || y == h - 1 || x == w - 1)
        for (int k = 0; k < pixelBytes; ++k) d[y * dp + x * pixelBytes + k] = s[y * sp + x * pixelBytes + k];
}

// The first `channels` bytes of every pixel.
std::vector<uint8_t> Pixels(const uint8_t* p, int pitch, int w, int h, int pixelBytes, int channels) {
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < channels; ++k) out.push_back(p[y * pitch + x * pixelBytes + k]);
  return out;
}

class SharpenFilter : public qxtest::ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    m_log.Clear();
  }
  qx::CImageLayout2D m_yuv{qx::ibpfYUV444Planar};
  qx::CImageLayout2D m_rgb{qx::ibpfRGBx888Packed};
};

// Catches a sharpened border, a wrong kernel or region, a fourth byte
// filtered, the input changed or kept locked: Mono8 and method 0 at odd sizes.
TEST_F(SharpenFilter, SharpensTheInteriorAndCopiesTheBorder) {
  for (qx::BufferPixelFormat format : {qx::ibpfMono8, qx::ibpfRGBx888Packed}) {
    for (auto [w, h] : {std::pair{3, 3}, std::pair{17, 9}, std::pair{64, 31}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(format));
      TImage input(format, w, h);
      const std::vector<uint8_t> before = input.Bytes();
      CFltSharpen filter(m_yuv, m_rgb);
      filter.SetEnabled(true);
      qx::CImageLayout2D* pResult = filter.Execute(m_pDriver, nullptr, &input.layout);
      ASSERT_EQ(pResult, &filter.GetOutputLayout()) << LogText();
      const int bytes = format == qx::ibpfMono8 ? 1 : 4;
      std::vector<uint8_t> expected(static_cast<size_t>(pResult->GetLinePitch(0)) * h);
      ReferenceSharpen(input.Data(), input.layout.GetLinePitch(0), expected.data(), pResult->GetLinePitch(0), w, h,
                       bytes);
      const int channels = bytes == 1 ? 1 : 3;
      EXPECT_TRUE(Pixels(expected.data(), pResult->GetLinePitch(0), w, h, bytes, channels) ==
                  Pixels(static_cast<uint8_t*>(pResult->GetBufferPointer()), pResult->GetLinePitch(0), w, h, bytes,
                         channels));
      EXPECT_TRUE(before == input.Bytes());
      EXPECT_EQ(0, input.layout.GetBuffer()->GetLockCount());
      pResult->UnlockBuffer();
    }
  }
}

// Catches the Y method writing its sharpened luminance into the input, a
// chroma taken from the sharpened image, a work buffer kept locked.
TEST_F(SharpenFilter, YMethodSharpensOnlyTheLuminanceAndLeavesTheInput) {
  const int w = 18, h = 11;
  TImage input(qx::ibpfRGBx888Packed, w, h);
  const std::vector<uint8_t> before = input.Bytes();
  CFltSharpen filter(m_yuv, m_rgb);
  filter.SetEnabled(true);
  filter.m_method = 1;
  qx::CImageLayout2D* pResult = filter.Execute(m_pDriver, nullptr, &input.layout);
  ASSERT_EQ(pResult, &filter.GetOutputLayout()) << LogText();
  EXPECT_TRUE(before == input.Bytes());
  // The reference road: packed RGB, YUV 4:2:2 planes, sharpened Y, back.
  const int sp = input.layout.GetLinePitch(0);
  std::vector<uint8_t> rgb(w * 3 * h), y(w * h), u(w * h), v(w * h), ys(w * h), out(w * 4 * h);
  ASSERT_EQ(0, ip::ref::Copy_8u_AC4C3R(input.Data(), sp, rgb.data(), w * 3, {w, h}));
  uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
  const int pitches[3] = {w, w, w};
  ASSERT_EQ(0, ip::ref::RGBToYUV422_8u_C3P3R(rgb.data(), w * 3, planes, pitches, {w, h}));
  ReferenceSharpen(y.data(), w, ys.data(), w, w, h, 1);
  const uint8_t* const sources[3] = {ys.data(), u.data(), v.data()};
  ASSERT_EQ(0, ip::ref::YUV422ToRGB_8u_P3AC4R(sources, pitches, out.data(), w * 4, {w, h}));
  EXPECT_TRUE(Pixels(out.data(), w * 4, w, h, 4, 3) ==
              Pixels(static_cast<uint8_t*>(pResult->GetBufferPointer()), pResult->GetLinePitch(0), w, h, 4, 3));
  EXPECT_EQ(0, input.layout.GetBuffer()->GetLockCount());
  EXPECT_FALSE(m_yuv.HasBuffer() && m_yuv.GetBuffer()->GetLockCount() != 0);
  EXPECT_FALSE(m_rgb.HasBuffer() && m_rgb.GetBuffer()->GetLockCount() != 0);
  pResult->UnlockBuffer();
}

// Catches the output buffer kept locked when the sharpening fails (an image
// of two rows has no interior), and a failure that loses the input.
TEST_F(SharpenFilter, FailureGivesTheOutputBackAndPassesTheInputOn) {
  for (int method : {0, 1}) {
    m_log.Clear();
    TImage input(qx::ibpfRGBx888Packed, 10, 2);
    CFltSharpen filter(m_yuv, m_rgb);
    filter.SetEnabled(true);
    filter.m_method = method;
    EXPECT_EQ(&input.layout, filter.Execute(m_pDriver, nullptr, &input.layout));
    EXPECT_EQ(1, input.layout.GetBuffer()->GetLockCount());
    EXPECT_FALSE(filter.GetOutputLayout().HasBuffer() && filter.GetOutputLayout().GetBuffer()->GetLockCount() != 0);
    EXPECT_FALSE(m_yuv.HasBuffer() && m_yuv.GetBuffer()->GetLockCount() != 0);
    EXPECT_NE(LogText().find("(ippiFilterSharpen_8u_"), std::string::npos) << LogText();
  }
}

} // namespace
