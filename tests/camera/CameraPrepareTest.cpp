// Tests of request preparation: the selected description turned into the capture node's request data, user AOI included.
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using qx::CCamera;
using qx::cepActiveVideoAoi;
using qx::cepAutoDetectMode;
using qx::cepBitsPerPixel;
using qx::cepFormat;
using qx::cepPixelsPerCycle;
using qx::cepTapsXGeometry;
using qx::cepTapsYGeometry;

// Writes `text` into a translated entry through another value, so that its handlers run.
void WriteThroughChange(const CCompHandle& entry, const std::string& text) {
  for (const std::string& other : CameraTest::Texts(entry)) {
    if (other != text) {
      entry.WriteString(other);
      break;
    }
  }
  entry.WriteString(text);
}

void WriteArea(const CCompHandle& description, const qx::TCameraArea& a) {
  const CCompHandle aoi = CCamera::EntryOf(description, cepActiveVideoAoi);
  const int v[4] = {a.x, a.y, a.w, a.h};
  for (int i = 0; i < 4; ++i) CCamera::EntryOf(aoi, i).WriteInt(v[i]);
}

struct CLPrepareCase {
  const char* name;
  int pixels;
  const char* tapsX;
  const char* tapsY;
  qx::TCameraArea active;
  bool user;
  qx::TCameraArea userAoi;
  int result;
  qx::TCameraArea area; // offset X, offset Y, width, height written
  int cameraWidth;
};
void PrintTo(const CLPrepareCase& c, std::ostream* os) { *os << c.name; }

class CameraLinkPrepare : public CameraTest, public ::testing::WithParamInterface<CLPrepareCase> {};

// Catches request data that do not follow the description, and user AOIs the board cannot cut or that leave nothing.
TEST_P(CameraLinkPrepare, DerivesTheRequestData) {
  const CLPrepareCase& c = GetParam();
  const CCompHandle d = Published("CameraLink_Generic");
  WriteThroughChange(Entry(d, cepPixelsPerCycle), std::to_string(c.pixels));
  WriteThroughChange(Entry(d, cepTapsXGeometry), c.tapsX);
  Entry(d, cepTapsYGeometry).WriteString(c.tapsY);
  Entry(d, cepBitsPerPixel).WriteInt(c.pixels == 1 ? 12 : 8);
  Entry(d, qx::cepFormat).WriteString("Bayer");
  Entry(d, qx::cepBayerParity).WriteInt(3);
  Entry(d, qx::cepScanMode).WriteInt(1);
  Entry(d, qx::cepDataValid).WriteInt(0);
  WriteArea(d, c.active);
  if (c.user) m_pTree->SetUserAoi(c.userAoi.x, c.userAoi.y, c.userAoi.w, c.userAoi.h);

  FakeRequestData data;
  m_log.Clear();
  EXPECT_EQ(c.result, m_pNode->Prepare(data));
  EXPECT_EQ(c.result != 0, m_log.Text().find("qx::CVantikorCLCamera::Prepare") != std::string::npos) << m_log.Text();
  EXPECT_EQ(c.area.x, data.offsetX);
  EXPECT_EQ(c.area.y, data.offsetY);
  EXPECT_EQ(c.area.w, data.width);
  EXPECT_EQ(c.area.h, data.height);
  EXPECT_EQ(c.area.w, data.transferWidth);
  EXPECT_EQ(c.area.h, data.transferHeight);
  EXPECT_EQ(c.cameraWidth, data.cameraWidth);
  EXPECT_EQ(c.active.h, data.cameraHeight);
  EXPECT_EQ(Entry(d, cepTapsXGeometry).ReadInt(), data.tapGeometryX);
  EXPECT_EQ(Entry(d, cepTapsYGeometry).ReadInt(), data.tapGeometryY);
  EXPECT_EQ(c.pixels, data.pixelsPerCycle);
  EXPECT_EQ(c.pixels == 1 ? 12 : 8, data.bitsPerPixel);
  EXPECT_EQ(2, data.format);
  EXPECT_EQ(3, data.bayerParity);
  EXPECT_EQ(1, data.scanMode);
  EXPECT_EQ(0, data.dataValid);
  EXPECT_EQ(0, data.fieldMode);
  EXPECT_EQ(3, data.fieldValue);
}

