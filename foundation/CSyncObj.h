// qx::CSyncObj and its family: the mutex, semaphore and event objects over the operating system's handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/QxSync.h"

namespace qx {

// Holds the handle of one synchronisation object; the handle is invalid when the object could not be created.
class CSyncObjImpl {
public:
    CSyncObjImpl() = default;
    virtual ~CSyncObjImpl() = default;
    qxos::WaitObject handle;
};

// Base of the family: owns its CSyncObjImpl and lends the handle to users who wait on it with the layer's wait
// functions (qxos::WaitForSingleObject / WaitForMultipleObjects). Objects are owned by their creator; every
// operation is thread-safe. None of them throws or logs: failures show in the return values.
class CSyncObj {
public:
    virtual ~CSyncObj();
    CSyncObj(const CSyncObj&) = delete;
    CSyncObj& operator=(const CSyncObj&) = delete;

    const qxos::WaitObject& GetHandle() const { return impl_->handle; }
    bool IsValid() const { return impl_->handle.IsValid(); }
    // The status of the creation: qxos::kErrorSuccess, qxos::kErrorAlreadyExists (an existing named object was
    // opened) or the error that left the handle invalid.
    uint32_t GetCreateStatus() const { return createStatus_; }

protected:
    CSyncObj();
    std::unique_ptr<CSyncObjImpl> impl_;
    uint32_t createStatus_ = 0;
};

// A recursive mutex, named (shared with every process that uses the name) or not.
class CMutex : public CSyncObj {
public:
    explicit CMutex(const char* name = nullptr);
    // Waits for the mutex: qxos::kWaitObject0, qxos::kWaitAbandoned0 (its previous owner died; now owned),
    // qxos::kWaitTimeout or qxos::kWaitFailed.
    uint32_t Lock(uint32_t timeoutMs = qxos::kInfinite);
    // Releases one level of ownership; false when the calling thread does not own it.
    bool Unlock();
    // True when a named mutex of this name exists (held by this or another process).
    static bool Exists(const char* name);

private:
    qxos::Mutex mutex_; // the same object as the handle of the base
};

// Acquires a CMutex in its constructor (without time limit) and releases it in its destructor, so the mutex is
// released on every way out of the scope. A mutex that could not be acquired (invalid handle) is not released.
class CMutexLock {
public:
    explicit CMutexLock(CMutex& mutex);
    ~CMutexLock();
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;
    bool IsLocked() const { return locked_; }

private:
    CMutex& mutex_;
    bool locked_;
};

// A counting semaphore, named or not.
class CSemaphore : public CSyncObj {
public:
    CSemaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
    // Adds count; *previousCount (when given) receives the count before. False (count unchanged) when the count
    // would exceed the maximum or the handle is invalid.
    bool Release(int32_t count, int32_t* previousCount = nullptr);
    // Takes one unit: qxos::kWaitObject0, qxos::kWaitTimeout or qxos::kWaitFailed.
    uint32_t Wait(uint32_t timeoutMs);

private:
    qxos::Semaphore semaphore_;
};

// A manual- or automatic-reset event, named or not.
class CEvent : public CSyncObj {
public:
    CEvent(bool manualReset, bool initialState, const char* name = nullptr);
    ~CEvent() override;
    // 1 when the event was signalled, 0 when the wait reported an abandoned object, 2 otherwise (time-out or
    // failure).
    virtual int WaitFor(uint32_t timeoutMs);
    bool Set();
    bool Reset();

private:
    qxos::Event event_;
};

} // namespace qx
