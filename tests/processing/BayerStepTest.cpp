// The Bayer-conversion step: published settings, visibility, per-request decisions, white balance and calibration,
// and images through the driver core, byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/CProcHead.h"
#include "platform/host/HostComponent.h"
#include "processing/CBayerConversionFunc.h"
#include "processing/CColorTwistFunc.h"
#include "tests/filters/sensor/BayerReference.h"
#include "tests/processing/BayerTestImages.h"
#include "tests/filters/sensor/StripeThreads.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

using qx::CBayerConversionFunc;
using qxtest::ProcessingTest;

constexpr unsigned kInvisible = 0x10;

class BayerStep : public ProcessingTest {
protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    for (int n = 0; n < m_pDriver->GetRequestCount(); ++n) {
      m_pDriver->GetRequest(n)->m_destinationFormat = qx::ibpfAuto;
    }
    m_log.Clear();
  }
  CBayerConversionFunc* Step() const {
    return dynamic_cast<CBayerConversionFunc*>(m_pDriver->GetFuncObj(qx::fokBayerConversion));
  }
  CBayerConversionFunc::CData& Data(int n) const { return *static_cast<CBayerConversionFunc::CData*>(Step()->GetData(n)); }
  CCompHandle Ip(const std::string& path) const { return BaseImageProcessing(path); }
  bool Hidden(const std::string& path) const { return (Ip(path).GetIntParam(10) & kInvisible) != 0; }
  // Request `n` configured from "Base" with destination `d` and the capture's format, prepared by the chain.
  qx::CProcHead* Prepared(int n, int d = qx::ibpfAuto) {
    qx::CProcHead* pRequest = ConfiguredRequest(n);
    pRequest->m_destinationFormat = d;
    pRequest->m_pendingOutputBuffers = 0;
    EXPECT_EQ(0, Step()->Prepare(pRequest)) << LogText();
    return pRequest;
  }
  // The capture: a Bayer camera delivering `m` as `format` with `parity`.
  void Camera(const qxtest::TMosaic& m, int format, int parity, int cameraFormat = 2) {
    qxtest::TTestImage image;
    image.width = m.width;
    image.height = m.height;
    image.sampleBytes = format == qx::ibpfMono8 ? 1 : 2;
    image.pitch = static_cast<int64_t>(m.width) * image.sampleBytes;
    for (int v : m.samples)
      for (int k = 0; k < image.sampleBytes; ++k) image.bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    Capture()->m_image = image;
    Capture()->m_pixelFormat = format;
    Capture()->m_bayerParity = parity;
    Capture()->m_cameraFormat = cameraFormat;
  }
  // Queues one request and waits for it.
  int CaptureOne() {
    const int queued = Single();
    EXPECT_GE(queued, 0) << LogText();
    const int done = WaitFor(30000);
    EXPECT_EQ(done, queued);
    return done;
  }
  CCompHandle Image(int n, const std::string& entry) const {
    return Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Image/" + entry);
  }
};

// Catches settings at other positions, with other texts, values or initial
// values than applications and stored settings expect, and visible entries
// that must stay hidden.
TEST_F(BayerStep, PublishesItsSettings) {
  ASSERT_NE(Step(), nullptr);
  struct {
    const char* name;
    int position;
    int initial;
    std::vector<std::pair<std::string, int>> dict;
  } const entries[] = {
      {"ColorProcessing", 7, 0, {{"Auto", 0}, {"Raw", 1}, {"ColorBayer", 2}, {"ColorBayerToMono", 3}, {"RawToPlanes", 4}}},
      {"BayerConversionMode",
       8,
       2,
       {{"Auto", 2},
        {"LinearInterpolation", 0},
        {"AdaptiveEdgeSensing", 1},
        {"PackedInterpolation", static_cast<int>(0x80000000u)},
        {"LinearPacked", static_cast<int>(0x80000001u)}}},
      {"WhiteBalance",
       9,
       6,
       {{"TungstenLamp", 0},
        {"HalogenLamp", 1},
        {"FluorescentLamp", 2},
        {"DayLight", 3},
        {"PhotoFlash", 4},
        {"BlueSky", 5},
        {"User1", 6},
        {"User2", 7},
        {"User3", 8},
        {"User4", 9}}},
      {"WhiteBalanceCalibration", 10, 0, {{"Off", 0}, {"Calibrate Next Frame", 1}}},
      {"Filter", 15, 0, {{"Off", 0}, {"Sharpen", 1}}},
  };
  for (const auto& e : entries) {
    const CCompHandle h = Ip(e.name);
    ASSERT_TRUE(h.IsValid()) << e.name;
    EXPECT_EQ(e.position, h.GetHandle() & 0xFFFF) << e.name;
    EXPECT_EQ(e.initial, h.ReadInt()) << e.name;
    std::vector<std::pair<std::string, int>> dict;
    EXPECT_EQ(e.dict, h.GetDictEntries(dict)) << e.name;
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string set = "WhiteBalanceSettings-" + std::to_string(n);
    EXPECT_EQ(10 + n, Ip(set).GetHandle() & 0xFFFF);
    EXPECT_EQ(295, Ip(set + "/WBAoi/X").ReadInt());
    EXPECT_EQ(215, Ip(set + "/WBAoi/Y").ReadInt());
    EXPECT_EQ(50, Ip(set + "/WBAoi/W").ReadInt());
    EXPECT_DOUBLE_EQ(1.0, Ip(set + "/TotalGain").ReadDouble());
    EXPECT_DOUBLE_EQ(4.0, Ip(set + "/TotalGain").ReadDouble(qx::ValueIndexMax));
    EXPECT_DOUBLE_EQ(10.0, Ip(set + "/RedGain").ReadDouble(qx::ValueIndexMax));
    EXPECT_EQ(7, Ip(set + "/WBResult").GetHandle() & 0xFFFF);
    EXPECT_NE(0, Ip(set + "/Offset").GetIntParam(10) & kInvisible);
  }
  EXPECT_TRUE(Hidden("Saturation"));
  EXPECT_EQ(100, Ip("Saturation/Saturation_pc").ReadInt());
  EXPECT_DOUBLE_EQ(1.4, Ip("Saturation/UVWeighting").ReadDouble());
  EXPECT_TRUE(Step()->GetWhiteBalanceTemplate().IsValid());
}

