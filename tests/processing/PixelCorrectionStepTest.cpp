// The dark-current and flat-field steps through the driver core: calibration runs over N requests, the corrected
// images (area, line scan, by Bayer colour), the stored records after re-opening, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/CDriver.h"
#include "platform/proplib/qxPropHandling.h"
#include "filters/sensor/CalibrationRecord.h"
#include "filters/sensor/TapReadout.h"
#include "processing/CPixelCorrectionFunc.h"
#include "tests/filters/sensor/PixelCorrectionReference.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qxtest::TCorrection;
using qxtest::TTestImage;

struct TCorrectionCase {
  std::string name;
  bool flat;
  qx::BufferPixelFormat format;
  int parity; // -1 mono
  bool lineScan;
  int count;  // "CalibrationImageCount"
  int width = 23;
  int height = 7; // a line scan captures one line less
};

void PrintTo(const TCorrectionCase& c, std::ostream* os) { *os << c.name; }

class PixelCorrectionStep : public qxtest::ProcessingTest {
protected:
  static std::string ListOf(bool flat) { return flat ? "FlatFieldFilter/" : "DarkCurrentFilter/"; }
  CCompHandle Entry(bool flat, const std::string& name) const { return BaseImageProcessing(ListOf(flat) + name); }
  // Captures `image` as the camera sends it and returns the request's delivered image.
  TTestImage CaptureOne(qx::BufferPixelFormat format, const TTestImage& image, int parity, bool lineScan) {
    qx::CImageLayout2D::AttributeMap attributes;
    if (parity >= 0) attributes[qx::ilaBayerMosaicParity] = parity;
    if (lineScan) attributes[qx::ilaScanMode] = 1;
    return CaptureImage(format, image, attributes);
  }
  static void ExpectSame(const TTestImage& expected, const TTestImage& actual) {
    std::string difference;
    EXPECT_TRUE(qxtest::SamePixels(expected, actual.bytes.data(), actual.pitch, difference)) << difference;
  }
};

class PixelCorrectionRun : public PixelCorrectionStep, public ::testing::WithParamInterface<TCorrectionCase> {};

