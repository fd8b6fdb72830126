// Tests of the data folders: the registry value, its expansion, the fallback when it is missing, small buffers.
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "foundation/DataDirectories.h"
#include "foundation/FoundationLog.h"
#include "platform/os/QxRegistry.h"
#include "tests/support/PlatformRootScope.h"

namespace {

std::mutex g_logMutex;
std::string g_log;
void CaptureLog(std::string_view line) {
    std::lock_guard lock(g_logMutex);
    g_log.append(line);
}

class DataDirectoriesTest : public qxtest::PlatformRootTest {
protected:
    void SetUp() override {
        g_log.clear();
        previous_ = qx::SetFoundationLogHook(CaptureLog);
    }
    void TearDown() override { qx::SetFoundationLogHook(previous_); }
    qxos::RegKey ShellFolders() {
        qxos::RegKey key;
        EXPECT_EQ(qxos::RegKey(qxos::RegRoot::LocalMachine).Create(qxos::kShellFoldersKey, key), qxos::kErrorSuccess);
        return key;
    }
    qx::FoundationLogHook previous_ = nullptr;
};

// On a fresh platform the folders lie below the root's documents folder.
TEST_F(DataDirectoriesTest, FreshPlatform) {
    std::string documents = platformRoot_.Root() + "/documents";
    EXPECT_EQ(qx::GetCommonDocumentsDirectory(), documents);
    EXPECT_EQ(qx::GetCommonDataDirectory(), documents + "/Velgrin/Quorix");
    EXPECT_EQ(qx::GetLogDirectory(), documents + "/Velgrin/Quorix/Logs");
    EXPECT_EQ(qx::GetCameraFilesDirectory(), documents + "/Velgrin/Quorix/CameraFiles");
    EXPECT_EQ(g_log, "");

    char logs[1024] = "";
    EXPECT_EQ(qx::GetLogDirectory(logs, sizeof logs), static_cast<int>(qx::GetLogDirectory().size()) + 1);
    EXPECT_STREQ(logs, qx::GetLogDirectory().c_str());
    char data[1024];
    int length = qx::GetCommonDataDirectory(data, sizeof data);
    EXPECT_EQ(length, static_cast<int>(std::strlen(data)));
    EXPECT_STREQ(data, (documents + "/Velgrin/Quorix").c_str());
    char docs[1024];
    EXPECT_EQ(qx::GetCommonDocumentsDirectory(docs, sizeof docs), static_cast<int>(documents.size()) + 1);
}

// The value's environment variables are expanded.
TEST_F(DataDirectoriesTest, ExpandsTheValue) {
    ::setenv("QX_TEST_PUBLIC", "/srv/public", 1);
    ASSERT_EQ(ShellFolders().SetString(qxos::kCommonDocumentsValue, "%QX_TEST_PUBLIC%/Documents", qxos::kRegExpandSz),
              qxos::kErrorSuccess);
    EXPECT_EQ(qx::GetCameraFilesDirectory(), "/srv/public/Documents/Velgrin/Quorix/CameraFiles");
}

// Without the value the folders do not land at the root of the file system: the default documents folder is used
// and a warning says so.
TEST_F(DataDirectoriesTest, MissingValueFallsBackWithWarning) {
    ASSERT_EQ(ShellFolders().DeleteValue(qxos::kCommonDocumentsValue), qxos::kErrorSuccess);
    char logs[1024] = "";
    qx::GetLogDirectory(logs, sizeof logs);
    EXPECT_STREQ(logs, (platformRoot_.Root() + "/documents/Velgrin/Quorix/Logs").c_str());
    EXPECT_NE(g_log.find("qx::GetCommonDocumentsDirectory: WARNING!!! "), std::string::npos) << g_log;
    ASSERT_EQ(qxos::RegKey(qxos::RegRoot::LocalMachine).DeleteTree("SOFTWARE"), qxos::kErrorSuccess);
    EXPECT_EQ(qx::GetCameraFilesDirectory(), platformRoot_.Root() + "/documents/Velgrin/Quorix/CameraFiles");
}

// A result that does not fit gives 0 and an empty text, never another folder than the one asked for.
TEST_F(DataDirectoriesTest, TooSmallBuffers) {
    std::string logsPath = qx::GetLogDirectory();
    std::vector<char> exact(logsPath.size() + 1, 'z');
    EXPECT_EQ(qx::GetLogDirectory(exact.data(), exact.size()), static_cast<int>(logsPath.size()) + 1);
    std::vector<char> small(logsPath.size(), 'z');
    EXPECT_EQ(qx::GetLogDirectory(small.data(), small.size()), 0);
    EXPECT_EQ(small[0], '\0');
    std::string data = qx::GetCommonDataDirectory();
    std::vector<char> dataExact(data.size() + 1);
    EXPECT_EQ(qx::GetCommonDataDirectory(dataExact.data(), dataExact.size()), static_cast<int>(data.size()));
    char tiny[4] = "abc";
    EXPECT_EQ(qx::GetCommonDataDirectory(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(qx::GetCameraFilesDirectory(nullptr, 0), 0);
}

TEST(JoinPathTest, JoinsWithOneSlash) {
    EXPECT_EQ(qx::JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(qx::JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(qx::JoinPath("", "b"), "b");
    EXPECT_EQ(qx::JoinPath("/a", ""), "/a");
    EXPECT_EQ(qx::JoinPath("/", "b"), "/b");
    EXPECT_EQ(qx::JoinPath("/a", "Velgrin/Quorix"), "/a/Velgrin/Quorix");
}

} // namespace
