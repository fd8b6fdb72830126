// Internal to the layer: the shared record of a named object below "<root>/objects" and how processes find it.
#pragma once

#include <cstdint>
#include <functional>
#include <pthread.h>
#include <string>
#include <string_view>

namespace qxos::detail {

// The state of one named object, in a file mapping that every process with the object shares.
// `lock` is a process-shared robust mutex: for a mutex object it is the mutex itself (its owner is the owning
// thread; the death of that thread hands it to the next taker as abandoned); for events and semaphores it guards
// the fields below it for a few instructions. Taking or releasing it without contention makes no system call.
struct SharedRecord {
    uint32_t magic;
    uint32_t size;
    pthread_mutex_t lock;
    uint32_t signalled; // events
    uint32_t manual;
    int32_t count; // semaphores
    int32_t maximum;
};

// One named object as this process holds it:
// - "<name>.<kind>": the record, mapped shared; an exclusive lock on the file serialises the opening and creation
//   of the object by every process;
// - "<name>.<kind>.ref": every process with the object holds a shared lock on it; when an exclusive lock can be
//   taken, no process has the object any more and it counts as absent (its record is then set up afresh).
// Closing (destruction, or the death of the process) releases the lock and the mapping.
class SharedObject {
public:
    SharedObject() = default;
    ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Opens (create: or creates) the object. setup(record, fresh) runs while no other process can open it: fresh is
    // true when no process had the object (or its record was not one of ours), and setup must then write the initial
    // state; it returns an error code or 0. Returns 0 (*existed tells whether the object existed),
    // kErrorFileNotFound (open of an absent object) or another error.
    uint32_t Open(std::string_view kind, std::string_view name, bool create,
                  const std::function<uint32_t(SharedRecord& record, bool fresh)>& setup, bool* existed);

    // The key under which the process keeps one core per object.
    const std::string& Path() const { return path_; }
    SharedRecord* Record() const { return record_; }

    // Keeps the mapping and the presence lock until the process ends (a mutex closed while one of the process's
    // threads still owns it: its memory must outlive that ownership).
    void KeepUntilExit();

private:
    void Close();

    std::string path_;
    int refFd_ = -1;
    SharedRecord* record_ = nullptr;
};

// Sets up a record's lock: process-shared and robust.
bool InitSharedLock(pthread_mutex_t* lock);
// Takes a record's lock for its fields (an event's or semaphore's state); a holder that died leaves the fields as
// they were, so its death is only noted.
void LockSharedState(SharedRecord& record);
void UnlockSharedState(SharedRecord& record);

// "<root>/objects/<encoded name>.<kind>": names are kept as they are where they are plain, every other byte as %XX.
std::string NamedObjectPath(std::string_view kind, std::string_view name);

} // namespace qxos::detail
