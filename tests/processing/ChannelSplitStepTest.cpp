// The channel-split step: its published settings and their visibility, what Prepare gives the filter and the steps
// behind, and split images through the driver core, byte for byte.
#include <gtest/gtest.h>

#include "driver/CProcHead.h"
#include "platform/host/HostComponent.h"
#include "processing/CImageProcFuncChannelSplit.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/processing/StepChecks.h"

namespace {

class ChannelSplitStep : public qxtest::ProcessingTest {
protected:
  qx::CImageProcFuncChannelSplit* Step() const {
    return dynamic_cast<qx::CImageProcFuncChannelSplit*>(m_pDriver->GetFuncObj(qx::fokChannelSplit));
  }
  qx::CFltChannelSplit& Filter(int requestNr) const {
    return static_cast<qx::CImageProcFuncChannelSplit::CData*>(Step()->GetData(requestNr))->filter;
  }
  CCompHandle Entry(const std::string& name) const { return BaseImageProcessing("ChannelSplit/" + name); }
  bool Hidden(const std::string& name) const {
    return qxhost::Component(m_hDriverData)
        .Child("ImagingSubsystem/Setting/Base/ImageProcessing/ChannelSplit/" + name)
        .IsHidden();
  }
};

// Catches entries at other positions, with other values, limits, flags or
// representation than stored settings and applications expect.
TEST_F(ChannelSplitStep, PublishesItsSettings) {
  ASSERT_NE(Step(), nullptr);
  EXPECT_EQ(BaseImageProcessing("ChannelSplit").GetHandle() & 0xFFFF, 19);
  const char* names[] = {"ChannelSplitEnable", "ChannelSplitMode", "ChannelSplitChannelIndex",
                         "ChannelSplitDeinterlaceEnable"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Entry(names[i]).GetHandle() & 0xFFFF, i) << names[i];
    EXPECT_EQ(Entry(names[i]).GetIntParam(QXP_SEL_REPRESENTATION), 1) << names[i];
    EXPECT_EQ(Entry(names[i]).ReadInt(), 0) << names[i];
    EXPECT_EQ(Hidden(names[i]), i > 0) << names[i];
  }
  std::vector<std::pair<std::string, int>> dict;
  EXPECT_EQ(Entry("ChannelSplitMode").GetDictEntries(dict),
            (std::vector<std::pair<std::string, int>>{{"Vertical", 0}, {"Horizontal", 1}, {"ExtractSingle", 2}}));
  EXPECT_EQ(Entry("ChannelSplitChannelIndex").ReadInt(qx::ValueIndexMin), 0);
  EXPECT_EQ(Entry("ChannelSplitChannelIndex").ReadInt(qx::ValueIndexMax), 3);
}

// Catches the mode and deinterlacing hidden while the filter is on, the
// channel shown outside "ExtractSingle", or values lost on the way.
TEST_F(ChannelSplitStep, ShowsWhatApplies) {
  Entry("ChannelSplitEnable").WriteInt(1);
  EXPECT_FALSE(Hidden("ChannelSplitMode"));
  EXPECT_FALSE(Hidden("ChannelSplitDeinterlaceEnable"));
  EXPECT_TRUE(Hidden("ChannelSplitChannelIndex"));
  Entry("ChannelSplitMode").WriteInt(2);
  EXPECT_FALSE(Hidden("ChannelSplitChannelIndex"));
  Entry("ChannelSplitChannelIndex").WriteInt(3);
  Entry("ChannelSplitEnable").WriteInt(0);
  EXPECT_TRUE(Hidden("ChannelSplitMode"));
  EXPECT_TRUE(Hidden("ChannelSplitChannelIndex"));
  EXPECT_TRUE(Hidden("ChannelSplitDeinterlaceEnable"));
  EXPECT_EQ(Entry("ChannelSplitChannelIndex").ReadInt(), 3);
}

// Catches a handler that lets a failure into the property library or is not
// guarded by the handler stub.
TEST_F(ChannelSplitStep, HandlerNeverFailsTheLibrary) {
  qxtest::ExpectGuardedHandler(*m_pDriver, "ChannelSplitPropertyChangedHandler");
  EXPECT_NE(LogText().find("qx::CImageProcFuncChannelSplit::PropertyChanged failed (exception: "), std::string::npos);
}

