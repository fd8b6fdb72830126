// Where the platform root lies: $QX_PLATFORM_ROOT, $XDG_DATA_HOME/vantikor or ~/.local/share/vantikor.
#include "platform/os/QxPlatformRoot.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qxos {
namespace {

// Paths are built as plain strings from the environment, without creating anything on disk. An
// empty variable counts as unset. Slashes are trimmed before a suffix is joined, so "/data/" leads
// to "/data/vantikor", while a lone "/" is kept.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    // Covers processes started without HOME, by asking the user database.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/tmp";
}

} // namespace

std::string GetPlatformRoot() {
    if (const char* root = std::getenv("QX_PLATFORM_ROOT"); root != nullptr && *root != '\0')
        return WithoutTrailingSlash(root);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0')
        return WithoutTrailingSlash(data) + "/vantikor";
    return WithoutTrailingSlash(HomeDirectory()) + "/.local/share/vantikor";
}

std::string GetDefaultDocumentsDirectory() { return GetPlatformRoot() + "/documents"; }

} // namespace qxos