// One setting of the visibility handler and what it must show.
struct TVisibilityCase {
  const char* name;
  int colorProcessing;
  int cameraFormat;
  int whiteBalance;
  int aoiMode;
  bool whiteBalanceShown, modeShown, calibrationShown, filterShown;
  int setShown; // 1..4, or 0 for none
  bool aoiShown;
};
void PrintTo(const TVisibilityCase& c, std::ostream* os) { *os << c.name; }

class BayerVisibility : public BayerStep, public ::testing::WithParamInterface<TVisibilityCase> {};

// Catches entries shown or hidden against the mode: raw (also "Auto" with a
// camera that is not Bayer) hides everything, a user preset shows its set
// and the calibration, its AOI only with "UseAoi".
TEST_P(BayerVisibility, ShowsWhatTheModeUses) {
  const TVisibilityCase& c = GetParam();
  Capture()->m_cameraFormat = c.cameraFormat;
  Ip("WhiteBalanceSettings-3/WBAoiMode").WriteInt(c.aoiMode);
  Ip("WhiteBalance").WriteInt(c.whiteBalance);
  Ip("ColorProcessing").WriteInt(c.colorProcessing == 0 ? 1 : 0); // a change, so the handler runs
  Ip("ColorProcessing").WriteInt(c.colorProcessing);
  EXPECT_EQ(c.whiteBalanceShown, !Hidden("WhiteBalance"));
  EXPECT_EQ(c.modeShown, !Hidden("BayerConversionMode"));
  EXPECT_EQ(c.calibrationShown, !Hidden("WhiteBalanceCalibration"));
  EXPECT_EQ(c.filterShown, !Hidden("Filter"));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(n == c.setShown, !Hidden("WhiteBalanceSettings-" + std::to_string(n))) << n;
  }
  if (c.setShown) {
    EXPECT_EQ(c.aoiShown, !Hidden("WhiteBalanceSettings-" + std::to_string(c.setShown) + "/WBAoi"));
  }
  EXPECT_TRUE(Hidden("Saturation"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BayerVisibility,
    ::testing::Values(TVisibilityCase{"Raw", 1, 2, 8, 0, false, false, false, false, 0, false},
                      TVisibilityCase{"Auto with a mono camera", 0, 5, 8, 0, false, false, false, false, 0, false},
                      TVisibilityCase{"Auto with a Bayer camera", 0, 2, 8, 2, true, true, true, true, 3, true},
                      TVisibilityCase{"Auto with a BayerPacked camera", 0, 3, 8, 0, true, true, true, true, 3, false},
                      TVisibilityCase{"ColorBayer User3 UseAoi", 2, 0, 8, 2, true, true, true, true, 3, true},
                      TVisibilityCase{"ColorBayer DayLight", 2, 0, 3, 0, true, true, false, true, 0, false},
                      TVisibilityCase{"RawToPlanes", 4, 0, 8, 1, true, false, true, true, 3, false},
                      TVisibilityCase{"ColorBayerToMono", 3, 0, 6, 0, true, false, true, true, 1, false}),
    qx::test::ByNameMember());

// Catches a handler that runs without its records, and one that lets a
// library failure escape into the library instead of answering -2124.
TEST_F(BayerStep, HandlerRefusesMissingRecordsAndCatchesFailures) {
  const CCompHandle method =
      CCompHandle::FindComponent(m_pDriver->GetCallbacks(), "BayerConversionPropChangedStub@ii");
  ASSERT_TRUE(method.IsValid());
  EXPECT_EQ(-2108, CBayerConversionFunc::PropChangedStub(method.GetHandle(), 0, nullptr, 0, nullptr, 0));
  const qx::ValueRecord argument = qx::IntRecord(Ip("WhiteBalance").GetHandle());
  EXPECT_EQ(-2108, CBayerConversionFunc::PropChangedStub(method.GetHandle(), 0, nullptr, 0, &argument, 1));
  qxhost::Component host(method.GetHandle());
  // A component the library does not know: reading its list fails inside the handler.
  EXPECT_EQ(-2124, host.Call({qxhost::Arg::Int(0x7FFF0001)}));
  EXPECT_FALSE(Hidden("WhiteBalance"));
}

// One preparation: the settings, the camera, the request's formats, and
// what the step must leave in the filters and the request.
struct TPrepareCase {
  const char* name;
  int colorProcessing;
  int cameraFormat;
  int destination;
  int input;
  int32_t mode;
  int filter;
  bool converts;
  int kind;
  int output;
  int32_t algorithm;
  int buffers;
  int sharpenMethod; // -1 off
};
void PrintTo(const TPrepareCase& c, std::ostream* os) { *os << c.name; }

class BayerPrepare : public BayerStep, public ::testing::WithParamInterface<TPrepareCase> {};

constexpr int32_t kPacked = qx::bcmPackedInterpolation;
constexpr int32_t kLinearPacked = qx::bcmLinearPacked;

// Catches a wrong decision whether and how to convert, a wrong output format
// for the input depth and destination, the "Auto" algorithm not resolved by
// the camera, a wrong number of buffers, the sharpen method.
TEST_P(BayerPrepare, DecidesTheConversion) {
  const TPrepareCase& c = GetParam();
  Ip("ColorProcessing").WriteInt(c.colorProcessing);
  Ip("BayerConversionMode").WriteInt(c.mode);
  Ip("Filter").WriteInt(c.filter);
  Capture()->m_cameraFormat = c.cameraFormat;
  Capture()->m_pixelFormat = c.input;
  qx::CProcHead* pRequest = Prepared(0, c.destination);
  const CBayerConversionFunc::CData& data = Data(0);
  EXPECT_EQ(c.converts, data.bayer.IsEnabled());
  EXPECT_EQ(c.buffers, pRequest->m_pendingOutputBuffers);
  EXPECT_EQ(c.sharpenMethod >= 0, data.sharpen.IsEnabled());
  if (c.sharpenMethod >= 0) {
    EXPECT_EQ(c.sharpenMethod, data.sharpen.m_method);
  }
  if (c.converts) {
    EXPECT_EQ(c.kind, data.kind);
    EXPECT_EQ(c.output, data.bayer.GetTargetFormat());
    EXPECT_EQ(c.output, pRequest->m_processingFormat);
    EXPECT_EQ(c.algorithm, data.bayer.m_conversionMode);
    EXPECT_EQ(c.kind == 3 ? 1 : 0, data.bayer.m_rawToPlanes);
  } else {
    EXPECT_EQ(c.input, data.bayer.GetTargetFormat());
    EXPECT_EQ(c.input, pRequest->m_processingFormat);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BayerPrepare,
    ::testing::Values(
        TPrepareCase{"Auto mono camera", 0, 0, -1, qx::ibpfMono8, 2, 1, false, 0, 0, 0, 0, -1},
        TPrepareCase{"ColorBayer Auto Mono8", 2, 0, -1, qx::ibpfMono8, 2, 0, true, 0, qx::ibpfRGBx888Packed, 0, 1, -1},
        TPrepareCase{"ColorBayer Auto Mono12", 2, 0, -1, qx::ibpfMono12, 2, 0, true, 0, qx::ibpfRGB121212Packed, 0, 1,
                     -1},
        TPrepareCase{"ColorBayer RGB888Packed Mono8", 2, 0, qx::ibpfRGB888Packed, qx::ibpfMono8, 1, 0, true, 0,
                     qx::ibpfRGB888Packed, 1, 1, -1},
        TPrepareCase{"ColorBayer Mono10 to RGB101010Packed", 2, 0, -1, qx::ibpfMono10, 0, 0, true, 0,
                     qx::ibpfRGB101010Packed, 0, 1, -1},
        TPrepareCase{"Auto Bayer camera sharpen", 0, 2, -1, qx::ibpfMono8, 2, 1, true, 0, qx::ibpfRGBx888Packed, 0, 2,
                     0},
        TPrepareCase{"ColorBayer Y method", 2, 0, -1, qx::ibpfMono8, 2, 2, true, 0, qx::ibpfRGBx888Packed, 0, 2, 1},
        TPrepareCase{"ColorBayer YUV444Planar", 2, 2, qx::ibpfYUV444Planar, qx::ibpfMono8, 2, 1, false, 0, 0, 0, 0, -1},
        TPrepareCase{"ColorBayer Raw", 2, 2, qx::ibpfRaw, qx::ibpfMono8, 2, 0, false, 0, 0, 0, 0, -1},
        TPrepareCase{"ColorBayer YUV422_10Packed", 2, 2, qx::ibpfYUV422_10Packed, qx::ibpfMono8, 2, 0, false, 0, 0, 0,
                     0, -1},
        TPrepareCase{"YUV422Packed BayerPacked camera", 0, 3, qx::ibpfYUV422Packed, qx::ibpfMono8, 2, 0, true, 4,
                     qx::ibpfRGBx888Packed, kPacked, 1, -1},
        TPrepareCase{"RGBx888Planar LinearPacked", 2, 2, qx::ibpfRGBx888Planar, qx::ibpfMono8, kLinearPacked, 0, true,
                     4, qx::ibpfRGBx888Planar, kLinearPacked, 1, -1},
        TPrepareCase{"ColorBayer Mono8 destination", 2, 2, qx::ibpfMono8, qx::ibpfMono8, 2, 0, true, 2, qx::ibpfMono8,
                     0, 1, -1},
        TPrepareCase{"ColorBayerToMono Mono12Packed_V2", 3, 2, -1, qx::ibpfMono12Packed_V2, 2, 0, true, 2,
                     qx::ibpfMono12, 0, 1, -1},
        TPrepareCase{"ColorBayerToMono Mono10", 3, 2, -1, qx::ibpfMono10, 2, 0, true, 2, qx::ibpfMono10, 0, 1, -1},
        TPrepareCase{"RawToPlanes Mono16", 4, 2, -1, qx::ibpfMono16, 2, 0, true, 3, qx::ibpfMono16, 0, 1, -1},
        TPrepareCase{"Auto algorithm BayerPacked camera", 0, 3, -1, qx::ibpfMono8, 2, 0, true, 0,
                     qx::ibpfRGBx888Packed, kPacked, 1, -1}),
    qx::test::ByNameMember());

// Catches presets with other gains, a preset that takes the parameter set's
// gains, and a second preparation without a change that reloads.
TEST_F(BayerStep, PresetsSetTheirGains) {
  Ip("ColorProcessing").WriteInt(2);
  Ip("WhiteBalanceSettings-1/RedGain").WriteDouble(3.0);
  Ip("WhiteBalance").WriteInt(0);
  Prepared(0);
  CBayerConversionFunc::CData& data = Data(0);
  EXPECT_DOUBLE_EQ(1.0, data.bayer.m_whiteBalanceGains[0]);
  EXPECT_DOUBLE_EQ(2.24, data.bayer.m_whiteBalanceGains[1]);
  EXPECT_DOUBLE_EQ(7.5, data.bayer.m_whiteBalanceGains[2]);
  EXPECT_DOUBLE_EQ(1.0, data.bayer.m_totalGain);
  EXPECT_DOUBLE_EQ(0.0, data.bayer.m_offset);
  EXPECT_TRUE(data.bayer.m_gainsChanged);
  data.bayer.m_gainsChanged = false;
  Prepared(0);
  EXPECT_FALSE(data.bayer.m_gainsChanged);
}

// Catches new gains that reach only the request prepared first, and a stamp
// shared by two settings (a change in "Base" stamps the derived setting too)
// that keeps the derived setting's requests at the gains of "Base".
TEST_F(BayerStep, NewGainsReachEveryRequestOfEverySetting) {
  Ip("ColorProcessing").WriteInt(2);
  m_pDriver->CreateSetting("Two", "Base");
  const CCompHandle two = Find("ImagingSubsystem/Setting/Two/ImageProcessing/WhiteBalanceSettings-1");
  ASSERT_TRUE(two.IsValid());
  CCompHandle::FindComponent(two, "GreenGain").WriteDouble(2.0);
  Prepared(0);
  Prepared(1);
  Ip("WhiteBalanceSettings-1/RedGain").WriteDouble(3.0);
  Prepared(0);
  Prepared(1);
  EXPECT_DOUBLE_EQ(3.0, Data(0).bayer.m_whiteBalanceGains[0]);
  EXPECT_DOUBLE_EQ(3.0, Data(1).bayer.m_whiteBalanceGains[0]);
  // Request 2 of setting "Two": its own green, the red it inherits.
  qx::CProcHead* pRequest = m_pDriver->GetRequest(2);
  Find("ImagingSubsystem/ImageRequestCtrl/Base/Setting").WriteInt(
      Find("ImagingSubsystem/Setting/Two").GetHandle());
  pRequest = ConfiguredRequest(2);
  pRequest->m_destinationFormat = qx::ibpfAuto;
  ASSERT_EQ(0, Step()->Prepare(pRequest));
  EXPECT_DOUBLE_EQ(3.0, Data(2).bayer.m_whiteBalanceGains[0]);
  EXPECT_DOUBLE_EQ(2.0, Data(2).bayer.m_whiteBalanceGains[1]);
}

// A mosaic of red 50, green 100 and blue 25 (parity 0): a calibration gives the gains 2, 1 and 4.
qxtest::TMosaic ColourCastMosaic() {
  qxtest::TMosaic m = qxtest::UniformMosaic(32, 24, 0);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      const int c = qxtest::BayerColour(0, x, y);
      m.samples[y * m.width + x] = c == 0 ? 50 : c == 1 ? 100 : 25;
    }
  return m;
}

// Catches a calibration through a user preset that is not taken back
// ("Off"), not passed to the filter with the set's gains and AOI, not
// written back into the set with "OK" (the colour gains alone, without the
// total gain folded in), or that leaves the calibration pending.
TEST_F(BayerStep, CalibrationFillsTheUserSet) {
  Ip("ColorProcessing").WriteInt(2);
  Ip("WhiteBalance").WriteInt(7); // User2
  Ip("WhiteBalanceSettings-2/WBAoiMode").WriteInt(1);
  Ip("WhiteBalanceSettings-2/TotalGain").WriteDouble(1.5); // stays out of the colour gains
  Ip("WhiteBalanceCalibration").WriteInt(1);
  Camera(ColourCastMosaic(), qx::ibpfMono8, 0);
  const int n = CaptureOne();
  EXPECT_EQ(0, Ip("WhiteBalanceCalibration").ReadInt());
  EXPECT_DOUBLE_EQ(2.0, Ip("WhiteBalanceSettings-2/RedGain").ReadDouble());
  EXPECT_DOUBLE_EQ(1.0, Ip("WhiteBalanceSettings-2/GreenGain").ReadDouble());
  EXPECT_DOUBLE_EQ(4.0, Ip("WhiteBalanceSettings-2/BlueGain").ReadDouble());
  EXPECT_EQ(qx::wbrOK, Ip("WhiteBalanceSettings-2/WBResult").ReadInt());
  EXPECT_DOUBLE_EQ(1.5, Ip("WhiteBalanceSettings-2/TotalGain").ReadDouble());
  EXPECT_DOUBLE_EQ(1.0, Ip("WhiteBalanceSettings-1/RedGain").ReadDouble());
  EXPECT_FALSE(Step()->IsCalibrationPending());
  EXPECT_EQ(0, Unlock(n));
}

// Catches a calibration that never completes (the frame is not Bayer data,
// so the filter does not run) and then freezes the white balance of every
// setting: the request ends the calibration with "Unknown error", and new
// gains reach the next request.
TEST_F(BayerStep, CalibrationThatCannotRunEndsWithAnError) {
  Ip("ColorProcessing").WriteInt(2);
  Ip("WhiteBalanceCalibration").WriteInt(1);
  Camera(qxtest::UniformMosaic(16, 8, 9), qx::ibpfMono8, -1);
  const int n = CaptureOne();
  EXPECT_EQ(0, Unlock(n));
  EXPECT_FALSE(Step()->IsCalibrationPending());
  EXPECT_EQ(qx::wbrUnknownError, Ip("WhiteBalanceSettings-1/WBResult").ReadInt());
  EXPECT_DOUBLE_EQ(1.0, Ip("WhiteBalanceSettings-1/RedGain").ReadDouble());
  Ip("WhiteBalanceSettings-1/RedGain").WriteDouble(1.5);
  Prepared(1);
  EXPECT_DOUBLE_EQ(1.5, Data(1).bayer.m_whiteBalanceGains[0]);
}

// Catches a calibration taken by a request that never runs: the layout request ("UpdateBufferLayout") and a request
// a step behind refuses leave the switch on "Calibrate Next Frame" and nothing pending (before, every setting's gains
// froze until that request came back), and the next capture calibrates.
TEST_F(BayerStep, CalibratesOnlyWithARequestThatRuns) {
  qxtest::RefusingNode* pRefusing = InsertRefusingNode(qx::fokBayerConversion);
  Ip("ColorProcessing").WriteInt(2);
  Ip("WhiteBalance").WriteInt(6); // User1
  Ip("WhiteBalanceCalibration").WriteInt(1);
  Camera(ColourCastMosaic(), qx::ibpfMono8, 0);
  EXPECT_EQ(0, UpdateBufferLayout());
  EXPECT_FALSE(Step()->IsCalibrationPending());
  EXPECT_EQ(1, Ip("WhiteBalanceCalibration").ReadInt());
  pRefusing->refuse = true;
  EXPECT_EQ(qxtest::RefusingNode::kRefused, Single());
  pRefusing->refuse = false;
  EXPECT_FALSE(Step()->IsCalibrationPending());
  EXPECT_EQ(1, Ip("WhiteBalanceCalibration").ReadInt());
  const int n = CaptureOne();
  EXPECT_EQ(0, Ip("WhiteBalanceCalibration").ReadInt());
  EXPECT_EQ(qx::wbrOK, Ip("WhiteBalanceSettings-1/WBResult").ReadInt());
  EXPECT_DOUBLE_EQ(2.0, Ip("WhiteBalanceSettings-1/RedGain").ReadDouble());
  EXPECT_DOUBLE_EQ(4.0, Ip("WhiteBalanceSettings-1/BlueGain").ReadDouble());
  EXPECT_FALSE(Step()->IsCalibrationPending());
  EXPECT_EQ(0, Unlock(n));
}

// Catches a calibration requested under a preset that is passed to the
// filter and then written through a parameter set that was never selected
// (handle 0, the library root): the request is taken back and ignored.
TEST_F(BayerStep, CalibrationUnderAPresetIsIgnored) {
  Ip("ColorProcessing").WriteInt(2);
  Ip("WhiteBalance").WriteInt(3); // DayLight
  Ip("WhiteBalanceCalibration").WriteInt(1);
  Camera(qxtest::RandomMosaic(16, 8, 255, 3), qx::ibpfMono8, 1);
  const int n = CaptureOne();
  EXPECT_EQ(0, Ip("WhiteBalanceCalibration").ReadInt());
  EXPECT_EQ(0, Data(n).bayer.m_calibrationRequest);
  EXPECT_FALSE(Step()->IsCalibrationPending());
  EXPECT_EQ(LogText().find("Processing aborted"), std::string::npos) << LogText();
  EXPECT_EQ(0, Unlock(n));
}

// Catches a layout-only pass that announces the full height for the packed
// modes (they deliver one row per two) or another format than the filter's.
TEST_F(BayerStep, LayoutPassGivesThePackedModesHalfTheHeight) {
  Ip("ColorProcessing").WriteInt(2);
  for (int32_t mode : {static_cast<int32_t>(qx::bcmLinearInterpolation), kLinearPacked, kPacked}) {
    Ip("BayerConversionMode").WriteInt(mode);
    qx::CProcHead* pRequest = Prepared(0);
    qx::CImageLayout2D layout(qx::ibpfMono8);
    layout.Allocate(qx::ibpfMono8, 16, 11);
    pRequest->m_pCurrentLayout = &layout;
    ASSERT_EQ(0, Step()->InstallBuffer(pRequest));
    EXPECT_EQ(qx::ibpfRGBx888Packed, layout.GetPixelFormat());
    EXPECT_EQ(16, layout.GetWidth());
    EXPECT_EQ(mode == qx::bcmLinearInterpolation ? 11 : 5, layout.GetHeight()) << mode;
    pRequest->m_pCurrentLayout = nullptr;
  }
}

// One image through the chain.
struct TChainCase {
  const char* name;
  int colorProcessing;
  int32_t mode;
  int input;
  int filter;
  double redGain;
};
void PrintTo(const TChainCase& c, std::ostream* os) { *os << c.name; }

class BayerChain : public BayerStep, public ::testing::WithParamInterface<TChainCase> {};

// Catches an image that leaves the step otherwise than the reference
// conversion of the captured mosaic (or, with "Sharpen", is not sharpened),
// and a request that does not come back.
TEST_P(BayerChain, DeliversTheConvertedImage) {
  const TChainCase& c = GetParam();
  Ip("ColorProcessing").WriteInt(c.colorProcessing);
  Ip("BayerConversionMode").WriteInt(c.mode);
  Ip("Filter").WriteInt(c.filter);
  Ip("WhiteBalanceSettings-1/RedGain").WriteDouble(c.redGain);
  const int depth = c.input == qx::ibpfMono8 ? 8 : 12;
  const qxtest::TMosaic m = qxtest::RandomMosaic(24, 14, (1 << depth) - 1, 9);
  Camera(m, c.input, 2);
  const int n = CaptureOne();
  EXPECT_EQ(qx::rrOK, Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt());
  const int32_t algorithm = c.mode == 2 ? qx::bcmLinearInterpolation : c.mode;
  const int output = c.colorProcessing == 3 ? c.input
                     : depth == 8          ? qx::ibpfRGBx888Packed
                                           : qx::ibpfRGB121212Packed;
  const qxtest::TBayerExpectation e =
      qxtest::ExpectedBayerResult(m, 2, depth, output, algorithm, 0, 1.0, {c.redGain, 1.0, 1.0}, 0.0);
  EXPECT_EQ(output, Image(n, "PixelFormat").ReadInt());
  EXPECT_EQ(e.width, Image(n, "Width").ReadInt());
  EXPECT_EQ(e.height, Image(n, "Height").ReadInt());
  qx::CImageLayout2D* pLayout = m_pDriver->GetRequest(n)->m_pCurrentLayout;
  ASSERT_NE(pLayout, nullptr);
  if (c.filter == 0) {
    EXPECT_TRUE(e.bytes == qxtest::ReadResult(*pLayout, e));
  } else {
    EXPECT_FALSE(e.bytes == qxtest::ReadResult(*pLayout, e)); // sharpened
  }
  EXPECT_EQ(0, Unlock(n));
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(Modes, BayerChain,
                         ::testing::Values(TChainCase{"linear", 2, 2, qx::ibpfMono8, 0, 1.0},
                                           TChainCase{"linear gains", 2, 0, qx::ibpfMono8, 0, 1.7},
                                           TChainCase{"edge sensing 12 bit", 2, 1, qx::ibpfMono12, 0, 1.3},
                                           TChainCase{"packed interpolation", 2, kPacked, qx::ibpfMono8, 0, 1.0},
                                           TChainCase{"linear packed 12 bit gains", 2, kLinearPacked, qx::ibpfMono12, 0,
                                                      2.0},
                                           TChainCase{"luminance", 3, 0, qx::ibpfMono12, 0, 1.0},
                                           TChainCase{"sharpened", 2, 0, qx::ibpfMono8, 1, 1.0}),
                         qx::test::ByNameMember());

// One colour road to BGR888Packed: what is on behind the Bayer step and the format the step must write.
struct TBgrCase {
  const char* name;
  bool twist;
  int filter;      // 1: sharpen
  bool split;      // the channel split on
  int bayerOutput; // the Bayer step's output format
  bool redFirst;   // the colour twist stores red first (nothing left for the format conversion)
};
void PrintTo(const TBgrCase& c, std::ostream* os) { *os << c.name; }

class BayerToBgr : public BayerStep, public ::testing::WithParamInterface<TBgrCase> {};

// Catches three-byte pixels written where a step behind treats them otherwise than four-byte ones (the sharpen
// of the step itself, the channel split), the fourth byte kept where nothing behind reads it, a twist that stores
// red first where a step behind it is on or its input is not RGB888Packed, and a delivered BGR888Packed image
// that is not the reference conversion (twisted in single precision, ((m0 b + m1 g) + m2 r) + m3 per channel,
// ties to even) with red and blue exchanged.
TEST_P(BayerToBgr, WritesThreeBytesWhereTheStepsBehindTakeThem) {
  const TBgrCase& c = GetParam();
  Ip("ColorProcessing").WriteInt(2);
  Ip("BayerConversionMode").WriteInt(0);
  Ip("Filter").WriteInt(c.filter);
  Find("ImagingSubsystem/Setting/Base/ImageDestination/PixelFormat").WriteInt(22); // BGR888Packed
  const double rows[3][4] = {{0.9, 0.2, -0.1, 12.5}, {-0.15, 1.25, 0.05, -7}, {0.3, -0.2, 1.4, 3}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) Ip("ColorTwist/ColorTwistRow" + std::to_string(r)).WriteDouble(rows[r][k], k);
  Ip("ColorTwist/ColorTwistEnable").WriteInt(c.twist ? 1 : 0);
  Ip("ChannelSplit/ChannelSplitEnable").WriteInt(c.split ? 1 : 0);
  const qxtest::TMosaic m = qxtest::RandomMosaic(38, 14, 255, 5);
  Camera(m, qx::ibpfMono8, 1);
  const int n = CaptureOne();
  EXPECT_EQ(c.bayerOutput, Data(n).bayer.GetTargetFormat());
  auto* pTwist = dynamic_cast<qx::CColorTwistFunc*>(m_pDriver->GetFuncObj(qx::fokColorTwist));
  ASSERT_NE(pTwist, nullptr);
  const qx::CFltColorTwist& twist = static_cast<qx::CColorTwistFunc::CData*>(pTwist->GetData(n))->filter;
  EXPECT_EQ(c.redFirst, twist.IsEnabled() && twist.IsRedFirst());
  if (c.filter == 0 && !c.split) {
    EXPECT_EQ(qx::rrOK, Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt());
    EXPECT_EQ(qx::ibpfBGR888Packed, Image(n, "PixelFormat").ReadInt());
    qxtest::TBayerExpectation e =
        qxtest::ExpectedBayerResult(m, 1, 8, qx::ibpfRGB888Packed, qx::bcmLinearInterpolation, 0, 1.0, {1, 1, 1}, 0);
    for (size_t at = 0; at + 3 <= e.bytes.size(); at += 3) {
      float s[3] = {float(e.bytes[at]), float(e.bytes[at + 1]), float(e.bytes[at + 2])};
      for (int k = 0; k < 3 && c.twist; ++k) {
        // Channel k in memory order (blue first) is resulting row 2 - k with its weights reversed.
        const double* row = rows[2 - k];
        const float t = ((float(row[2]) * s[0] + float(row[1]) * s[1]) + float(row[0]) * s[2]) + float(row[3]);
        e.bytes[at + k] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, std::nearbyint(double(t)))));
      }
      std::swap(e.bytes[at], e.bytes[at + 2]);
    }
    qx::CImageLayout2D* pLayout = m_pDriver->GetRequest(n)->m_pCurrentLayout;
    ASSERT_NE(pLayout, nullptr);
    EXPECT_TRUE(e.bytes == qxtest::ReadResult(*pLayout, e));
  }
  EXPECT_EQ(0, Unlock(n));
}

