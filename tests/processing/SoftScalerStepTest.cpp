// The soft-scaler step through the driver core: its properties and the scaled images of requests.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/CBuffer.h"
#include "driver/CProcHead.h"
#include "filters/sensor/TapReadout.h"
#include "platform/host/HostComponent.h"
#include "processing/CSoftScalerFunc.h"
#include "tests/filters/format/ResizeReference.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

// Drives the soft scaler from outside, through the driver's published property tree, and judges it
// by what comes back in the same tree. The scaling tests write the scaler's entries first, then
// hand a small image to the capture node and queue a request, because the request takes its size
// from the setting. Where an image is delivered, the test waits for the request, reads its entry
// while it still holds the request, and unlocks it last. The resized pixels are checked against a
// reference resize, and the layout-only pass is checked by its reported size alone.
class SoftScalerStep : public qxtest::ProcessingTest {
protected:
  CCompHandle Destination(const std::string& entry) const {
    return Find("ImagingSubsystem/Setting/Base/ImageDestination/" + entry);
  }
};

// Catches properties at other places, values or limits than applications
// expect, and a handler that does not show the size while scaling is on.
TEST_F(SoftScalerStep, PublishesItsPropertiesAndShowsThemWhenOn) {
  const struct {
    const char* name;
    int position;
    int value;
  } kProperties[] = {{"ScalerMode", 1, 0}, {"ScalerInterpolationMode", 2, 0}, {"ImageWidth", 3, 640}, {"ImageHeight", 4, 480}};
  for (const auto& p : kProperties) {
    const CCompHandle h = Destination(p.name);
    ASSERT_TRUE(h.IsValid()) << p.name;
    // The low 16 bits of the handle carry the entry's position in its list, so a property created
    // in another order fails here even if its name and value are right.
    EXPECT_EQ(h.GetHandle() & 0xFFFF, p.position) << p.name;
    EXPECT_EQ(h.ReadInt(), p.value) << p.name;
  }
  EXPECT_EQ(Destination("ImageWidth").ReadInt(qx::ValueIndexMin), 64);
  EXPECT_EQ(Destination("ImageHeight").ReadInt(qx::ValueIndexStep), 4);
  auto hidden = [&](const char* name) { return qxhost::Component(Destination(name).GetHandle()).IsHidden(); };
  // Switching on and then off makes the handler run in both directions; checking only the hidden
  // state could pass with a handler that never reacts.
  Destination("ScalerMode").WriteInt(1);
  for (const char* name : {"ScalerInterpolationMode", "ImageWidth", "ImageHeight"}) EXPECT_FALSE(hidden(name)) << name;
  Destination("ScalerMode").WriteInt(0);
  for (const char* name : {"ScalerInterpolationMode", "ImageWidth", "ImageHeight"}) EXPECT_TRUE(hidden(name)) << name;
}

struct TStepCase {
  int format;
  int interpolation; // "ScalerInterpolationMode"
  // Kept apart from the property value because the two scales differ: property value 2 has to
  // arrive as InterCubic, which is 4, so neither passing the value through nor adding one works.
  int code;          // what the filter must get
  std::string name;
};

class SoftScalerChain : public SoftScalerStep, public ::testing::WithParamInterface<TStepCase> {};

