// The product's data folders from the registry value "Common Documents".
#include "foundation/DataDirectories.h"

#include <cstring>

#include "foundation/FoundationLog.h"
#include "foundation/StringHelpers.h"
#include "platform/os/QxPlatformRoot.h"
#include "platform/os/QxRegistry.h"

namespace qx {
namespace {

// Copies text with its terminator when it fits into size bytes; else leaves an empty text. True when copied.
bool CopyOut(const std::string& text, char* buffer, size_t size) {
    // Without a buffer of at least one byte there is no room even for the terminator, so nothing
    // is written.
    if (buffer == nullptr || size == 0)
        return false;
    // The terminator counts: a text of 5 characters needs 6 bytes and is refused at 5.
    if (text.size() + 1 > size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::string left = a, right = b;
    // Stops at one character so that a root path survives: "///" becomes "/", while "/srv//"
    // becomes "/srv".
    while (left.size() > 1 && left.back() == '/')
        left.pop_back();
    size_t skip = right.find_first_not_of('/');
    // A right part made only of slashes becomes empty; calling substr with npos would throw
    // std::out_of_range.
    right = skip == std::string::npos ? std::string() : right.substr(skip);
    // The root already ends in the separator, so "/" and "Logs" give "/Logs" and not "//Logs".
    if (left == "/")
        return left + right;
    // With nothing left on the right no separator is added: "/srv" and "//" give "/srv".
    return right.empty() ? left : left + "/" + right;
}

std::string GetCommonDocumentsDirectory() {
    qxos::RegKey key;
    std::string value;
    // The steps short-circuit, so the value is queried only when the key could be opened. An empty
    // value counts as unreadable, since JoinPath would then return the product's subfolder as a
    // relative path.
    bool read = qxos::RegKey(qxos::RegRoot::LocalMachine).Open(qxos::kShellFoldersKey, key) == qxos::kErrorSuccess &&
                key.QueryString(qxos::kCommonDocumentsValue, value) == qxos::kErrorSuccess && !value.empty();
    if (!read) {
        // Without the value the folders would land at the root of the file system.
        value = qxos::GetDefaultDocumentsDirectory();
        std::string line;
        StringPrintf(line,
                     "%s: WARNING!!! The registry value '%s' cannot be read; using the default folder '%s'.\n",
                     "qx::GetCommonDocumentsDirectory", qxos::kCommonDocumentsValue, value.c_str());
        FoundationLogWarning(line);
    }
    // Expansion applies to the registry text and to the default folder alike.
    return qxos::ExpandEnvironmentStrings(value);
}

// Nothing is cached: each call, also through the two folders below, reads the registry again and
// may log the warning again.
std::string GetCommonDataDirectory() { return JoinPath(GetCommonDocumentsDirectory(), "Velgrin/Quorix"); }

std::string GetLogDirectory() { return JoinPath(GetCommonDataDirectory(), "Logs"); }

std::string GetCameraFilesDirectory() { return JoinPath(GetCommonDataDirectory(), "CameraFiles"); }

int GetCommonDocumentsDirectory(char* buffer, size_t size) {
    std::string text = GetCommonDocumentsDirectory();
    return CopyOut(text, buffer, size) ? static_cast<int>(text.size()) + 1 : 0;
}

int GetCommonDataDirectory(char* buffer, size_t size) {
    std::string text = GetCommonDataDirectory();
    // Returns the length without the terminator, unlike the other buffer forms: a path of 20
    // characters gives 20 here and 21 there.
    return CopyOut(text, buffer, size) ? static_cast<int>(text.size()) : 0;
}

int GetLogDirectory(char* buffer, size_t size) {
    std::string text = GetLogDirectory();
    return CopyOut(text, buffer, size) ? static_cast<int>(text.size()) + 1 : 0;
}

int GetCameraFilesDirectory(char* buffer, size_t size) {
    std::string text = GetCameraFilesDirectory();
    return CopyOut(text, buffer, size) ? static_cast<int>(text.size()) + 1 : 0;
}

} // namespace qx