INSTANTIATE_TEST_SUITE_P(Roads, BayerToBgr,
                         ::testing::Values(TBgrCase{"nothing behind", false, 0, false, qx::ibpfRGB888Packed, false},
                                           TBgrCase{"colour twist", true, 0, false, qx::ibpfRGB888Packed, true},
                                           TBgrCase{"sharpened", true, 1, false, qx::ibpfRGBx888Packed, false},
                                           TBgrCase{"channel split", true, 0, true, qx::ibpfRGBx888Packed, false}),
                         qx::test::ByNameMember());

// One road where the colour twist follows the Bayer step: input depth, destination, red gain.
struct TTwistBehindCase {
  const char* name;
  int input;
  int destination;
  double redGain;
  int delivered;
  int32_t mode = qx::bcmLinearInterpolation;
};
void PrintTo(const TTwistBehindCase& c, std::ostream* os) { *os << c.name; }

class BayerTwistBehind : public BayerStep, public ::testing::WithParamInterface<TTwistBehindCase> {
protected:
  // Captures the mosaic once and returns the delivered bytes line by line (width x bytes per pixel each), with
  // whether the Bayer step's filter took the twist.
  std::vector<uint8_t> Deliver(const qxtest::TMosaic& m, bool& twistTaken) {
    const TTwistBehindCase& c = GetParam();
    Camera(m, c.input, 0);
    const int n = CaptureOne();
    EXPECT_EQ(qx::rrOK, Find("ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/Result").ReadInt());
    auto* pTwist = dynamic_cast<qx::CColorTwistFunc*>(m_pDriver->GetFuncObj(qx::fokColorTwist));
    const qx::CFltColorTwist* pFilter = &static_cast<qx::CColorTwistFunc::CData*>(pTwist->GetData(n))->filter;
    twistTaken = Data(n).bayer.GetTwistBehind() == pFilter;
    std::vector<uint8_t> bytes;
    const qx::CImageLayout2D* pLayout = m_pDriver->GetRequest(n)->m_pCurrentLayout;
    EXPECT_NE(pLayout, nullptr);
    if (pLayout) {
      EXPECT_EQ(c.delivered, pLayout->GetPixelFormat());
      const auto* p = static_cast<const uint8_t*>(pLayout->GetBufferPointer());
      const int64_t line = int64_t(pLayout->GetWidth()) * qx::CImageLayout2D::GetBytesPerPixel(pLayout->GetPixelFormat());
      for (int y = 0; y < pLayout->GetHeight(); ++y) {
        bytes.insert(bytes.end(), p + int64_t(y) * pLayout->GetLinePitch(0), p + int64_t(y) * pLayout->GetLinePitch(0) + line);
      }
    }
    EXPECT_EQ(0, Unlock(n));
    return bytes;
  }
};

