// Internal to the layer: the files of a named object below "<root>/objects" and their locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qxos::detail {

// The files of one named object as this process holds them:
// - "<name>.<kind>": the state record of the object (count, signalled flag, ...); an exclusive lock on it guards
//   every change of the record and the opening and creation of the object;
// - "<name>.<kind>.ref": every process with a handle holds a shared lock on it; when an exclusive lock can be taken,
//   no process has the object any more and it counts as absent (its state is then set up afresh);
// - "<name>.<kind>.lock" (mutexes): the exclusive lock of the owner; holds the owner's process id while owned.
// Closing the files (destruction, or the death of the process) releases every lock.
class NamedFiles {
public:
    NamedFiles() = default;
    ~NamedFiles();
    NamedFiles(const NamedFiles&) = delete;
    NamedFiles& operator=(const NamedFiles&) = delete;

    // Opens (create: or creates) the object. setup(first) runs with the state record locked: first is true when no
    // process had the object, and setup must then write the initial state; it returns an error code or 0.
    // Returns 0 (*existed tells whether the object existed), kErrorFileNotFound (open of an absent object) or another
    // error.
    uint32_t Open(std::string_view kind, std::string_view name, bool create, bool withOwnerLock,
                  const std::function<uint32_t(bool first)>& setup, bool* existed);

    // The key under which the process keeps one core per object.
    const std::string& Path() const { return path_; }

    // Locks / unlocks the state record (exclusive, blocking).
    void LockState() const;
    void UnlockState() const;
    bool ReadState(void* record, size_t size) const;
    bool WriteState(const void* record, size_t size) const;

    // Owner lock of a mutex: true when taken; *abandoned tells whether the previous owner died while holding it.
    bool TryLockOwner(bool* abandoned) const;
    void UnlockOwner() const;
    // Forgets an owner that died (the first process of a fresh object calls it).
    void ClearOwnerMark() const;

private:
    std::string path_;
    int stateFd_ = -1;
    int refFd_ = -1;
    int ownerFd_ = -1;
};

// "<root>/objects/<encoded name>.<kind>": names are kept as they are where they are plain, every other byte as %XX.
std::string NamedObjectPath(std::string_view kind, std::string_view name);

} // namespace qxos::detail
