// Tests of the SDI description: video standards and their active areas, format, visibility, the HD-SDI set-up.
#include "camera/CSDICamera.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using qx::cepActiveVideoAoi;
using qx::cepAutoDetectMode;
using qx::cepBayerParity;
using qx::cepBitsPerPixel;
using qx::cepFormat;
using qx::cepVideoOutput;
using qx::cepVideoStandard;

class SDITest : public CameraTest {
protected:
  SDITest() { Open(NodeKind::SDI); }
  static qx::TCameraArea Area(const CCompHandle& d) { return qx::CCamera::ReadArea(Entry(d, cepActiveVideoAoi)); }
};

struct StandardCase {
  const char* standard;
  int w;
  int h;
};
class SDIStandards : public SDITest, public ::testing::WithParamInterface<StandardCase> {};

// Catches a standard that writes another standard's area (480i is 640 wide, not 720).
TEST_P(SDIStandards, WriteTheirActiveArea) {
  const CCompHandle d = Published("SDI_Generic");
  // From a standard other than the one under test, so that the write is a change.
  Entry(d, cepVideoStandard).WriteString(std::string(GetParam().standard) == "720p" ? "576i" : "720p");
  Entry(d, cepVideoStandard).WriteString(GetParam().standard);
  const qx::TCameraArea a = Area(d);
  EXPECT_EQ(0, a.x);
  EXPECT_EQ(0, a.y);
  EXPECT_EQ(GetParam().w, a.w);
  EXPECT_EQ(GetParam().h, a.h);
}

INSTANTIATE_TEST_SUITE_P(Table, SDIStandards,
                         ::testing::Values(StandardCase{"480i", 640, 480}, StandardCase{"576i", 720, 576},
                                           StandardCase{"720p", 1280, 720}, StandardCase{"1080i", 1920, 1080},
                                           StandardCase{"1080p", 1920, 1080}),
    [](const auto& i) { return ::qx::test::CaseName(i.param.standard); });

// A new description is consistent: its area is that of its standard, and it shows only what applies.
TEST_F(SDITest, NewDescriptionDefaults) {
  const CCompHandle d = Published("SDI_Generic");
  EXPECT_EQ("Auto", Entry(d, cepVideoOutput).ReadAsString());
  EXPECT_EQ(0, Entry(d, cepVideoOutput).GetIntParam(QXP_SEL_FLAGS_GET) & qx::cfWriteAccess);
  EXPECT_EQ("720p", Entry(d, cepVideoStandard).ReadAsString());
  EXPECT_EQ("YUV", Entry(d, cepFormat).ReadAsString());
  EXPECT_EQ("10", Entry(d, cepBitsPerPixel).ReadAsString());
  EXPECT_EQ(1280, Area(d).w);
  EXPECT_EQ(720, Area(d).h);
  EXPECT_TRUE(Hidden(Entry(d, cepBayerParity)));
  EXPECT_TRUE(Hidden(Entry(d, cepAutoDetectMode)));
  EXPECT_TRUE(Hidden(Entry(d, qx::cepInterlacedType)));
  for (const int position : {cepActiveVideoAoi, cepBitsPerPixel, cepFormat, cepVideoStandard})
    EXPECT_FALSE(Hidden(Entry(d, position))) << position;
  EXPECT_EQ((std::vector<std::string>{"8", "10", "12"}), Texts(Entry(d, cepBitsPerPixel)));
  EXPECT_EQ(14, Entry(d, cepBitsPerPixel).ReadInt(qx::ValueIndexMax));
  EXPECT_THROW(Entry(d, cepBitsPerPixel).WriteInt(14), qx::Eqx);
  EXPECT_EQ(10, Entry(d, cepBitsPerPixel).ReadInt());

  Entry(d, cepFormat).WriteString("Bayer");
  EXPECT_FALSE(Hidden(Entry(d, cepBayerParity)));
  qx::CCamera* pSDI = m_pNode->Container().GetCamera("SDI");
  EXPECT_EQ(2, pSDI->GetFormat(m_pTree->videoChannel.GetHandle(), Entry(d, 0).GetHandle()));
  Entry(d, cepFormat).WriteString("YUV");
  EXPECT_TRUE(Hidden(Entry(d, cepBayerParity)));
  EXPECT_EQ(5, pSDI->GetFormat(m_pTree->videoChannel.GetHandle(), Entry(d, 0).GetHandle()));
}