// Catches a request that does not come back at the setting's size, or
// resized with another interpolation ("Cubic" is code 4, not 3).
TEST_P(SoftScalerChain, DeliversTheScaledImage) {
  const TStepCase& c = GetParam();
  Destination("ScalerMode").WriteInt(1);
  Destination("ScalerInterpolationMode").WriteInt(c.interpolation);
  // 68 x 52 respects the width minimum of 64 and the height step of 4. From 30 x 22 the factors
  // are about 2.27 and 2.36, so swapped axes or a shared factor show up in the pixels.
  Destination("ImageWidth").WriteInt(68);
  Destination("ImageHeight").WriteInt(52);
  const int bytesPerPixel = qx::CImageLayout2D::GetBytesPerPixel(static_cast<qx::BufferPixelFormat>(c.format));
  const qxtest::TTestImage image = qxtest::MakeSensorImage(30, 22, bytesPerPixel, 0);
  Capture()->Deliver(qxtest::TTapSortCase{1, qx::tgx1X, qx::tgy1Y, c.format}, image);
  const int queued = Single();
  ASSERT_GE(queued, 0);
  const int n = WaitFor(30000);
  ASSERT_EQ(n, queued);
  const std::string entry = "ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/";
  EXPECT_EQ(Find(entry + "Result").ReadInt(), qx::rrOK);
  EXPECT_EQ(Find(entry + "Image/Width").ReadInt(), 68);
  EXPECT_EQ(Find(entry + "Image/Height").ReadInt(), 52);
  EXPECT_EQ(Find(entry + "Image/PixelFormat").ReadInt(), c.format);
  qx::CImageLayout2D input;
  input.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  input.Allocate(static_cast<qx::BufferPixelFormat>(c.format), image.width, image.height);
  // Set after Allocate so that the layout describes the rows as the test image stores them; the
  // copy below takes them over in one block, pitch included.
  input.SetLinePitch(0, static_cast<int>(image.pitch));
  input.SetPayloadSize(uint64_t(image.pitch) * image.height);
  std::memcpy(input.GetBufferPointer(), image.bytes.data(), image.bytes.size());
  qx::CImageLayout2D delivered;
  delivered.Allocate(static_cast<qx::BufferPixelFormat>(c.format), 68, 52);
  delivered.SetBuffer(std::make_unique<qx::CPoolBuffer>(64, false, 0));
  // The pitch comes from the request, since the output's line length need not be 68 pixels' worth
  // of bytes. The copy is made before Unlock, while the request still holds its image.
  delivered.SetPayloadSize(uint64_t(Find(entry + "Image/LinePitch").ReadInt()) * 52);
  delivered.SetLinePitch(0, Find(entry + "Image/LinePitch").ReadInt());
  std::memcpy(delivered.GetBufferPointer(), Find(entry + "Image/Data").ReadPointer(), delivered.GetPayloadSize());
  // Nearest only picks existing samples and must match exactly; linear and cubic compute weighted
  // sums, where rounding may differ by one.
  EXPECT_LE(qxtest::LargestResizeDifference(input, delivered, c.code), c.code == qx::ip::InterNearest ? 0 : 1);
  EXPECT_EQ(Unlock(n), 0);
  EXPECT_TRUE(AllRequestsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoftScalerChain,
    ::testing::Values(TStepCase{qx::ibpfMono8, 0, qx::ip::InterNearest, "Mono8_nearest"},
                      TStepCase{qx::ibpfMono16, 1, qx::ip::InterLinear, "Mono16_linear"},
                      TStepCase{qx::ibpfRGB888Packed, 2, qx::ip::InterCubic, "RGB888Packed_cubic"},
                      TStepCase{qx::ibpfYUV422_UYVYPacked, 1, qx::ip::InterLinear, "YUV422_UYVYPacked_linear"}),
    qx::test::ByNameMember());

// Catches a switched-off scaler that narrows formats or resizes: the image
// passes at its own size, untouched.
TEST_F(SoftScalerStep, OffPassesTheImageAtItsSize) {
  // The scaler entries stay at their defaults, mode 0 and 640 x 480, so a width of 30 also shows
  // that the stored size is ignored.
  const qxtest::TTestImage image = qxtest::MakeSensorImage(30, 22, 1, 0);
  Capture()->Deliver(qxtest::TTapSortCase{1, qx::tgx1X, qx::tgy1Y, qx::ibpfMono8}, image);
  const int n = Single();
  ASSERT_EQ(WaitFor(30000), n);
  const std::string entry = "ImagingSubsystem/Requests/Entry " + std::to_string(n) + "/";
  EXPECT_EQ(Find(entry + "Image/Width").ReadInt(), 30);
  // One comparison over the whole block works because the image has no line padding and the
  // delivered lines keep that pitch.
  EXPECT_EQ(std::memcmp(Find(entry + "Image/Data").ReadPointer(), image.bytes.data(), image.bytes.size()), 0);
  EXPECT_EQ(Unlock(n), 0);
}

// Catches the layout-only pass ("UpdateBufferLayout") describing the image
// at the camera's size while the scaler is on.
TEST_F(SoftScalerStep, LayoutOnlyPassGivesTheScaledSize) {
  Destination("ScalerMode").WriteInt(1);
  Destination("ImageWidth").WriteInt(100);
  Destination("ImageHeight").WriteInt(60);
  Capture()->Deliver(qxtest::TTapSortCase{1, qx::tgx1X, qx::tgy1Y, qx::ibpfMono8}, qxtest::MakeSensorImage(30, 22, 1, 0));
  Find("ImagingSubsystem/ImageRequestCtrl/Base/Mode").WriteInt(4);
  // This pass returns 0 instead of a request number to wait for, so nothing is unlocked and the
  // size is read from the driver's current layout.
  EXPECT_EQ(Single(), 0);
  EXPECT_EQ(Find("Info/CurrentRequestLayout/Image/Width").ReadInt(), 100);
  EXPECT_EQ(Find("Info/CurrentRequestLayout/Image/Height").ReadInt(), 60);
  EXPECT_TRUE(AllRequestsIdle());
}

} // namespace
