// The mirror filter on layouts of every supported format: whole-image and per-channel flips against a plain
// reference, the Bayer parity, and the images it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/CBuffer.h"
#include "filters/format/CFltMirror.h"
#include "platform/imgprim/qximgprim.h"
#include "tests/filters/format/MirrorReference.h"
#include "tests/processing/ProcessingFixture.h"
#include "tests/support/CaseName.h"

namespace {

using qxtest::TMirrorImage;

// The first byte where the layout's image differs from `expected`, or -1.
int64_t FirstDifference(const qx::CImageLayout2D& layout, const TMirrorImage& expected) {
  const auto* p = static_cast<const uint8_t*>(layout.GetBufferPointer());
  for (size_t i = 0; i < expected.bytes.size(); ++i) {
    if (p[i] != expected.bytes[i]) return int64_t(i);
  }
  return -1;
}

class MirrorFilter : public qxtest::ProcessingTest {
protected:
  // Runs the filter with the channel modes on a copy of `image` and returns the copy.
  std::unique_ptr<qx::CImageLayout2D> Mirror(const TMirrorImage& image, const int modes[3], int parity = -2) {
    auto pLayout = qxtest::MakeLayout(image);
    if (parity != -2) pLayout->SetAttribute(qx::ilaBayerMosaicParity, parity);
    m_filter.SetEnabled(true);
    m_filter.SetChannelModes(modes[0], modes[1], modes[2]);
    EXPECT_EQ(m_filter.Execute(m_pDriver, nullptr, pLayout.get()), pLayout.get());
    return pLayout;
  }
  qx::CImageLayout2D m_work{qx::ibpfMono8};
  qx::CFltMirror m_filter{&m_work};
};

using qxtest::TFormatCase;

class MirrorFormats : public MirrorFilter, public ::testing::WithParamInterface<TFormatCase> {};

// Catches a sample of any channel that is not where the flip puts it (or a
// padding byte or the fourth byte that moves), for every supported format,
// every mode globally and mixed modes per channel, at an odd width, 1 x N,
// N x 1, an odd height, padded lines and an image of several stripes; and a
// per-channel flip that leaves its work plane locked.
TEST_P(MirrorFormats, FlipsLikeThePlainReference) {
  const qx::BufferPixelFormat format = GetParam().format;
  const bool mono = qx::CImageLayout2D::GetChannelCount(format) == 1;
  struct TSize {
    int width, height, extra;
  };
  const TSize sizes[] = {{7, 5, 0}, {1, 6, 0}, {9, 1, 0}, {6, 4, 4}, {12, 7, 6}, {333, 211, 2}};
  const int modeSets[][3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {1, 0, 0}, {0, 2, 0}, {3, 1, 2}, {0, 0, 3}, {2, 3, 0}};
  for (const TSize& s : sizes) {
    const TMirrorImage image = qxtest::MakeMirrorImage(format, s.width, s.height, s.extra);
    for (const auto& modes : modeSets) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.extra) +
                   " modes " + std::to_string(modes[0]) + std::to_string(modes[1]) + std::to_string(modes[2]));
      const bool whole = mono || (modes[1] == modes[0] && modes[2] == modes[0]);
      const TMirrorImage expected = qxtest::ReferenceMirror(image, modes, whole);
      const auto pLayout = Mirror(image, modes);
      EXPECT_EQ(FirstDifference(*pLayout, expected), -1);
      EXPECT_EQ(pLayout->GetPixelFormat(), format);
      if (m_work.HasBuffer()) {
        EXPECT_EQ(m_work.GetBuffer()->GetLockCount(), 0);
      }
    }
  }
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Supported, MirrorFormats,
    ::testing::ValuesIn(qxtest::GeometryFormatCases()),
    qx::test::ByNameMember());

