// The two-channel copies and the four-sample reorder against plain loops, with their statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/format/ChannelCopies.h"
#include "tests/support/CaseName.h"

namespace {

using qx::ip::Size;
using qx::ip::u16;
using qx::ip::u8;

// Catches the figures of the primitives' own description.
TEST(ChannelCopies, TheDescribedRows) {
  // Three two-sample pixels in one line of 6 bytes. The calls take steps in bytes and a size in
  // pixels, here 6, 3 and 3 x 1.
  const u8 row[6] = {10, 20, 11, 21, 12, 22};
  u8 plane[3] = {};
  ASSERT_EQ(qx::ExtractChannel_8u_C2C1R(row, 6, plane, 3, Size{3, 1}, 2), 0);
  EXPECT_EQ(std::vector<u8>(plane, plane + 3), (std::vector<u8>{10, 11, 12}));
  // No argument names the channel; the start of the source pointer picks it. From row + 1 the
  // samples taken are row[1], row[3] and row[5], and the partner of the last one would already lie
  // past the array.
  ASSERT_EQ(qx::ExtractChannel_8u_C2C1R(row + 1, 6, plane, 3, Size{3, 1}, 2), 0);
  EXPECT_EQ(std::vector<u8>(plane, plane + 3), (std::vector<u8>{20, 21, 22}));

  u8 interleaved[6] = {10, 20, 11, 21, 12, 22};
  const u8 values[3] = {7, 8, 9};
  // Insertion writes every second byte only, so 20, 21 and 22 must come through unchanged.
  ASSERT_EQ(qx::InsertChannel_8u_C1C2R(values, 3, interleaved, 6, Size{3, 1}, 2), 0);
  EXPECT_EQ(std::vector<u8>(interleaved, interleaved + 6), (std::vector<u8>{7, 20, 8, 21, 9, 22}));

  // Steps stay in bytes for 16-bit samples too: four samples make 8 bytes, two make 4.
  u16 wide[4] = {1000, 2000, 1001, 2001};
  u16 widePlane[2] = {};
  ASSERT_EQ(qx::SplitChannel2_16u(wide, 8, widePlane, 4, Size{2, 1}), 0);
  EXPECT_EQ(std::vector<u16>(widePlane, widePlane + 2), (std::vector<u16>{1000, 1001}));
  const u16 wideValues[2] = {5, 6};
  ASSERT_EQ(qx::MergeChannel2_16u(wideValues, 4, wide, 8, Size{2, 1}), 0);
  EXPECT_EQ(std::vector<u16>(wide, wide + 4), (std::vector<u16>{5, 2000, 6, 2001}));

  u16 element[8] = {10, 20, 30, 40, 1, 2, 3, 4};
  // Entry k names the source sample that goes to position k, so {10, 20, 30, 40} becomes {30, 20,
  // 10, 40}. The call works in place, so a sample must be read before its position is overwritten.
  const int swapLumas[4] = {2, 1, 0, 3};
  ASSERT_EQ(qx::ReorderChannels_16u_C4(element, 16, Size{2, 1}, swapLumas), 0);
  EXPECT_EQ(std::vector<u16>(element, element + 8), (std::vector<u16>{30, 20, 10, 40, 3, 2, 1, 4}));
}

// Catches a check made in another order or a call that writes before it
// refuses its arguments.
TEST(ChannelCopies, StatusesWriteNothing) {
  u8 source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  u8 destination[8] = {};
  const std::vector<u8> untouched(8, 0);
  // Captures by reference and is evaluated once, after the last call, so a write by whichever
  // refused call still shows.
  auto unchanged = [&] { return std::vector<u8>(destination, destination + 8) == untouched; };
  // Both the pointer and the width are bad here. The expected -8 rather than -6 fixes the order:
  // pointers are checked before the size.
  EXPECT_EQ(qx::ExtractChannel_8u_C2C1R(source, 8, nullptr, 4, Size{0, 1}, 2), -8);
  EXPECT_EQ(qx::InsertChannel_8u_C1C2R(nullptr, 4, destination, 8, Size{2, 1}, 2), -8);
  EXPECT_EQ(qx::ExtractChannel_8u_C2C1R(source, 8, destination, 4, Size{0, 1}, 2), -6);
  EXPECT_EQ(qx::ExtractChannel_8u_C2C1R(source, 8, destination, 4, Size{2, -1}, 2), -6);
  // A step of 0 gives -14, whether it belongs to the source or to the destination.
  EXPECT_EQ(qx::ExtractChannel_8u_C2C1R(source, 0, destination, 4, Size{2, 1}, 2), -14);
  EXPECT_EQ(qx::InsertChannel_8u_C1C2R(source, 4, destination, 0, Size{2, 1}, 2), -14);
  EXPECT_EQ(qx::ExtractChannel_8u_C2C1R(source, 8, destination, 4, Size{2, 1}, 3), -5);
  // One null among the four plane pointers is enough for -8, even though the other three are
  // valid.
  u8* const missingQuadrant[4] = {destination, destination + 2, nullptr, destination + 6};
  EXPECT_EQ(qx::SplitQuadrants_8u_C1P4R(source, 4, missingQuadrant, 2, Size{1, 1}), -8);
  // Order entries run from 0 to 3, so the 4 makes the whole order invalid.
  const int badOrder[4] = {0, 1, 2, 4};
  EXPECT_EQ(qx::ReorderChannels_16u_C4(reinterpret_cast<u16*>(destination), 8, Size{1, 1}, badOrder), -5);
  EXPECT_TRUE(unchanged());
}

// One image of the reference comparison.
struct TCopyCase {
  const char* name;
  int width;
  int height;
  int extraPitch; // bytes padding each line of both images
};

class ChannelCopyImages : public ::testing::TestWithParam<TCopyCase> {};

// Deterministic bytes, different in every position.
std::vector<u8> Noise(size_t n, uint32_t seed) {
  std::vector<u8> bytes(n);
  for (auto& b : bytes) {
    // The unsigned product wraps modulo 2^32. The top byte is taken because the low bits of such a
    // generator repeat after short periods. Equal seeds give equal bytes, which the comparisons
    // below rely on for their fill.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<u8>(seed >> 24);
  }
  return bytes;
}

template <class T>
void ExpectCopiesLikeLoops(const TCopyCase& c) {
  // Bytes per sample; all offsets and steps below are in bytes. For 16-bit samples, width 33 and 5
  // padding bytes, the interleaved step is 137 and the plane step 71.
  const int e = int(sizeof(T));
  const int interleavedStep = 2 * c.width * e + c.extraPitch;
  const int planeStep = c.width * e + c.extraPitch;
  const std::vector<u8> interleaved = Noise(size_t(interleavedStep) * c.height, 1);
  const std::vector<u8> plane = Noise(size_t(planeStep) * c.height, 2);
  // Samples go through memcpy because an odd padding puts every second line of 16-bit samples at
  // an odd offset, where a direct access through T* would be misaligned.
  auto sample = [](const std::vector<u8>& b, size_t byte) {
    T v;
    std::memcpy(&v, b.data() + byte, sizeof v);
    return v;
  };
  auto put = [](std::vector<u8>& b, size_t byte, T v) { std::memcpy(b.data() + byte, &v, sizeof v); };
  for (int channel = 0; channel < 2; ++channel) {
    // Result and expectation start from the same fill, and whole buffers are compared. Padding
    // that the loops never set must therefore still hold its noise after the call.
    std::vector<u8> extracted = Noise(plane.size(), 3), expectedPlane = extracted;
    // Both start as the interleaved image, so a change to the other channel shows up as a
    // difference.
    std::vector<u8> inserted = interleaved, expectedInterleaved = interleaved;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const size_t i = size_t(y) * interleavedStep + size_t(2 * x + channel) * e;
        const size_t p = size_t(y) * planeStep + size_t(x) * e;
        put(expectedPlane, p, sample(interleaved, i));
        put(expectedInterleaved, i, sample(plane, p));
      }
    }
    const T* pSource = reinterpret_cast<const T*>(interleaved.data() + channel * e);
    T* pInto = reinterpret_cast<T*>(inserted.data() + channel * e);
    // Only the branch matching T is instantiated; the other would pass pointers of the wrong
    // sample type.
    if constexpr (sizeof(T) == 1) {
      ASSERT_EQ(qx::ExtractChannel_8u_C2C1R(pSource, interleavedStep, extracted.data(), planeStep,
                                            Size{c.width, c.height}, 2), 0);
      ASSERT_EQ(qx::InsertChannel_8u_C1C2R(plane.data(), planeStep, pInto, interleavedStep, Size{c.width, c.height}, 2),
                0);
    } else {
      ASSERT_EQ(qx::ExtractChannel_16u_C2C1R(pSource, interleavedStep, reinterpret_cast<u16*>(extracted.data()),
                                             planeStep, Size{c.width, c.height}, 2), 0);
      ASSERT_EQ(qx::InsertChannel_16u_C1C2R(reinterpret_cast<const u16*>(plane.data()), planeStep, pInto,
                                            interleavedStep, Size{c.width, c.height}, 2), 0);
    }
    EXPECT_EQ(extracted, expectedPlane) << "extract, channel " << channel;
    // Waits for the second pass because expectedPlane then holds channel 1. Channel 0 is expected
    // to equal the single-channel extraction, which the first pass has compared with the loops.
    if (channel == 1) {
      // Both channels at once, into two planes of the same step.
      std::vector<u8> first = Noise(plane.size(), 4), second = Noise(plane.size(), 3), expectedFirst = first;
      const T* pEven = reinterpret_cast<const T*>(interleaved.data());
      // The second plane was filled with seed 3, as expectedPlane was, so their padding matches
      // too.
      T* const planes[2] = {reinterpret_cast<T*>(first.data()), reinterpret_cast<T*>(second.data())};
      if constexpr (sizeof(T) == 1) {
        ASSERT_EQ(qx::ExtractChannel_8u_C2C1R(pEven, interleavedStep, expectedFirst.data(), planeStep,
                                              Size{c.width, c.height}, 2), 0);
        ASSERT_EQ(qx::DeinterleaveChannels_8u_C2P2R(pEven, interleavedStep, planes, planeStep, Size{c.width, c.height}),
                  0);
      } else {
        ASSERT_EQ(qx::ExtractChannel_16u_C2C1R(pEven, interleavedStep, reinterpret_cast<u16*>(expectedFirst.data()),
                                               planeStep, Size{c.width, c.height}, 2), 0);
        ASSERT_EQ(qx::DeinterleaveChannels_16u_C2P2R(pEven, interleavedStep, planes, planeStep,
                                                     Size{c.width, c.height}), 0);
      }
      EXPECT_EQ(first, expectedFirst) << "deinterleave, channel 0";
      EXPECT_EQ(second, expectedPlane) << "deinterleave, channel 1";
    }
    EXPECT_EQ(inserted, expectedInterleaved) << "insert, channel " << channel;
  }
  // The interleaved image as a mosaic: its line pairs into four quadrants at once (an odd last line left out).
  const int quadrantHeight = c.height / 2;
  // An image of one line has no line pair, hence no quadrant to compare.
  if (quadrantHeight == 0) return;
  std::vector<std::vector<u8>> quadrants(4), expectedQuadrants(4);
  for (int q = 0; q < 4; ++q) {
    // Each plane has room for all c.height lines but receives only half of them; the lines below
    // keep their noise and reveal a copy that runs on too far.
    quadrants[size_t(q)] = expectedQuadrants[size_t(q)] = Noise(plane.size(), 6 + uint32_t(q));
    for (int y = 0; y < quadrantHeight; ++y) {
      for (int x = 0; x < c.width; ++x) {
        put(expectedQuadrants[size_t(q)], size_t(y) * planeStep + size_t(x) * e,
            sample(interleaved, size_t(2 * y + q / 2) * interleavedStep + size_t(2 * x + q % 2) * e));
      }
    }
  }
  T* const planes[4] = {reinterpret_cast<T*>(quadrants[0].data()), reinterpret_cast<T*>(quadrants[1].data()),
                        reinterpret_cast<T*>(quadrants[2].data()), reinterpret_cast<T*>(quadrants[3].data())};
  // The size is that of one quadrant, not of the mosaic: the 37 x 5 case is a mosaic 74 samples
  // wide and gives quadrants of 37 x 2.
  const Size quadrant{c.width, quadrantHeight};
  if constexpr (sizeof(T) == 1) {
    ASSERT_EQ(qx::SplitQuadrants_8u_C1P4R(interleaved.data(), interleavedStep, planes, planeStep, quadrant), 0);
  } else {
    ASSERT_EQ(qx::SplitQuadrants_16u_C1P4R(reinterpret_cast<const u16*>(interleaved.data()), interleavedStep, planes,
                                           planeStep, quadrant), 0);
  }
  for (int q = 0; q < 4; ++q) EXPECT_EQ(quadrants[size_t(q)], expectedQuadrants[size_t(q)]) << "quadrant " << q;
}