constexpr qx::TCameraArea k250{0, 0, 250, 250};
INSTANTIATE_TEST_SUITE_P(
    Table, CameraLinkPrepare,
    ::testing::Values(
        CLPrepareCase{"full", 1, "1X", "1Y", k250, false, {}, 0, {0, 0, 248, 250}, 248},
        CLPrepareCase{"userCut", 1, "1X", "1Y", k250, true, {10, 20, 100, 300}, 0, {10, 20, 100, 230}, 248},
        CLPrepareCase{"userOnOffsetArea", 1, "1X", "1Y", {16, 8, 200, 100}, true, {4, 2, 500, 500}, 0, {20, 10, 196, 98}, 200},
        CLPrepareCase{"user2X", 2, "2X", "1Y", k250, true, {0, 0, 64, 64}, -2142, {0, 0, 64, 64}, 248},
        CLPrepareCase{"user1X4", 4, "1X4", "1Y", k250, true, {0, 0, 64, 64}, 0, {0, 0, 64, 64}, 248},
        CLPrepareCase{"user1X2_1Y2", 4, "1X2", "1Y2", k250, true, {0, 0, 64, 64}, -2142, {0, 0, 128, 32}, 248},
        CLPrepareCase{"twoLines", 4, "1X2", "1Y2", {0, 0, 1024, 1000}, false, {}, 0, {0, 0, 2048, 500}, 1024},
        CLPrepareCase{"twoLinesOddWidth", 2, "1X", "2YE", {0, 0, 1022, 1000}, false, {}, 0, {0, 0, 2040, 500}, 1020},
        CLPrepareCase{"userBeyondRight", 1, "1X", "1Y", k250, true, {300, 0, 100, 100}, -2142, {300, 0, 0, 100}, 248},
        CLPrepareCase{"userBeyondBottom", 1, "1X", "1Y", k250, true, {0, 260, 100, 100}, -2142, {0, 260, 100, 0}, 248},
        CLPrepareCase{"userNarrow", 1, "1X", "1Y", k250, true, {0, 0, 3, 100}, -2142, {0, 0, 0, 100}, 248},
        CLPrepareCase{"userNegativeOffset", 1, "1X", "1Y", k250, true, {-10, -10, 100, 100}, 0, {0, 0, 100, 100}, 248},
        // Whole clocks: the board cannot start or end a line inside a clock of the camera's pixels.
        CLPrepareCase{"threeTapsOddWidth", 3, "3X", "1Y", {0, 0, 211, 100}, false, {}, 0, {0, 0, 204, 100}, 208},
        CLPrepareCase{"eightTapsOddWidth", 8, "8X", "1Y", {0, 0, 213, 100}, false, {}, 0, {0, 0, 208, 100}, 212},
        CLPrepareCase{"offsetAreaOffClock", 2, "2X", "1Y", {5, 0, 200, 100}, false, {}, 0, {6, 0, 196, 100}, 200},
        CLPrepareCase{"user1X8OffClock", 8, "1X8", "1Y", k250, true, {3, 0, 100, 50}, 0, {8, 0, 88, 50}, 248},
        CLPrepareCase{"user1X3OffClock", 3, "1X3", "1Y", k250, true, {4, 0, 64, 64}, 0, {6, 0, 60, 64}, 248},
        CLPrepareCase{"user1X8WithinOneClock", 8, "1X8", "1Y", k250, true, {1, 0, 7, 50}, -2142, {8, 0, 0, 50}, 248}),
    ::qx::test::ByNameMember());

// Data of a node that carries no camera fields cannot be filled: -2122, logged.
TEST_F(CameraTest, PrepareRefusesForeignRequestData) {
  struct OtherData : qx::CFuncObj::CFuncObjData {};
  OtherData data;
  EXPECT_EQ(-2122, m_pNode->Container().PrepareRequest(&data, m_pTree->type.GetHandle()));
}

class SDIPrepare : public CameraTest {
protected:
  SDIPrepare() { Open(NodeKind::SDI); }

  // A 3G signal of a recognised raw camera on the request's channel.
  static void Detect(FakeRequestData& data, int code) {
    data.formatDetected = true;
    data.detectedStandard.offsetX = 8;
    data.detectedStandard.wordsPerLine = 1920;
    data.detectedStandard.activeLines = 1080;
    data.detectedStandard.videoStandard = qx::kVideoStandard3G;
    data.detectedStandard.interlaced = 1;
    data.detectedFormat.cameraFormat = 2;
    data.detectedFormat.code = code;
    data.detectedFormat.fromCamera = true;
    data.detectedFormat.bayerParity = 3;
    data.detectedFormat.bitsPerPixel = 12;
  }
};

