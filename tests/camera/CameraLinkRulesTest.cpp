// Tests of the CameraLink rules: format, bit depth and pixels per cycle decide tap geometries, depths and "VideoOutput".
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using qx::cepBayerParity;
using qx::cepBitsPerPixel;
using qx::cepFormat;
using qx::cepPixelsPerCycle;
using qx::cepScanMode;
using qx::cepTapsXGeometry;
using qx::cepTapsYGeometry;
using qx::cepVideoOutput;
using Strings = std::vector<std::string>;

const Strings kTapsX1 = {"1X"};
const Strings kTapsX2 = {"1X2", "1X", "2X", "2XE", "2XM"};
const Strings kTapsX3 = {"1X3", "3X"};
const Strings kTapsX4 = {"1X4", "1X2", "2X", "2XE", "2XM", "4X", "2X2", "2X2E", "2X2M", "4XE"};
const Strings kTapsX8 = {"1X8", "8X", "4X2", "4X2E"};
const Strings kAllDepths = {"8", "10", "12", "24", "14", "16", "30", "36"};

struct RuleCase {
  NodeKind kind;
  const char* format;
  int bits;
  int pixels;
  Strings tapsX;         // the X geometries offered
  Strings depths;        // the bit depths offered at these pixels per cycle
  int maxPixels;         // the largest pixels per cycle offered at this depth
  const char* videoOutput;
  bool parityShown;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << (c.kind == NodeKind::CameraLink ? "board " : "plain ") << c.format << " " << c.bits << "bit x" << c.pixels;
}

class CameraLinkRules : public CameraTest, public ::testing::WithParamInterface<RuleCase> {};

// Catches a rule that offers a geometry or depth the capture hardware refuses, or a wrong CameraLink class.
TEST_P(CameraLinkRules, OfferOnlyWhatTheHardwareTakes) {
  const RuleCase& c = GetParam();
  if (c.kind != NodeKind::CameraLink) Open(c.kind);
  const CCompHandle d = Published("CameraLink_Generic");
  Entry(d, cepFormat).WriteString(c.format);
  // Through another value, so that the rules run also for the initial 1 (a new description offers every
  // geometry and depth, so that stored files of any geometry load).
  Entry(d, cepPixelsPerCycle).WriteInt(c.pixels == 2 ? 4 : 2);
  Entry(d, cepPixelsPerCycle).WriteInt(c.pixels);
  EXPECT_EQ(c.depths, Texts(Entry(d, cepBitsPerPixel)));
  Entry(d, cepBitsPerPixel).WriteInt(c.bits);

  EXPECT_EQ(c.pixels, Entry(d, cepPixelsPerCycle).ReadInt());
  EXPECT_EQ(c.maxPixels, Entry(d, cepPixelsPerCycle).ReadInt(qx::ValueIndexMax));
  EXPECT_EQ(c.tapsX, Texts(Entry(d, cepTapsXGeometry)));
  EXPECT_EQ(c.videoOutput, Entry(d, cepVideoOutput).ReadAsString());
  EXPECT_EQ(!c.parityShown, Hidden(Entry(d, cepBayerParity)));
  // Nothing of the edit reaches the working description.
  EXPECT_EQ(8, Entry(Working("CameraLink_Generic"), cepBitsPerPixel).ReadInt());
}

constexpr NodeKind B = NodeKind::CameraLink;
constexpr NodeKind P = NodeKind::PlainCameraLink;
const Strings kTo12 = {"8", "10", "12"};
const Strings kTo24 = {"8", "10", "12", "24"};

INSTANTIATE_TEST_SUITE_P(
    Table, CameraLinkRules,
    ::testing::Values(RuleCase{B, "Mono", 8, 1, kTapsX1, kAllDepths, 8, "Base", false},
                      RuleCase{B, "Mono", 8, 2, kTapsX2, kTo24, 8, "Base", false},
                      RuleCase{B, "Mono", 8, 3, kTapsX3, kTo12, 8, "Base", false},
                      RuleCase{B, "Bayer", 8, 4, kTapsX4, kTo12, 8, "Medium", true},
                      RuleCase{B, "BayerPacked", 8, 8, kTapsX8, {"8"}, 8, "Full", true},
                      RuleCase{B, "Mono", 10, 2, kTapsX2, kTo24, 4, "Base", false},
                      RuleCase{B, "Mono", 10, 4, kTapsX4, kTo12, 4, "Medium", false},
                      RuleCase{B, "Mono", 12, 3, kTapsX3, kTo12, 4, "Medium", false},
                      RuleCase{B, "Mono", 14, 1, kTapsX1, kAllDepths, 1, "Base", false},
                      RuleCase{B, "RGB", 24, 1, kTapsX1, kAllDepths, 2, "Base", false},
                      RuleCase{B, "RGB", 24, 2, kTapsX2, kTo24, 2, "Medium", false},
                      RuleCase{B, "RGB", 30, 1, kTapsX1, kAllDepths, 1, "Medium", false},
                      RuleCase{B, "RGB", 36, 1, kTapsX1, kAllDepths, 1, "Medium", false},
                      RuleCase{P, "Mono", 8, 2, kTapsX2, kTo12, 8, "Base", false},
                      RuleCase{P, "Bayer", 8, 4, kTapsX4, kTo12, 8, "Medium", true},
                      RuleCase{P, "Mono", 8, 8, kTapsX8, {"8"}, 8, "Full", false},
                      RuleCase{P, "RGB", 24, 1, kTapsX1, kAllDepths, 1, "Base", false},
                      RuleCase{P, "RGB", 36, 1, kTapsX1, kAllDepths, 1, "Medium", false}),
    [](const auto& i) { const auto& c = i.param; return std::to_string(i.index) + "_kind" + std::to_string(static_cast<int>(c.kind)) + "_" + ::qx::test::CaseName(c.format) + "_" + std::to_string(c.bits) + "bit_" + std::to_string(c.pixels) + "px"; });