// Catches settings that reach the filter other than set, candidates narrowed
// by a switched-off step, a buffer need that disagrees with the filter's, and
// steps behind that are not told the mono format of the pieces.
TEST_F(ChannelSplitStep, PrepareGivesTheFilterItsSettings) {
  BaseImageProcessing("TapSort/TapSortEnable").WriteInt(0);
  Capture()->m_pixelFormat = qx::ibpfRGB888Packed;
  qx::CProcHead* pRequest = ConfiguredRequest(0);
  const std::vector<int> all = {qx::ibpfMono8, qx::ibpfMono32, qx::ibpfRGB888Packed, qx::ibpfYUV444Planar};
  pRequest->GetCandidateFormats() = all;
  ASSERT_EQ(Step()->Prepare(pRequest), 0);
  EXPECT_FALSE(Filter(0).IsEnabled());
  EXPECT_EQ(pRequest->GetCandidateFormats(), all);
  EXPECT_EQ(pRequest->m_pendingOutputBuffers, 0);
  EXPECT_EQ(pRequest->m_processingFormat, qx::ibpfRGB888Packed);

  Entry("ChannelSplitEnable").WriteInt(1);
  Entry("ChannelSplitMode").WriteInt(2);
  Entry("ChannelSplitChannelIndex").WriteInt(3);
  Entry("ChannelSplitDeinterlaceEnable").WriteInt(1);
  pRequest = ConfiguredRequest(0);
  pRequest->GetCandidateFormats() = all;
  ASSERT_EQ(Step()->Prepare(pRequest), 0);
  const qx::CFltChannelSplit& filter = Filter(0);
  EXPECT_TRUE(filter.IsEnabled());
  EXPECT_EQ(filter.GetPreparedInputFormat(), qx::ibpfRGB888Packed);
  EXPECT_EQ(filter.GetSplitMode(), 2);
  EXPECT_EQ(filter.GetChannelIndex(), 3);
  EXPECT_TRUE(filter.GetDeinterlace());
  EXPECT_EQ(pRequest->GetCandidateFormats(), (std::vector<int>{qx::ibpfMono8, qx::ibpfRGB888Packed}));
  EXPECT_EQ(pRequest->m_pendingOutputBuffers, 1);
  EXPECT_EQ(pRequest->m_processingFormat, qx::ibpfMono8);

  Capture()->m_pixelFormat = qx::ibpfRGBx888Planar;
  Entry("ChannelSplitMode").WriteInt(0);
  pRequest = ConfiguredRequest(0);
  ASSERT_EQ(Step()->Prepare(pRequest), 0);
  EXPECT_EQ(pRequest->m_pendingOutputBuffers, 0);

  Capture()->m_prepareResult = -2122;
  Entry("ChannelSplitMode").WriteInt(1);
  EXPECT_EQ(Step()->Prepare(ConfiguredRequest(0)), -2122);
  EXPECT_EQ(Filter(0).GetSplitMode(), 0);
}

struct TChainCase {
  const char* name;
  qx::BufferPixelFormat format;
  int sampleBytes;
  int mode;
  int index;
};

class ChannelSplitChain : public ChannelSplitStep, public ::testing::WithParamInterface<TChainCase> {};

// Catches an image that leaves the chain other than split as the setting says
// (or a request that does not come back), from padded capture lines.
TEST_P(ChannelSplitChain, DeliversTheSplitImage) {
  const TChainCase& c = GetParam();
  Entry("ChannelSplitEnable").WriteInt(1);
  Entry("ChannelSplitMode").WriteInt(c.mode);
  Entry("ChannelSplitChannelIndex").WriteInt(c.index);
  const qxtest::TTestImage image = qxtest::MakeSensorImage(10, 7, c.sampleBytes, 5);
  Capture()->m_pixelFormat = c.format;
  Capture()->m_image = image;
  const int queued = Single();
  ASSERT_GE(queued, 0);
  const int n = WaitFor(30000);
  ASSERT_EQ(n, queued);
  const std::string entry = "ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/";
  EXPECT_EQ(Find(entry + "Result").ReadInt(), qx::rrOK);
  EXPECT_EQ(Find(entry + "Image/PixelFormat").ReadInt(), qx::ibpfMono8);
  const int pieces = c.mode == 2 ? 1 : c.sampleBytes;
  EXPECT_EQ(Find(entry + "Image/Width").ReadInt(), c.mode == 1 ? pieces * 10 : 10);
  EXPECT_EQ(Find(entry + "Image/Height").ReadInt(), c.mode == 0 ? pieces * 7 : 7);
  const auto* pData = static_cast<const uint8_t*>(Find(entry + "Image/Data").ReadPointer());
  const int pitch = Find(entry + "Image/LinePitch").ReadInt();
  ASSERT_NE(pData, nullptr);
  // Piece k holds byte order[k] of every pixel (RGB888Packed: red, green, blue; RGBx888Packed: 2, 1, 0, 3).
  const int order[4] = {2, 1, 0, 3};
  for (int k = 0; k < pieces; ++k) {
    const int byte = c.mode == 2 ? c.index : order[k];
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 10; ++x) {
        const int line = c.mode == 0 ? k * 7 + y : y, column = c.mode == 1 ? k * 10 + x : x;
        ASSERT_EQ(pData[line * pitch + column], image.Pixel(x, y)[byte]) << k << " " << x << " " << y;
      }
    }
  }
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChannelSplitChain,
    ::testing::Values(TChainCase{"RGB888Packed_vertical", qx::ibpfRGB888Packed, 3, 0, 0},
                      TChainCase{"RGBx888Packed_horizontal", qx::ibpfRGBx888Packed, 4, 1, 0},
                      TChainCase{"RGBx888Packed_fourth_byte", qx::ibpfRGBx888Packed, 4, 2, 3}),
    [](const ::testing::TestParamInfo<TChainCase>& info) { return std::string(info.param.name); });

} // namespace
