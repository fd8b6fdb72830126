// Waitable objects (events, recursive mutexes, counting semaphores, optionally named across processes) and waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "platform/os/QxErrors.h"

// A WaitObject is a handle: copies refer to the same object, which lives while any handle (in any process, for a
// named object) refers to it. Every function is thread-safe.
//
// Named objects are shared by every process that uses the same platform root and the same name (names compare
// exactly). Each is a small record in a file below "<root>/objects" that every process with the object maps; a
// process holds a shared lock on the object's presence file while it has a handle, so the object vanishes when the
// last such process ends, however it ends. A named mutex's ownership is a process-shared robust lock in its record,
// so the end of the owning thread (or of its process) releases it; the next waiter then gets kWaitAbandoned0 +
// index. A mutex whose last handle in a process is closed while a thread of that process owns it stays owned, and
// present, until that thread ends. Taking and releasing a named mutex, and changing a named event or semaphore, make
// no system call unless another thread holds the lock at that moment. A wait for a named mutex alone blocks on its
// lock; other waits for named objects poll their state (100 us growing to 2 ms); unnamed objects are woken directly.
// Handles are not carried across fork(): the child opens named objects anew.
namespace qxos {

namespace detail {
class SyncCore;
}

// Results of WaitForSingleObject / WaitForMultipleObjects.
inline constexpr uint32_t kWaitObject0 = 0x00000000u;
inline constexpr uint32_t kWaitAbandoned0 = 0x00000080u;
inline constexpr uint32_t kWaitTimeout = 0x00000102u;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr size_t kMaximumWaitObjects = 64;

class WaitObject {
public:
    WaitObject() = default;
    bool IsValid() const { return core_ != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // Drops this handle; the object goes when its last handle goes.
    void Close() { core_.reset(); }
    // True when both handles refer to the same object.
    bool SameObject(const WaitObject& other) const { return core_ == other.core_; }

protected:
    explicit WaitObject(std::shared_ptr<detail::SyncCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::SyncCore> core_;

    friend uint32_t WaitForMultipleObjects(std::span<const WaitObject* const>, bool, uint32_t);
};

// Waits until the object is signalled (an event set, a mutex free or owned by the calling thread, a semaphore's
// count above 0, a thread ended) and takes it (auto-reset event reset, mutex owned, count decreased).
// kWaitObject0, kWaitAbandoned0 (a mutex whose owner died; now owned by the caller), kWaitTimeout, or kWaitFailed
// for an invalid handle.
uint32_t WaitForSingleObject(const WaitObject& object, uint32_t timeoutMs);

// waitAll false: the first signalled object in array order is taken: kWaitObject0 + index (kWaitAbandoned0 + index).
// waitAll true: returns once all are signalled at the same moment and takes them all: kWaitObject0.
// kWaitFailed for an empty list, more than kMaximumWaitObjects objects or an invalid handle.
uint32_t WaitForMultipleObjects(std::span<const WaitObject* const> objects, bool waitAll, uint32_t timeoutMs);
uint32_t WaitForMultipleObjects(std::initializer_list<const WaitObject*> objects, bool waitAll, uint32_t timeoutMs);

// Status of the Create functions: kErrorSuccess (new object), kErrorAlreadyExists (an existing named object was
// opened; the handle is valid), or an error code with an invalid handle.

class Event : public WaitObject {
public:
    Event() = default;
    // A manual-reset event stays signalled until Reset; an automatic one lets one wait through and resets itself.
    static Event Create(bool manualReset, bool initialState, std::string_view name = {}, uint32_t* status = nullptr);
    bool Set() const;
    bool Reset() const;

private:
    using WaitObject::WaitObject;
};

// A recursive mutex: the owning thread may wait again; it is free after as many releases as waits.
class Mutex : public WaitObject {
public:
    Mutex() = default;
    // initialOwner takes the mutex for the calling thread when the mutex is new.
    static Mutex Create(std::string_view name = {}, bool initialOwner = false, uint32_t* status = nullptr);
    // Opens an existing named mutex: kErrorFileNotFound (invalid handle) when no process has it.
    static Mutex Open(std::string_view name, uint32_t* status = nullptr);
    // False (kErrorNotOwner) when the calling thread does not own it.
    bool Release() const;

private:
    using WaitObject::WaitObject;
};

// A counting semaphore between 0 and its maximum count.
class Semaphore : public WaitObject {
public:
    Semaphore() = default;
    // 0 <= initialCount <= maximumCount, maximumCount > 0 (else kErrorInvalidParameter). A named semaphore that
    // exists keeps its count and maximum.
    static Semaphore Create(int32_t initialCount, int32_t maximumCount, std::string_view name = {},
                            uint32_t* status = nullptr);
    static Semaphore Open(std::string_view name, uint32_t* status = nullptr);
    // Adds count (> 0). *previousCount (when given) receives the count before. False, with the count unchanged,
    // when it would exceed the maximum.
    bool Release(int32_t count, int32_t* previousCount = nullptr) const;

private:
    using WaitObject::WaitObject;
};

} // namespace qxos
