// SettingStore.h: where stored lists live: list files, or the registry store for storage flags with bit 0 set.
#pragma once

#include <string>

namespace qxprop {

// The registry side of list storage: one text per (scope, name). Implementations are thread-safe.
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    virtual bool Read(int scope, const std::string& name, std::string& data) = 0;
    virtual bool Write(int scope, const std::string& name, const std::string& data, bool isVolatile) = 0;
    virtual bool Remove(int scope, const std::string& name) = 0;
};

// Storage of list texts, chosen by the storage flags. Stateless apart from the registry backend it uses.
class SettingStore {
public:
    // The file path of a stored setting: the name itself when it has a dot between two non-empty parts, else the
    // name with ".xml" appended (relative names are relative to the current folder).
    static std::string FilePath(const std::string& name);

    // Answers 0, -2025 (missing or unreadable) or another result code.
    static int Read(const std::string& name, int flags, int scope, std::string& data);
    static int Write(const std::string& name, int flags, int scope, const std::string& data);
    static int Remove(const std::string& name, int flags, int scope);

    // The backend for flags bit 0; replaceable (tests, other platforms). Never null.
    static RegistryBackend& Registry();
    static void SetRegistry(RegistryBackend* backend);
};

}  // namespace qxprop