// Catches a run that does not average exactly the N requests prepared with "Calibrate" (a run of 1 included),
// leaves "Mode" on "Calibrate", measures a pixel against another colour than its own, reads correction lines other
// than the line scan's one (mono) or two (Bayer), and a record that does not give the same correction after the
// board is opened again (dark deviations beyond 16 bits saturated, flat gains of 2^16 and more kept whole).
TEST_P(PixelCorrectionRun, CalibratesCorrectsAndReloads) {
  const TCorrectionCase& c = GetParam();
  const int bits = qx::CImageLayout2D::GetChannelBitDepth(c.format, 0);
  const uint32_t maximum = (1u << bits) - 1;
  const int bytes = bits > 8 ? 2 : 1;
  const int height = c.lineScan ? c.height - 1 : c.height;
  const int width = c.width;
  Entry(c.flat, "CalibrationImageCount").WriteInt(c.count);
  Entry(c.flat, "Mode").WriteInt(2);
  std::vector<TTestImage> run;
  for (int i = 0; i < c.count; ++i) {
    // Flat-field runs look at an evenly lit scene with some spread; a dark run at a dim one.
    TTestImage image = qxtest::MakeSampleImage(width, height, bytes, 5, c.flat ? maximum / 3 : maximum / 8, 17 + i);
    if (c.flat) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) qxtest::SetSample(image, x, y, qxtest::SampleAt(image, x, y) + maximum / 3);
      qxtest::SetSample(image, 3, 0, 0); // a pixel that averages 0 keeps gain 1.0
    }
    run.push_back(image);
    EXPECT_EQ(Entry(c.flat, "Mode").ReadInt(), 2) << i;
    ExpectSame(image, CaptureOne(c.format, image, c.parity, c.lineScan));
  }
  EXPECT_EQ(Entry(c.flat, "Mode").ReadInt(), 0);
  const TCorrection correction = c.flat ? qxtest::ReferenceFlatField(run, c.parity, c.lineScan, bits)
                                        : qxtest::ReferenceDarkCurrent(run, c.parity, c.lineScan);
  Entry(c.flat, "Mode").WriteInt(1);
  const TTestImage scene = qxtest::MakeSampleImage(width, height, bytes, 5, maximum, 99);
  const TTestImage expected = c.flat ? qxtest::ApplyFlatField(scene, correction, c.lineScan, c.parity >= 0, bits)
                                     : qxtest::ApplyDarkCurrent(scene, correction, c.lineScan, c.parity >= 0, maximum);
  ExpectSame(expected, CaptureOne(c.format, scene, c.parity, c.lineScan));

  ASSERT_EQ(Call("SaveSettingsToDefault@i", {0}), 0);
  Reopen();
  Entry(c.flat, "Mode").WriteInt(1);
  ExpectSame(expected, CaptureOne(c.format, scene, c.parity, c.lineScan));
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PixelCorrectionRun,
    ::testing::Values(TCorrectionCase{"Dark_Mono8_area_3", false, qx::ibpfMono8, -1, false, 3},
                      TCorrectionCase{"Dark_Mono8_run_of_1", false, qx::ibpfMono8, -1, false, 1},
                      TCorrectionCase{"Dark_Mono12_BayerRG_2", false, qx::ibpfMono12, 1, false, 2},
                      TCorrectionCase{"Dark_Mono16_BayerGR_2", false, qx::ibpfMono16, 0, false, 2},
                      TCorrectionCase{"Dark_Mono8_linescan_3", false, qx::ibpfMono8, -1, true, 3},
                      TCorrectionCase{"Dark_Mono10_linescan_BayerGB_2", false, qx::ibpfMono10, 3, true, 2},
                      TCorrectionCase{"Flat_Mono8_area_3", true, qx::ibpfMono8, -1, false, 3},
                      TCorrectionCase{"Flat_Mono16_area_2", true, qx::ibpfMono16, -1, false, 2},
                      TCorrectionCase{"Flat_Mono8_BayerBG_2", true, qx::ibpfMono8, 2, false, 2},
                      TCorrectionCase{"Flat_Mono12_linescan_BayerRG_2", true, qx::ibpfMono12, 1, true, 2},
                      TCorrectionCase{"Flat_Mono14_run_of_1", true, qx::ibpfMono14, -1, false, 1},
                      // Large enough for several stripes.
                      TCorrectionCase{"Dark_Mono12_BayerBG_stripes", false, qx::ibpfMono12, 2, false, 2, 301, 200},
                      TCorrectionCase{"Flat_Mono8_stripes", true, qx::ibpfMono8, -1, false, 2, 301, 200}),
    [](const auto& info) { return info.param.name; });

// Catches a correction image calibrated from one line of a line-scan Bayer camera applied to Bayer images of more
// lines as if it had two (reading past it): the image passes unchanged and the region error is logged.
TEST_F(PixelCorrectionStep, RefusesALineScanCorrectionThatDoesNotFit) {
  Entry(false, "CalibrationImageCount").WriteInt(1);
  Entry(false, "Mode").WriteInt(2);
  CaptureOne(qx::ibpfMono8, qxtest::MakeSampleImage(16, 1, 1, 0, 40, 3), 1, true);
  Entry(false, "Mode").WriteInt(1);
  const TTestImage scene = qxtest::MakeSampleImage(16, 4, 1, 0, 255, 4);
  ExpectSame(scene, CaptureOne(qx::ibpfMono8, scene, 1, true));
  EXPECT_NE(LogText().find("does not intersect with the ROI of the correction image(0, 0(16x1))"), std::string::npos);
}

