// Tests of the description names: splitting, the one rule for stored names, file names and the description folder.
#include <gtest/gtest.h>

#include "camera/CameraNames.h"
#include "foundation/DataDirectories.h"
#include "tests/support/PlatformRootScope.h"
#include "tests/support/CaseName.h"

namespace {

// Only the first underscore separates, so a name may contain more of them: "CameraLink_My_Camera"
// gives "CameraLink" and "My_Camera".
TEST(CameraNames, SplitAtTheFirstSeparator) {
  std::string cls = "untouched";
  std::string name = "untouched";
  EXPECT_TRUE(qx::SplitCameraDescriptionName("CameraLink_My_Camera", cls, name));
  EXPECT_EQ("CameraLink", cls);
  EXPECT_EQ("My_Camera", name);
  // An empty class part is accepted; only an empty name part is refused.
  EXPECT_TRUE(qx::SplitCameraDescriptionName("_X", cls, name));
  EXPECT_EQ("", cls);
  EXPECT_EQ("X", name);
  // Reset after the successful calls, so that the loop can show that a failed split leaves both
  // outputs alone.
  cls = name = "untouched";
  for (const char* bad : {"", "CameraLink", "CameraLink_"}) {
    EXPECT_FALSE(qx::SplitCameraDescriptionName(bad, cls, name)) << bad;
    EXPECT_EQ("untouched", cls);
    EXPECT_EQ("untouched", name);
  }
  EXPECT_EQ("CameraLink_Generic", qx::MakeCameraDescriptionName("CameraLink", qx::GenericCameraName()));
}

// A check of 0 accepts the name, -2108 refuses its form, and -2128 marks the reserved generic
// name.
struct NameCase {
  const char* name;
  int check;
};
class CameraNameRule : public ::testing::TestWithParam<NameCase> {};

// Names that would leave the description folder or cannot be file names are refused, "Generic" in any case has no file.
TEST_P(CameraNameRule, ChecksAName) { EXPECT_EQ(GetParam().check, qx::CheckCameraDescriptionName(GetParam().name)); }

// Dots are allowed inside a name, yet ".." alone is refused. The index leads each test name
// because names that differ only in special characters, such as "a*" and "a?", could otherwise end
// up alike.
INSTANTIATE_TEST_SUITE_P(Names, CameraNameRule,
                         ::testing::Values(NameCase{"Cam1", 0}, NameCase{"My_Cam 2.5", 0}, NameCase{"Cam1.XML", 0},
                                           NameCase{"", -2108}, NameCase{"../x", -2108}, NameCase{"..", -2108},
                                           NameCase{"a/b", -2108}, NameCase{"a\\b", -2108}, NameCase{"a:b", -2108},
                                           NameCase{"a*", -2108}, NameCase{"a?", -2108}, NameCase{"a\"b", -2108},
                                           NameCase{"a<b>", -2108}, NameCase{"a|b", -2108}, NameCase{"a\nb", -2108},
                                           NameCase{"Generic", -2128}, NameCase{"generic", -2128},
                                           NameCase{"GENERIC", -2128}),
    [](const auto& i) { return std::to_string(i.index) + "_" + ::qx::test::CaseName(i.param.name); });

// Whatever name is stored is read back by the scan under the same full name; everything else is skipped.
TEST(CameraNames, FileNamesRoundTrip) {
  // A name that itself ends in ".xml" has to keep that ending, so parsing may strip just one
  // extension. "My_Generic" passes because only the whole name counts as generic.
  for (const char* name : {"Cam1", "Cam1.XML", "Cam1.xml", "My_Cam", "My_Generic", "x.y"}) {
    const std::string file = qx::CameraDescriptionFileName("CameraLink", name);
    std::string fullName;
    ASSERT_TRUE(qx::ParseCameraDescriptionFileName(file, "CameraLink", fullName)) << file;
    EXPECT_EQ(std::string("CameraLink_") + name, fullName);
  }
  std::string fullName = "untouched";
  // Class prefix and extension are matched with case, while "Generic" is refused in either
  // spelling. The rest lack a name or separator, belong to another class, or carry text after the
  // extension.
  for (const char* file : {"CameraLink_Cam.XML", "CameraLink_generic.xml", "CameraLink_Generic.xml", "cameralink_X.xml",
                           "CameraLink_.xml", "CameraLink.xml", "SDI_X.xml", "CameraLink_X.xml.bak"}) {
    EXPECT_FALSE(qx::ParseCameraDescriptionFileName(file, "CameraLink", fullName)) << file;
  }
  // One check after the loop is enough: a write by any refused file would still show here.
  EXPECT_EQ("untouched", fullName);
}

TEST(CameraNames, DescriptionFolder) {
  // Has to exist before the calls with an empty folder, which resolve to the platform's directory.
  qxtest::PlatformRootScope root;
  EXPECT_EQ("/data/camerafiles", qx::CameraFilesFolder("/data"));
  EXPECT_EQ("/data/camerafiles", qx::CameraFilesFolder("/data/"));
  // A trailing separator is not doubled, and a path with backslashes is continued with a
  // backslash.
  EXPECT_EQ("C:\\data\\camerafiles", qx::CameraFilesFolder("C:\\data\\"));
  EXPECT_EQ(qx::GetCameraFilesDirectory(), qx::CameraFilesFolder(""));
  // rfind with start 0 can match only at the beginning, so 0 means the path starts with the test
  // root.
  EXPECT_EQ(0u, qx::CameraFilesFolder("").rfind(root.Root(), 0));
}

} // namespace
