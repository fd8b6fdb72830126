// SettingStore.cpp: list files on disk and the registry store behind the storage flags.
#include "platform/proplib/SettingStore.h"

#include "platform/proplib/qxPropHandling.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qxprop {

namespace {

bool ReadFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return false;
    data = text.str();
    return true;
}

// Writes through a temporary file renamed into place, so a failed store leaves the previous file intact.
bool WriteFile(const std::string& path, const std::string& data)
{
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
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
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
    return WriteFile(path, data);
}

std::string PlatformRoot()
{
    if (const char* r = std::getenv("QX_PLATFORM_ROOT"); r && *r) return r;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/vantikor";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/vantikor";
    return "/tmp/vantikor";
}

// A registry name as one safe file name: letters, digits, '_', '-' and inner '.' stay, all else is %XX.
std::string EncodeName(const std::string& name)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t k = 0; k < name.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(name[k]);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || (c == '.' && k != 0);
        if (keep) out += static_cast<char>(c);
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// The registry store kept as files below the platform root, one file per (scope, name); volatile entries live in
// this process only.
class FileRegistry : public RegistryBackend {
public:
    bool Read(int scope, const std::string& name, std::string& data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_volatile.find(Key(scope, name));
        if (it != m_volatile.end()) {
            data = it->second;
            return true;
        }
        return ReadFile(Path(scope, name), data);
    }
    bool Write(int scope, const std::string& name, const std::string& data, bool isVolatile) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (isVolatile) {
            m_volatile[Key(scope, name)] = data;
            return true;
        }
        m_volatile.erase(Key(scope, name));
        return MakeDirs(Dir(scope)) && WriteFile(Path(scope, name), data);
    }
    bool Remove(int scope, const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasVolatile = m_volatile.erase(Key(scope, name)) > 0;
        const bool wasFile = std::remove(Path(scope, name).c_str()) == 0;
        return wasVolatile || wasFile;
    }

private:
    static std::string Key(int scope, const std::string& name) { return std::to_string(scope) + ":" + name; }
    static std::string Dir(int scope)
    {
        return PlatformRoot() + "/registry/" + (scope == QXP_SCOPE_ALL_USERS ? "HKLM" : "HKCU") +
               "/SOFTWARE/Velgrin/qxPropHandling";
    }
    static std::string Path(int scope, const std::string& name) { return Dir(scope) + "/" + EncodeName(name); }

    std::mutex m_mutex;
    std::map<std::string, std::string> m_volatile;
};

std::mutex gBackendMutex;
RegistryBackend* gBackend = nullptr;

}  // namespace

RegistryBackend& SettingStore::Registry()
{
    static FileRegistry fallback;
    std::lock_guard<std::mutex> lock(gBackendMutex);
    return gBackend ? *gBackend : fallback;
}

void SettingStore::SetRegistry(RegistryBackend* backend)
{
    std::lock_guard<std::mutex> lock(gBackendMutex);
    gBackend = backend;
}

std::string SettingStore::FilePath(const std::string& name)
{
    int pieces = 0;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos ? name.size() : dot;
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
    const bool ok = (flags & QXP_FILE_REGISTRY)
                        ? Registry().Write(scope, name, data, (flags & QXP_FILE_VOLATILE) != 0)
                        : WriteWithFolders(FilePath(name), data);
    return ok ? QXP_OK : QXP_E_CANT_ACCESS_DATA;
}

int SettingStore::Remove(const std::string& name, int flags, int scope)
{
    const bool ok = (flags & QXP_FILE_REGISTRY) ? Registry().Remove(scope, name)
                                                : std::remove(FilePath(name).c_str()) == 0;
    return ok ? QXP_OK : QXP_E_CANT_ACCESS_DATA;
}

}  // namespace qxprop