// Catches transmitted correction data that is not the low bits of the correction values, and an image outside the
// calibrated region corrected anyway.
TEST_F(PixelCorrectionStep, TransmitsTheCorrectionDataAndChecksTheRegion) {
  Entry(true, "CalibrationImageCount").WriteInt(2);
  Entry(true, "Mode").WriteInt(2);
  std::vector<TTestImage> run = {qxtest::MakeSampleImage(9, 3, 1, 2, 60, 1), qxtest::MakeSampleImage(9, 3, 1, 2, 60, 2)};
  for (const TTestImage& image : run) CaptureOne(qx::ibpfMono8, image, -1, false);
  const TCorrection gains = qxtest::ReferenceFlatField(run, -1, false, 8);
  Entry(true, "Mode").WriteInt(3);
  TTestImage expected = qxtest::MakeSampleImage(9, 3, 1, 2, 255, 5);
  const TTestImage scene = expected;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) qxtest::SetSample(expected, x, y, uint32_t(gains.At(x, y)) & 0xFF);
  ExpectSame(expected, CaptureOne(qx::ibpfMono8, scene, -1, false));
  Entry(true, "Mode").WriteInt(1);
  const TTestImage wider = qxtest::MakeSampleImage(10, 3, 1, 0, 255, 6);
  ExpectSame(wider, CaptureOne(qx::ibpfMono8, wider, -1, false));
  EXPECT_NE(LogText().find("The ROI of the input image(0, 0(10x3)) does not intersect"), std::string::npos);
}

// Catches a calibration request in a format the filter does not take counted into the run.
TEST_F(PixelCorrectionStep, RefusesACalibrationInAnotherFormat) {
  Entry(false, "Mode").WriteInt(2);
  Capture()->Deliver({1, qx::tgx1X, qx::tgy1Y, qx::ibpfRGB888Packed}, qxtest::MakeSampleImage(4, 2, 3, 0, 255, 1));
  EXPECT_LT(Single(), 0);
  auto* pStep = dynamic_cast<qx::CDarkCurrentFunc*>(m_pDriver->GetFuncObj(qx::fokDarkCurrent));
  ASSERT_NE(pStep, nullptr);
  EXPECT_EQ(pStep->GetRemainingImages(), -1);
  EXPECT_NE(LogText().find("qx::CPixelCorrectionFunc<class qx::CFltDarkCurrent,short,int::Prepare: Format "
                           "ibpfRGB888Packed is not supported by filter DarkCurrent."),
            std::string::npos);
}

// Catches a refused write of "Mode" back to "Off" that leaves the run open, loses a queued request or escapes
// from the request (a run of 1 and of 3 requests queued at once), and a record that cannot be stored lost with the
// correction: every request comes back complete, both failures are logged, the run's correction is in use.
TEST_F(PixelCorrectionStep, EndsARunWhoseWritesAreRefused) {
  for (const int count : {1, 3}) {
    SCOPED_TRACE(count);
    Entry(false, "CalibrationImageCount").WriteInt(count);
    Entry(false, "Mode").WriteInt(2);
    Entry(false, "Mode").WriteInt(1, qx::ValueIndexMin); // "Off" is refused from now on
    const TTestImage dark = qxtest::MakeSampleImage(23, 7, 1, 5, 40, 7 + count);
    Capture()->Deliver({1, qx::tgx1X, qx::tgy1Y, qx::ibpfMono8}, dark);
    std::vector<int> queued;
    for (int i = 0; i < count; ++i) queued.push_back(Single());
    for (int i = 0; i < count; ++i) {
      ASSERT_GE(queued[size_t(i)], 0) << LogText();
      const int n = WaitFor(30000);
      EXPECT_EQ(n, queued[size_t(i)]);
      EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt(), qx::rrOK);
      EXPECT_EQ(Unlock(n), 0);
    }
    EXPECT_EQ(Entry(false, "Mode").ReadInt(), 2);
    EXPECT_NE(LogText().find("qx::CPixelCorrectionFunc::Prepare: ERROR!!! 0 could not be written into \"Mode\""),
              std::string::npos)
        << LogText();
    auto* pStep = dynamic_cast<qx::CDarkCurrentFunc*>(m_pDriver->GetFuncObj(qx::fokDarkCurrent));
    ASSERT_NE(pStep, nullptr);
    EXPECT_EQ(pStep->GetRemainingImages(), -1);

    Entry(false, "Mode").WriteInt(0, qx::ValueIndexMin);
    Entry(false, "Mode").WriteInt(1);
    const std::vector<TTestImage> run(size_t(count), dark);
    const TCorrection correction = qxtest::ReferenceDarkCurrent(run, -1, false);
    const TTestImage scene = qxtest::MakeSampleImage(23, 7, 1, 5, 255, 3);
    ExpectSame(qxtest::ApplyDarkCurrent(scene, correction, false, false, 255),
               CaptureOne(qx::ibpfMono8, scene, -1, false));
  }
  // The record's entry gone: the calibration is in use, the failure logged.
  Entry(false, "Mode").WriteInt(0);
  ASSERT_EQ(PropLibDeleteList(m_pDriver->GetDeviceSpecificData().GetListID(), 1), 0);
  Entry(true, "CalibrationImageCount").WriteInt(1);
  Entry(true, "Mode").WriteInt(2);
  const TTestImage lit = qxtest::MakeSampleImage(9, 3, 1, 0, 200, 5);
  ExpectSame(lit, CaptureOne(qx::ibpfMono8, lit, -1, false));
  EXPECT_NE(LogText().find("The calibration data of FlatField could not be stored"), std::string::npos) << LogText();
  Entry(true, "Mode").WriteInt(1);
  const TTestImage scene = qxtest::MakeSampleImage(9, 3, 1, 0, 255, 6);
  ExpectSame(qxtest::ApplyFlatField(scene, qxtest::ReferenceFlatField({lit}, -1, false, 8), false, false, 8),
             CaptureOne(qx::ibpfMono8, scene, -1, false));
  EXPECT_TRUE(AllRequestsIdle());
}

