// The platform root: the folder below which the layer keeps everything that is machine-wide.
#pragma once

#include <string>

// The root is $QX_PLATFORM_ROOT when set (and not empty), else $XDG_DATA_HOME/vantikor, else
// ~/.local/share/vantikor. It is read on every call, so a test may point it elsewhere between cases.
// Below it: "registry" (the persistent registry store), "volatile" (what a restart of the platform removes:
// volatile registry keys), "objects" (the lock and state files of named synchronisation objects) and
// "documents" (the default common documents folder).
namespace qxos {

// The current platform root, without a trailing '/'. Not created by this call.
std::string GetPlatformRoot();

// "<root>/documents": the folder that the registry value "Common Documents" names on a fresh platform.
std::string GetDefaultDocumentsDirectory();

// Simulates a restart of the platform: every volatile registry key of the current root is gone afterwards. A real
// restart of the machine has the same effect (the volatile folder remembers the boot it belongs to). Named objects
// are not affected: they vanish with the processes that hold them.
void RestartPlatform();

} // namespace qxos
