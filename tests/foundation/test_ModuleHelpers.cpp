// Tests of qx::CModuleInfo, qx::GetModuleVersionString, qx::FindMatchingFiles and qx::GetSystemErrorText.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/CModuleInfo.h"
#include "foundation/SystemHelpers.h"
#include "platform/os/QxErrors.h"
#include "tests/support/PlatformRootScope.h"

namespace {

// The layer's own library carries the project's version; names with and without ".dll" are the same module.
TEST(ModuleHelpersTest, VersionOfAModule) {
    std::string version = qx::GetModuleVersionString("qxos");
    EXPECT_NE(version, "unknown");
    // Three dots mean four parts, the same four that GetVersionString joins below.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
    EXPECT_EQ(qx::GetModuleVersionString("qxos.dll"), version);
    EXPECT_EQ(qx::GetModuleVersionString("expat"), "unknown") << "a library without an embedded version";
    // A module that cannot be found gives the same text as one without a version, so callers
    // cannot tell the two apart here.
    EXPECT_EQ(qx::GetModuleVersionString("qxNoSuchModule"), "unknown");

    qx::CModuleInfo info("qxos");
    EXPECT_EQ(info.GetName(), "qxos.dll");
    EXPECT_EQ(qx::CModuleInfo("qxos.dll").GetName(), "qxos.dll");
    EXPECT_EQ(qx::CModuleInfo("qxos.DLL").GetName(), "qxos.DLL.dll") << "the suffix is compared exactly";
    EXPECT_EQ(info.GetVersionString("."), version);
    qx::CModuleInfo missing("qxNoSuchModule");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetVersion().major, -1);
    // The separator goes between the four fields. Without a loaded module each field stays at -1,
    // so this form never turns into "unknown".
    EXPECT_EQ(missing.GetVersionString("/"), "-1/-1/-1/-1");
}

class FindMatchingFilesTest : public qxtest::PlatformRootTest {};

TEST_F(FindMatchingFilesTest, ListsMatchesWithoutFolder) {
    std::string folder = platformRoot_.Root() + "/cams";
    std::filesystem::create_directories(folder);
    // Two names differ from the pattern only in case or not at all; the third must be left out.
    for (const char* name : {"CameraLink_Generic.xml", "cameralink_a.XML", "other.txt"})
        std::ofstream(folder + "/" + name) << "x";
    // Matching ignores case in both the stem and the extension. The vector comparison also fixes
    // the order: "CameraLink_Generic.xml" comes first, as 'C' sorts before 'c' by byte value.
    EXPECT_EQ(qx::FindMatchingFiles(folder + "/CameraLink_*.xml"),
              (std::vector<std::string>{"CameraLink_Generic.xml", "cameralink_a.XML"}));
    EXPECT_TRUE(qx::FindMatchingFiles(folder + "/*.bmp").empty());
}

TEST(SystemErrorTextTest, NoLineBreaks) {
    EXPECT_EQ(qx::GetSystemErrorText(qxos::kErrorFileNotFound), "The system cannot find the file specified.");
    for (uint32_t code = 0; code < 2000; ++code)
        EXPECT_EQ(qx::GetSystemErrorText(code).find_first_of("\r\n"), std::string::npos) << code;
    // A code without a message gives an empty string, not a placeholder.
    EXPECT_EQ(qx::GetSystemErrorText(0xFFFFFF), "");
}

} // namespace