// Catches a request that never runs counted into a calibration run: the layout request ("UpdateBufferLayout") and
// a request a later step refuses take no image of the run and leave "Mode" on "Calibrate" (a run of 1 and of 3),
// and the run then averages exactly the images that ran.
TEST_F(PixelCorrectionStep, CountsOnlyRequestsThatRun) {
  qxtest::RefusingNode* pRefusing = InsertRefusingNode(qx::fokFlatField);
  auto* pStep = dynamic_cast<qx::CDarkCurrentFunc*>(m_pDriver->GetFuncObj(qx::fokDarkCurrent));
  ASSERT_NE(pStep, nullptr);
  for (const int count : {1, 3}) {
    SCOPED_TRACE(count);
    Entry(false, "CalibrationImageCount").WriteInt(count);
    Entry(false, "Mode").WriteInt(2);
    std::vector<TTestImage> run;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(UpdateBufferLayout(), 0);
      pRefusing->refuse = true;
      EXPECT_EQ(Single(), qxtest::RefusingNode::kRefused);
      pRefusing->refuse = false;
      EXPECT_EQ(pStep->GetRemainingImages(), i == 0 ? -1 : count - i);
      EXPECT_EQ(Entry(false, "Mode").ReadInt(), 2);
      run.push_back(qxtest::MakeSampleImage(23, 7, 1, 5, 40, 30 + count + i));
      CaptureOne(qx::ibpfMono8, run.back(), -1, false);
    }
    EXPECT_EQ(Entry(false, "Mode").ReadInt(), 0);
    EXPECT_EQ(pStep->GetRemainingImages(), -1);
    Entry(false, "Mode").WriteInt(1);
    const TTestImage scene = qxtest::MakeSampleImage(23, 7, 1, 5, 255, 3);
    ExpectSame(qxtest::ApplyDarkCurrent(scene, qxtest::ReferenceDarkCurrent(run, -1, false), false, false, 255),
               CaptureOne(qx::ibpfMono8, scene, -1, false));
  }
  EXPECT_TRUE(AllRequestsIdle());
}

