// The shared pixel loops against the figures of their rules and plain loops.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "filters/format/PixelLoops.h"

namespace {

// Catches a wrong nibble order, a lost odd pixel that starts a line in the middle of a triple, and a line
// written past its width.
TEST(UnpackMono12Packed, TakesEachPixelFromItsOwnNibbles) {
  const uint8_t triple[] = {0xAB, 0xCD, 0xEF};
  uint16_t out[3] = {0, 0, 0x7777};
  qx::UnpackMono12Packed(triple, 2, reinterpret_cast<uint8_t*>(out), 6, 2, 1);
  EXPECT_EQ(out[0], 0xABC);
  EXPECT_EQ(out[1], 0xEFD);
  EXPECT_EQ(out[2], 0x7777);
  // Row length 3: line 1 starts at pixel 3, the low half of byte 4 and byte 5.
  const uint8_t six[] = {0x11, 0x22, 0x33, 0x44, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E};
  uint16_t lines[2][3] = {};
  qx::UnpackMono12Packed(six, 3, reinterpret_cast<uint8_t*>(lines), 6, 3, 2);
  EXPECT_EQ(lines[1][0], 0x6BA);
  EXPECT_EQ(lines[1][1], 0x7C8);
  // Row length 1, width 1: byte 1 serves both lines.
  uint16_t column[2] = {};
  qx::UnpackMono12Packed(triple, 1, reinterpret_cast<uint8_t*>(column), 2, 1, 2);
  EXPECT_EQ(column[0], 0xABC);
  EXPECT_EQ(column[1], 0xEFD);
}

std::unique_ptr<qx::CImageLayout2D> Layout(qx::BufferPixelFormat format, int width, int height) {
  auto p = std::make_unique<qx::CImageLayout2D>(format);
  p->Allocate(format, width, height);
  p->SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  return p;
}

// Catches a narrowing that keeps the low bits of a value too large for 16 bits (0x12345 would become a dark
// 0x2345), a shift that is not applied, and a height of 0 that writes.
TEST(ConvertMono32ToMono16, SaturatesAt65535) {
  auto src = Layout(qx::ibpfMono32, 3, 1);
  auto dst = Layout(qx::ibpfMono16, 3, 1);
  const uint32_t samples[] = {0x12345, 0x1234, 0xFFFF};
  std::memcpy(src->GetBufferPointer(), samples, sizeof samples);
  auto* out = static_cast<uint16_t*>(dst->GetBufferPointer());
  out[0] = 7;
  qx::ConvertMono32ToMono16(*src, *dst, 3, 0, 0);
  EXPECT_EQ(out[0], 7);
  qx::ConvertMono32ToMono16(*src, *dst, 3, 1, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{0xFFFF, 0x1234, 0xFFFF}));
  qx::ConvertMono32ToMono16(*src, *dst, 3, 1, 4);
  EXPECT_EQ(out[0], 0x1234);
}

}  // namespace