// Catches a copy that misses or moves a sample, touches the padding or the
// other channel, at odd widths, one column, one line, padded lines and an
// image of several stripes, in both instruction-set variants.
TEST_P(ChannelCopyImages, CopyLikePlainLoops) {
  for (auto variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
    qx::ip::SelectCpuVariant(variant);
    SCOPED_TRACE(variant == qx::ip::Variant::Avx2 ? "avx2" : "baseline");
    ExpectCopiesLikeLoops<u8>(GetParam());
    ExpectCopiesLikeLoops<u16>(GetParam());
  }
  // A failed ASSERT in ExpectCopiesLikeLoops leaves only that helper, so this call is still
  // reached and the forced variant does not stay selected for later tests.
  qx::ip::SelectCpuVariant();
}

INSTANTIATE_TEST_SUITE_P(Images, ChannelCopyImages,
                         ::testing::Values(TCopyCase{"odd_width", 37, 5, 0}, TCopyCase{"one_column", 1, 9, 0},
                                           TCopyCase{"one_line", 77, 1, 0}, TCopyCase{"padded", 33, 7, 5},
                                           TCopyCase{"stripes", 401, 203, 3}),
                         qx::test::ByNameMember());

// Catches a reorder that takes the wrong sample, or touches the padding, in
// both variants.
TEST(ChannelCopies, ReorderLikeAPlainLoop) {
  // A pixel is four 16-bit samples, 8 bytes, so a line has 232 bytes of pixels and 6 of padding,
  // less than one more pixel.
  const int width = 29, height = 67, step = width * 8 + 6;
  for (auto variant : {qx::ip::Variant::Baseline, qx::ip::Variant::Avx2}) {
    qx::ip::SelectCpuVariant(variant);
    // An order need not be a permutation: {3, 3, 0, 1} uses sample 3 twice and drops sample 2.
    for (const auto& order : {std::vector<int>{2, 1, 0, 3}, std::vector<int>{0, 3, 2, 1}, std::vector<int>{3, 3, 0, 1}}) {
      std::vector<u8> image = Noise(size_t(step) * height, 5), expected = image;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          u8* pIn = image.data() + size_t(y) * step + x * 8;
          u8* pOut = expected.data() + size_t(y) * step + x * 8;
          // Reads the image and writes its copy, so no source sample is overwritten early. This
          // has to run before the call below, which changes the image in place.
          for (int k = 0; k < 4; ++k) std::memcpy(pOut + 2 * k, pIn + 2 * order[k], 2);
        }
      }
      ASSERT_EQ(qx::ReorderChannels_16u_C4(reinterpret_cast<u16*>(image.data()), step, Size{width, height},
                                           order.data()), 0);
      EXPECT_EQ(image, expected);
    }
  }
  qx::ip::SelectCpuVariant();
}

} // namespace
