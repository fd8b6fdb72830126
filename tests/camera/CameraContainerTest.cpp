// Tests of the container: start-up scan, copy, export, re-open and import with their results, damaged files.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/camera/CameraTestSupport.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using qx::cepBitsPerPixel;
using qx::cepCopy;
using qx::cepExport;
using qx::cepImport;
using qx::cepName;
using qx::cepPixelsPerCycle;
using Strings = std::vector<std::string>;

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// The number of files this process holds open.
long OpenFileCount() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without files the selector offers the generic description only.
TEST_F(CameraTest, ContainerWithoutFilesOffersGeneric) {
  EXPECT_EQ((Strings{"CameraLink_Generic=0"}), SelectorTable());
  const CCompHandle generic = Published("CameraLink_Generic");
  ASSERT_TRUE(generic.IsValid());
  EXPECT_EQ("CameraLink", generic.GetStringParam(QXP_SEL_TEXT25));
  EXPECT_EQ("CameraLinkCameraDescription", generic.GetStringParam(QXP_SEL_TEXT31));
  EXPECT_EQ("CameraLink camera description", Working("CameraLink_Generic").GetStringParam(QXP_SEL_DOC));
  EXPECT_EQ(Working("CameraLink_Generic").GetHandle(), generic.GetIntParam(QXP_SEL_BASE));
  EXPECT_EQ("Generic", Entry(generic, cepName).ReadString());
  EXPECT_EQ(0, m_pNode->Container().FindDescriptionValue(generic.GetHandle()));
  EXPECT_EQ(generic.GetHandle(), m_pNode->Container().FindDescription(m_pTree->type.GetHandle()).GetHandle());
  EXPECT_THROW(m_pNode->Container().GetCamera("cameralink"), qx::EComponentNotFound);
  // The capture node hears of every change of a description through the handler it attached to "CamDef".
  const int changes = m_pNode->m_propertyChanges;
  Entry(generic, cepBitsPerPixel).WriteInt(10);
  EXPECT_LT(changes, m_pNode->m_propertyChanges);
}

// Copy, export, re-open and import: what is exported is found again by the scan and by the import.
TEST_F(CameraTest, CopyExportReopenImportRoundTrip) {
  const CCompHandle generic = Published("CameraLink_Generic");
  Entry(generic, cepPixelsPerCycle).WriteInt(2);
  EXPECT_EQ(0, Call(generic, cepCopy, "Cam1.XML"));
  EXPECT_EQ((Strings{"CameraLink_Generic=0", "CameraLink_Cam1.XML=1"}), SelectorTable());
  const CCompHandle cam = Published("CameraLink_Cam1.XML");
  ASSERT_TRUE(cam.IsValid());
  EXPECT_EQ(2, Entry(cam, cepPixelsPerCycle).ReadInt());
  EXPECT_EQ("Cam1.XML", Entry(cam, cepName).ReadString());
  Entry(cam, cepBitsPerPixel).WriteInt(24);

  EXPECT_EQ(0, Call(cam, cepExport));
  const std::string path = Folder() + "CameraLink_Cam1.XML.xml";
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(24, Entry(Working("CameraLink_Cam1.XML"), cepBitsPerPixel).ReadInt());
  EXPECT_EQ(24, Entry(cam, cepBitsPerPixel).ReadInt());

  Open();
  EXPECT_EQ((Strings{"CameraLink_Generic=0", "CameraLink_Cam1.XML=1"}), SelectorTable());
  const CCompHandle reopened = Published("CameraLink_Cam1.XML");
  ASSERT_TRUE(reopened.IsValid());
  EXPECT_EQ("Cam1.XML", Entry(reopened, cepName).ReadString());
  EXPECT_EQ(2, Entry(reopened, cepPixelsPerCycle).ReadInt());
  EXPECT_EQ(24, Entry(reopened, cepBitsPerPixel).ReadInt());
  EXPECT_EQ("Medium", Entry(reopened, qx::cepVideoOutput).ReadAsString());

  // An edit that is not exported goes when the file is imported again.
  Entry(reopened, cepBitsPerPixel).WriteInt(10);
  EXPECT_EQ(0, Call(reopened, cepImport));
  EXPECT_EQ(24, Entry(reopened, cepBitsPerPixel).ReadInt());

  // Without its file the import refuses and the application's values stay.
  Entry(reopened, cepBitsPerPixel).WriteInt(10);
  std::filesystem::remove(path);
  m_log.Clear();
  EXPECT_EQ(-2143, Call(reopened, cepImport));
  EXPECT_EQ(10, Entry(reopened, cepBitsPerPixel).ReadInt());
  EXPECT_NE(std::string::npos, m_log.Text().find("Cannot open/access file " + path));
}