struct TapsYCase {
  int pixels;
  const char* tapsX;
  Strings tapsY;
};
class CameraLinkTapsY : public CameraTest, public ::testing::WithParamInterface<TapsYCase> {};

// Catches two-line Y geometries offered for X geometries that cannot carry them.
TEST_P(CameraLinkTapsY, FollowTheXGeometry) {
  const TapsYCase& c = GetParam();
  const CCompHandle d = Published("CameraLink_Generic");
  Entry(d, cepPixelsPerCycle).WriteInt(c.pixels);
  const CCompHandle tapsX = Entry(d, cepTapsXGeometry);
  // Another geometry first, so that the wanted one is a change.
  for (const std::string& text : Texts(tapsX)) {
    if (text != c.tapsX) {
      tapsX.WriteString(text);
      break;
    }
  }
  tapsX.WriteString(c.tapsX);
  EXPECT_EQ(c.tapsY, Texts(Entry(d, cepTapsYGeometry)));
}

const Strings kTwoLines = {"1Y2", "2YE"};
const Strings kOneLine = {"1Y"};
INSTANTIATE_TEST_SUITE_P(Table, CameraLinkTapsY,
                         ::testing::Values(TapsYCase{2, "1X", kTwoLines}, TapsYCase{2, "2X", kOneLine},
                                           TapsYCase{2, "1X2", kOneLine}, TapsYCase{4, "1X2", kTwoLines},
                                           TapsYCase{4, "2XM", kTwoLines}, TapsYCase{4, "1X4", kOneLine},
                                           TapsYCase{4, "4X", kOneLine}, TapsYCase{8, "4X2", kOneLine}),
    [](const auto& i) { return std::to_string(i.param.pixels) + "px_" + ::qx::test::CaseName(i.param.tapsX); });

// A change of pixels per cycle alone also renews the Y geometries: two-line geometries never outlive the X
// geometry that allowed them.
TEST_F(CameraTest, CameraLinkTapsYFollowThePixelsPerCycle) {
  const CCompHandle d = Published("CameraLink_Generic");
  Entry(d, cepPixelsPerCycle).WriteInt(2);
  EXPECT_EQ("1X", Entry(d, cepTapsXGeometry).ReadAsString());
  EXPECT_EQ((Strings{"1Y2", "2YE"}), Texts(Entry(d, cepTapsYGeometry)));
  Entry(d, cepPixelsPerCycle).WriteInt(1);
  EXPECT_EQ((Strings{"1Y"}), Texts(Entry(d, cepTapsYGeometry)));
  EXPECT_EQ("1Y", Entry(d, cepTapsYGeometry).ReadAsString());
}

