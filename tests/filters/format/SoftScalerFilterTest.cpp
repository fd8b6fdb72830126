// The software scaler filter on layouts of every supported format against a plain resize, and what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "driver/CBuffer.h"
#include "driver/CProcHead.h"
#include "filters/format/CFltSoftScaler.h"
#include "tests/filters/format/ResizeReference.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

// A layout of `format` at w x h with its own buffer full of noise (padding bytes included).
void MakeInput(qx::CImageLayout2D& layout, int format, int w, int h, unsigned seed) {
  layout.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  layout.Allocate(static_cast<qx::BufferPixelFormat>(format), w, h);
  auto* p = static_cast<uint8_t*>(layout.GetBufferPointer());
  std::mt19937 random(seed);
  for (uint64_t i = 0; i < layout.GetPayloadSize(); ++i) p[i] = static_cast<uint8_t>(random());
}

std::vector<uint8_t> Bytes(const qx::CImageLayout2D& layout) {
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  return std::vector<uint8_t>(p, p + layout.GetPayloadSize());
}

const int kScalerFormats[] = {qx::ibpfMono8,           qx::ibpfMono10,           qx::ibpfMono12,
                              qx::ibpfMono14,          qx::ibpfMono16,           qx::ibpfBGR888Packed,
                              qx::ibpfRGB888Packed,    qx::ibpfRGB101010Packed,  qx::ibpfRGB121212Packed,
                              qx::ibpfRGB141414Packed, qx::ibpfRGB161616Packed,  qx::ibpfRGBx888Packed,
                              qx::ibpfRGBx888Planar,   qx::ibpfYUV422Packed,     qx::ibpfYUV422_UYVYPacked,
                              qx::ibpfYUV444_UYVPacked, qx::ibpfYUV444_UYV_10Packed, qx::ibpfYUV444Packed,
                              qx::ibpfYUV444_10Packed};

std::string FormatName(int format) {
  return qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(format));
}

// A scaler whose work memory can fail, and whose DoExecute can be called with any input.
class TestScaler : public qx::CFltSoftScaler {
public:
  using CFltSoftScaler::DoExecute;
  int failures = 0;

protected:
  uint8_t* AllocateWorkBuffer(int size) override {
    if (failures > 0) {
      --failures;
      return nullptr;
    }
    return CFltSoftScaler::AllocateWorkBuffer(size);
  }
};

class SoftScalerFilter : public qxtest::ProcessingTest {
protected:
  // Runs an enabled scaler on `input`; returns what it hands on.
  qx::CImageLayout2D* Run(qx::CFltSoftScaler& scaler, qx::CImageLayout2D& input, int w, int h, int code) {
    scaler.SetEnabled(true);
    scaler.SetDestinationSize(w, h);
    scaler.SetInterpolation(code);
    scaler.SetTargetFormat(input.GetPixelFormat());
    return scaler.Execute(m_pDriver, ConfiguredRequest(0), &input);
  }
};

struct TResizeCase {
  int format;
  int code;
  std::string name;
};

std::vector<TResizeCase> ResizeCases() {
  std::vector<TResizeCase> cases;
  for (int format : kScalerFormats) {
    for (const auto& [code, text] : {std::pair{qx::ip::InterNearest, "nearest"}, std::pair{qx::ip::InterLinear, "linear"},
                                     std::pair{qx::ip::InterCubic, "cubic"}}) {
      cases.push_back({format, code, qx::test::CaseName(FormatName(format) + " " + text)});
    }
  }
  return cases;
}

class SoftScalerResize : public SoftScalerFilter, public ::testing::WithParamInterface<TResizeCase> {};

