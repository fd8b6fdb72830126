// Tests of the small services: time, process id, debugger output, modules and their versions, file listing, errors.
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/QxDebugOutput.h"
#include "platform/os/QxErrors.h"
#include "platform/os/QxFiles.h"
#include "platform/os/QxModule.h"
#include "platform/os/QxTime.h"
#include "tests/support/PlatformRootScope.h"
#include "tests/support/CaseName.h"

// Checks the clocks, debugger output, module lookup, file listing and error texts against the
// running process, its loaded libraries and files on disk. Most cases are plain tests. The listing
// runs in a fixture that first fills a folder under the platform root, while the wildcard matcher
// is also driven directly by a table of patterns and names. The tick offset and the debug sink
// outlive a single call, so the tests that change them put them back for whatever runs next. The
// two functions declared here belong to test libraries whose version data the module test reads.
extern "C" int QxTestVersionedModule();
extern "C" int QxTestUnversionedModule();

using namespace qxos;

namespace {

// The tick count follows the monotonic clock in milliseconds and wraps at 32 bits; the counter has its frequency.
TEST(ServicesTest, ClocksAndProcessId) {
    uint64_t before = GetTickCount64();
    int64_t counterBefore = QueryPerformanceCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(GetTickCount64() - before, 19u);
    // The cast comes before the division because the elapsed counts are usually less than one
    // second's worth, which integer division would turn into 0.
    double seconds = static_cast<double>(QueryPerformanceCounter() - counterBefore) / QueryPerformanceFrequency();
    EXPECT_GE(seconds, 0.019);
    // The wide upper limit tolerates a busy machine but still catches a frequency that does not
    // fit the counter.
    EXPECT_LT(seconds, 5.0);
    // Places the 32-bit count just below its limit: with the offset added it reads 0xFFFFFFFA, so
    // 6 ms later it reaches 0 and after the 20 ms sleep it stands near 14.
    SetTickCountOffsetForTesting(0xFFFFFFFFu - static_cast<uint32_t>(GetTickCount64()) - 5);
    uint32_t nearWrap = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t afterWrap = GetTickCount();
    SetTickCountOffsetForTesting(0);
    EXPECT_LT(afterWrap, nearWrap) << "wrapped";
    // Unsigned subtraction works modulo 2^32: 14 - 0xFFFFFFFA gives 20, the time really slept.
    EXPECT_GE(static_cast<uint32_t>(afterWrap - nearWrap), 19u) << "differences stay right across the wrap";
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(::getpid()));
}

// Debugger output reaches an installed sink unchanged and goes back to the default afterwards.
TEST(ServicesTest, DebugOutputSinkCanBeCaptured) {
    {
        qxtest::DebugOutputCapture capture;
        OutputDebugString("first ");
        OutputDebugString("second\n");
        EXPECT_EQ(capture.Text(), "first second\n");
        {
            // The inner capture takes over the output, and its end must bring back the outer
            // capture rather than the default sink, or "again" would be missing below.
            qxtest::DebugOutputCapture inner;
            OutputDebugString("inner");
            EXPECT_EQ(inner.Text(), "inner");
        }
        OutputDebugString("again");
        EXPECT_EQ(capture.Text(), "first second\nagain");
    }
    // The result tells of the sink in place before this call, so false means that the outer
    // capture removed itself.
    EXPECT_FALSE(SetDebugOutputSink({})) << "the default sink is back";
}

// A module is found by its bare name, with ".dll" and by its file name, and reports the version its build embedded.
TEST(ServicesTest, ModuleVersions) {
    // Calling into both libraries also makes the program depend on them, so a linker that drops
    // unreferenced libraries keeps them.
    ASSERT_EQ(QxTestVersionedModule() + QxTestUnversionedModule(), 3); // both are loaded
    for (const char* name : {"qxtest_versioned", "qxtest_versioned.dll", "libqxtest_versioned.so"}) {
        uint32_t status = 0;
        Module module = Module::Load(name, &status);
        ASSERT_TRUE(module.IsLoaded()) << name;
        EXPECT_EQ(status, kErrorSuccess);
        ModuleVersion version;
        ASSERT_TRUE(module.GetVersion(version)) << name;
        EXPECT_EQ(version.major, 3);
        EXPECT_EQ(version.minor, 4);
        EXPECT_EQ(version.build, 5);
        EXPECT_EQ(version.revision, 6);
        // The slash in the suffix requires a path with a folder, whichever spelling was used to
        // load the module.
        EXPECT_TRUE(module.FileName().ends_with("/libqxtest_versioned.so")) << module.FileName();
    }
    Module qxos = Module::Load("qxos");
    ModuleVersion version;
    EXPECT_TRUE(qxos.GetVersion(version));
    EXPECT_GE(version.major, 1);

    Module unversioned = Module::Load("qxtest_unversioned");
    ASSERT_TRUE(unversioned.IsLoaded());
    // The version still holds the numbers read from qxos, so the -1 below shows that a failed
    // query overwrites them.
    EXPECT_FALSE(unversioned.GetVersion(version));
    EXPECT_EQ(version.major, -1);

    uint32_t status = 0;
    EXPECT_FALSE(Module::Load("qxNoSuchModule", &status).IsLoaded());
    EXPECT_EQ(status, kErrorFileNotFound);
    // Goes the other way, from the address of a function to the file of the library that contains
    // it.
    EXPECT_TRUE(GetModuleFileNameOf(reinterpret_cast<const void*>(&QxTestVersionedModule))
                    .ends_with("libqxtest_versioned.so"));
}

