// qx::CSyncObj, qx::CMutex, qx::CMutexLock, qx::CSemaphore and qx::CEvent over the layer's waitable objects.
#include "foundation/CSyncObj.h"

#include <string_view>

namespace qx {
namespace {

// Wraps the layer's mutex, semaphore and event so that they share one way of waiting. Each
// constructor creates its typed object, records the creation status and stores the object as the
// base's handle. Waits go through that base handle, while releasing, setting and resetting go
// through the typed member. A null name becomes an empty view before it reaches the layer.
std::string_view NameOf(const char* name) { return name != nullptr ? std::string_view(name) : std::string_view(); }

} // namespace

CSyncObj::CSyncObj() : impl_(std::make_unique<CSyncObjImpl>()) {}

CSyncObj::~CSyncObj() = default;

CMutex::CMutex(const char* name) {
    mutex_ = qxos::Mutex::Create(NameOf(name), false, &createStatus_);
    impl_->handle = mutex_;
}

uint32_t CMutex::Lock(uint32_t timeoutMs) { return qxos::WaitForSingleObject(impl_->handle, timeoutMs); }

bool CMutex::Unlock() { return mutex_.Release(); }

bool CMutex::Exists(const char* name) {
    // Without a name there is nothing to look up, so the answer is false before any open is tried.
    if (name == nullptr || *name == '\0')
        return false;
    return qxos::Mutex::Open(name).IsValid();
}

CMutexLock::CMutexLock(CMutex& mutex) : mutex_(mutex) {
    uint32_t result = mutex_.Lock(qxos::kInfinite);
    // An abandoned mutex is owned after the wait as well, so it counts as locked and the
    // destructor must release it.
    locked_ = result == qxos::kWaitObject0 || result == qxos::kWaitAbandoned0;
}

CMutexLock::~CMutexLock() {
    if (locked_)
        mutex_.Unlock();
}

CSemaphore::CSemaphore(int32_t initialCount, int32_t maximumCount, const char* name) {
    semaphore_ = qxos::Semaphore::Create(initialCount, maximumCount, NameOf(name), &createStatus_);
    impl_->handle = semaphore_;
}

bool CSemaphore::Release(int32_t count, int32_t* previousCount) {
    return semaphore_.Release(count, previousCount);
}

uint32_t CSemaphore::Wait(uint32_t timeoutMs) { return qxos::WaitForSingleObject(impl_->handle, timeoutMs); }

CEvent::CEvent(bool manualReset, bool initialState, const char* name) {
    event_ = qxos::Event::Create(manualReset, initialState, NameOf(name), &createStatus_);
    impl_->handle = event_;
}

CEvent::~CEvent() = default;

int CEvent::WaitFor(uint32_t timeoutMs) {
    switch (qxos::WaitForSingleObject(impl_->handle, timeoutMs)) {
    case qxos::kWaitObject0: return 1;
    case qxos::kWaitAbandoned0: return 0;
    // Time-out and failure both give 2, so a caller that must tell them apart has to wait on the
    // handle itself.
    default: return 2;
    }
}

bool CEvent::Set() { return event_.Set(); }

bool CEvent::Reset() { return event_.Reset(); }

} // namespace qx
