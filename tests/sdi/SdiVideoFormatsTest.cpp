// The SDI format table and the sink's answer for one input's record.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "sdi/SdiVideoFormats.h"
#include "tests/support/CaseName.h"

namespace qx {
namespace {

// Catches a mode inserted under the wrong code or out of order (the decoder's mode bits come from the first match),
// and a lower bound that would find a code without modes.
TEST(SdiFormatTableTest, HoldsTheModesOfEveryCodeInOrder) {
  const SdiFormatTable table = MakeSdiFormatTable();
  EXPECT_EQ(table.size(), 62u);
  std::set<int32_t> codes;
  for (const auto& [code, entry] : table) codes.insert(code);
  EXPECT_EQ(codes.size(), 41u);
  for (const int32_t missing : {28, 33, 34, 35, 37, 39, 41, 46, 47, 49, 59, 61, 63})
    EXPECT_EQ(table.count(missing), 0u) << missing;
  const auto [first, last] = table.equal_range(43);
  ASSERT_EQ(std::distance(first, last), 5);
  const SdiFormatEntry& bayer12 = std::next(first)->second;
  EXPECT_EQ(bayer12.cameraFormat, 2);
  EXPECT_EQ(bayer12.bitsPerPixel, 12);
  EXPECT_EQ(bayer12.rawMode, 1);
  EXPECT_EQ(bayer12.threeGMode, 0);
  EXPECT_EQ(first->second.threeGMode, 1);
  EXPECT_EQ(table.lower_bound(33)->first, 36);
  EXPECT_EQ(table.find(60)->second.pixelsPerCycle, 4);
  EXPECT_EQ(table.find(60)->second.threeGMode, 0);
  EXPECT_EQ(table.lower_bound(61), table.end());
}

struct SinkCase {
  const char* name;
  bool present;
  int32_t flags;
  uint16_t first, last;
  // The answer.
  const char* format;
  int32_t code, bits;
  bool fromCamera;
  int32_t words, offsetX;
};

std::ostream& operator<<(std::ostream& out, const SinkCase& c) { return out << c.name; }

class SinkAnswerTest : public ::testing::TestWithParam<SinkCase> {};

// Catches a descriptor chosen by the wrong bits of the flags, a window applied to a format that has none (or outside
// its bounds), a width not doubled for two lines in one, and a record changed by the answer.
TEST_P(SinkAnswerTest, AnswersTheCamerasFormatOnTheDetectedStandard) {
  const SinkCase& c = GetParam();
  VideoInputInfo info;
  info.polled = 1;
  info.videoStandard.wordsPerLine = 1920;
  info.videoStandard.activeLines = 1080;
  info.videoStandard.videoStandard = 12;
  info.cameraPresent = c.present;
  info.flags = c.flags;
  info.bayerParity = 3;
  info.horizontalFirstPixel = c.first;
  info.horizontalLastPixel = c.last;
  const VideoInputInfo before = info;
  VideoStandardEntry standard;
  CameraFormatDescriptor format;
  ASSERT_TRUE(AutoDetectedFormat(info, MakeCameraFormatMap(), standard, format));
  EXPECT_EQ(format.name, c.format);
  EXPECT_EQ(format.code, c.code);
  EXPECT_EQ(format.bitsPerPixel, c.bits);
  EXPECT_EQ(format.fromCamera, c.fromCamera);
  EXPECT_EQ(format.bayerParity, c.present ? 3 : 1);
  EXPECT_EQ(standard.wordsPerLine, c.words);
  EXPECT_EQ(standard.offsetX, c.offsetX);
  EXPECT_EQ(standard.activeLines, 1080);
  EXPECT_EQ(info.videoStandard.wordsPerLine, before.videoStandard.wordsPerLine) << "the record stays";
}

const SinkCase kSinkCases[] = {
    {"no camera", false, kNoCameraFlags, 0, 0, "Unknown", kNoCameraFlags, 10, false, 1920, 0},
    {"YUV camera", true, 0x20, 100, 1380, "YUV", 0x20, 10, true, 1920, 0},
    {"two lines in one", true, 0x40, 0, 0, "Raw", 0x40, 10, true, 3840, 0},
    {"12-bit raw", true, 0x60, 100, 1380, "Raw", 0x60, 12, true, 1920, 0},
    {"other flag bits", true, 0x65, 0, 0, "Raw", 0x60, 12, true, 1920, 0},
    {"raw with its window", true, 0, 100, 1380, "Raw", 0, 10, true, 1280, 100},
    {"raw with a last pixel at the bound", true, 0, 100, 4096, "Raw", 0, 10, true, 1920, 0},
    {"raw with an empty window", true, 0, 100, 100, "Raw", 0, 10, true, 1920, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, SinkAnswerTest, ::testing::ValuesIn(kSinkCases), qx::test::ByNameMember());

// Catches an answer for an input the thread has not polled yet, and outputs written when there is none.
TEST(SinkAnswerTest, AnInputNotPolledYetHasNoAnswer) {
  VideoInputInfo info;
  info.cameraPresent = true;
  info.flags = 0x20;
  VideoStandardEntry standard;
  standard.formatName = "kept";
  CameraFormatDescriptor format;
  format.name = "kept";
  EXPECT_FALSE(AutoDetectedFormat(info, MakeCameraFormatMap(), standard, format));
  EXPECT_EQ(standard.formatName, "kept");
  EXPECT_EQ(format.name, "kept");
}

} // namespace
} // namespace qx
