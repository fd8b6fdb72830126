// SettingStore.cpp: list files on disk and the registry store behind the storage flags.
#include "platform/proplib/SettingStore.h"

#include "platform/os/QxRegistry.h"
#include "platform/proplib/qxPropHandling.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace qxprop {

namespace {

// Moves list texts between memory and one of two stores, a file or the OS registry, picked on each
// call by the registry bit in the flags. The SettingStore calls at the end branch on that bit:
// file traffic goes through FilePath and the file helpers, registry traffic to the backend
// Registry() returns. Failures in either branch come back as the single code
// QXP_E_CANT_ACCESS_DATA. The one piece of shared state is the replaceable backend pointer,
// guarded by a mutex.
bool ReadFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes this test and yields an empty text; data is left untouched on every
    // failure path.
    if (in.bad()) return false;
    data = text.str();
    return true;
}

// Writes through a temporary file renamed into place, so a failed store leaves the previous file intact.
bool WriteFile(const std::string& path, const std::string& data)
{
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system; the process ID keeps two processes from sharing it.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Flushing first makes errors in buffered output, such as a full disk, show up in the test
        // below, before the rename.
        out.flush();
        if (!out) {
            out.close();
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Creates each missing folder from the top down. For "/a/b" the empty prefix before the first
// slash is skipped, then "/a" and "/a/b" are checked; the extra pass at k == dir.size() handles
// the last part, which has no slash after it.
bool MakeDirs(const std::string& dir)
{
    std::string cur;
    for (size_t k = 0; k <= dir.size(); ++k) {
        if (k == dir.size() || dir[k] == '/') {
            if (!cur.empty()) {
                struct stat st {};
                if (::stat(cur.c_str(), &st) != 0 && ::mkdir(cur.c_str(), 0755) != 0) return false;
            }
        }
        if (k < dir.size()) cur += dir[k];
    }
    return true;
}

bool WriteWithFolders(const std::string& path, const std::string& data)
{
    const size_t slash = path.rfind('/');
    // A bare name, or a file directly under "/", has no folder to create.
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
    return WriteFile(path, data);
}

// The registry store of the OS layer: one binary value per stored list, named after it, in a key per scope;
// volatile lists live in a volatile key beside it.
class OsRegistry : public RegistryBackend {
public:
    bool Read(int scope, const std::string& name, std::string& data) override
    {
        // The volatile key is tried first, so its entry wins if both keys hold the name.
        for (bool isVolatile : {true, false}) {
            qxos::RegKey key;
            if (qxos::RegKey(Root(scope)).Open(KeyPath(isVolatile), key) != qxos::kErrorSuccess) continue;
            uint32_t type = 0;
            std::vector<uint8_t> bytes;
            if (key.QueryValue(name, type, bytes) != qxos::kErrorSuccess) continue;
            data.assign(bytes.begin(), bytes.end());
            return true;
        }
        return false;
    }
    bool Write(int scope, const std::string& name, const std::string& data, bool isVolatile) override
    {
        // The keys on the way stay persistent; only the key of the volatile lists is volatile.
        qxos::RegKey base, key;
        if (qxos::RegKey(Root(scope)).Create(kBasePath, base) != qxos::kErrorSuccess ||
            base.Create(isVolatile ? "VolatileLists" : "StoredLists", key, isVolatile) != qxos::kErrorSuccess)
            return false;
        if (key.SetValue(name, qxos::kRegBinary, data.data(), data.size()) != qxos::kErrorSuccess) return false;
        // An entry of the other kind under the same name would shadow or outlive this one.
        qxos::RegKey other;
        // Runs only after the new value is stored, so a failed write keeps the other entry.
        // Finding nothing to delete is normal, hence the ignored result.
        if (qxos::RegKey(Root(scope)).Open(KeyPath(!isVolatile), other) == qxos::kErrorSuccess)
            other.DeleteValue(name);
        return true;
    }
    bool Remove(int scope, const std::string& name) override
    {
        bool removed = false;
        for (bool isVolatile : {true, false}) {
            qxos::RegKey key;
            if (qxos::RegKey(Root(scope)).Open(KeyPath(isVolatile), key) != qxos::kErrorSuccess) continue;
            // Both keys are visited even after a hit; one successful deletion is enough for true.
            removed |= key.DeleteValue(name) == qxos::kErrorSuccess;
        }
        return removed;
    }

private:
    static qxos::RegRoot Root(int scope)
    {
        return scope == QXP_SCOPE_ALL_USERS ? qxos::RegRoot::LocalMachine : qxos::RegRoot::CurrentUser;
    }
    static constexpr const char* kBasePath = "SOFTWARE\\Velgrin\\qxPropHandling";
    static const char* KeyPath(bool isVolatile)
    {
        // These paths must stay equal to kBasePath plus the subkey names used in Write, or reads
        // would miss what was written.
        return isVolatile ? "SOFTWARE\\Velgrin\\qxPropHandling\\VolatileLists"
                          : "SOFTWARE\\Velgrin\\qxPropHandling\\StoredLists";
    }
};

std::mutex gBackendMutex;
// Null selects the built-in OS registry store.
RegistryBackend* gBackend = nullptr;

}  // namespace

RegistryBackend& SettingStore::Registry()
{
    static OsRegistry osRegistry;
    std::lock_guard<std::mutex> lock(gBackendMutex);
    // The lock covers only picking the backend, not the caller's later use of it.
    return gBackend ? *gBackend : osRegistry;
}

void SettingStore::SetRegistry(RegistryBackend* backend)
{
    std::lock_guard<std::mutex> lock(gBackendMutex);
    // The pointer is not owned: the backend must outlive its use here. Passing null restores the
    // OS registry.
    gBackend = backend;
}

std::string SettingStore::FilePath(const std::string& name)
{
    int pieces = 0;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos ? name.size() : dot;
        // Counts non-empty pieces between dots: "axis.cfg" has two and stays as it is, while
        // "axis" and ".cfg" have one and become "axis.xml" and ".cfg.xml".
        if (end > start) ++pieces;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return pieces > 1 ? name : name + ".xml";
}

int SettingStore::Read(const std::string& name, int flags, int scope, std::string& data)
{
    const bool ok = (flags & QXP_FILE_REGISTRY) ? Registry().Read(scope, name, data) : ReadFile(FilePath(name), data);
    return ok ? QXP_OK : QXP_E_CANT_ACCESS_DATA;
}

int SettingStore::Write(const std::string& name, int flags, int scope, const std::string& data)
{
    // For files, scope and the volatile bit have no effect.
    const bool ok = (flags & QXP_FILE_REGISTRY)
                        ? Registry().Write(scope, name, data, (flags & QXP_FILE_VOLATILE) != 0)
                        : WriteWithFolders(FilePath(name), data);
    return ok ? QXP_OK : QXP_E_CANT_ACCESS_DATA;
}

int SettingStore::Remove(const std::string& name, int flags, int scope)
{
    // Removing a file that does not exist counts as a failure.
    const bool ok = (flags & QXP_FILE_REGISTRY) ? Registry().Remove(scope, name)
                                                : std::remove(FilePath(name).c_str()) == 0;
    return ok ? QXP_OK : QXP_E_CANT_ACCESS_DATA;
}

}  // namespace qxprop