// Without automatic detection the description alone decides, at two pixels per cycle.
TEST_F(SDIPrepare, DescriptionWithoutDetection) {
  Select("SDI_Generic");
  const CCompHandle d = Published("SDI_Generic");
  WriteThroughChange(Entry(d, qx::cepVideoStandard), "576i");
  Entry(d, cepBitsPerPixel).WriteInt(12);
  FakeRequestData data;
  Detect(data, 0); // ignored: detection is off
  EXPECT_EQ(0, m_pNode->Prepare(data));
  EXPECT_EQ(0, data.offsetX);
  EXPECT_EQ(720, data.width);
  EXPECT_EQ(576, data.height);
  EXPECT_EQ(2, data.pixelsPerCycle);
  EXPECT_EQ(0, data.scanMode);
  EXPECT_EQ(1, data.dataValid);
  EXPECT_EQ(0, data.fieldMode);
  EXPECT_EQ(3, data.fieldValue);
  EXPECT_EQ(5, data.format);
  EXPECT_EQ(12, data.bitsPerPixel);

  m_pTree->SetUserAoi(800, 0, 100, 100);
  EXPECT_EQ(-2142, m_pNode->Prepare(data));
  EXPECT_EQ(0, data.width);
}

// A recognised camera's area, format, depth and parity replace the description's; 3G runs at four pixels per cycle.
TEST_F(SDIPrepare, DetectedCamera) {
  FakeRequestData data;
  Detect(data, 0);
  EXPECT_EQ(0, m_pNode->Prepare(data));
  EXPECT_EQ(8, data.offsetX);
  EXPECT_EQ(1920, data.width);
  EXPECT_EQ(1080, data.height);
  EXPECT_EQ(1, data.fieldMode);
  EXPECT_EQ(4, data.pixelsPerCycle);
  EXPECT_EQ(2, data.format);
  EXPECT_EQ(12, data.bitsPerPixel);
  EXPECT_EQ(3, data.bayerParity);

  // Two sensor lines in one SDI line: with a user AOI the width doubles and the height halves.
  Detect(data, qx::kCameraFormatTwoLinesInOne);
  m_pTree->SetUserAoi(0, 0, 4000, 4000);
  EXPECT_EQ(0, m_pNode->Prepare(data));
  EXPECT_EQ(3840, data.width);
  EXPECT_EQ(540, data.height);
  EXPECT_EQ(4, data.pixelsPerCycle);
}

// Without a signal the description's defaults are used, and the application's edits of it are kept.
TEST_F(SDIPrepare, NoSignalKeepsTheUsersDescription) {
  const CCompHandle d = Published("SDI_AutoDetect");
  Entry(d, cepFormat).WriteString("Bayer");
  Entry(d, cepBitsPerPixel).WriteInt(12);
  WriteArea(d, {4, 4, 100, 50});
  FakeRequestData data;
  data.bayerParity = 1;
  EXPECT_EQ(0, m_pNode->Prepare(data));
  EXPECT_EQ(1280, data.width);
  EXPECT_EQ(720, data.height);
  EXPECT_EQ(5, data.format);
  EXPECT_EQ(10, data.bitsPerPixel);
  EXPECT_EQ(1, data.bayerParity);
  EXPECT_EQ(2, data.pixelsPerCycle);

  EXPECT_EQ("Bayer", Entry(d, cepFormat).ReadAsString());
  EXPECT_EQ(12, Entry(d, cepBitsPerPixel).ReadInt());
  EXPECT_EQ(100, qx::CCamera::ReadArea(Entry(d, cepActiveVideoAoi)).w);
  EXPECT_EQ("On", Entry(d, cepAutoDetectMode).ReadAsString());
}

// The format the capture node asks for follows the sink's answer for the setting's channel while detection is on.
TEST_F(SDIPrepare, FormatFromTheSink) {
  qx::CCameraContainer& c = m_pNode->Container();
  const int hChannel = m_pTree->videoChannel.GetHandle();
  EXPECT_EQ(5, c.GetCameraFormat(m_pTree->type.GetHandle(), hChannel)); // no sink yet
  FakeAutoSetSink sink;
  FakeAutoSetSink::Answer bayer;
  bayer.format.cameraFormat = 2;
  sink.answers[1] = bayer;
  m_pNode->InitExternalListAccess(&sink);
  EXPECT_EQ(5, c.GetCameraFormat(m_pTree->type.GetHandle(), hChannel)); // channel 0: no answer
  m_pTree->videoChannel.WriteInt(1);
  EXPECT_EQ(2, c.GetCameraFormat(m_pTree->type.GetHandle(), hChannel));
  sink.answers[1].format.cameraFormat = 9;
  EXPECT_EQ(0, c.GetCameraFormat(m_pTree->type.GetHandle(), hChannel));
  Select("SDI_Generic");
  const int calls = sink.calls;
  EXPECT_EQ(5, c.GetCameraFormat(m_pTree->type.GetHandle(), hChannel));
  EXPECT_EQ(calls, sink.calls);
}

} // namespace
} // namespace qxtest
