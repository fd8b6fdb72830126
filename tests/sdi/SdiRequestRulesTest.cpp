// The rules of an HD-SDI request without a board: the transfer pixel format, the block's window and field weaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/BufferPixelFormat.h"
#include "sdi/FieldWeaver.h"
#include "sdi/SdiRequestRules.h"
#include "tests/support/CaseName.h"

namespace qx {
namespace {

struct TransferCase {
  const char* name;
  int cameraFormat, bits, destination;
  std::vector<int> candidates;
  int format;
  bool onePixelPerCycle;
};

class TransferFormatTest : public ::testing::TestWithParam<TransferCase> {};

// Catches a choice off the table, a YUV camera of a depth without a rule handed on as "Auto" (-1) for the board to
// transfer, and a first candidate read from an empty list.
TEST_P(TransferFormatTest, ChoosesByCameraDepthAndFirstCandidate) {
  const TransferCase& c = GetParam();
  const TSdiTransferChoice choice = ChooseSdiTransferFormat(c.cameraFormat, c.bits, c.destination, c.candidates);
  EXPECT_EQ(choice.format, c.format);
  EXPECT_EQ(choice.onePixelPerCycle, c.onePixelPerCycle);
}

constexpr int kRGB = ibpfRGB888Packed;
INSTANTIATE_TEST_SUITE_P(
    Table, TransferFormatTest,
    ::testing::Values(
        TransferCase{"YUV 12 bits destination Auto", 5, 12, ibpfAuto, {}, ibpfMono12, false},
        TransferCase{"YUV 10 bits destination Auto", 5, 10, ibpfAuto, {}, ibpfYUV422_10Packed, false},
        TransferCase{"YUV 8 bits destination Raw", 5, 8, ibpfRaw, {}, ibpfYUV422Packed, false},
        TransferCase{"Bayer 10 bits destination Auto", 2, 10, ibpfAuto, {}, ibpfMono10, false},
        TransferCase{"Bayer 12 bits destination Auto", 2, 12, ibpfAuto, {}, ibpfMono12, false},
        TransferCase{"RGB destination Auto", 4, 24, ibpfAuto, {}, ibpfRGB888Packed, false},
        TransferCase{"YUV 10 bits from YUV422Packed", 5, 10, kRGB, {ibpfYUV422Packed, ibpfMono8}, ibpfYUV422_10Packed, false},
        TransferCase{"YUV 10 bits from YUV422_10Packed", 5, 10, kRGB, {ibpfYUV422_10Packed}, ibpfYUV422_10Packed, false},
        TransferCase{"YUV 10 bits from Mono8", 5, 10, ibpfMono8, {ibpfMono8}, ibpfMono8, true},
        TransferCase{"YUV 10 bits from Mono10", 5, 10, ibpfMono10, {ibpfMono10, ibpfMono8}, ibpfMono10, true},
        TransferCase{"YUV 10 bits from Mono12", 5, 10, ibpfMono16, {ibpfMono12}, ibpfMono12, true},
        TransferCase{"YUV 8 bits from Mono8", 5, 8, ibpfMono8, {ibpfMono8}, ibpfMono8, true},
        TransferCase{"YUV 8 bits from YUV422_10Packed", 5, 8, kRGB, {ibpfYUV422_10Packed}, ibpfYUV422Packed, false},
        TransferCase{"YUV 12 bits falls back to its own form", 5, 12, kRGB, {ibpfYUV422Packed}, ibpfMono12, false},
        TransferCase{"YUV 16 bits falls back to its own form", 5, 16, kRGB, {ibpfYUV422Packed}, ibpfYUV422Packed, false},
        TransferCase{"Bayer 10 bits from Mono8", 2, 10, ibpfMono8, {ibpfMono8}, ibpfMono8, false},
        TransferCase{"Bayer 10 bits from Mono12", 2, 10, kRGB, {ibpfMono12}, ibpfMono10, false},
        TransferCase{"Bayer 12 bits from Mono10", 2, 12, kRGB, {ibpfMono10}, ibpfMono10, false},
        TransferCase{"Bayer 12 bits from YUV422Packed", 2, 12, kRGB, {ibpfYUV422Packed}, ibpfMono12, false},
        TransferCase{"Bayer 8 bits", 2, 8, kRGB, {ibpfMono12}, ibpfMono8, false},
        TransferCase{"no candidate", 5, 10, kRGB, {}, kNoTransferFormat, false},
        TransferCase{"no candidate for a Bayer camera", 2, 12, ibpfMono8, {}, kNoTransferFormat, false}),
    ::qx::test::ByNameMember());

struct WindowCase {
  const char* name;
  int x, y, width, height;
  bool interlaced;
  int format, pixelsPerCycle;
  TSdiBlockWindow window;
};

class BlockWindowTest : public ::testing::TestWithParam<WindowCase> {};

// Catches columns of a 4:2:2 transfer divided by the pixels per cycle, field lines not halved, and an odd first line
// of an interlaced window rounded up.
TEST_P(BlockWindowTest, NamesColumnsInCyclesAndLinesPerField) {
  const WindowCase& c = GetParam();
  EXPECT_EQ(SdiBlockWindow(c.x, c.y, c.width, c.height, c.interlaced, c.format, c.pixelsPerCycle), c.window);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockWindowTest,
    ::testing::Values(WindowCase{"interlaced y 21", 0, 21, 1920, 1080, true, ibpfYUV422_10Packed, 2, {0, 1920, 10, 550}},
                      WindowCase{"YUV422_10Packed x 100", 100, 0, 1280, 720, false, ibpfYUV422_10Packed, 2, {100, 1380, 0, 720}},
                      WindowCase{"YUV422Packed at four pixels", 100, 3, 1280, 720, false, ibpfYUV422Packed, 4, {100, 1380, 3, 723}},
                      WindowCase{"Mono10 x 100", 100, 0, 1280, 720, false, ibpfMono10, 2, {50, 690, 0, 720}},
                      WindowCase{"Mono10 at four pixels", 100, 0, 1280, 720, false, ibpfMono10, 4, {25, 345, 0, 720}},
                      WindowCase{"odd interlaced height", 0, 0, 8, 5, true, ibpfMono8, 1, {0, 8, 0, 2}}),
    ::qx::test::ByNameMember());

// The lines of an image as the board transfers an interlaced frame: line k of the frame is line k / 2 of the second
// field for even k and of the first field for odd k; every byte of a line names its frame line.
std::vector<uint8_t> Transferred(uint32_t height, uint32_t pitch) {
  std::vector<uint8_t> image(size_t(height) * pitch, 0xEE);
  const uint32_t fieldLines = height / 2;
  for (uint32_t k = 0; k < 2 * fieldLines; ++k) {
    const uint32_t line = k % 2 == 1 ? k / 2 : fieldLines + k / 2;
    for (uint32_t b = 0; b < pitch; ++b) image[size_t(line) * pitch + b] = static_cast<uint8_t>(k * 7 + b);
  }
  return image;
}

// Catches fields woven from the wrong halves or in the wrong order, and a second field taken from the middle of a line
// ((H × P) / 2) when the height is odd; the last line of an odd height stays as transferred.
TEST(FieldWeaver, PutsTheSecondFieldOnTheEvenLines) {
  for (const uint32_t height : {1080u, 5u, 2u, 1u}) {
    for (const uint32_t pitch : {3u, 8u}) {
      std::vector<uint8_t> image = Transferred(height, pitch);
      const std::vector<uint8_t> before = image;
      ASSERT_TRUE(WeaveFields(image.data(), height, pitch));
      for (uint32_t k = 0; k < height / 2 * 2; ++k)
        for (uint32_t b = 0; b < pitch; ++b)
          ASSERT_EQ(image[size_t(k) * pitch + b], static_cast<uint8_t>(k * 7 + b)) << height << " lines, line " << k;
      if (height % 2 == 1) {
        EXPECT_TRUE(std::equal(image.end() - pitch, image.end(), before.end() - pitch)) << "the last line stays";
      }
    }
  }
  // The layout of the edge case: output line 0 is line 540 of the buffer, line 1 line 0, line 2 line 541, line 1079
  // line 539.
  std::vector<uint8_t> image(1080 * 2);
  for (uint32_t line = 0; line < 1080; ++line) {
    image[2 * line] = static_cast<uint8_t>(line);
    image[2 * line + 1] = static_cast<uint8_t>(line >> 8);
  }
  ASSERT_TRUE(WeaveFields(image.data(), 1080, 2));
  auto source = [&](uint32_t out) { return image[2 * out] | image[2 * out + 1] << 8; };
  EXPECT_EQ(source(0), 540);
  EXPECT_EQ(source(1), 0);
  EXPECT_EQ(source(2), 541);
  EXPECT_EQ(source(1079), 539);
}

// Catches an image handed on unwoven as if it were woven when the scratch block cannot be had.
TEST(FieldWeaver, ReportsAMissingScratchBlockAndLeavesTheImage) {
  std::vector<uint8_t> image = Transferred(6, 4);
  const std::vector<uint8_t> before = image;
  EXPECT_FALSE(WeaveFields(image.data(), 6, 4, [](size_t) { return std::unique_ptr<uint8_t[]>(); }));
  EXPECT_EQ(image, before);
}

} // namespace
} // namespace qx