class FindFilesTest : public qxtest::PlatformRootTest {
protected:
    void SetUp() override {
        folder_ = platformRoot_.Root() + "/CameraFiles";
        // Creates CameraFiles as well, as the parent. The folder's upper-case extension lets
        // "*.xml" hit a directory.
        std::filesystem::create_directories(folder_ + "/Sub.XML");
        // "x.xmlx" is there to catch a match that stops at the end of the pattern instead of the
        // end of the name.
        for (const char* name : {"CameraLink_A.xml", "CameraLink_B.XML", "SDI_Generic.xml", "notes.txt", "x.xmlx"})
            std::ofstream(folder_ + "/" + name) << "x";
    }
    std::string folder_;
};

// Wildcards match without regard to case; folders that match are listed; names come without their folder.
TEST_F(FindFilesTest, MatchesWildcardsWithoutCase) {
    EXPECT_EQ(FindFiles(folder_ + "/*.xml"),
              (std::vector<std::string>{"CameraLink_A.xml", "CameraLink_B.XML", "SDI_Generic.xml", "Sub.XML"}));
    EXPECT_EQ(FindFiles(folder_ + "/cameralink_?.xml"),
              (std::vector<std::string>{"CameraLink_A.xml", "CameraLink_B.XML"}));
    // The comparison includes the order, which goes by character code: "Sub.XML" precedes
    // "notes.txt" because capitals sort before small letters.
    EXPECT_EQ(FindFiles(folder_ + "/*"), (std::vector<std::string>{"CameraLink_A.xml", "CameraLink_B.XML",
                                                                   "SDI_Generic.xml", "Sub.XML", "notes.txt",
                                                                   "x.xmlx"}))
        << "never '.' or '..'";
    EXPECT_TRUE(FindFiles(folder_ + "/*.bmp").empty());
    // A missing folder gives an empty list, just like a folder without a match.
    EXPECT_TRUE(FindFiles(platformRoot_.Root() + "/missing/*.xml").empty());
    // A pattern without wildcards lists the one file of that name.
    EXPECT_EQ(FindFiles(folder_ + "/notes.txt"), (std::vector<std::string>{"notes.txt"}));
}

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, Matches) {
    EXPECT_EQ(MatchWildcardNoCase(GetParam().pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " / " << GetParam().name;
}

// In "a*b*c" the stars can cover "X" and "YbZ", so a matcher must let a star run past an earlier
// "b". The whole name has to be used up, which is why "*.xml" refuses "a.xml.bak". The name
// generator spells out the wildcards and dots as words, since googletest needs unique test names
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WildcardTest,
                         ::testing::Values(WildcardCase{"*", "", true}, WildcardCase{"*", "abc", true},
                                           WildcardCase{"?", "", false}, WildcardCase{"a*b*c", "aXbYbZc", true},
                                           WildcardCase{"a*b*c", "aXbYbZ", false},
                                           WildcardCase{"*.xml", "a.xml.bak", false},
                                           WildcardCase{"**x", "ax", true}, WildcardCase{"A?C", "abc", true},
                                           WildcardCase{"abc", "ab", false}, WildcardCase{"ab", "abc", false}),
    [](const auto& i) { std::string t = std::string(i.param.pattern) + " vs " + (*i.param.name ? i.param.name : "empty"); std::string out; for (char c : t) out += c == '*' ? std::string(" star ") : c == '?' ? std::string(" any ") : c == '.' ? std::string(" dot ") : std::string(1, c); return ::qx::test::CaseName(out); });

// Error texts are single lines; unknown codes have none.
TEST(ServicesTest, ErrorTexts) {
    for (uint32_t code : {kErrorSuccess, kErrorFileNotFound, kErrorAccessDenied, kErrorNoMoreItems,
                          kErrorKeyDeleted, kErrorTooManyPosts, kErrorIoPending}) {
        std::string text = GetSystemErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        // Both characters are searched for, so a trailing line end would fail too.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    }
    EXPECT_EQ(GetSystemErrorText(0x7654321), "");
    EXPECT_EQ(ErrorFromErrno(ENOENT), kErrorFileNotFound);
}

} // namespace
