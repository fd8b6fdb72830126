// The packers and unpackers of Mono12Packed_V2 and BGR101010Packed_V2 against the figures of the formats.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/CImageLayout2D.h"
#include "filters/format/PackedFormats.h"
#include "platform/imgprim/ImageStripes.h"
#include "tests/filters/format/TestLayouts.h"
#include "tests/platform/imgprim/TestImages.h"
#include "tests/support/CaseName.h"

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

// The plain forms of the stream: pixel n is the high byte and one nibble of triple n / 2 (the upper nibble of its
// middle byte for even n, the lower one for odd n).
uint16_t StreamPixel(const uint8_t* stream, int64_t n) {
  const uint8_t* p = stream + 3 * (n / 2);
  return static_cast<uint16_t>(n % 2 == 0 ? p[0] << 4 | p[1] >> 4 : p[2] << 4 | (p[1] & 0x0F));
}
void StorePixel(uint8_t* stream, int64_t n, unsigned value) {
  uint8_t* p = stream + 3 * (n / 2);
  value &= 0xFFF;
  if (n % 2 == 0) {
    p[0] = static_cast<uint8_t>(value >> 4);
    p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (value & 0x0F) << 4);
  } else {
    p[2] = static_cast<uint8_t>(value >> 4);
    p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (value & 0x0F));
  }
}

struct TMono12Case {
  const char* name;
  int width, height;
  int pad;     // bytes after each line of the 16-bit image
  int offset;  // bytes of the destination's start past a 64-byte boundary
};

// Bytes from the start of `memory` to the first one `offset` bytes past a 64-byte boundary.
int Start(const std::vector<uint8_t>& memory, int offset) {
  return int((64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64) % 64) + offset;
}

class Mono12Packed_V2Kernels : public ::testing::TestWithParam<TMono12Case> {
protected:
  // Stripes on four processors, whatever the machine has.
  void SetUp() override { qx::SetModuleProcessorCountForTesting(4); }
  void TearDown() override { qx::SetModuleProcessorCountForTesting(0); }
};

// Runs check() in both instruction sets, the stripes walked on one thread and on four.
template <class Check>
void OnEveryVariantAndThreadCount(Check check) {
  const int threadsBefore = omp_get_max_threads();
  for (const int threads : {1, 4}) {
    omp_set_num_threads(threads);
    SCOPED_TRACE(std::to_string(threads) + " threads");
    qx::ip::test::ForEachVariant([&](qx::ip::Variant) { check(); });
  }
  omp_set_num_threads(threadsBefore);
}

// Catches a vector step that takes a pixel from the wrong nibble or triple, a step or run end that loses, repeats
// or shifts a pixel (runs over whole stripes of gapless lines and over single padded lines, lines that start in
// the middle of a triple, widths below one step and with tails, destinations at every kind of address, stores
// through and around the cache), and a line written past its width.
TEST_P(Mono12Packed_V2Kernels, UnpackEveryPixelFromItsNibbles) {
  const TMono12Case& c = GetParam();
  const int64_t pixels = int64_t(c.width) * c.height;
  std::vector<uint8_t> streamMemory(size_t(3 * pixels + 1) / 2);
  uint32_t state = 11;
  for (uint8_t& b : streamMemory) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  const int pitch = 2 * c.width + c.pad;
  OnEveryVariantAndThreadCount([&] {
    std::vector<uint8_t> monoMemory(size_t(pitch) * c.height + 128, 0xA5);
    const int start = Start(monoMemory, c.offset);
    auto stream = qxtest::LayoutOn(streamMemory, 0, qx::ibpfMono12Packed_V2, c.width, c.height, c.width);
    auto mono = qxtest::LayoutOn(monoMemory, start, qx::ibpfMono16, c.width, c.height, pitch);
    qx::Mono12Packed_V2ToMono12(*stream, *mono, c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const uint8_t* got = monoMemory.data() + start + size_t(y) * pitch + x;
        const int want = x < 2 * c.width ? StreamPixel(streamMemory.data(), int64_t(y) * c.width + x / 2) >> (8 * (x % 2)) & 0xFF
                                         : 0xA5;
        ASSERT_EQ(*got, want) << "line " << y << ", byte " << x;
      }
    }
  });
}

// Catches the same faults in the packing, bits above 11 leaking into the stream, and a write to the half of the
// last byte that holds no pixel or past the stream's end.
TEST_P(Mono12Packed_V2Kernels, PackEveryPixelIntoItsNibbles) {
  const TMono12Case& c = GetParam();
  const int64_t pixels = int64_t(c.width) * c.height;
  const int pitch = 2 * c.width + c.pad;
  std::vector<uint8_t> monoMemory(size_t(pitch) * c.height);
  uint32_t state = 5;
  for (uint8_t& b : monoMemory) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  const size_t streamBytes = size_t(3 * pixels + 1) / 2;
  std::vector<uint8_t> want(streamBytes + 16, 0x5A);
  // want[0] is the stream's first byte.
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      uint16_t v;
      std::memcpy(&v, monoMemory.data() + size_t(y) * pitch + 2 * x, 2);
      StorePixel(want.data(), int64_t(y) * c.width + x, v);
    }
  }
  OnEveryVariantAndThreadCount([&] {
    std::vector<uint8_t> streamMemory(streamBytes + 16 + 128, 0x5A);
    const int start = Start(streamMemory, c.offset);
    auto mono = qxtest::LayoutOn(monoMemory, 0, qx::ibpfMono16, c.width, c.height, pitch);
    auto stream = qxtest::LayoutOn(streamMemory, start, qx::ibpfMono12Packed_V2, c.width, c.height, c.width);
    qx::Mono12ToMono12Packed_V2(*mono, *stream, c.width, c.height);
    for (size_t b = 0; b < want.size(); ++b) ASSERT_EQ(streamMemory[start + b], want[b]) << "byte " << b;
    for (int b = 0; b < start; ++b) ASSERT_EQ(streamMemory[b], 0x5A) << "byte " << b - start;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mono12Packed_V2Kernels,
    ::testing::Values(TMono12Case{"EvenWidthGaplessStripes", 1000, 37, 0, 0},
                      TMono12Case{"EvenWidthGaplessStripesHalfWordAddress", 1000, 37, 0, 2},
                      TMono12Case{"OddWidthGaplessStripesUnalignedAddress", 641, 47, 0, 22},
                      TMono12Case{"OddWidthPaddedLines", 333, 21, 10, 4},
                      TMono12Case{"WholeStepsPaddedLines", 64, 9, 2, 0},
                      TMono12Case{"OneStepAndATailPadded", 17, 5, 4, 12},
                      TMono12Case{"BelowAStepGapless", 13, 7, 0, 0}, TMono12Case{"BelowAStepPadded", 5, 6, 2, 6},
                      TMono12Case{"OnePixelColumn", 1, 9, 0, 0}),
    qx::test::ByNameMember());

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