// Catches samples resized from the wrong place or plane (the fourth byte of
// RGBx888 resized like the colours, U and V of both 4:2:2 orders at half
// width), 10 to 14-bit images taken as other than 16-bit samples, the
// output in another format or size, attributes lost, the input changed
// (a U-Y-V-Y input reordered) or released while it is still handed on:
// exact for nearest, within one level for linear and cubic, whose rounding
// is the primitives'.
TEST_P(SoftScalerResize, ResizesLikeAPlainResize) {
  const TResizeCase& c = GetParam();
  for (const auto& [w, h, dw, dh] : {std::tuple{38, 29, 16, 12}, std::tuple{14, 9, 40, 24}, std::tuple{20, 20, 20, 20}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " to " + std::to_string(dw) + "x" + std::to_string(dh));
    qx::CFltSoftScaler scaler;
    qx::CImageLayout2D input;
    MakeInput(input, c.format, w, h, static_cast<unsigned>(w * 131 + c.format));
    input.SetAttribute(qx::ilaBayerMosaicParity, 2);
    const std::vector<uint8_t> before = Bytes(input);
    qx::CImageLayout2D* pOutput = Run(scaler, input, dw, dh, c.code);
    ASSERT_NE(pOutput, &input) << LogText();
    EXPECT_EQ(pOutput->GetPixelFormat(), c.format);
    EXPECT_EQ(pOutput->GetWidth(), dw);
    EXPECT_EQ(pOutput->GetHeight(), dh);
    int32_t parity = -1;
    EXPECT_TRUE(pOutput->GetAttribute(qx::ilaBayerMosaicParity, &parity));
    EXPECT_EQ(parity, 2);
    EXPECT_EQ(Bytes(input), before) << "the input changed";
    EXPECT_LE(qxtest::LargestResizeDifference(input, *pOutput, c.code), c.code == qx::ip::InterNearest ? 0 : 1);
    pOutput->UnlockBuffer();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SoftScalerResize, ::testing::ValuesIn(ResizeCases()), qx::test::ByNameMember());

// Catches a U-Y-V-Y input left in the other order when the resize fails
// (an odd width): it goes on as it came, with its lock, and the log says why.
TEST_F(SoftScalerFilter, RefusedUyvyInputGoesOnUnchanged) {
  qx::CFltSoftScaler scaler;
  qx::CImageLayout2D input;
  MakeInput(input, qx::ibpfYUV422_UYVYPacked, 15, 4, 7);
  input.GetBuffer()->Lock();
  const std::vector<uint8_t> before = Bytes(input);
  EXPECT_EQ(Run(scaler, input, 64, 48, qx::ip::InterLinear), &input);
  EXPECT_EQ(Bytes(input), before);
  EXPECT_EQ(input.GetBuffer()->GetLockCount(), 1);
  EXPECT_NE(LogText().find("ippiResizeYUV422_8u_C2R"), std::string::npos);
}

// Catches a work buffer used without checking its allocation, or a failed
// allocation remembered as capacity: the image goes on unprocessed with a
// logged error, and the next image is scaled.
TEST_F(SoftScalerFilter, FailedWorkBufferPassesTheImageOn) {
  TestScaler scaler;
  scaler.failures = 1;
  qx::CImageLayout2D input;
  MakeInput(input, qx::ibpfMono8, 40, 30, 3);
  const std::vector<uint8_t> before = Bytes(input);
  EXPECT_EQ(Run(scaler, input, 64, 48, qx::ip::InterLinear), &input);
  EXPECT_EQ(Bytes(input), before);
  EXPECT_EQ(scaler.GetParameters().workBufferCapacity, 0);
  EXPECT_EQ(scaler.GetParameters().pWorkBuffer, nullptr);
  EXPECT_NE(LogText().find("no memory for a work buffer"), std::string::npos);
  qx::CImageLayout2D* pOutput = Run(scaler, input, 64, 48, qx::ip::InterLinear);
  ASSERT_NE(pOutput, &input);
  EXPECT_LE(qxtest::LargestResizeDifference(input, *pOutput, qx::ip::InterLinear), 1);
  EXPECT_GT(scaler.GetParameters().workBufferCapacity, 0);
  pOutput->UnlockBuffer();
}

// Catches a work buffer reallocated for every image, or not grown for a
// larger one.
TEST_F(SoftScalerFilter, WorkBufferOnlyGrows) {
  qx::CFltSoftScaler scaler;
  auto run = [&](int w, int h, int dw, int dh) {
    qx::CImageLayout2D input;
    MakeInput(input, qx::ibpfRGB888Packed, w, h, 5);
    qx::CImageLayout2D* pOutput = Run(scaler, input, dw, dh, qx::ip::InterCubic);
    ASSERT_NE(pOutput, &input);
    pOutput->UnlockBuffer();
  };
  run(64, 64, 128, 128);
  const uint8_t* pFirst = scaler.GetParameters().pWorkBuffer;
  const int capacity = scaler.GetParameters().workBufferCapacity;
  run(16, 16, 32, 32);
  EXPECT_EQ(scaler.GetParameters().pWorkBuffer, pFirst);
  EXPECT_EQ(scaler.GetParameters().workBufferCapacity, capacity);
  run(300, 200, 600, 400);
  EXPECT_GT(scaler.GetParameters().workBufferCapacity, capacity);
}

// Catches a format the scaler has no resize for handed on as an unwritten
// output buffer: the input itself goes on, and the log names the format.
TEST_F(SoftScalerFilter, UnsupportedFormatHandsTheInputOn) {
  TestScaler scaler;
  scaler.SetDestinationSize(64, 48);
  qx::CImageLayout2D input;
  MakeInput(input, qx::ibpfMono32, 8, 8, 1);
  EXPECT_EQ(scaler.DoExecute(m_pDriver, ConfiguredRequest(0), &input), &input);
  EXPECT_NE(LogText().find("Unsupported pixel format: ibpfMono32"), std::string::npos);
}

} // namespace
