// The gain and offset step: its published list, the visibility of its settings, and images through the driver core.
#include <gtest/gtest.h>

#include "processing/CImageProcFuncGainOffsetKnee.h"
#include "tests/filters/sensor/GainOffsetReference.h"
#include "tests/processing/ProcessingFixture.h"

namespace {

using qxtest::TFormatImage;
using qxtest::TGainOffsetSettings;
using qxtest::TTestImage;

class GainOffsetStep : public qxtest::ProcessingTest {
protected:
  CCompHandle Entry(const std::string& path) const { return BaseImageProcessing("GainOffsetKnee/" + path); }
  bool Hidden(const std::string& path) const { return (Entry(path).GetIntParam(10) & 0x10) != 0; }
  void Write(const TGainOffsetSettings& s) const {
    for (int i = 0; i < 4; ++i) {
      const std::string channel = "GainOffsetKneeChannels/Channel-" + std::to_string(i) + "/";
      Entry(channel + "Gain").WriteDouble(s.gain[i]);
      Entry(channel + "Offset_pc").WriteDouble(s.offset[i]);
    }
    Entry("GainOffsetKneeMasterOffset_pc").WriteDouble(s.master);
  }
  // Captures `image` (with a Bayer parity unless -1) and compares the delivered image with `expected`.
  void CaptureAndCompare(const TFormatImage& image, int parity, const TFormatImage& expected) {
    const qx::CImageLayout2D& layout = *image.layout;
    TTestImage sent;
    sent.width = layout.GetWidth();
    sent.height = layout.GetHeight();
    sent.sampleBytes = qx::CImageLayout2D::GetBytesPerPixel(layout.GetPixelFormat());
    sent.pitch = layout.GetLinePitch(0);
    sent.bytes = image.bytes;
    TTestImage wanted = sent;
    wanted.bytes = expected.bytes;
    qx::CImageLayout2D::AttributeMap attributes;
    if (parity >= 0) attributes[qx::ilaBayerMosaicParity] = parity;
    const TTestImage delivered = CaptureImage(layout.GetPixelFormat(), sent, attributes);
    std::string difference;
    EXPECT_TRUE(qxtest::SamePixels(wanted, delivered.bytes.data(), delivered.pitch, difference)) << difference;
  }
};

// Catches a list at another position or with other entries, limits or defaults than stored settings expect, and
// settings left visible while the step is off (or hidden while it is on).
TEST_F(GainOffsetStep, PublishesItsListAndHidesItWhileOff) {
  EXPECT_EQ(Find("ImagingSubsystem/Setting/Base/ImageProcessing/GainOffsetKnee").GetHandle() & 0xFFFF, 4);
  EXPECT_EQ(Entry("GainOffsetKneeEnable").ReadInt(), 0);
  EXPECT_EQ(Entry("GainOffsetKneeChannels/Channel-2/Gain").ReadDouble(), 1.0);
  EXPECT_EQ(Entry("GainOffsetKneeChannels/Channel-3/Offset_pc").ReadDouble(qx::ValueIndexMin), -100.0);
  EXPECT_EQ(Entry("GainOffsetKneeChannels/Channel-0/Gain").ReadDouble(qx::ValueIndexMax), 10.0);
  Entry("GainOffsetKneeEnable").WriteInt(1);
  EXPECT_FALSE(Hidden("GainOffsetKneeMasterOffset_pc"));
  EXPECT_FALSE(Hidden("GainOffsetKneeChannels/Channel-1/Gain"));
  Entry("GainOffsetKneeEnable").WriteInt(0);
  EXPECT_TRUE(Hidden("GainOffsetKneeMasterOffset_pc"));
  EXPECT_TRUE(Hidden("GainOffsetKneeChannels"));
  EXPECT_TRUE(Hidden("GainOffsetKneeChannels/Channel-3"));
  EXPECT_TRUE(Hidden("GainOffsetKneeChannels/Channel-1/Offset_pc"));
}

struct TStepCase {
  std::string name;
  qx::BufferPixelFormat format;
  int parity;
  bool enabled;
};

class GainOffsetThroughTheChain : public GainOffsetStep, public ::testing::WithParamInterface<TStepCase> {};

// Catches a request whose image does not leave the chain as the plain passes make it with the request's setting
// (or is changed while the step is off), for mono, Bayer, RGB and 4:2:2 images at an odd width with padded lines.
TEST_P(GainOffsetThroughTheChain, DeliversTheCorrectedImage) {
  const TStepCase& c = GetParam();
  const TGainOffsetSettings s{"", {1.5, 0.5, 2.5, 0.75}, 3, {-2, 4, 1, 10}};
  Write(s);
  Entry("GainOffsetKneeEnable").WriteInt(c.enabled ? 1 : 0);
  TFormatImage image(c.format, 37, 9, 6, 11);
  TFormatImage expected(c.format, 37, 9, 6, 11);
  if (c.enabled) qxtest::ReferenceGainOffset(expected, c.parity, s);
  CaptureAndCompare(image, c.parity, expected);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(Formats, GainOffsetThroughTheChain,
                         ::testing::Values(TStepCase{"Mono8_off", qx::ibpfMono8, -1, false},
                                           TStepCase{"Mono8", qx::ibpfMono8, -1, true},
                                           TStepCase{"Mono12", qx::ibpfMono12, -1, true},
                                           TStepCase{"Mono10_BayerBG", qx::ibpfMono10, 2, true},
                                           TStepCase{"Mono8_BayerGB", qx::ibpfMono8, 3, true},
                                           TStepCase{"RGB888Packed", qx::ibpfRGB888Packed, -1, true},
                                           TStepCase{"YUV422Packed", qx::ibpfYUV422Packed, -1, true}),
                         [](const auto& info) { return info.param.name; });

} // namespace
