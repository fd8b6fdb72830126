// Tests of the entries of a class's base list: every entry at its fixed position with its name, flags, table and value.
#include <set>

#include "tests/camera/CameraTestSupport.h"
#include "tests/support/CaseName.h"

namespace qxtest {
namespace {

using Strings = std::vector<std::string>;

// These tables list "text=value" in the order the entry holds its dictionary. The comparison
// covers order as well as content, so swapping two rows here fails the test just like a wrong
// number.
const Strings kVideoOutputCL = {"Undefined=-1", "Base=2", "Medium=5", "Full=10"};
const Strings kInterlaced = {"None=0", "Interlaced=1", "InvertedInterlaced=2"};
const Strings kParity = {"Green-red=0", "Red-green=1", "Blue-green=2", "Green-blue=3"};
// This is the full table of a new description, in value order from 0 to 16. The rules later narrow
// it and reorder it, so this order says nothing about what is offered after an edit.
const Strings kTapsX = {"1X=0",  "1X2=1",  "2X=2",    "2XE=3",   "2XM=4",  "1X3=5",  "3X=6",  "1X4=7",  "4X=8",
                        "2X2=9", "2X2E=10", "2X2M=11", "4XE=12", "1X8=13", "8X=14", "4X2=15", "4X2E=16"};

// One row is one entry of one class. With flags at -1 the test stops after name and doc, so table,
// value and maximum of such a row have no effect.
struct EntryCase {
  NodeKind kind;
  int position;
  const char* name;
  int flags;           // -1: a list, not checked
  Strings table;       // "text=value" in order
  const char* value;   // as text
  int maximum;         // 0: none checked
  const char* doc;
};
// GoogleTest finds this function through the namespace of EntryCase, so it has to stay beside the
// struct. A failure then prints, for example, "board Format".
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << (c.kind == NodeKind::SDI ? "SDI " : c.kind == NodeKind::CameraLink ? "board " : "plain ") << c.name;
}

// Joins each pair into one string, so {"Base", 2} becomes "Base=2" and a mismatch shows text and
// number together. An entry without a dictionary is expected to give an empty list.
Strings TableOf(const CCompHandle& entry) {
  std::vector<std::pair<std::string, int>> entries;
  Strings texts;
  for (const auto& [text, value] : entry.GetDictEntries(entries)) texts.push_back(text + "=" + std::to_string(value));
  return texts;
}

class CameraEntries : public CameraTest, public ::testing::WithParamInterface<EntryCase> {};

// Catches an entry at another position, with another name, flags, table or start value: the board classes and the
// capture nodes reach entries by position, and stored files and applications by name and text.
TEST_P(CameraEntries, StandAtTheirPositions) {
  const EntryCase& c = GetParam();
  // CameraLink rows use the node the fixture already holds; the other kinds need their own node
  // opened before m_pNode is read.
  if (c.kind != NodeKind::CameraLink) Open(c.kind);
  const CCompHandle entry = Entry(m_pNode->Container().GetMethodList(), c.position);
  // Stops here on a free position, because all later checks read from the entry.
  ASSERT_TRUE(entry.IsValid());
  EXPECT_EQ(c.name, entry.GetName());
  EXPECT_EQ(c.doc, entry.GetStringParam(QXP_SEL_DOC));
  if (c.flags < 0) return;
  // Only the low nine bits are compared, so an expected value must fit in 0x1FF. 0x107 does, and
  // higher bits on the entry do not disturb the test.
  EXPECT_EQ(c.flags, entry.GetIntParam(QXP_SEL_FLAGS_GET) & 0x1FF);
  EXPECT_EQ(c.table, TableOf(entry));
  // Reading as text gives the dictionary text where there is one: "VideoOutput" is expected as
  // "Base", not as 2.
  EXPECT_EQ(c.value, entry.ReadAsString());
  // The maximum is checked apart from the table because the two can differ: the SDI "BitsPerPixel"
  // table ends at 12, but its maximum is 14.
  if (c.maximum != 0) {
    EXPECT_EQ(c.maximum, entry.ReadInt(qx::ValueIndexMax));
  }
}

constexpr NodeKind B = NodeKind::CameraLink;
constexpr NodeKind P = NodeKind::PlainCameraLink;
constexpr NodeKind S = NodeKind::SDI;
// An empty table is compared like any other, so a plain value that gains a dictionary fails its
// row.
const Strings kNone = {};

// The plain class has a single row, "Format", where it lacks "BayerPacked=3". Test names join
// kind, position and entry name. Names such as "Copy@is" pass through CaseName because GoogleTest
// accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraEntries,
    ::testing::Values(
        EntryCase{B, 0, "Name", 5, kNone, "Generic", 0, ""},
        EntryCase{B, 1, "VideoOutput", 0x41, kVideoOutputCL, "Base", 0, ""},
        EntryCase{B, 5, "ActiveVideoAoi", -1, kNone, "", 0, ""},
        EntryCase{B, 9, "InterlacedType", 7, kInterlaced, "None", 0, ""},
        EntryCase{B, 12, "BitsPerPixel", 0x107,
                  {"8=8", "10=10", "12=12", "14=14", "16=16", "24=24", "30=30", "36=36"}, "8", 36, ""},
        EntryCase{B, 13, "PixelsPerCycle", 0x107, {"1=1", "2=2", "3=3", "4=4", "8=8"}, "1", 8, ""},
        EntryCase{B, 14, "DataValid", 3, {"Active=0", "InActive=1"}, "InActive", 0,
                  "Defines whether the data valid signal shall be evaluated or not"},
        EntryCase{B, 15, "Format", 3, {"Mono=1", "Bayer=2", "BayerPacked=3", "RGB=4"}, "Mono", 0, ""},
        EntryCase{P, 15, "Format", 3, {"Mono=1", "Bayer=2", "RGB=4"}, "Mono", 0, ""},
        EntryCase{B, 16, "BayerParity", 0x17, kParity, "Green-red", 0, ""},
        EntryCase{B, 21, "ScanMode", 3, {"Area=0", "Line=1"}, "Area", 0, ""},
        EntryCase{B, 29, "TapsXGeometry", 0x107, kTapsX, "1X", 0, "The tap geometry in X direction"},
        EntryCase{B, 30, "TapsYGeometry", 0x107, {"1Y=0", "1Y2=1", "2YE=2"}, "1Y", 0, "The tap geometry in Y direction"},
        EntryCase{B, 31, "Copy@is", -1, kNone, "", 0,
                  "Creates a new camera description based on this one with the name passed to this function. The "
                  "newly created camera description must be exported to become permanently available. If not "
                  "exported closing the device will also delete the camera description"},
        EntryCase{B, 32, "Export@i", -1, kNone, "", 0, "Exports this camera description to a file on the hard disc"},
        EntryCase{B, 33, "Import@i", -1, kNone, "", 0,
                  "Imports the default values for this camera description from a file on the hard disc"},
        EntryCase{S, 0, "Name", 5, kNone, "Generic", 0, ""},
        EntryCase{S, 1, "VideoOutput", 0x41, {"Undefined=-1", "Auto=0", "SD-SDI=11", "HD-SDI=12", "3G-SDI=13"}, "Auto",
                  0, ""},
        EntryCase{S, 2, "VideoStandard", 7, {"480i=4", "576i=5", "720p=6", "1080i=7", "1080p=8"}, "720p", 0, ""},
        EntryCase{S, 5, "ActiveVideoAoi", -1, kNone, "", 0, ""},
        EntryCase{S, 9, "InterlacedType", 7, kInterlaced, "None", 0, ""},
        EntryCase{S, 12, "BitsPerPixel", 0x107, {"8=8", "10=10", "12=12"}, "10", 14, ""},
        EntryCase{S, 15, "Format", 3, {"Bayer=2", "YUV=5"}, "YUV", 0, ""},
        EntryCase{S, 16, "BayerParity", 0x17, kParity, "Green-red", 0, ""},
        EntryCase{S, 38, "AutoDetectMode", 0x17, {"Off=0", "On=1"}, "Off", 0, ""}),
    [](const auto& i) { return "kind" + std::to_string(static_cast<int>(i.param.kind)) + "_" + std::to_string(i.param.position) + "_" + ::qx::test::CaseName(i.param.name); });

