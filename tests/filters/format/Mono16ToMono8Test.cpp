// The narrowing of 16-bit mono samples to bytes against a plain loop: runs over whole stripes and single lines,
// destinations at every kind of address.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageLayout2D.h"
#include "filters/format/CFltFormatConvert.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"
#include "tests/filters/format/TestLayouts.h"
#include "tests/support/CaseName.h"

namespace {

struct TNarrowCase {
  const char* name;
  int width, height;
  int sourcePad, destinationPad;  // bytes after each line
  int destinationOffset;          // bytes past a 64-byte boundary
  int shift;
};

using qxtest::LayoutOn;

void ExpectNarrowed(const TNarrowCase& c);

class Mono16ToMono8Narrowing : public ::testing::TestWithParam<TNarrowCase> {
protected:
  // Stripes on four processors, whatever the machine has.
  void SetUp() override { qx::SetModuleProcessorCountForTesting(4); }
  void TearDown() override { qx::SetModuleProcessorCountForTesting(0); }
};

// Catches a sample shifted or saturated wrongly, a byte lost or written twice where a line's stores change from
// one by one to whole vectors (or a gapless stripe crosses a line mid-vector), and a line written past its width
// into the padding: with both instruction sets, the stripes walked on one thread and on four.
TEST_P(Mono16ToMono8Narrowing, GivesEverySampleShiftedAndSaturated) {
  const int threadsBefore = omp_get_max_threads();
  const qx::ip::Variant variantBefore = qx::ip::CurrentVariant();
  for (const int threads : {1, 4}) {
    for (const qx::ip::Variant variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
      if (qx::ip::SelectCpuVariant(variant) != variant) continue;
      omp_set_num_threads(threads);
      SCOPED_TRACE(std::to_string(threads) + " threads, variant " + std::to_string(static_cast<int>(variant)));
      ExpectNarrowed(GetParam());
    }
  }
  omp_set_num_threads(threadsBefore);
  qx::ip::SelectCpuVariant(variantBefore);
}

void ExpectNarrowed(const TNarrowCase& c) {
  const int sp = 2 * c.width + c.sourcePad, dp = c.width + c.destinationPad;
  std::vector<uint8_t> sourceMemory(size_t(sp) * c.height + 64);
  std::vector<uint8_t> destinationMemory(size_t(dp) * c.height + 128, 0xA5);
  const int destinationStart =
      int((64 - reinterpret_cast<std::uintptr_t>(destinationMemory.data()) % 64) % 64) + c.destinationOffset;
  auto src = LayoutOn(sourceMemory, 0, qx::ibpfMono16, c.width, c.height, sp);
  auto dst = LayoutOn(destinationMemory, destinationStart, qx::ibpfMono8, c.width, c.height, dp);
  auto* s = static_cast<uint8_t*>(src->GetBufferPointer());
  uint32_t state = 7;
  for (size_t b = 0; b < size_t(sp) * c.height; ++b) {
    state = state * 1664525u + 1013904223u;
    s[b] = static_cast<uint8_t>(state >> 24);
  }
  qx::CFltFormatConvert filter;
  filter.Mono16ToMono8(*src, *dst, c.width, c.height, c.shift);
  const auto* d = static_cast<const uint8_t*>(dst->GetBufferPointer());
  for (int y = 0; y < c.height; ++y) {
    const auto* line = reinterpret_cast<const uint16_t*>(s + size_t(y) * sp);
    for (int x = 0; x < dp; ++x) {
      const int want = x < c.width ? std::min(line[x] >> c.shift, 255) : 0xA5;
      ASSERT_EQ(d[size_t(y) * dp + x], want) << "line " << y << ", byte " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mono16ToMono8Narrowing,
    ::testing::Values(TNarrowCase{"GaplessStripesAligned", 1000, 70, 0, 0, 0, 8},
                      TNarrowCase{"GaplessStripesOddWidthAndAddress", 999, 71, 0, 0, 13, 4},
                      TNarrowCase{"PaddedLinesOddAddress", 333, 101, 6, 5, 7, 1},
                      TNarrowCase{"LinesShorterThanAVector", 5, 3, 0, 0, 3, 8},
                      TNarrowCase{"OneLineOneByteAfterABoundary", 97, 1, 0, 0, 1, 2}),
    qx::test::ByNameMember());

}  // namespace
