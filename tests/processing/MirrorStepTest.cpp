// The mirror step: its published settings and their visibility, what Prepare gives the filter, and images flipped
// through the driver core, byte for byte.
#include <gtest/gtest.h>

#include "driver/CProcHead.h"
#include "platform/host/HostComponent.h"
#include "processing/CImageProcFuncMirror.h"
#include "tests/filters/format/MirrorReference.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/processing/StepChecks.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::ProcessingTest;

class MirrorStep : public ProcessingTest {
protected:
  qx::CImageProcFuncMirror* Step() const {
    return dynamic_cast<qx::CImageProcFuncMirror*>(m_pDriver->GetFuncObj(qx::fokMirror));
  }
  qx::CFltMirror& Filter(int requestNr) const {
    return static_cast<qx::CImageProcFuncMirror::CData*>(Step()->GetData(requestNr))->filter;
  }
  qxhost::Component Host(const std::string& path) const {
    return qxhost::Component(m_hDriverData).Child("ImagingSubsystem/Setting/Base/ImageProcessing/" + path);
  }
  void SetModes(int operation, int global, int c0, int c1, int c2, int deprecated) const {
    BaseImageProcessing("Mirror/MirrorOperationMode").WriteInt(operation);
    BaseImageProcessing("Mirror/MirrorModeGlobal").WriteInt(global);
    BaseImageProcessing("Mirror/MirrorChannels/Channel-0/MirrorMode").WriteInt(c0);
    BaseImageProcessing("Mirror/MirrorChannels/Channel-1/MirrorMode").WriteInt(c1);
    BaseImageProcessing("Mirror/MirrorChannels/Channel-2/MirrorMode").WriteInt(c2);
    BaseImageProcessing("MirrorMode").WriteInt(deprecated);
  }
};

std::vector<std::pair<std::string, int>> Dict(const CCompHandle& property) {
  std::vector<std::pair<std::string, int>> dict;
  return property.GetDictEntries(dict);
}

// Catches settings at other positions, with other values or flags than
// stored settings and applications expect, and a deprecated switch that shows.
TEST_F(MirrorStep, PublishesItsSettings) {
  ASSERT_NE(Step(), nullptr);
  const std::vector<std::pair<std::string, int>> modes = {{"Off", 0}, {"TopDown", 1}, {"LeftRight", 2}};
  const CCompHandle deprecated = BaseImageProcessing("MirrorMode");
  EXPECT_EQ(deprecated.GetHandle() & 0xFFFF, 5);
  EXPECT_EQ(Dict(deprecated), modes);
  EXPECT_TRUE(Host("MirrorMode").IsHidden());
  EXPECT_EQ(BaseImageProcessing("Mirror").GetHandle() & 0xFFFF, 6);
  const CCompHandle operation = BaseImageProcessing("Mirror/MirrorOperationMode");
  EXPECT_EQ(operation.GetHandle() & 0xFFFF, 0);
  EXPECT_EQ(Dict(operation), (std::vector<std::pair<std::string, int>>{{"Global", 0}, {"ChannelBased", 1}}));
  EXPECT_EQ(BaseImageProcessing("Mirror/MirrorModeGlobal").GetHandle() & 0xFFFF, 1);
  EXPECT_EQ(Host("Mirror/MirrorModeGlobal").Flags() & 0x27, 0x27);
  EXPECT_EQ(BaseImageProcessing("Mirror/MirrorChannels").GetHandle() & 0xFFFF, 2);
  for (int i = 0; i < 3; ++i) {
    const std::string channel = "Mirror/MirrorChannels/Channel-" + std::to_string(i);
    EXPECT_EQ(BaseImageProcessing(channel).GetHandle() & 0xFFFF, i);
    EXPECT_EQ(Host(channel).Doc(), qx::BuildChannelDescription(i, false));
    EXPECT_EQ(Dict(BaseImageProcessing(channel + "/MirrorMode")), modes);
    EXPECT_EQ(BaseImageProcessing(channel + "/MirrorMode").ReadInt(), 0);
  }
}