// The positions are the complete set a class may use, while the handlers are only a required
// minimum: an additional handler does not fail the test.
struct ClassCase {
  NodeKind kind;
  std::set<int> positions;
  Strings handlers;
  qx::TCameraArea area;
};
class CameraClassLayout : public CameraTest, public ::testing::WithParamInterface<ClassCase> {};

// Catches an entry created at a position the class does not use, a missing change handler, and an active area
// with other start values or no lower limit.
TEST_P(CameraClassLayout, UsesOnlyItsPositions) {
  const ClassCase& c = GetParam();
  Open(c.kind);
  const CCompHandle base = m_pNode->Container().GetMethodList();
  std::set<int> used;
  // Probes 256 positions, far beyond the highest expected one, 38. A free position has to give an
  // invalid handle for this scan to work.
  for (int position = 0; position <= 0xFF; ++position) {
    if (Entry(base, position).IsValid()) used.insert(position);
  }
  // Comparing whole sets reports missing and surplus positions in one failure.
  EXPECT_EQ(c.positions, used);
  for (const std::string& name : c.handlers)
    EXPECT_TRUE(m_pTree->callbacks.FirstChild().HasChild(name)) << name;
  const CCompHandle aoi = Entry(base, qx::cepActiveVideoAoi);
  // The array index is also the child position in the area list: 0 is x, 1 is y, 2 is w and 3 is
  // h.
  const int values[4] = {c.area.x, c.area.y, c.area.w, c.area.h};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(values[i], Entry(aoi, i).ReadInt()) << i;
    // The lower limit is 0 for width and height too, not just for the origin.
    EXPECT_EQ(0, Entry(aoi, i).ReadInt(qx::ValueIndexMin)) << i;
  }
}

// The SDI area of 1280 by 720 fits the "720p" start value of its "VideoStandard". The test name
// holds only the kind, so a second row of the same kind would clash, as GoogleTest needs unique
// names.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraClassLayout,
    ::testing::Values(ClassCase{B,
                                {0, 1, 5, 9, 12, 13, 14, 15, 16, 21, 29, 30, 31, 32, 33},
                                {"CameraLinkCameraFormatHandler@ii", "CameraLinkCameraBitsPerPixelHandler@ii",
                                 "CameraLinkCameraPixelsPerCycleHandler@ii", "CameraLinkCameraScanModeHandler@ii",
                                 "CameraLinkCameraTapsXGeometryHandler@ii"},
                                {0, 0, 250, 250}},
                      ClassCase{S,
                                {0, 1, 2, 5, 9, 12, 15, 16, 31, 32, 33, 38},
                                {"SDICameraFormatHandler@ii", "SDICameraVideoStandardHandler@ii"},
                                {0, 0, 1280, 720}}),
    [](const auto& i) { return "kind" + std::to_string(static_cast<int>(i.param.kind)); });

} // namespace
} // namespace qxtest