// Catches a twist in the Bayer step's stripes that differs from the twist step's own pass over the converted
// image (a line twisted twice or not at all, the first or last line or a stripe's border lines left out, other
// weights or row order than the twist step's, red first where the twist would not store it so, a clamp missed at
// a depth below 16 bits), and a twist taken where a node between the steps must see the image untwisted.
TEST_P(BayerTwistBehind, TwistsEachStripeAsTheTwistStepWould) {
  const TTwistBehindCase& c = GetParam();
  const qxtest::StripeThreadsScope stripes;
  Ip("ColorProcessing").WriteInt(2);
  Ip("BayerConversionMode").WriteInt(c.mode);
  Ip("WhiteBalanceSettings-1/RedGain").WriteDouble(c.redGain);
  if (c.destination != qx::ibpfAuto) {
    Find("ImagingSubsystem/Setting/Base/ImageDestination/PixelFormat").WriteInt(c.destination);
  }
  const double rows[3][4] = {{0.9, 0.2, -0.1, 12.5}, {-0.15, 1.35, 0.05, -7}, {0.3, -0.2, 1.4, 3}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) Ip("ColorTwist/ColorTwistRow" + std::to_string(r)).WriteDouble(rows[r][k], k);
  Ip("ColorTwist/ColorTwistEnable").WriteInt(1);
  // Four processors cut 330 x 203 pixels into four stripes of the inner lines.
  const int depth = c.input == qx::ibpfMono8 ? 8 : 12;
  const qxtest::TMosaic m = qxtest::RandomMosaic(330, 203, (1 << depth) - 1, 17);
  bool taken = false;
  const std::vector<uint8_t> inStripes = Deliver(m, taken);
  EXPECT_TRUE(taken);
  // A node between the two steps: the Bayer step delivers the image untwisted and the twist step twists it.
  InsertRefusingNode(qx::fokBayerConversion);
  const std::vector<uint8_t> apart = Deliver(m, taken);
  EXPECT_FALSE(taken);
  ASSERT_FALSE(apart.empty());
  EXPECT_TRUE(inStripes == apart);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BayerTwistBehind,
    ::testing::Values(TTwistBehindCase{"to BGR888Packed", qx::ibpfMono8, qx::ibpfBGR888Packed, 1.0, qx::ibpfBGR888Packed},
                      TTwistBehindCase{"to RGBx888Packed with gains", qx::ibpfMono8, qx::ibpfRGBx888Packed, 1.6,
                                       qx::ibpfRGBx888Packed},
                      TTwistBehindCase{"12 bit", qx::ibpfMono12, qx::ibpfAuto, 1.0, qx::ibpfRGB121212Packed},
                      TTwistBehindCase{"12 bit with gains", qx::ibpfMono12, qx::ibpfAuto, 1.3, qx::ibpfRGB121212Packed},
                      TTwistBehindCase{"edge sensing to BGR888Packed", qx::ibpfMono8, qx::ibpfBGR888Packed, 1.2,
                                       qx::ibpfBGR888Packed, qx::bcmAdaptiveEdgeSensing},
                      TTwistBehindCase{"edge sensing to RGBx888Packed", qx::ibpfMono8, qx::ibpfRGBx888Packed, 1.0,
                                       qx::ibpfRGBx888Packed, qx::bcmAdaptiveEdgeSensing},
                      TTwistBehindCase{"edge sensing 12 bit", qx::ibpfMono12, qx::ibpfAuto, 1.3,
                                       qx::ibpfRGB121212Packed, qx::bcmAdaptiveEdgeSensing}),
    qx::test::ByNameMember());

} // namespace
