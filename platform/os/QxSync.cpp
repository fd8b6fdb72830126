// Events, recursive mutexes and counting semaphores, unnamed or named, and the waits for them.
#include "platform/os/QxSync.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <pthread.h>

#include "platform/os/QxNamedObject.h"
#include "platform/os/QxSyncCore.h"
#include "platform/os/QxThread.h"

namespace qxos {
namespace detail {

std::mutex& SyncLock() {
    static std::mutex lock;
    return lock;
}

namespace {

constexpr uint32_t kStateMagic = 0x51584F42; // "QXOB"

// One core per named object and process, so that every handle of the process shares its state, its recursion count
// and its locks on the object's files.
struct NamedTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<SyncCore>> cores;
};

NamedTable& Named() {
    static NamedTable table;
    return table;
}

// A forked child must not share lock files with its parent: it opens named objects anew.
void PrepareFork() {
    Named().mutex.lock();
    SyncLock().lock();
}
void ParentAfterFork() {
    SyncLock().unlock();
    Named().mutex.unlock();
}
void ChildAfterFork() {
    SyncLock().unlock();
    Named().cores.clear();
    Named().mutex.unlock();
}
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);

// Base of the named cores: removes the core from the table when it goes.
class NamedCore : public SyncCore {
public:
    ~NamedCore() override {
        if (files.Path().empty())
            return;
        std::lock_guard lock(Named().mutex);
        auto it = Named().cores.find(files.Path());
        if (it != Named().cores.end() && it->second.expired())
            Named().cores.erase(it);
    }
    bool Polled() const override { return named; }

    // Opens the object's files (see NamedFiles::Open): kErrorSuccess for a new object, kErrorAlreadyExists for one
    // that existed, or the error.
    uint32_t OpenFiles(std::string_view kind, std::string_view name, bool create, bool withOwnerLock,
                       const std::function<uint32_t(bool first)>& setup) {
        named = true;
        bool existed = false;
        uint32_t opened = files.Open(kind, name, create, withOwnerLock, setup, &existed);
        return opened == kErrorSuccess && existed ? kErrorAlreadyExists : opened;
    }

    bool named = false; // false: the state lives in the core alone
    NamedFiles files;
};

// Finds the process's core of a named object or makes one with make(), which opens the object's files.
template <typename Core, typename Make>
std::shared_ptr<SyncCore> FindOrMakeNamed(std::string_view kind, std::string_view name, uint32_t& status,
                                          const Make& make) {
    std::string path = NamedObjectPath(kind, name);
    std::shared_ptr<SyncCore> core;
    // Declared before the lock: a core that could not be made is destroyed after the table's lock is released
    // (its destructor takes that lock).
    std::shared_ptr<Core> made;
    std::lock_guard lock(Named().mutex);
    auto it = Named().cores.find(path);
    if (it != Named().cores.end())
        core = it->second.lock();
    if (core) {
        status = kErrorAlreadyExists;
        return core;
    }
    made = std::make_shared<Core>();
    status = make(*made);
    if (status != kErrorSuccess && status != kErrorAlreadyExists)
        return nullptr;
    Named().cores[path] = made;
    return made;
}

// --- events ---

struct EventRecord {
    uint32_t magic;
    uint32_t signalled;
    uint32_t manual;
};

class EventCore : public NamedCore {
public:
    bool manual = false;
    bool signalled = false;

    Take TryTake(uint32_t) override {
        if (!named) {
            if (!signalled)
                return Take::No;
            signalled = manual;
            return Take::Yes;
        }
        files.LockState();
        EventRecord record{};
        bool taken = files.ReadState(&record, sizeof record) && record.signalled != 0;
        if (taken && record.manual == 0) {
            record.signalled = 0;
            files.WriteState(&record, sizeof record);
        }
        files.UnlockState();
        return taken ? Take::Yes : Take::No;
    }
    void Untake(uint32_t) override {
        if (!manual)
            SetSignalled(true);
    }