// Catches a Bayer parity that does not follow the flip: a flip across an even
// number of columns or lines changes the colour of the first pixel, an odd
// number keeps it, and a value outside 0 to 3 becomes -1 once it would change.
TEST_F(MirrorFilter, BayerParityFollowsTheFlip) {
  struct TParityCase {
    int width, height, mode, parity, expected;
  };
  const TParityCase cases[] = {
      {8, 4, 2, 0, 1}, {7, 4, 2, 0, 0}, {8, 5, 3, 0, 1}, {8, 4, 1, 1, 3}, {8, 4, 3, 2, 1},
      {8, 3, 1, 3, 3}, {8, 4, 1, 7, -1}, {7, 3, 3, 7, 7}, {8, 4, 2, 3, 2},
  };
  for (const TParityCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode) +
                 " parity " + std::to_string(c.parity));
    const int modes[3] = {c.mode, c.mode, c.mode};
    const TMirrorImage image = qxtest::MakeMirrorImage(qx::ibpfMono8, c.width, c.height, 0);
    const auto pLayout = Mirror(image, modes, c.parity);
    int32_t parity = -5;
    ASSERT_TRUE(pLayout->GetAttribute(qx::ilaBayerMosaicParity, &parity));
    EXPECT_EQ(parity, c.expected);
    EXPECT_EQ(FirstDifference(*pLayout, qxtest::ReferenceMirror(image, modes, true)), -1);
  }
  // An image without the attribute gets none.
  const int modes[3] = {2, 2, 2};
  EXPECT_FALSE(Mirror(qxtest::MakeMirrorImage(qx::ibpfMono8, 4, 2, 0), modes)->HasAttribute(qx::ilaBayerMosaicParity));
}

// Catches a mono image refused (and passed on unflipped) when its channel has
// a mode and the other channels, which it does not have, differ; its parity
// follows channel 0's flip.
TEST_F(MirrorFilter, MonoTakesTheGreyChannelsMode) {
  const int modes[3] = {2, 0, 1};
  const TMirrorImage image = qxtest::MakeMirrorImage(qx::ibpfMono16, 6, 3, 0);
  const auto pLayout = Mirror(image, modes, 2);
  const int grey[3] = {2, 2, 2};
  EXPECT_EQ(FirstDifference(*pLayout, qxtest::ReferenceMirror(image, grey, true)), -1);
  int32_t parity = 0;
  ASSERT_TRUE(pLayout->GetAttribute(qx::ilaBayerMosaicParity, &parity));
  EXPECT_EQ(parity, 3);
}

// Catches a flip that writes outside the image's memory: a layout whose pitch
// promises more lines than its buffer holds is refused, logged, and passed on
// as it was.
TEST_F(MirrorFilter, RefusesAnImageItsMemoryDoesNotHold) {
  const TMirrorImage image = qxtest::MakeMirrorImage(qx::ibpfRGB888Packed, 16, 8, 0);
  for (const auto& modes : {std::vector<int>{1, 1, 1}, std::vector<int>{2, 0, 1}}) {
    auto pLayout = qxtest::MakeLayout(image);
    pLayout->SetLinePitch(0, image.pitch * 4);
    m_filter.SetEnabled(true);
    m_filter.SetChannelModes(modes[0], modes[1], modes[2]);
    EXPECT_EQ(m_filter.Execute(m_pDriver, nullptr, pLayout.get()), pLayout.get());
    EXPECT_EQ(FirstDifference(*pLayout, image), -1);
  }
  EXPECT_NE(LogText().find("does not hold 8 lines"), std::string::npos) << LogText();
}

// Catches the modes' axes and the parity rule taken apart from the images.
TEST(MirrorRules, AxesAndParity) {
  EXPECT_EQ(qx::CFltMirror::AxisOf(1), qx::ip::AxisHorizontal);
  EXPECT_EQ(qx::CFltMirror::AxisOf(2), qx::ip::AxisVertical);
  EXPECT_EQ(qx::CFltMirror::AxisOf(3), qx::ip::AxisBoth);
  EXPECT_EQ(qx::CFltMirror::AxisOf(9), qx::ip::AxisHorizontal);
  EXPECT_EQ(qx::CFltMirror::RemapBayerParity(0, true, false), 1);
  EXPECT_EQ(qx::CFltMirror::RemapBayerParity(2, true, false), 3);
  EXPECT_EQ(qx::CFltMirror::RemapBayerParity(0, false, true), 2);
  EXPECT_EQ(qx::CFltMirror::RemapBayerParity(1, true, true), 2);
  EXPECT_EQ(qx::CFltMirror::RemapBayerParity(7, false, false), 7);
  EXPECT_EQ(qx::CFltMirror::RemapBayerParity(-1, false, true), -1);
  const qx::CFltMirror filter(nullptr);
  EXPECT_EQ(filter.GetName(), "Mirror");
  EXPECT_FALSE(filter.IsEnabled());
  EXPECT_EQ(filter.NeedsOutputBuffer(), 0);
  EXPECT_EQ(filter.GetSupportedInputFormats().size(), 22u);
}

} // namespace
