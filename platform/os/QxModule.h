// Shared libraries loaded by name, their file names and the versions their builds embed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/QxErrors.h"

// A module name is a library's name as the driver knows it: "qxPropHandling", "qxPropHandling.dll" and
// "libqxPropHandling.so" all name libqxPropHandling.so; a name with '/' is a path. A module already loaded in the
// process is found by its name; otherwise it is searched as the dynamic loader does, then beside libqxos.so and
// beside the executable.
//
// Versions: a library built with qx_embed_version() (cmake/QxHelpers.cmake) carries its four version numbers in an
// ELF note ("Vantikor", type kVersionNoteType, four 32-bit numbers: major, minor, build, revision).
namespace qxos {

inline constexpr uint32_t kVersionNoteType = 0x5156;

struct ModuleVersion {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t build = -1;
    int32_t revision = -1;
};

// A loaded module; copies share it, and the module is unloaded when the last copy goes.
class Module {
public:
    Module() = default;
    static Module Load(std::string_view name, uint32_t* status = nullptr);
    bool IsLoaded() const { return handle_ != nullptr; }
    // The file the module was loaded from (absolute when the loader knows it); empty when not loaded.
    std::string FileName() const;
    // The embedded version; false (and all -1) when the module is not loaded or carries none.
    bool GetVersion(ModuleVersion& version) const;

private:
    std::shared_ptr<void> handle_;
};

// The file name of the library that holds this address (a function or object of it); empty when unknown.
std::string GetModuleFileNameOf(const void* address);

} // namespace qxos
