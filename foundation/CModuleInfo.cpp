// qx::CModuleInfo and qx::GetModuleVersionString over the layer's modules.
#include "foundation/CModuleInfo.h"

#include "foundation/StringHelpers.h"

namespace qx {

// Loads a module under its completed name and turns its version numbers into text, with version_
// holding the last reading between calls.
CModuleInfo::CModuleInfo(const std::string& moduleName) : name_(moduleName) {
    if (!name_.ends_with(".dll"))
        name_ += ".dll";
    module_ = qxos::Module::Load(name_);
}

CModuleInfo::~CModuleInfo() = default;

const qxos::ModuleVersion& CModuleInfo::GetVersion() {
    if (module_.IsLoaded())
        module_.GetVersion(version_);
    return version_;
}

std::string CModuleInfo::GetVersionString(const std::string& separator) {
    // A major number of -1 means no version has been read, so a later call reuses the stored
    // numbers once a read has succeeded.
    if (version_.major == -1)
        GetVersion();
    std::string text;
    StringPrintf(text, "%d%s%d%s%d%s%d", version_.major, separator.c_str(), version_.minor, separator.c_str(),
                 version_.build, separator.c_str(), version_.revision);
    return text;
}

std::string GetModuleVersionString(const std::string& moduleName) {
    CModuleInfo info(moduleName);
    // The load check comes first; GetVersion then fills the numbers that GetVersionString formats
    // below.
    if (!info.IsLoaded() || info.GetVersion().major < 0)
        return "unknown";
    return info.GetVersionString(".");
}

} // namespace qx
