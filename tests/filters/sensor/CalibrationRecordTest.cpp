// Calibration data records: the frame, the refusal of damaged frames, the correction-image description and samples.
#include <gtest/gtest.h>

#include <cstring>

#include "filters/sensor/CalibrationRecord.h"
#include "tests/support/CaseName.h"

namespace {

std::vector<uint8_t> Frame(uint32_t tag, uint32_t headerLength, size_t totalSize) {
  std::vector<uint8_t> bytes(totalSize, 0x33);
  for (int i = 0; i < 4 && size_t(i) < totalSize; ++i) bytes[i] = uint8_t(tag >> (8 * i));
  for (int i = 0; i < 4 && size_t(4 + i) < totalSize; ++i) bytes[4 + i] = uint8_t(headerLength >> (8 * i));
  return bytes;
}

struct TFrameCase {
  std::string name;
  uint32_t tag;
  uint32_t headerLength;
  size_t size;
  qx::TRecordStatus status;
  size_t payloadStart; // for a payload
};

const TFrameCase kFrames[] = {
    {"written form", qx::kRecordTag, 8, 40, qx::TRecordStatus::Payload, 8},
    {"tag 12345678 counts past 8 bytes", qx::kRecordTag78, 16, 40, qx::TRecordStatus::Payload, 24},
    {"tag 00FF00FF", qx::kRecordTagFF, 12, 40, qx::TRecordStatus::Payload, 12},
    {"header alone", qx::kRecordTag, 8, 8, qx::TRecordStatus::Payload, 8},
    {"unknown tag", 0xDEADBEEF, 8, 40, qx::TRecordStatus::UnknownTag, 0},
    {"shorter than a header", qx::kRecordTag, 8, 7, qx::TRecordStatus::TooShort, 0},
    {"header length past the end", qx::kRecordTag, 41, 40, qx::TRecordStatus::BadHeaderLength, 0},
    {"tag 12345678 past the end", qx::kRecordTag78, 33, 40, qx::TRecordStatus::BadHeaderLength, 0},
    {"header length below 8", qx::kRecordTagFF, 4, 40, qx::TRecordStatus::BadHeaderLength, 0},
    {"huge header length", qx::kRecordTag78, 0xFFFFFFFF, 40, qx::TRecordStatus::BadHeaderLength, 0},
};

class CalibrationFrame : public ::testing::TestWithParam<TFrameCase> {};

// Catches a payload taken from the wrong offset of one of the three header forms, and a damaged frame (shorter
// than its header, a header length past the record or below 8) read past its end instead of refused.
TEST_P(CalibrationFrame, FindsThePayloadOrRefuses) {
  const TFrameCase& c = GetParam();
  const std::vector<uint8_t> bytes = Frame(c.tag, c.headerLength, c.size);
  const qx::TRecordPayload p = qx::ParseCalibrationRecord(bytes.data(), bytes.size());
  EXPECT_EQ(p.status, c.status);
  if (c.status == qx::TRecordStatus::Payload) {
    EXPECT_EQ(p.tag, c.tag);
    EXPECT_EQ(p.pData, bytes.data() + c.payloadStart);
    EXPECT_EQ(p.size, c.size - c.payloadStart);
  } else {
    EXPECT_EQ(p.tag, 0u);
    EXPECT_EQ(p.pData, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderForms, CalibrationFrame, ::testing::ValuesIn(kFrames), qx::test::ByNameMember());

// Catches a writer whose record does not begin with 44 41 45 44 08 00 00 00 followed by the payload.
TEST(CalibrationRecord, WritesTheTaggedFrame) {
  const uint8_t payload[3] = {7, 8, 9};
  EXPECT_EQ(qx::BuildCalibrationRecord(payload, 3),
            (std::vector<uint8_t>{0x44, 0x41, 0x45, 0x44, 8, 0, 0, 0, 7, 8, 9}));
}

// Catches a description with pairs out of key order or in other slots, samples not saturated to 16 bits (a dark
// deviation beyond +-32767 would wrap), and 32-bit gains that do not come back whole (65536 and more).
TEST(CalibrationRecord, DescriptionAndSamplesRoundTrip) {
  const int32_t dark[2][3] = {{-3, 40000, -40000}, {0, 32767, -32768}};
  const std::map<int32_t, int32_t> attributes = {{2, 20}, {1, 10}};
  std::vector<uint8_t> payload =
      qx::BuildCorrectionImagePayload(3, 2, attributes, reinterpret_cast<const uint8_t*>(dark), 12, 2, true);
  ASSERT_EQ(payload.size(), 272u + 12u);
  int32_t slots[64];
  std::memcpy(slots, payload.data() + 16, sizeof slots);
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[1], 10);
  EXPECT_EQ(slots[2], 2);
  EXPECT_EQ(slots[3], 20);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(slots[i], 0) << i;
  EXPECT_EQ(payload[272], 0xFD);
  EXPECT_EQ(payload[273], 0xFF);

  std::vector<uint8_t> record = qx::BuildCalibrationRecord(payload.data(), payload.size());
  qx::TCorrectionImageView view;
  ASSERT_TRUE(qx::ParseCorrectionImage(qx::ParseCalibrationRecord(record.data(), record.size()), view));
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 2);
  EXPECT_EQ(view.format, 11);
  EXPECT_EQ(view.attributes, attributes);
  EXPECT_EQ(view.sampleBytes, 2);
  int32_t values[6];
  ASSERT_EQ(qx::DecodeCorrectionSamples(view, true, values, 6), 6u);
  EXPECT_EQ(std::vector<int32_t>(values, values + 6), (std::vector<int32_t>{-3, 32767, -32768, 0, 32767, -32768}));
  ASSERT_EQ(qx::DecodeCorrectionSamples(view, false, values, 6), 6u);
  EXPECT_EQ(values[0], 65533);

  const uint32_t gains[2][3] = {{256, 65536, 70000}, {1, 0, 131072}};
  payload = qx::BuildCorrectionImagePayload(3, 2, {}, reinterpret_cast<const uint8_t*>(gains), 12, 4, false);
  record = qx::BuildCalibrationRecord(payload.data(), payload.size());
  ASSERT_TRUE(qx::ParseCorrectionImage(qx::ParseCalibrationRecord(record.data(), record.size()), view));
  EXPECT_EQ(view.sampleBytes, 4);
  ASSERT_EQ(qx::DecodeCorrectionSamples(view, false, values, 6), 6u);
  EXPECT_EQ(std::vector<int32_t>(values, values + 6), (std::vector<int32_t>{256, 65536, 70000, 1, 0, 131072}));
}

// Catches a description claiming more than 32 attributes read past its slots, samples beyond the image's capacity
// written, and a described payload shorter than its description taken as one.
TEST(CalibrationRecord, ClampsWhatTheImageCannotHold) {
  std::vector<uint8_t> payload(272 + 10, 0);
  payload[0] = 2;  // width 2
  payload[4] = 1;  // height 1
  payload[12] = 40; // 40 attributes claimed
  for (int i = 0; i < 32; ++i) payload[16 + 8 * i] = uint8_t(i);
  for (int i = 0; i < 5; ++i) payload[272 + 2 * i] = uint8_t(i + 1);
  qx::TRecordPayload frame{qx::TRecordStatus::Payload, qx::kRecordTag, payload.data(), payload.size()};
  qx::TCorrectionImageView view;
  ASSERT_TRUE(qx::ParseCorrectionImage(frame, view));
  EXPECT_TRUE(view.attributesClamped);
  EXPECT_EQ(view.attributes.size(), 32u);
  EXPECT_EQ(view.sampleCount, 5u);
  int32_t image[3] = {0, 0, -7};
  EXPECT_EQ(qx::DecodeCorrectionSamples(view, false, image, 2), 2u);
  EXPECT_EQ(image[1], 2);
  EXPECT_EQ(image[2], -7);
  frame.size = 271;
  EXPECT_FALSE(qx::ParseCorrectionImage(frame, view));
  // The older forms carry samples alone.
  frame.tag = qx::kRecordTag78;
  frame.size = 16;
  ASSERT_TRUE(qx::ParseCorrectionImage(frame, view));
  EXPECT_FALSE(view.described);
  EXPECT_EQ(view.sampleCount, 8u);
}

} // namespace
