// The registry store: keys with typed values below two roots, volatile keys, and expansion of %VAR% strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/QxErrors.h"

// The store lives below the platform root (QxPlatformRoot.h) and is shared by every process that uses the same
// root: each call locks the store's file, so calls from several threads and processes never see half a change.
// Key names are compared without regard to case, keep the case they were created with and are at most
// kMaxKeyNameLength characters; a key path joins names with '\\' (a trailing '\\' is accepted). Subkeys are
// enumerated in case-insensitive alphabetical order, values in the order they were first written.
// Volatile keys live in the volatile part of the store, which RestartPlatform() removes; the subkeys of a volatile
// key are volatile too.
namespace qxos {

enum class RegRoot : uint32_t { CurrentUser, LocalMachine };

// Value types.
enum : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

inline constexpr size_t kMaxKeyNameLength = 254;
// How deep keys nest below a root: a key path of the store has at most this many names.
inline constexpr size_t kMaxKeyDepth = 512;

// The path of the key below HKEY_LOCAL_MACHINE that holds the value "Common Documents" (kRegExpandSz). A fresh
// store has it, naming GetDefaultDocumentsDirectory().
inline constexpr const char* kShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
inline constexpr const char* kCommonDocumentsValue = "Common Documents";

// An open key: the root and the key's path. A default-constructed key is closed; RegKey(root) is the open root.
// Copies name the same key. A key deleted while open answers kErrorKeyDeleted. Cheap to copy; thread-safe as far as
// the store goes (one RegKey object is not meant to be changed by two threads at once).
class RegKey {
public:
    RegKey() = default;
    explicit RegKey(RegRoot root);

    bool IsOpen() const { return open_; }
    void Close();
    RegRoot Root() const { return root_; }
    // The path below the root ("" for the root itself), with the case of the caller's names.
    const std::string& Path() const { return path_; }

    // Opens or creates subKey (and every missing key on its path, with the same volatility) below this key.
    // *created (when given) tells whether the key was new. kErrorChildMustBeVolatile for a non-volatile key below a
    // volatile one; kErrorInvalidParameter for an empty name on the path or a name longer than kMaxKeyNameLength.
    uint32_t Create(std::string_view subKey, RegKey& result, bool isVolatile = false, bool* created = nullptr) const;
    // Opens an existing key; kErrorFileNotFound when it (or a key on its path) does not exist.
    uint32_t Open(std::string_view subKey, RegKey& result) const;
    // True when the key exists and is volatile.
    bool IsVolatile() const;

    // Name of the subkey with this index; kErrorNoMoreItems past the last one.
    uint32_t EnumKey(uint32_t index, std::string& name) const;
    // Name (and type) of the value with this index; kErrorNoMoreItems past the last one.
    uint32_t EnumValue(uint32_t index, std::string& name, uint32_t* type = nullptr) const;
    uint32_t SubKeyCount(uint32_t& count) const;

    // kErrorFileNotFound when the value does not exist. Strings are stored with their terminating zero.
    uint32_t QueryValue(std::string_view name, uint32_t& type, std::vector<uint8_t>& data) const;
    // A kRegSz or kRegExpandSz value up to its first zero (not expanded); kErrorUnsupportedType for other types.
    uint32_t QueryString(std::string_view name, std::string& value, uint32_t* type = nullptr) const;
    // A kRegDword value; kErrorUnsupportedType for other types.
    uint32_t QueryDword(std::string_view name, uint32_t& value) const;

    uint32_t SetValue(std::string_view name, uint32_t type, const void* data, size_t size) const;
    // type kRegSz or kRegExpandSz; stored with a terminating zero.
    uint32_t SetString(std::string_view name, std::string_view value, uint32_t type = kRegSz) const;
    uint32_t SetDword(std::string_view name, uint32_t value) const;
    uint32_t DeleteValue(std::string_view name) const;

    // Deletes a subkey that has no subkeys of its own (kErrorAccessDenied otherwise).
    uint32_t DeleteKey(std::string_view subKey) const;
    // Deletes a subkey with all its subkeys and values. An empty subKey deletes this key's contents: its subkeys
    // and values.
    uint32_t DeleteTree(std::string_view subKey) const;

private:
    RegRoot root_ = RegRoot::LocalMachine;
    std::string path_;
    bool open_ = false;
};

// Reads the text of a store file as the store reads it and writes back what it read as the store writes it; false
// for a text the store refuses as damaged. Touches no file (tests and fuzzing).
bool RewriteStoreText(std::string_view text, std::string& rewritten);

// Replaces every %NAME% by the value of the environment variable NAME; a name that is not set (or "%%") is left
// as it stands.
std::string ExpandEnvironmentStrings(std::string_view text);

} // namespace qxos