    bool SetSignalled(bool state) {
        if (!named) {
            signalled = state;
        } else {
            files.LockState();
            EventRecord record{};
            bool ok = files.ReadState(&record, sizeof record);
            record.signalled = state ? 1 : 0;
            ok = ok && files.WriteState(&record, sizeof record);
            files.UnlockState();
            if (!ok)
                return false;
        }
        if (state)
            WakeWaiters();
        return true;
    }
};

// --- mutexes ---

class MutexCore : public NamedCore {
public:
    uint32_t owner = 0;
    uint32_t depth = 0;

    Take TryTake(uint32_t thread) override {
        if (owner == thread) {
            ++depth;
            return Take::Yes;
        }
        if (owner != 0)
            return Take::No;
        bool abandoned = false;
        if (named && !files.TryLockOwner(&abandoned))
            return Take::No;
        owner = thread;
        depth = 1;
        return abandoned ? Take::Abandoned : Take::Yes;
    }
    void Untake(uint32_t thread) override { Release(thread); }

    bool Release(uint32_t thread) {
        if (owner != thread || depth == 0)
            return false;
        if (--depth == 0) {
            owner = 0;
            if (named)
                files.UnlockOwner();
            WakeWaiters();
        }
        return true;
    }
};

// --- semaphores ---

struct SemaphoreRecord {
    uint32_t magic;
    int32_t count;
    int32_t maximum;
};

class SemaphoreCore : public NamedCore {
public:
    int32_t count = 0;
    int32_t maximum = 1;

    Take TryTake(uint32_t) override {
        if (!named) {
            if (count == 0)
                return Take::No;
            --count;
            return Take::Yes;
        }
        files.LockState();
        SemaphoreRecord record{};
        bool taken = files.ReadState(&record, sizeof record) && record.count > 0;
        if (taken) {
            --record.count;
            taken = files.WriteState(&record, sizeof record);
        }
        files.UnlockState();
        return taken ? Take::Yes : Take::No;
    }
    void Untake(uint32_t) override { Release(1, nullptr); }

    bool Release(int32_t add, int32_t* previous) {
        if (add <= 0)
            return false;
        if (!named) {
            if (static_cast<int64_t>(count) + add > maximum)
                return false;
            if (previous != nullptr)
                *previous = count;
            count += add;
        } else {
            files.LockState();
            SemaphoreRecord record{};
            bool ok = files.ReadState(&record, sizeof record) &&
                      static_cast<int64_t>(record.count) + add <= record.maximum;
            int32_t before = record.count;
            if (ok) {
                record.count += add;
                ok = files.WriteState(&record, sizeof record);
            }
            files.UnlockState();
            if (!ok)
                return false;
            if (previous != nullptr)
                *previous = before;
        }
        WakeWaiters();
        return true;
    }
};

void SetStatus(uint32_t* status, uint32_t value) {
    if (status != nullptr)
        *status = value;
}

// The result of one attempt to take the objects; kWaitTimeout when they cannot be taken now.
uint32_t TryTakeObjects(const std::vector<SyncCore*>& cores, bool waitAll, uint32_t thread) {
    if (!waitAll) {
        for (size_t i = 0; i < cores.size(); ++i) {
            Take take = cores[i]->TryTake(thread);
            if (take != Take::No)
                return static_cast<uint32_t>(i) + (take == Take::Abandoned ? kWaitAbandoned0 : kWaitObject0);
        }
        return kWaitTimeout;
    }
    size_t abandoned = cores.size();
    for (size_t i = 0; i < cores.size(); ++i) {
        Take take = cores[i]->TryTake(thread);
        if (take == Take::No) {
            while (i-- > 0)
                cores[i]->Untake(thread);
            return kWaitTimeout;
        }
        if (take == Take::Abandoned && abandoned == cores.size())
            abandoned = i;
    }
    return abandoned == cores.size() ? kWaitObject0 : kWaitAbandoned0 + static_cast<uint32_t>(abandoned);
}

} // namespace
} // namespace detail