// "Generic" is never stored or loaded; its edits stay in memory.
TEST_F(CameraTest, GenericHasNoFile) {
  const CCompHandle generic = Published("CameraLink_Generic");
  Entry(generic, cepBitsPerPixel).WriteInt(10);
  m_log.Clear();
  EXPECT_EQ(-2128, Call(generic, cepExport));
  EXPECT_NE(std::string::npos, m_log.Text().find("It is not allowed to save 'Generic' camera descriptions"));
  EXPECT_TRUE(!std::filesystem::exists(Folder()) || std::filesystem::is_empty(Folder()));
  EXPECT_EQ(10, Entry(Working("CameraLink_Generic"), cepBitsPerPixel).ReadInt());
  EXPECT_EQ(-2128, Call(generic, cepImport));
  EXPECT_EQ(10, Entry(generic, cepBitsPerPixel).ReadInt());
}

struct CopyCase {
  const char* name; // null: no argument
  int result;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << (c.name != nullptr ? c.name : "(no argument)"); }
class ContainerCopy : public CameraTest, public ::testing::WithParamInterface<CopyCase> {};

// A name that is refused creates nothing and changes nothing; existing names, "Generic" included, are never overwritten.
TEST_P(ContainerCopy, RefusesWithoutChangingAnything) {
  const CCompHandle generic = Published("CameraLink_Generic");
  ASSERT_EQ(0, Call(generic, cepCopy, "Cam1"));
  const CCompHandle cam = Published("CameraLink_Cam1");
  Entry(cam, cepBitsPerPixel).WriteInt(12);
  Entry(generic, cepBitsPerPixel).WriteInt(10);
  const Strings before = SelectorTable();

  EXPECT_EQ(GetParam().result, Call(cam, cepCopy, GetParam().name));
  EXPECT_EQ(before, SelectorTable());
  EXPECT_EQ(12, Entry(cam, cepBitsPerPixel).ReadInt());
  EXPECT_EQ(8, Entry(Working("CameraLink_Cam1"), cepBitsPerPixel).ReadInt());
  EXPECT_EQ(10, Entry(generic, cepBitsPerPixel).ReadInt());
  EXPECT_EQ(8, Entry(Working("CameraLink_Generic"), cepBitsPerPixel).ReadInt());
  EXPECT_EQ(2, m_pTree->publishedDescriptions.GetIntParam(QXP_SEL_CHILD_COUNT));
  EXPECT_EQ(3, m_pTree->invisibleDescriptions.GetIntParam(QXP_SEL_CHILD_COUNT)); // "CamDef" and the two
}

INSTANTIATE_TEST_SUITE_P(Names, ContainerCopy,
                         ::testing::Values(CopyCase{nullptr, -2108}, CopyCase{"", -2108}, CopyCase{"../Escape", -2108},
                                           CopyCase{"sub/dir", -2108}, CopyCase{"a:b", -2108},
                                           CopyCase{"Cam1", -2112}, CopyCase{"Generic", -2128},
                                           CopyCase{"generic", -2128}),
    [](const auto& i) { return i.param.name == nullptr ? std::string("no_argument") : ::qx::test::CaseName(i.param.name); });

