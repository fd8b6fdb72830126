// The defective-pixel filter: the stored form of the defect list, detection by colour, both replacements.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "filters/sensor/CFltDefectivePixel.h"
#include "filters/sensor/CalibrationRecord.h"
#include "tests/filters/sensor/GainOffsetReference.h"

namespace {

using qx::TDefect;
using qxtest::TFormatImage;

class TestFilter : public qx::CFltDefectivePixel {
public:
  using CFltDefectivePixel::CFltDefectivePixel;
  qx::CImageLayout2D* Run(qx::CImageLayout2D* p) { return DoExecute(nullptr, nullptr, p); }
};

std::vector<uint8_t> Payload(const std::vector<TDefect>& entries) {
  size_t dropped = 0;
  return qx::BuildDefectListPayload(entries, dropped);
}

// Catches a payload whose header, packing or word count differ from the stored form (the worked example
// (1, 2), (3, 4); an empty list; four entries filling three words), and a reload that does not give the list back.
TEST(DefectListRecord, PacksTwelveBitValues) {
  EXPECT_EQ(Payload({{1, 2}, {3, 4}}),
            (std::vector<uint8_t>{0x0C, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x20, 0x00, 0x03, 0x40, 0, 0, 0}));
  const std::vector<uint8_t> empty = Payload({});
  EXPECT_EQ(empty.size(), 20u);
  EXPECT_EQ(qx::BuildCalibrationRecord(empty.data(), empty.size()).size(), 28u);
  const std::vector<TDefect> four = {{4095, 0}, {17, 4000}, {0, 1}, {2048, 2047}};
  const std::vector<uint8_t> payload = Payload(four);
  EXPECT_EQ(payload.size(), 16u + 4 * 4);
  EXPECT_EQ(std::vector<uint8_t>(payload.end() - 4, payload.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
  std::vector<TDefect> back;
  ASSERT_TRUE(qx::ParseDefectListPayload(payload.data(), payload.size(), back));
  EXPECT_EQ(back, four);
}

// Catches a reload that changes the list for a payload of 16 bytes or less, keeps an unpaired value or reads past
// the words, and coordinates beyond 4095 spilling into the neighbouring field instead of being left out.
TEST(DefectListRecord, LoadsWhatThePayloadHolds) {
  qx::CDefectList list;
  list.Replace({{5, 5}});
  TestFilter filter(&list);
  std::vector<uint8_t> payload = Payload({{1, 2}, {3, 4}});
  EXPECT_FALSE(filter.LoadDefectList(payload.data(), 16));
  EXPECT_EQ(list.Size(), 1u);
  payload[2] = 3; // N odd: the last value is dropped
  EXPECT_TRUE(filter.LoadDefectList(payload.data(), payload.size()));
  EXPECT_EQ(list.Entries(), (std::vector<TDefect>{{1, 2}}));
  payload[2] = 200; // more values claimed than the words hold
  EXPECT_TRUE(filter.LoadDefectList(payload.data(), payload.size()));
  EXPECT_EQ(list.Entries(), (std::vector<TDefect>{{1, 2}, {3, 4}}));
  size_t dropped = 0;
  payload = qx::BuildDefectListPayload({{4096, 1}, {7, 8}, {2, 5000}}, dropped);
  EXPECT_EQ(dropped, 2u);
  std::vector<TDefect> back;
  ASSERT_TRUE(qx::ParseDefectListPayload(payload.data(), payload.size(), back));
  EXPECT_EQ(back, (std::vector<TDefect>{{7, 8}}));
}

// A Mono8 image of `w` x `h` with every sample 100, or by colour for a Bayer parity.
TFormatImage Uniform(qx::BufferPixelFormat f, int w, int h) {
  TFormatImage image(f, w, h, 0, 1);
  std::fill(image.bytes.begin(), image.bytes.end(), 0);
  return image;
}

void Set(TFormatImage& image, int x, int y, uint32_t v) {
  const int bytes = qx::CImageLayout2D::GetBytesPerPixel(image.layout->GetPixelFormat());
  uint8_t* p = image.bytes.data() + y * image.layout->GetLinePitch(0) + x * bytes;
  p[0] = uint8_t(v);
  if (bytes == 2) p[1] = uint8_t(v >> 8);
}
uint32_t Get(const TFormatImage& image, int x, int y) {
  const int bytes = qx::CImageLayout2D::GetBytesPerPixel(image.layout->GetPixelFormat());
  const uint8_t* p = image.bytes.data() + y * image.layout->GetLinePitch(0) + x * bytes;
  return bytes == 2 ? uint32_t(p[0] | p[1] << 8) : p[0];
}

// Catches cold pixels measured against a class that mixes red and blue (a Green-red image whose red samples are
// all 100 and blue ones all 200 has no cold pixel), a colour without pixels dividing by zero, duplicates, and a run
// that goes past 1000 entries or changes the image.
TEST(DefectivePixelDetection, FindsColdPixelsByColourAndLeakyOnesOnce) {
  TFormatImage image = Uniform(qx::ibpfMono8, 8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) Set(image, x, y, (x + y) % 2 == 0 ? 150 : (y % 2 == 0 ? 100 : 200));
  image.layout->SetAttribute(qx::ilaBayerMosaicParity, 0);
  Set(image, 3, 2, 80); // a red pixel 20 % below red
  const std::vector<uint8_t> before = image.bytes;
  qx::CDefectList list;
  TestFilter filter(&list);
  filter.SetMode(qx::dpmCalibrateCold);
  filter.Run(image.layout.get());
  EXPECT_EQ(list.Entries(), (std::vector<TDefect>{{3, 2}}));
  EXPECT_EQ(image.bytes, before);
  filter.SetMode(qx::dpmCalibrateLeaky);
  filter.SetLeakyLimit(190);
  filter.Run(image.layout.get());
  filter.Run(image.layout.get());
  EXPECT_EQ(list.Size(), 1u + 4 * 3); // the blue samples, once each

  TFormatImage column = Uniform(qx::ibpfMono12, 1, 5); // one pixel wide: red and blue have no pixels
  column.layout->SetAttribute(qx::ilaBayerMosaicParity, 1);
  filter.SetMode(qx::dpmCalibrateCold);
  list.Clear();
  filter.Run(column.layout.get());
  EXPECT_EQ(list.Size(), 0u);

  TFormatImage bright(qx::ibpfMono8, 40, 40, 0, 3);
  std::fill(bright.bytes.begin(), bright.bytes.end(), 9);
  filter.SetMode(qx::dpmCalibrateLeaky);
  filter.SetLeakyLimit(0);
  filter.Run(bright.layout.get());
  ASSERT_EQ(list.Size(), 1000u);
  EXPECT_EQ(list.Entries().back(), (TDefect{999 % 40, 999 / 40}));
}

struct TReplaceCase {
  const char* name;
  qx::BufferPixelFormat format;
  bool bayer;
  int mode;
  std::vector<TDefect> list;
  std::vector<std::tuple<int, int, uint32_t>> samples; // set before
  int x, y;
  uint32_t expected;
};

class DefectivePixelReplacement : public ::testing::TestWithParam<TReplaceCase> {};

// Catches a replacement that takes another neighbour than its band allows (edges, corners, Bayer distance 2), a
// median of the wrong rank, a listed neighbour read before its own replacement in median mode, and 16-bit samples
// addressed as bytes.
TEST_P(DefectivePixelReplacement, TakesTheNeighbours) {
  const TReplaceCase& c = GetParam();
  TFormatImage image = Uniform(c.format, 9, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) Set(image, x, y, uint32_t(10 * x + y));
  for (const auto& [x, y, v] : c.samples) Set(image, x, y, v);
  if (c.bayer) image.layout->SetAttribute(qx::ilaBayerMosaicParity, 1);
  qx::CDefectList list;
  list.Replace(c.list);
  TestFilter filter(&list);
  filter.SetMode(c.mode);
  filter.Run(image.layout.get());
  EXPECT_EQ(Get(image, c.x, c.y), c.expected);
}

const std::tuple<int, int, uint32_t> kRing[] = {{3, 2, 10}, {4, 2, 20}, {5, 2, 30}, {3, 3, 40},
                                                 {5, 3, 50}, {3, 4, 60}, {4, 4, 70}, {5, 4, 80}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DefectivePixelReplacement,
    ::testing::Values(
        TReplaceCase{"average_left_edge_copies_R", qx::ibpfMono8, false, 1, {{0, 3}}, {}, 0, 3, 13},
        TReplaceCase{"average_right_edge_copies_L", qx::ibpfMono8, false, 1, {{8, 3}}, {}, 8, 3, 73},
        TReplaceCase{"average_interior", qx::ibpfMono8, false, 1, {{4, 1}}, {}, 4, 1, 41},
        TReplaceCase{"average_bayer_copies_x_plus_2", qx::ibpfMono8, true, 1, {{1, 2}}, {}, 1, 2, 32},
        TReplaceCase{"average_bayer_copies_x_minus_2", qx::ibpfMono8, true, 1, {{7, 2}}, {}, 7, 2, 52},
        TReplaceCase{"average_of_two_listed_neighbours_reads_first", qx::ibpfMono8, false, 1, {{3, 1}, {4, 1}}, {},
                     4, 1, 41},
        TReplaceCase{"average_16_bit", qx::ibpfMono12, false, 1, {{4, 6}}, {{3, 6, 4000}, {5, 6, 3000}}, 4, 6, 3500},
        TReplaceCase{"median_of_eight", qx::ibpfMono8, false, 2, {{4, 3}},
                     std::vector<std::tuple<int, int, uint32_t>>(std::begin(kRing), std::end(kRing)), 4, 3, 45},
        TReplaceCase{"median_corner", qx::ibpfMono8, false, 2, {{0, 0}}, {{1, 0, 9}, {0, 1, 3}, {1, 1, 5}}, 0, 0, 5},
        TReplaceCase{"median_bayer_last_row", qx::ibpfMono16, true, 2, {{4, 6}},
                     {{2, 4, 1000}, {4, 4, 3000}, {6, 4, 2000}, {2, 6, 500}, {6, 6, 40000}}, 4, 6, 2000},
        TReplaceCase{"median_sees_the_earlier_replacement", qx::ibpfMono8, false, 2, {{3, 3}, {4, 3}},
                     {{2, 2, 0}, {3, 2, 0}, {4, 2, 0}, {2, 3, 0}, {2, 4, 0}, {3, 4, 0}, {4, 4, 0}, {5, 2, 0},
                      {5, 3, 0}, {5, 4, 0}},
                     4, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches the defect list emptied by an application thread while the chain's thread replaces its pixels (a data
// race that ThreadSanitizer reports, and a read of freed entries).
TEST(DefectivePixelList, ResetDuringReplacementIsSafe) {
  qx::CDefectList list;
  std::atomic<bool> stop{false};
  std::thread resetter([&] {
    while (!stop) {
      list.Replace({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
      list.Clear();
    }
  });
  TFormatImage image(qx::ibpfMono8, 16, 8, 0, 7);
  TestFilter filter(&list);
  filter.SetMode(qx::dpmReplace3x3Median);
  for (int i = 0; i < 2000; ++i) filter.Run(image.layout.get());
  stop = true;
  resetter.join();
  SUCCEED();
}

} // namespace