using namespace detail;

uint32_t WaitForSingleObject(const WaitObject& object, uint32_t timeoutMs) {
    const WaitObject* list[] = {&object};
    return WaitForMultipleObjects(std::span<const WaitObject* const>(list), false, timeoutMs);
}

uint32_t WaitForMultipleObjects(std::initializer_list<const WaitObject*> objects, bool waitAll, uint32_t timeoutMs) {
    return WaitForMultipleObjects(std::span<const WaitObject* const>(objects.begin(), objects.size()), waitAll,
                                  timeoutMs);
}

uint32_t WaitForMultipleObjects(std::span<const WaitObject* const> objects, bool waitAll, uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > kMaximumWaitObjects)
        return kWaitFailed;
    std::vector<SyncCore*> cores;
    bool polled = false;
    for (const WaitObject* object : objects) {
        if (object == nullptr || !object->core_)
            return kWaitFailed;
        SyncCore* core = object->core_.get();
        if (waitAll && std::find(cores.begin(), cores.end(), core) != cores.end())
            return kWaitFailed; // the same object twice in a wait for all
        cores.push_back(core);
    }
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeoutMs == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    const uint32_t thread = GetCurrentThreadId();
    auto pollInterval = std::chrono::microseconds(100);

    Waiter waiter;
    bool registered = false;
    std::unique_lock lock(SyncLock());
    for (SyncCore* core : cores)
        polled = polled || core->Polled();
    uint32_t result;
    for (;;) {
        result = TryTakeObjects(cores, waitAll, thread);
        if (result != kWaitTimeout || timeoutMs == 0)
            break;
        Clock::time_point now = Clock::now();
        if (!unlimited && now >= deadline)
            break;
        if (!registered) {
            for (SyncCore* core : cores)
                core->AddWaiter(&waiter);
            registered = true;
        }
        Clock::time_point until = unlimited ? Clock::time_point::max() : deadline;
        if (polled) {
            until = std::min(until, now + pollInterval);
            pollInterval = std::min(pollInterval * 2, std::chrono::microseconds(2000));
        }
        if (until == Clock::time_point::max())
            waiter.wake.wait(lock);
        else
            waiter.wake.wait_until(lock, until);
    }
    if (registered)
        for (SyncCore* core : cores)
            core->RemoveWaiter(&waiter);
    return result;
}

// --- Event ---

Event Event::Create(bool manualReset, bool initialState, std::string_view name, uint32_t* status) {
    uint32_t result = kErrorSuccess;
    std::shared_ptr<SyncCore> core;
    if (name.empty()) {
        auto event = std::make_shared<EventCore>();
        event->manual = manualReset;
        event->signalled = initialState;
        core = event;
    } else {
        core = FindOrMakeNamed<EventCore>("event", name, result, [&](EventCore& event) -> uint32_t {
            return event.OpenFiles("event", name, true, false, [&](bool first) -> uint32_t {
                EventRecord record{kStateMagic, initialState ? 1u : 0u, manualReset ? 1u : 0u};
                if (!first && event.files.ReadState(&record, sizeof record) && record.magic == kStateMagic) {
                    event.manual = record.manual != 0;
                    return kErrorSuccess;
                }
                event.manual = manualReset;
                return event.files.WriteState(&record, sizeof record) ? kErrorSuccess : kErrorGenFailure;
            });
        });
    }
    SetStatus(status, result);
    return Event(std::move(core));
}

bool Event::Set() const {
    if (!core_)
        return false;
    std::lock_guard lock(SyncLock());
    return static_cast<EventCore*>(core_.get())->SetSignalled(true);
}

