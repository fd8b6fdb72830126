// The format-conversion step's decisions: "Auto" and "Raw", the negotiation of the candidate formats, the
// destination equal to the input, the pairs that cannot be converted and a value that names no format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <memory>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "processing/CImageFormatConvertFunc.h"
#include "tests/processing/FormatConvertCases.h"

namespace {

class FormatConvertStep : public qxtest::FormatConvertTest {
protected:
  // The tap sort in front narrows the candidates to its own formats: off, the step's list arrives unchanged.
  void SetUp() override {
    FormatConvertTest::SetUp();
    BaseImageProcessing("TapSort/TapSortEnable").WriteInt(0);
  }
  qx::CImageFormatConvertFunc* Step() const {
    return dynamic_cast<qx::CImageFormatConvertFunc*>(m_pDriver->GetFuncObj(qx::fokFormatConvert));
  }
  qx::CFltFormatConvert& Filter(int requestNr) const {
    return static_cast<qx::CImageFormatConvertFunc::CData*>(Step()->GetData(requestNr))->filter;
  }
  const uint8_t* CapturedData(int n) const {
    return static_cast<const uint8_t*>(
        static_cast<qxtest::TapCaptureNode::Data*>(Capture()->GetData(n))->layout.GetBufferPointer());
  }
};

// Catches "Auto" or "Raw" converting anything or offering the steps in front another list than the one for
// Raw, and a destination format that is not recorded: the image leaves in the format it came in.
TEST_F(FormatConvertStep, AutoAndRawLeaveTheImageAsItCame) {
  ASSERT_NE(Step(), nullptr);
  for (int value : {0, 1}) {
    SCOPED_TRACE(value == 0 ? "Auto" : "Raw");
    SetDestinationValue(value);
    qx::CProcHead* pRequest = ConfiguredRequest(0);
    pRequest->m_processingFormat = qx::ibpfRGB888Packed;
    const int buffersBefore = pRequest->m_pendingOutputBuffers;
    ASSERT_EQ(Step()->Prepare(pRequest), 0);
    EXPECT_EQ(pRequest->m_destinationFormat, value == 0 ? qx::ibpfAuto : qx::ibpfRaw);
    EXPECT_EQ(pRequest->GetCandidateFormats(), Filter(0).GetPreferredOutputFormats(qx::ibpfRaw));
    EXPECT_FALSE(Filter(0).IsEnabled());
    EXPECT_EQ(pRequest->m_pendingOutputBuffers, buffersBefore);
  }
  const qxtest::TTestImage image = qxtest::MakeFormatImage(qx::ibpfRGB888Packed, 6, 3, 5);
  const int n = CaptureOne(qx::ibpfRGB888Packed, image);
  ASSERT_GE(n, 0);
  ExpectDelivered(n, qxtest::ReferenceConversion(image, qx::ibpfRGB888Packed, qx::ibpfRGB888Packed));
  EXPECT_EQ(Image(n, "Data").ReadPointer(), CapturedData(n));
  EXPECT_EQ(Unlock(n), 0);
}

// Catches the negotiation offering the steps in front anything but the converter's list for the chosen
// destination, and a converter switched on (or a buffer counted) for an image already in that format.
TEST_F(FormatConvertStep, OffersTheConvertersPreferencesAndSkipsTheSameFormat) {
  for (int destination : qxtest::DestinationFormats()) {
    SCOPED_TRACE(destination);
    SetDestination(destination);
    qx::CProcHead* pRequest = ConfiguredRequest(0);
    pRequest->m_processingFormat = qx::ibpfMono8;
    pRequest->m_pendingOutputBuffers = 0;
    ASSERT_EQ(Step()->Prepare(pRequest), 0);
    EXPECT_EQ(pRequest->m_destinationFormat, destination);
    EXPECT_EQ(pRequest->GetCandidateFormats(), Filter(0).GetPreferredOutputFormats(destination));
    EXPECT_EQ(pRequest->GetCandidateFormats().front(), destination);
    EXPECT_EQ(Filter(0).IsEnabled(), destination != qx::ibpfMono8);
    EXPECT_EQ(pRequest->m_pendingOutputBuffers, destination == qx::ibpfMono8 ? 0 : 1);
  }
}

// Catches processing and conversion times that are not measured from the first step and from the conversion:
// a processing time counted from the request's creation (before the test waited) or shorter than the conversion.
TEST_F(FormatConvertStep, MeasuresTheProcessingAndTheConversion) {
  SetDestination(qx::ibpfMono8);
  const qxtest::TTestImage image = qxtest::MakeFormatImage(qx::ibpfMono16, 302, 217, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  const int n = CaptureOne(qx::ibpfMono16, image);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(n, 0);
  const double processing = Find("Statistics/ImageProcTime_s").ReadDouble();
  const double conversion = Find("Statistics/FormatConvertTime_s").ReadDouble();
  EXPECT_GT(conversion, 0.0);
  EXPECT_LE(conversion, processing);
  EXPECT_LE(processing, elapsed);
  EXPECT_EQ(Unlock(n), 0);
}

// Catches a value of "PixelFormat" that names no format being prepared as some format.
TEST_F(FormatConvertStep, RefusesAValueThatNamesNoFormat) {
  SetDestinationValue(11);
  qx::CProcHead* pRequest = ConfiguredRequest(0);
  try {
    Step()->Prepare(pRequest);
    ADD_FAILURE() << "prepared";
  } catch (const qx::Eqx& e) {
    EXPECT_EQ(e.GetCode(), -2124);
    EXPECT_NE(e.GetMessage().find("Invalid input format detected"), std::string::npos);
  }
}

// Catches a conversion that reads past the memory of an input whose lines do not fit its buffer: the filter
// refuses it, logs why and hands the input on as it came.
TEST_F(FormatConvertStep, RefusesAnInputWhoseMemoryDoesNotHoldItsLines) {
  qx::CFltFormatConvert filter;
  filter.SetTargetFormat(qx::ibpfMono8);
  filter.SetInputFormat(qx::ibpfMono16);
  qx::CImageLayout2D input(qx::ibpfMono16);
  input.Allocate(qx::ibpfMono16, 6, 3);
  input.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  std::memset(input.GetBufferPointer(), 0x5A, input.GetPayloadSize());
  input.SetLinePitch(0, 4096);
  EXPECT_EQ(filter.Execute(m_pDriver, ConfiguredRequest(0), &input), &input);
  EXPECT_EQ(input.GetPixelFormat(), qx::ibpfMono16);
  EXPECT_EQ(static_cast<const uint8_t*>(input.GetBufferPointer())[0], 0x5A);
  EXPECT_NE(LogText().find("the input image does not hold 3 lines of 12 bytes (pitch 4096"), std::string::npos)
      << LogText();
}

struct TImpossible {
  int source;
  int destinationValue;
  const char* message;
};

class FormatConvertImpossible : public FormatConvertStep, public ::testing::WithParamInterface<TImpossible> {};

// Catches an impossible pair that changes the input before it is refused, counts or keeps an output buffer,
// or stops the request: the image comes back as it was captured, in its own buffer, with the reason logged.
TEST_P(FormatConvertImpossible, DeliversTheImageUnconverted) {
  const TImpossible& c = GetParam();
  SetDestinationValue(c.destinationValue);
  const qxtest::TTestImage image = qxtest::MakeFormatImage(c.source, 6, 2, 3);
  const int n = CaptureOne(c.source, image);
  ASSERT_GE(n, 0);
  EXPECT_EQ(Request(n, "Result").ReadInt(), qx::rrOK);
  EXPECT_EQ(Image(n, "PixelFormat").ReadInt(), c.source);
  EXPECT_EQ(Image(n, "Data").ReadPointer(), CapturedData(n));
  std::string difference;
  EXPECT_TRUE(qxtest::SamePixels(image, CapturedData(n), Image(n, "LinePitch").ReadInt(), difference)) << difference;
  EXPECT_NE(LogText().find(c.message), std::string::npos) << LogText();
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FormatConvertImpossible,
    ::testing::Values(TImpossible{qx::ibpfNonStandardMono12Packed_V1, 2,
                                  "Cannot convert ibpfNonStandardMono12Packed_V1 to ibpfMono8"},
                      TImpossible{qx::ibpfRGB888Packed, 0x8000000,
                                  "Cannot convert ibpfRGB888Packed to ibpfNonStandardMono12Packed_V1"},
                      TImpossible{qx::ibpfMono12, 0x8000000,
                                  "Cannot convert ibpfMono12 to ibpfNonStandardMono12Packed_V1"},
                      TImpossible{qx::ibpfBGR888Packed, 0x8000000,
                                  "Cannot convert ibpfBGR888Packed to ibpfNonStandardMono12Packed_V1"}),
    [](const ::testing::TestParamInfo<TImpossible>& info) {
      return qx::CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<qx::BufferPixelFormat>(info.param.source)) +
             "_to_" + std::to_string(info.param.destinationValue);
    });

} // namespace