// Catches a count-down that loses or doubles images when several threads queue the requests of one run: the run of 8
// ends once, with "Mode" back on "Off", and averages the eight images.
TEST_F(PixelCorrectionStep, CountsARunQueuedFromSeveralThreads) {
  auto* pStep = dynamic_cast<qx::CDarkCurrentFunc*>(m_pDriver->GetFuncObj(qx::fokDarkCurrent));
  ASSERT_NE(pStep, nullptr);
  Entry(false, "CalibrationImageCount").WriteInt(8);
  const TTestImage scene = qxtest::MakeSampleImage(23, 7, 1, 5, 255, 3);
  // Runs over several dark levels; the threads' requests reach the chain in another order than they were counted in
  // now and then, so one run alone may not show it.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    const TTestImage dark = qxtest::MakeSampleImage(23, 7, 1, 5, 40, 11 + run);
    Capture()->Deliver({1, qx::tgx1X, qx::tgy1Y, qx::ibpfMono8}, dark);
    Entry(false, "Mode").WriteInt(2);
    // Two rounds of four threads, each queueing one request at once (the driver has four).
    for (int round = 0; round < 2; ++round) {
      std::vector<int> queued(4, -1);
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { queued[size_t(t)] = Single(); });
      for (std::thread& thread : threads) thread.join();
      for (int i = 0; i < 4; ++i) {
        ASSERT_GE(queued[size_t(i)], 0) << LogText();
        const int n = WaitFor(30000);
        ASSERT_GE(n, 0);
        EXPECT_EQ(Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt(), qx::rrOK);
        EXPECT_EQ(Unlock(n), 0);
      }
      EXPECT_EQ(Entry(false, "Mode").ReadInt(), round == 0 ? 2 : 0);
    }
    EXPECT_EQ(pStep->GetRemainingImages(), -1);
    Entry(false, "Mode").WriteInt(1);
    const qxtest::TCorrection correction = qxtest::ReferenceDarkCurrent(std::vector<TTestImage>(8, dark), -1, false);
    ExpectSame(qxtest::ApplyDarkCurrent(scene, correction, false, false, 255),
               CaptureOne(qx::ibpfMono8, scene, -1, false));
  }
}

// Catches a narrow copy of the correction that outlives the correction it was made from: second calibrations (dark:
// one whose deviations need 16 bits, then one that needs 32; flat: a dim pixel whose gain needs 32 bits on Mono16),
// and a deeper format corrected with the same values.
TEST_F(PixelCorrectionStep, CorrectsWithTheLatestCalibration) {
  struct TStep {
    qx::BufferPixelFormat format;
    uint32_t odd;   // a hot (dark) or dim (flat) pixel of the calibration image, 0 for none
    bool calibrate; // else the last calibration corrects
  };
  const TStep steps[] = {{qx::ibpfMono8, 0, true},      {qx::ibpfMono8, 250, true}, {qx::ibpfMono10, 0, false},
                         {qx::ibpfMono16, 60000, true}, {qx::ibpfMono16, 0, true},  {qx::ibpfMono16, 1, true},
                         {qx::ibpfMono12, 0, true}};
  for (const bool flat : {false, true}) {
    Entry(!flat, "Mode").WriteInt(0);
    Entry(flat, "CalibrationImageCount").WriteInt(1);
    TCorrection correction;
    for (const TStep& s : steps) {
      const int bits = qx::CImageLayout2D::GetChannelBitDepth(s.format, 0);
      const uint32_t maximum = (1u << bits) - 1;
      const int bytes = bits > 8 ? 2 : 1;
      SCOPED_TRACE(std::string(flat ? "flat, " : "dark, ") + std::to_string(bits) + " bits, odd " +
                   std::to_string(s.odd));
      if (s.calibrate) {
        TTestImage image = qxtest::MakeSampleImage(40, 6, bytes, 0, flat ? maximum / 2 : maximum / 16, s.odd + 1);
        if (flat) {
          for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 40; ++x) qxtest::SetSample(image, x, y, qxtest::SampleAt(image, x, y) + maximum / 3);
        }
        if (s.odd) qxtest::SetSample(image, 33, 4, flat ? (s.odd == 1 ? 1 : maximum / 4) : s.odd);
        Entry(flat, "Mode").WriteInt(2);
        CaptureOne(s.format, image, -1, false);
        correction = flat ? qxtest::ReferenceFlatField({image}, -1, false, bits)
                          : qxtest::ReferenceDarkCurrent({image}, -1, false);
      }
      Entry(flat, "Mode").WriteInt(1);
      const TTestImage scene = qxtest::MakeSampleImage(40, 6, bytes, 0, maximum, 8);
      const TTestImage expected = flat ? qxtest::ApplyFlatField(scene, correction, false, false, bits)
                                       : qxtest::ApplyDarkCurrent(scene, correction, false, false, maximum);
      ExpectSame(expected, CaptureOne(s.format, scene, -1, false));
    }
  }
}