// A depth change keeps the pixels per cycle the new table still allows; going back to 1 offers every depth once.
TEST_F(CameraTest, CameraLinkTablesKeepValuesTheyStillAllow) {
  Open(NodeKind::PlainCameraLink);
  const CCompHandle d = Published("CameraLink_Generic");
  Entry(d, cepBitsPerPixel).WriteString("10");
  EXPECT_EQ(4, Entry(d, cepPixelsPerCycle).ReadInt(qx::ValueIndexMax));
  EXPECT_EQ((Strings{"1", "2", "3", "4"}), Texts(Entry(d, cepPixelsPerCycle)));
  EXPECT_EQ(1, Entry(d, cepPixelsPerCycle).ReadInt());
  EXPECT_EQ("Base", Entry(d, cepVideoOutput).ReadAsString());
  Entry(d, cepPixelsPerCycle).WriteInt(4);
  EXPECT_EQ("Medium", Entry(d, cepVideoOutput).ReadAsString());
  EXPECT_EQ(10, Entry(d, cepBitsPerPixel).ReadInt());

  Entry(d, cepPixelsPerCycle).WriteInt(1);
  EXPECT_EQ(kAllDepths, Texts(Entry(d, cepBitsPerPixel)));
  EXPECT_EQ(36, Entry(d, cepBitsPerPixel).ReadInt(qx::ValueIndexMax));
  Entry(d, cepBitsPerPixel).WriteInt(36);
  Entry(d, cepPixelsPerCycle).WriteInt(1); // no change: 36 bits allow only 1
  EXPECT_EQ(1, Entry(d, cepPixelsPerCycle).ReadInt(qx::ValueIndexMax));
  // A depth the table no longer holds is refused, nothing changes.
  EXPECT_THROW(Entry(d, cepPixelsPerCycle).WriteInt(2), qx::Eqx);
  EXPECT_EQ(36, Entry(d, cepBitsPerPixel).ReadInt());
  EXPECT_EQ("Medium", Entry(d, cepVideoOutput).ReadAsString());
}

// "VideoOutput" is derived, never written by the application; line scan hides the Y geometry.
TEST_F(CameraTest, CameraLinkVisibilityAndRights) {
  const CCompHandle d = Published("CameraLink_Generic");
  EXPECT_EQ(0, Entry(d, cepVideoOutput).GetIntParam(QXP_SEL_FLAGS_GET) & qx::cfWriteAccess);
  EXPECT_FALSE(Hidden(Entry(d, cepTapsYGeometry)));
  Entry(d, cepScanMode).WriteString("Line");
  EXPECT_TRUE(Hidden(Entry(d, cepTapsYGeometry)));
  Entry(d, cepScanMode).WriteString("Area");
  EXPECT_FALSE(Hidden(Entry(d, cepTapsYGeometry)));
  EXPECT_TRUE(Hidden(Entry(d, qx::cepInterlacedType)));
  EXPECT_FALSE(Hidden(Entry(d, qx::cepActiveVideoAoi)));
  for (const int position : {qx::cepName, qx::cepCopy, qx::cepExport, qx::cepImport})
    EXPECT_FALSE(Hidden(Entry(d, position))) << position;
  Entry(d, cepFormat).WriteString("BayerPacked");
  EXPECT_FALSE(Hidden(Entry(d, cepBayerParity)));
  EXPECT_EQ(3, m_pNode->Container().GetCamera("CameraLink")->GetFormat(-1, Entry(d, 0).GetHandle()));
  Entry(d, cepFormat).WriteString("RGB");
  EXPECT_TRUE(Hidden(Entry(d, cepBayerParity)));
  // The plain class takes 3 as a Bayer format for the parity but answers no format for it.
  Open(NodeKind::PlainCameraLink);
  const CCompHandle plain = Published("CameraLink_Generic");
  Entry(plain, cepFormat).WriteInt(3);
  EXPECT_FALSE(Hidden(Entry(plain, cepBayerParity)));
  EXPECT_EQ(0, m_pNode->Container().GetCamera("CameraLink")->GetFormat(-1, Entry(plain, 0).GetHandle()));
}

// A file from an older writer with one tap at several pixels per cycle loads with the matching single-tap geometry.
// At 2 pixels per cycle "1X" is still allowed, so only the repair turns it into "1X2".
TEST_F(CameraTest, CameraLinkFileWithOneTapAtSeveralPixelsIsRepaired) {
  const std::map<std::string, std::string> table = {{"TapsXGeometry", "1X"}, {"TapsYGeometry", "1Y"}};
  StoreListFile("CameraLink_Old.xml", {{"PixelsPerCycle", 4}, {"TapsXGeometry", 0}, {"TapsYGeometry", 0}}, table);
  StoreListFile("CameraLink_Two.xml", {{"PixelsPerCycle", 2}, {"TapsXGeometry", 0}, {"TapsYGeometry", 0}}, table);
  StoreListFile("CameraLink_Single.xml", {{"PixelsPerCycle", 1}, {"TapsXGeometry", 0}, {"TapsYGeometry", 0}}, table);
  Open();
  EXPECT_EQ("1X2", Entry(Published("CameraLink_Two"), cepTapsXGeometry).ReadAsString());
  const CCompHandle old = Published("CameraLink_Old");
  ASSERT_TRUE(old.IsValid());
  EXPECT_EQ("1X4", Entry(old, cepTapsXGeometry).ReadAsString());
  EXPECT_EQ(kTapsX4, Texts(Entry(old, cepTapsXGeometry)));
  EXPECT_EQ("Medium", Entry(old, cepVideoOutput).ReadAsString());
  EXPECT_EQ("1X", Entry(Published("CameraLink_Single"), cepTapsXGeometry).ReadAsString());
}

} // namespace
} // namespace qxtest
