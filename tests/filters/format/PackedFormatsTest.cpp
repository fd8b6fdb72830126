// The packers and unpackers of Mono12Packed_V2 and BGR101010Packed_V2 against the figures of the formats.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "filters/format/PackedFormats.h"
#include "tests/filters/format/TestLayouts.h"

namespace {

using qxtest::Layout;
template <class T>
T* Samples(const qx::CImageLayout2D& layout) {
  return static_cast<T*>(layout.GetBufferPointer());
}

// Catches a wrong nibble order, bits above 11 leaking into the stream, the unused half of the last byte
// being written, and a round trip that changes a value where two lines share a byte.
TEST(Mono12Packed_V2, PacksTwoPixelsInThreeBytesAndBack) {
  auto mono = Layout(qx::ibpfMono12, 2, 1);
  Samples<uint16_t>(*mono)[0] = 0xABC;
  Samples<uint16_t>(*mono)[1] = 0x1DEF;
  auto packed = Layout(qx::ibpfMono12Packed_V2, 2, 1);
  qx::Mono12ToMono12Packed_V2(*mono, *packed, 2, 1);
  EXPECT_EQ(packed->GetPixelFormat(), qx::ibpfMono12Packed_V2);
  EXPECT_EQ(std::vector<uint8_t>(Samples<uint8_t>(*packed), Samples<uint8_t>(*packed) + 3),
            (std::vector<uint8_t>{0xAB, 0xCF, 0xDE}));

  auto odd = Layout(qx::ibpfMono12, 3, 3);
  for (int i = 0; i < 9; ++i) Samples<uint16_t>(*odd)[i] = static_cast<uint16_t>(0x111 * (i + 1));
  auto stream = Layout(qx::ibpfMono12Packed_V2, 3, 3, 0x0F);
  ASSERT_EQ(stream->GetPayloadSize(), 14u);
  qx::Mono12ToMono12Packed_V2(*odd, *stream, 3, 3);
  EXPECT_EQ(Samples<uint8_t>(*stream)[13] & 0x0F, 0x0F) << "the half of the last byte that holds no pixel";
  auto back = Layout(qx::ibpfMono10, 3, 3);
  qx::Mono12Packed_V2ToMono12(*stream, *back, 3, 3);
  EXPECT_EQ(back->GetPixelFormat(), qx::ibpfMono12);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Samples<uint16_t>(*back)[i], 0x111 * (i + 1)) << i;
}

// Catches two threads packing the two halves of the byte that an odd-width line shares with the next: with
// many threads and an odd width, every line boundary lies inside a byte, and the stream must equal the one
// packed by a single thread.
TEST(Mono12Packed_V2, OddWidthLinesPackTheSameOnAnyThreadCount) {
  const int width = 301, height = 217;
  auto mono = Layout(qx::ibpfMono12, width, height);
  for (int i = 0; i < width * height; ++i) Samples<uint16_t>(*mono)[i] = static_cast<uint16_t>((i * 2654435761u) >> 20);
  auto one = Layout(qx::ibpfMono12Packed_V2, width, height, 0x5A);
  auto many = Layout(qx::ibpfMono12Packed_V2, width, height, 0x5A);
  const int previous = omp_get_max_threads();
  omp_set_num_threads(1);
  qx::Mono12ToMono12Packed_V2(*mono, *one, width, height);
  // The thread sanitizer does not see the OpenMP runtime's barriers, so its runs keep the thread count they
  // are given (one); every other build packs with at least eight threads.
#if defined(__SANITIZE_THREAD__)
  omp_set_num_threads(previous);
#else
  omp_set_num_threads(std::max(8, previous));
#endif
  qx::Mono12ToMono12Packed_V2(*mono, *many, width, height);
  omp_set_num_threads(previous);
  EXPECT_EQ(std::memcmp(one->GetBufferPointer(), many->GetBufferPointer(), one->GetPayloadSize()), 0);
  auto back = Layout(qx::ibpfMono12, width, height);
  qx::Mono12Packed_V2ToMono12(*many, *back, width, height);
  EXPECT_EQ(std::memcmp(back->GetBufferPointer(), mono->GetBufferPointer(), back->GetPayloadSize()), 0);
}

// Catches a packer and an unpacker that disagree on the field of red (red and blue change places on every
// round trip), unmasked fields that spill into their neighbours, and 8-bit samples widened other than by
// appending two zero bits.
TEST(BGR101010Packed_V2, KeepsEveryColourInItsFieldBothWays) {
  auto grey = Layout(qx::ibpfMono8, 2, 1);
  Samples<uint8_t>(*grey)[0] = 255;
  auto words = Layout(qx::ibpfBGR101010Packed_V2, 2, 1);
  qx::Mono8ToBGR101010Packed_V2(*grey, *words, 2, 1);
  EXPECT_EQ(Samples<uint32_t>(*words)[0], 0x3FCFF3FCu);
  EXPECT_EQ(Samples<uint32_t>(*words)[1], 0u);

  auto bgr = Layout(qx::ibpfRGB888Packed, 1, 1);  // blue, green, red in memory
  const uint8_t pixel[] = {0x01, 0x80, 0xFF};
  std::memcpy(bgr->GetBufferPointer(), pixel, 3);
  qx::Pack8uToBGR101010Packed_V2(*bgr, *words, 1, 1, {2, 1, 0}, 3);
  EXPECT_EQ(Samples<uint32_t>(*words)[0], 1020u << 20 | 512u << 10 | 4u);
  auto rgb = Layout(qx::ibpfBGR888Packed, 1, 1);  // red, green, blue in memory
  const uint8_t swapped[] = {0xFF, 0x80, 0x01};
  std::memcpy(rgb->GetBufferPointer(), swapped, 3);
  auto words2 = Layout(qx::ibpfBGR101010Packed_V2, 1, 1);
  qx::Pack8uToBGR101010Packed_V2(*rgb, *words2, 1, 1, {0, 1, 2}, 3);
  EXPECT_EQ(Samples<uint32_t>(*words2)[0], Samples<uint32_t>(*words)[0]);

  auto back8 = Layout(qx::ibpfRGB888Packed, 1, 1);
  qx::BGR101010Packed_V2To8u(*words, *back8, 1, 1, {2, 1, 0});
  EXPECT_EQ(std::vector<uint8_t>(Samples<uint8_t>(*back8), Samples<uint8_t>(*back8) + 3),
            (std::vector<uint8_t>{0x01, 0x80, 0xFF}));

  auto wide = Layout(qx::ibpfRGB101010Packed, 1, 1);
  const uint16_t samples[] = {0x7FF /* blue, 11 bits */, 512, 1023};
  std::memcpy(wide->GetBufferPointer(), samples, 6);
  qx::Pack16uToBGR101010Packed_V2(*wide, *words, 1, 1, {2, 1, 0}, 3);
  EXPECT_EQ(Samples<uint32_t>(*words)[0], 1023u << 20 | 512u << 10 | 0x3FFu);
  auto back16 = Layout(qx::ibpfRGB101010Packed, 1, 1);
  qx::BGR101010Packed_V2To16u(*words, *back16, 1, 1, {2, 1, 0});
  EXPECT_EQ(std::vector<uint16_t>(Samples<uint16_t>(*back16), Samples<uint16_t>(*back16) + 3),
            (std::vector<uint16_t>{0x3FF, 512, 1023}));
}

}  // namespace