// A method whose instance record names no container answers -2111 and does nothing.
TEST_F(CameraTest, MethodsWithoutContainerAreRefused) {
  const qx::ValueRecord none = qx::IntRecord(0);
  const qx::ValueRecord name = qx::StringRecord("X");
  const int hCopy = Entry(Published("CameraLink_Generic"), cepCopy).GetHandle();
  EXPECT_EQ(-2111, qx::CamDefCopyStub(hCopy, 0, &none, 1, &name, 1));
  EXPECT_EQ(-2111, qx::CamDefExportStub(hCopy, 0, nullptr, 0, nullptr, 0));
  EXPECT_EQ(-2111, qx::CamDefImportStub(hCopy, 0, &none, 1, nullptr, 0));
  const qx::ValueRecord number = qx::IntRecord(5);
  const qx::ValueRecord instance = qx::PointerRecord(&m_pNode->Container());
  EXPECT_EQ(-2108, qx::CamDefCopyStub(hCopy, 0, &instance, 1, &number, 1));
  EXPECT_EQ((Strings{"CameraLink_Generic=0"}), SelectorTable());
}

// The start-up scan reads exactly the files the export writes; others are ignored without harm.
TEST_F(CameraTest, ScanTakesOnlyDescriptionFiles) {
  const CCompHandle generic = Published("CameraLink_Generic");
  for (const char* name : {"B", "A", "My_Cam"}) {
    ASSERT_EQ(0, Call(generic, cepCopy, name));
    ASSERT_EQ(0, Call(Published(std::string("CameraLink_") + name), cepExport));
  }
  const std::string valid = ReadFile(Folder() + "CameraLink_A.xml");
  for (const char* file : {"CameraLink_generic.xml", "CameraLink_Cam.XML", "cameralink_X.xml", "CameraLink_.xml",
                           "SDI_Other.xml", "CameraLink_A.xml.bak"})
    WriteFile(Folder() + file, valid);
  Open();
  EXPECT_EQ((Strings{"CameraLink_Generic=0", "CameraLink_A=1", "CameraLink_B=2", "CameraLink_My_Cam=3"}),
            SelectorTable());
  EXPECT_EQ("My_Cam", Entry(Published("CameraLink_My_Cam"), cepName).ReadString());
  EXPECT_EQ("CameraLink", Published("CameraLink_My_Cam").GetStringParam(QXP_SEL_TEXT25));
}

// A damaged file is refused at start (logged, not selectable) and by the import (the published description stays).
TEST_F(CameraTest, DamagedFileLosesNothing) {
  const CCompHandle generic = Published("CameraLink_Generic");
  ASSERT_EQ(0, Call(generic, cepCopy, "Good"));
  const CCompHandle good = Published("CameraLink_Good");
  Entry(good, cepBitsPerPixel).WriteInt(12);
  ASSERT_EQ(0, Call(good, cepExport));
  const std::string path = Folder() + "CameraLink_Good.xml";
  const std::string text = ReadFile(path);
  WriteFile(Folder() + "CameraLink_Broken.xml", text.substr(0, text.size() / 2));

  m_log.Clear();
  Open();
  EXPECT_EQ((Strings{"CameraLink_Generic=0", "CameraLink_Good=1"}), SelectorTable());
  EXPECT_FALSE(Published("CameraLink_Broken").IsValid());
  EXPECT_FALSE(Working("CameraLink_Broken").IsValid());
  EXPECT_NE(std::string::npos, m_log.Text().find("CameraLink_Broken is not offered"));

  const CCompHandle reopened = Published("CameraLink_Good");
  Entry(reopened, cepBitsPerPixel).WriteInt(10);
  WriteFile(path, "<?xml version=\"1.0\"?><PropListFile><PropList name=\"x\"><Property name=");
  EXPECT_EQ(-2035, Call(reopened, cepImport));
  EXPECT_EQ(10, Entry(reopened, cepBitsPerPixel).ReadInt());
  EXPECT_EQ(12, Entry(Working("CameraLink_Good"), cepBitsPerPixel).ReadInt());
  EXPECT_EQ("Good", Entry(reopened, cepName).ReadString());
  // The refused file is closed again every time.
  const long open = OpenFileCount();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(-2035, Call(reopened, cepImport));
  EXPECT_EQ(open, OpenFileCount());
}

} // namespace
} // namespace qxtest