// Catches settings of the operation mode not in use that stay visible, or
// used ones that stay hidden, in both directions.
TEST_F(MirrorStep, ShowsTheSettingsOfTheOperationMode) {
  BaseImageProcessing("Mirror/MirrorOperationMode").WriteInt(1);
  EXPECT_TRUE(Host("Mirror/MirrorModeGlobal").IsHidden());
  EXPECT_FALSE(Host("Mirror/MirrorChannels").IsHidden());
  EXPECT_FALSE(Host("Mirror/MirrorChannels/Channel-2").IsHidden());
  EXPECT_FALSE(Host("Mirror/MirrorChannels/Channel-2/MirrorMode").IsHidden());
  BaseImageProcessing("Mirror/MirrorOperationMode").WriteInt(0);
  EXPECT_FALSE(Host("Mirror/MirrorModeGlobal").IsHidden());
  EXPECT_TRUE(Host("Mirror/MirrorChannels").IsHidden());
  EXPECT_TRUE(Host("Mirror/MirrorChannels/Channel-1").IsHidden());
  EXPECT_TRUE(Host("Mirror/MirrorChannels/Channel-1/MirrorMode").IsHidden());
}

// Catches a handler that lets a failure into the property library or is not
// guarded by the handler stub: a call without its argument is refused, a
// handle that names nothing is logged and answered 0.
TEST_F(MirrorStep, HandlerNeverFailsTheLibrary) {
  qxtest::ExpectGuardedHandler(*m_pDriver, "MirrorOperationModeHandler");
  EXPECT_NE(LogText().find("qx::CImageProcFuncMirror::MirrorOperationModeChanged failed (exception: "),
            std::string::npos);
}

struct TPrepareCase {
  const char* name;
  int operation, global, c0, c1, c2, deprecated;
  bool on;
  int m0, m1, m2;
};

class MirrorPrepare : public MirrorStep, public ::testing::WithParamInterface<TPrepareCase> {};

