// qx::CModuleInfo and qx::GetModuleVersionString: the version of a loaded module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/QxModule.h"

namespace qx {

// Loads a module by name for its lifetime (names with and without ".dll" name the same module) and reads the
// version its build embedded. Owned by its user; no lock.
class CModuleInfo {
public:
    explicit CModuleInfo(const std::string& moduleName);
    ~CModuleInfo();
    CModuleInfo(const CModuleInfo&) = delete;
    CModuleInfo& operator=(const CModuleInfo&) = delete;

    bool IsLoaded() const { return module_.IsLoaded(); }
    // The name as stored: ".dll" appended unless it ends with ".dll".
    const std::string& GetName() const { return name_; }
    // Reads the version (all -1 when the module is not loaded or carries no version).
    const qxos::ModuleVersion& GetVersion();
    // The four numbers joined by separator (reads the version first when it was not read yet).
    std::string GetVersionString(const std::string& separator);

private:
    std::string name_;
    qxos::Module module_;
    qxos::ModuleVersion version_;
};

// "major.minor.build.revision" of the module, or "unknown" when it cannot be loaded or carries no version.
std::string GetModuleVersionString(const std::string& moduleName);

} // namespace qx
