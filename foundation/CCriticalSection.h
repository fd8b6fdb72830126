// qx::CCriticalSection and its scope lock qx::CCriticalSectionLock.
#pragma once

#include <memory>
#include <mutex>

#include "platform/os/QxSpinWait.h"

namespace qx {

// A lock within one process, re-entrant for the thread that holds it; a taker tries for a few microseconds before
// it sleeps (the driver's locks guard short steps). Owned by the object whose data it guards;
// any thread may take it.
class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock();
    bool TryLock();
    void Unlock();

private:
    std::unique_ptr<qxos::SpinningMutex> mutex_;
};

// Enters a CCriticalSection when constructed and leaves it when destroyed, so the lock is released on every way out
// of the scope, exceptions included.
class CCriticalSectionLock {
public:
    explicit CCriticalSectionLock(CCriticalSection& section) : section_(section) { section_.Lock(); }
    ~CCriticalSectionLock() { section_.Unlock(); }
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

private:
    CCriticalSection& section_;
};

} // namespace qx