// Catches a wrong choice of the channel modes and of the switch: the global
// mode counts only in global operation, the channel modes only channel based,
// and the deprecated mode when neither flips anything; only a step that is on
// narrows the candidate formats.
TEST_P(MirrorPrepare, ChoosesTheModes) {
  const TPrepareCase& c = GetParam();
  SetModes(c.operation, c.global, c.c0, c.c1, c.c2, c.deprecated);
  BaseImageProcessing("TapSort/TapSortEnable").WriteInt(0); // narrows the candidates too
  Capture()->m_pixelFormat = qx::ibpfRGB888Packed;
  qx::CProcHead* pRequest = ConfiguredRequest(0);
  const std::vector<int> all = {qx::ibpfMono8, qx::ibpfMono32, qx::ibpfRGB888Packed, qx::ibpfYUV444Planar};
  pRequest->GetCandidateFormats() = all;
  ASSERT_EQ(Step()->Prepare(pRequest), 0);
  const qx::CFltMirror& filter = Filter(0);
  EXPECT_EQ(filter.IsEnabled(), c.on);
  EXPECT_EQ(pRequest->m_pendingOutputBuffers, 0);
  if (c.on) {
    EXPECT_EQ(filter.GetChannelMode(0), c.m0);
    EXPECT_EQ(filter.GetChannelMode(1), c.m1);
    EXPECT_EQ(filter.GetChannelMode(2), c.m2);
    EXPECT_EQ(filter.GetTargetFormat(), qx::ibpfRGB888Packed);
    EXPECT_EQ(pRequest->GetCandidateFormats(), (std::vector<int>{qx::ibpfMono8, qx::ibpfRGB888Packed}));
  } else {
    EXPECT_EQ(pRequest->GetCandidateFormats(), all);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorPrepare,
    ::testing::Values(TPrepareCase{"all off", 0, 0, 0, 0, 0, 0, false, 0, 0, 0},
                      TPrepareCase{"global left right", 0, 2, 1, 1, 1, 1, true, 2, 2, 2},
                      TPrepareCase{"channel based 0 1 0", 1, 3, 0, 1, 0, 2, true, 0, 1, 0},
                      TPrepareCase{"channel based all off ignores global", 1, 1, 0, 0, 0, 0, false, 0, 0, 0},
                      TPrepareCase{"deprecated both ways", 0, 0, 0, 0, 0, 3, true, 3, 3, 3},
                      TPrepareCase{"channel based off takes deprecated", 1, 2, 0, 0, 0, 1, true, 1, 1, 1},
                      TPrepareCase{"other operation takes deprecated", 7, 2, 2, 2, 2, 1, true, 1, 1, 1}),
    qx::test::ByNameMember());

// Catches a step that goes on after its predecessor refused the request:
// the result comes back and the filter keeps its modes.
TEST_F(MirrorStep, ReturnsAPredecessorsRefusal) {
  SetModes(0, 2, 0, 0, 0, 0);
  ASSERT_EQ(Step()->Prepare(ConfiguredRequest(0)), 0);
  SetModes(0, 1, 0, 0, 0, 0);
  Capture()->m_prepareResult = -2122;
  EXPECT_EQ(Step()->Prepare(ConfiguredRequest(0)), -2122);
  EXPECT_EQ(Filter(0).GetChannelMode(0), 2);
}

struct TChainCase {
  const char* name;
  qx::BufferPixelFormat format;
  int sampleBytes;
  int operation, global, c0, c1, c2;
};

class MirrorChain : public MirrorStep, public ::testing::WithParamInterface<TChainCase> {};

// Catches an image that leaves the chain other than flipped as the setting
// says (or a request that does not come back), with padded capture lines.
TEST_P(MirrorChain, DeliversTheFlippedImage) {
  const TChainCase& c = GetParam();
  SetModes(c.operation, c.global, c.c0, c.c1, c.c2, 0);
  const qxtest::TTestImage image = qxtest::MakeSensorImage(14, 9, c.sampleBytes, 6);
  Capture()->m_pixelFormat = c.format;
  Capture()->m_image = image;
  const int queued = Single();
  ASSERT_GE(queued, 0);
  const int n = WaitFor(30000);
  ASSERT_EQ(n, queued);
  const std::string entry = "ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/";
  EXPECT_EQ(Find(entry + "Result").ReadInt(), qx::rrOK);
  EXPECT_EQ(Find(entry + "Image/PixelFormat").ReadInt(), c.format);
  qxtest::TMirrorImage captured;
  captured.format = c.format;
  captured.width = image.width;
  captured.height = image.height;
  captured.pitch = int(image.pitch);
  captured.bytes = image.bytes;
  const int modes[3] = {c.operation == 0 ? c.global : c.c0, c.operation == 0 ? c.global : c.c1,
                        c.operation == 0 ? c.global : c.c2};
  const qxtest::TMirrorImage expected =
      qxtest::ReferenceMirror(captured, modes, modes[1] == modes[0] && modes[2] == modes[0]);
  ASSERT_EQ(Find(entry + "Image/LinePitch").ReadInt(), image.pitch);
  const auto* pData = static_cast<const uint8_t*>(Find(entry + "Image/Data").ReadPointer());
  ASSERT_NE(pData, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(pData, pData + expected.bytes.size()), expected.bytes);
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MirrorChain,
    ::testing::Values(TChainCase{"Mono8 top down", qx::ibpfMono8, 1, 0, 1, 0, 0, 0},
                      TChainCase{"Mono16 both", qx::ibpfMono16, 2, 0, 3, 0, 0, 0},
                      TChainCase{"RGB888Packed red top down", qx::ibpfRGB888Packed, 3, 1, 0, 1, 0, 0},
                      TChainCase{"RGBx888Packed left right", qx::ibpfRGBx888Packed, 4, 0, 2, 0, 0, 0},
                      TChainCase{"YUV422Packed per channel", qx::ibpfYUV422Packed, 2, 1, 0, 2, 1, 3},
                      TChainCase{"YUV422Packed left right", qx::ibpfYUV422Packed, 2, 0, 2, 0, 0, 0}),
    qx::test::ByNameMember());

} // namespace