bool Event::Reset() const {
    if (!core_)
        return false;
    std::lock_guard lock(SyncLock());
    return static_cast<EventCore*>(core_.get())->SetSignalled(false);
}

// --- Mutex ---

namespace {

std::shared_ptr<SyncCore> MakeNamedMutex(std::string_view name, bool create, uint32_t& status) {
    return FindOrMakeNamed<MutexCore>("mutex", name, status, [&](MutexCore& mutex) -> uint32_t {
        return mutex.OpenFiles("mutex", name, create, true, [&](bool first) -> uint32_t {
            if (first)
                mutex.files.ClearOwnerMark();
            return kErrorSuccess;
        });
    });
}

} // namespace

Mutex Mutex::Create(std::string_view name, bool initialOwner, uint32_t* status) {
    uint32_t result = kErrorSuccess;
    std::shared_ptr<SyncCore> core =
        name.empty() ? std::make_shared<MutexCore>() : MakeNamedMutex(name, true, result);
    if (core && initialOwner && result == kErrorSuccess) {
        std::lock_guard lock(SyncLock());
        core->TryTake(GetCurrentThreadId());
    }
    SetStatus(status, result);
    return Mutex(std::move(core));
}

Mutex Mutex::Open(std::string_view name, uint32_t* status) {
    uint32_t result = kErrorFileNotFound;
    std::shared_ptr<SyncCore> core;
    if (!name.empty()) {
        core = MakeNamedMutex(name, false, result);
        if (core)
            result = kErrorSuccess;
    }
    SetStatus(status, result);
    return Mutex(std::move(core));
}

bool Mutex::Release() const {
    if (!core_)
        return false;
    std::lock_guard lock(SyncLock());
    return static_cast<MutexCore*>(core_.get())->Release(GetCurrentThreadId());
}

// --- Semaphore ---

namespace {

std::shared_ptr<SyncCore> MakeNamedSemaphore(std::string_view name, bool create, int32_t initial, int32_t maximum,
                                             uint32_t& status) {
    return FindOrMakeNamed<SemaphoreCore>("semaphore", name, status, [&](SemaphoreCore& semaphore) -> uint32_t {
        return semaphore.OpenFiles("semaphore", name, create, false, [&](bool first) -> uint32_t {
            SemaphoreRecord record{};
            if (!first && semaphore.files.ReadState(&record, sizeof record) && record.magic == kStateMagic)
                return kErrorSuccess;
            record = {kStateMagic, initial, maximum};
            return semaphore.files.WriteState(&record, sizeof record) ? kErrorSuccess : kErrorGenFailure;
        });
    });
}

} // namespace

Semaphore Semaphore::Create(int32_t initialCount, int32_t maximumCount, std::string_view name, uint32_t* status) {
    uint32_t result = kErrorSuccess;
    std::shared_ptr<SyncCore> core;
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        result = kErrorInvalidParameter;
    } else if (name.empty()) {
        auto semaphore = std::make_shared<SemaphoreCore>();
        semaphore->count = initialCount;
        semaphore->maximum = maximumCount;
        core = semaphore;
    } else {
        core = MakeNamedSemaphore(name, true, initialCount, maximumCount, result);
    }
    SetStatus(status, result);
    return Semaphore(std::move(core));
}

Semaphore Semaphore::Open(std::string_view name, uint32_t* status) {
    uint32_t result = kErrorFileNotFound;
    std::shared_ptr<SyncCore> core;
    if (!name.empty()) {
        core = MakeNamedSemaphore(name, false, 0, 1, result);
        if (core)
            result = kErrorSuccess;
    }
    SetStatus(status, result);
    return Semaphore(std::move(core));
}

bool Semaphore::Release(int32_t count, int32_t* previousCount) const {
    if (!core_)
        return false;
    std::lock_guard lock(SyncLock());
    return static_cast<SemaphoreCore*>(core_.get())->Release(count, previousCount);
}

} // namespace qxos