// The stamp the standard handler compares is per description: changing one description never hides a change of another.
TEST_F(SDITest, EachDescriptionFollowsItsOwnStandard) {
  const CCompHandle generic = Published("SDI_Generic");
  ASSERT_EQ(0, Call(generic, qx::cepCopy, "Second"));
  const CCompHandle second = Published("SDI_Second");
  const CCompHandle working = Working("SDI_Second");
  Entry(generic, cepVideoStandard).WriteString("576i");
  Entry(second, cepVideoStandard).WriteString("480i");
  Entry(working, cepVideoStandard).WriteString("1080p");
  Entry(generic, cepVideoStandard).WriteString("480i");
  EXPECT_EQ(640, Area(generic).w);
  EXPECT_EQ(640, Area(second).w);
  EXPECT_EQ(1920, Area(working).w);
  Entry(second, cepVideoStandard).WriteString("576i");
  EXPECT_EQ(720, Area(second).w);
  EXPECT_EQ(576, Area(second).h);
}

// A description that inherits its standard carries the stamp of the description it inherits from: the handler
// run for the one must not take the change as already seen for the other (one stamp for the whole class did),
// while a second run for the same description and stamp changes nothing.
TEST_F(SDITest, InheritedStandardChangeIsNotTakenAsSeen) {
  auto* pSDI = dynamic_cast<qx::CSDICamera*>(m_pNode->Container().GetCamera("SDI"));
  ASSERT_NE(nullptr, pSDI);
  const CCompHandle published = Published("SDI_Generic");
  const CCompHandle working = Working("SDI_Generic");
  const CCompHandle aoi = Entry(published, cepActiveVideoAoi);
  Entry(aoi, 2).WriteInt(100);
  Entry(working, cepVideoStandard).WriteString("1080p"); // the handler runs for the working description
  EXPECT_EQ(1920, Area(working).w);
  ASSERT_EQ(Entry(working, cepVideoStandard).GetParam(QXP_SEL_STAMP).v.l,
            Entry(published, cepVideoStandard).GetParam(QXP_SEL_STAMP).v.l);
  EXPECT_EQ(100, Area(published).w);

  EXPECT_EQ(0, pSDI->VideoStandardChanged(Entry(published, cepVideoStandard).GetHandle()));
  EXPECT_EQ(1920, Area(published).w);
  EXPECT_EQ(1080, Area(published).h);
  Entry(aoi, 2).WriteInt(100);
  EXPECT_EQ(0, pSDI->VideoStandardChanged(Entry(published, cepVideoStandard).GetHandle()));
  EXPECT_EQ(100, Area(published).w);
}

// The HD-SDI node's set-up: "AutoDetect" made from the selected description, selected, hidden and switched on.
TEST_F(SDITest, HDSDINodeAddsAutoDetect) {
  EXPECT_EQ((std::vector<std::string>{"SDI_Generic=0", "SDI_AutoDetect=1"}), SelectorTable());
  EXPECT_EQ("SDI_AutoDetect", m_pTree->type.ReadAsString());
  const CCompHandle autoDetect = Published("SDI_AutoDetect");
  EXPECT_TRUE(Hidden(autoDetect));
  EXPECT_EQ("On", Entry(autoDetect, cepAutoDetectMode).ReadAsString());
  EXPECT_EQ("Off", Entry(Working("SDI_AutoDetect"), cepAutoDetectMode).ReadAsString());
  EXPECT_EQ("AutoDetect", Entry(autoDetect, qx::cepName).ReadString());
  EXPECT_EQ(1, m_pNode->Container().FindDescriptionValue(autoDetect.GetHandle()));
}

} // namespace
} // namespace qxtest