struct TStoredCase {
  std::string name;
  std::vector<uint8_t> record;
  int width, height;        // the correction image loaded
  std::vector<int32_t> values;
  const char* logged;       // a text the log holds, or null
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
  return b;
}

std::vector<uint8_t> Described(int width, int height, int claimed, std::initializer_list<int16_t> samples) {
  std::vector<uint8_t> payload = Bytes({uint32_t(width), uint32_t(height), 11, uint32_t(claimed)});
  payload.resize(272, 0);
  for (int i = 0; i < std::min(claimed, 32); ++i) payload[16 + 8 * i] = uint8_t(i + 1);
  for (int16_t s : samples) {
    payload.push_back(uint8_t(s));
    payload.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return qx::BuildCalibrationRecord(payload.data(), payload.size());
}

void PrintTo(const TStoredCase& c, std::ostream* os) { *os << c.name; }

class StoredDarkCurrent : public PixelCorrectionStep, public ::testing::WithParamInterface<TStoredCase> {};

// Catches a stored record read past its end (more values or attributes than the image holds, a header length past
// the record) instead of clamped or refused and logged, and sign extension lost on the way in.
TEST_P(StoredDarkCurrent, LoadsWhatFitsAndLogsTheRest) {
  const TStoredCase& c = GetParam();
  m_pDriver->GetDeviceSpecificData().FirstChild().ChildAt(qx::dseDarkCurrent).WriteBinary(c.record.data(),
                                                                                          c.record.size());
  auto* pStep = dynamic_cast<qx::CDarkCurrentFunc*>(m_pDriver->GetFuncObj(qx::fokDarkCurrent));
  ASSERT_NE(pStep, nullptr);
  pStep->OnDriverReady();
  const qx::CImageLayout2D& image = pStep->GetCorrectionImage();
  EXPECT_EQ(image.GetWidth(), c.width);
  EXPECT_EQ(image.GetHeight(), c.height);
  EXPECT_LE(image.GetAttributes().size(), 32u);
  const auto* pValues = static_cast<const int32_t*>(image.GetBufferPointer());
  for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(pValues[i], c.values[i]) << i;
  if (c.logged) {
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, StoredDarkCurrent,
    ::testing::Values(
        TStoredCase{"described", Described(4, 2, 2, {-1, 2, -3, 4, 5, 6, 7, -32768}), 4, 2,
                    {-1, 2, -3, 4, 5, 6, 7, -32768}, nullptr},
        TStoredCase{"more_values_than_the_image", Described(2, 1, 0, {1, 2, 3, 4, 5}), 2, 1, {1, 2},
                    "holds 5 values for an image of 2; 2 are loaded"},
        TStoredCase{"too_many_attributes", Described(1, 1, 40, {9}), 1, 1, {9}, "claims 40 attributes"},
        TStoredCase{"header_length_past_the_end", Bytes({qx::kRecordTag, 400, 1, 1}), 0, 0, {}, "is refused"},
        TStoredCase{"shorter_than_a_header", {0x44, 0x41, 0x45}, 0, 0, {}, "is refused"},
        TStoredCase{"old_form_without_size", Bytes({qx::kRecordTag78, 8, 0, 0, 0xFFFF0001}), 0, 0, {1, -1},
                    nullptr}),
    [](const auto& info) { return info.param.name; });

} // namespace
