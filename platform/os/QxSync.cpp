// Events, recursive mutexes and counting semaphores, unnamed or named, and the waits for them.
#include "platform/os/QxSync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <pthread.h>

#include "platform/os/QxNamedObject.h"
#include "platform/os/QxSyncCore.h"
#include "platform/os/QxThread.h"

namespace qxos {
namespace detail {

// Lets threads wait for one or several objects, each a core with a step that tests and takes it
// and one that gives it back. A wait tries its cores under the process-wide lock returned here; if
// that fails, it registers a Waiter with each core and sleeps until a change wakes it or its time
// is up. Unnamed objects keep their state in the core. Named ones keep it in a record shared
// between processes, so waits poll it, except that a wait for one named mutex blocks on the
// record's own lock.
std::mutex& SyncLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// One core per named object and process, so that every handle of the process shares its mapped record and its
// recursion count.
struct NamedTable {
    std::mutex mutex;
    // Keyed by object path. The references are weak so that the table does not keep an object
    // open: a core goes with its last handle, and its destructor removes the entry.
    std::map<std::string, std::weak_ptr<SyncCore>> cores;
};

NamedTable& Named() {
    static NamedTable table;
    return table;
}

// A forked child must not share the cores of its parent: it opens named objects anew.
void PrepareFork() {
    // Both locks are held across the fork, so the child's copy of the table and of the object
    // state is not caught halfway through another thread's change.
    Named().mutex.lock();
    SyncLock().lock();
}
void ParentAfterFork() {
    SyncLock().unlock();
    Named().mutex.unlock();
}
void ChildAfterFork() {
    SyncLock().unlock();
    // Clearing weak references runs no core's destructor, which would block on the table's lock
    // held here. The next create or open by name finds no entry and opens the record again.
    Named().cores.clear();
    Named().mutex.unlock();
}
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);

// Base of the named cores: removes the core from the table when it goes.
class NamedCore : public SyncCore {
public:
    ~NamedCore() override {
        if (object.Path().empty())
            return;
        std::lock_guard lock(Named().mutex);
        auto it = Named().cores.find(object.Path());
        // Between the end of the last handle and this lock, another thread may have stored a new
        // core under the same path. That entry is not expired and must stay, or a later caller
        // would make a second core with a recursion count of its own.
        if (it != Named().cores.end() && it->second.expired())
            Named().cores.erase(it);
    }
    bool Polled() const override { return named; }

    // Opens the object's record (see SharedObject::Open): kErrorSuccess for a new object, kErrorAlreadyExists for
    // one that existed, or the error.
    uint32_t OpenShared(std::string_view kind, std::string_view name, bool create,
                        const std::function<uint32_t(SharedRecord& record, bool fresh)>& setup) {
        named = true;
        bool existed = false;
        uint32_t opened = object.Open(kind, name, create, setup, &existed);
        return opened == kErrorSuccess && existed ? kErrorAlreadyExists : opened;
    }
    SharedRecord& Record() const { return *object.Record(); }

    bool named = false; // false: the state lives in the core alone
    SharedObject object;
};

// Finds the process's core of a named object or makes one with make(), which opens the object's record.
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
    // lock() gives null for an entry whose last handle has gone but whose destructor has not yet
    // removed it. The object is then opened again and the entry overwritten below.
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

class EventCore : public NamedCore {
public:
    bool manual = false;
    bool signalled = false;

    Take TryTake(uint32_t) override {
        if (!named) {
            if (!signalled)
                return Take::No;
            // A manual-reset event keeps its signal; an automatic one loses it to this take, so
            // the next TryTake returns No.
            signalled = manual;
            return Take::Yes;
        }
        SharedRecord& record = Record();
        // Test and reset share one hold of the record's lock. Otherwise two processes could both
        // see an automatic event signalled and both take it.
        LockSharedState(record);
        bool taken = record.signalled != 0;
        if (taken && record.manual == 0)
            record.signalled = 0;
        UnlockSharedState(record);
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
            SharedRecord& record = Record();
            LockSharedState(record);
            record.signalled = state ? 1 : 0;
            UnlockSharedState(record);
        }
        // This reaches waiters of this process only; other processes see the record at their next
        // poll. A woken thread tests again, so setting an automatic event still lets just one wait
        // through.
        if (state)
            WakeWaiters();
        return true;
    }
};

// --- mutexes ---

// A named mutex's ownership is its record's robust lock, held by the owning thread; the core adds the recursion.
// owner and depth change under SyncLock(), or, in the direct wait of TakeNamed, by the thread that has just taken the
// record's lock; only the owner changes depth while the mutex is owned.
class MutexCore : public NamedCore {
public:
    // Thread id of the owner in this process, or 0; ownership by another process shows only in the
    // record's lock. Atomic because TakeNamed reads it without SyncLock().
    std::atomic<uint32_t> owner{0};
    uint32_t depth = 0;

    ~MutexCore() override {
        // Still owned by a thread of this process: the lock's memory must stay mapped while that thread owns it.
        if (named && owner.load() != 0)
            object.KeepUntilExit();
    }

    Take TryTake(uint32_t thread) override {
        if (owner.load() == thread) {
            ++depth;
            return Take::Yes;
        }
        if (!named) {
            if (owner.load() != 0)
                return Take::No;
            owner = thread;
            depth = 1;
            return Take::Yes;
        }
        // A thread of this process that owns it keeps it (busy); one that ended leaves it abandoned.
        return Owned(thread, pthread_mutex_trylock(&Record().lock));
    }
    void Untake(uint32_t thread) override { Release(thread); }

    // A wait for a named mutex alone blocks on the record's lock itself, so that its release wakes the waiter in
    // whatever process it is.
    bool WaitAlone(uint32_t thread, uint32_t timeoutMs, uint32_t* wait) override {
        if (!named)
            return false;
        *wait = TakeNamed(thread, timeoutMs);
        return true;
    }

    bool Release(uint32_t thread) {
        if (owner.load() != thread || depth == 0)
            return false;
        // After two takes the first release brings depth from 2 to 1 and the mutex stays owned;
        // the second brings it to 0 and frees it.
        if (--depth == 0) {
            // Cleared while the record's lock is still held. After the unlock, a thread in
            // TakeNamed may take the lock and store its id at once, and a late store of 0 would
            // wipe that out.
            owner = 0;
            if (named)
                pthread_mutex_unlock(&Record().lock);
            // The unlock wakes threads blocked on the record's lock; this wakes those in the
            // common wait, such as a wait for several objects.
            WakeWaiters();
        }
        return true;
    }

private:
    uint32_t TakeNamed(uint32_t thread, uint32_t timeoutMs) {
        if (owner.load() == thread) {
            ++depth;
            return kWaitObject0;
        }
        pthread_mutex_t* lock = &Record().lock;
        int result;
        if (timeoutMs == 0) {
            result = pthread_mutex_trylock(lock);
        } else if (timeoutMs == kInfinite) {
            result = pthread_mutex_lock(lock);
        } else {
            timespec deadline{};
            // pthread_mutex_timedlock wants an absolute realtime deadline with nanoseconds below
            // one second. At 10.7 s, a timeout of 2500 ms gives 12 s and 1200000000 ns, which
            // carries over to 13 s and 200000000 ns.
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
            deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                ++deadline.tv_sec;
            }
            result = pthread_mutex_timedlock(lock, &deadline);
        }
        switch (Owned(thread, result)) {
        case Take::Yes: return kWaitObject0;
        case Take::Abandoned: return kWaitAbandoned0;
        default: return result == EBUSY || result == ETIMEDOUT ? kWaitTimeout : kWaitFailed;
        }
    }

    // The outcome of an attempt on the record's lock.
    Take Owned(uint32_t thread, int result) {
        // EOWNERDEAD means this thread now has the lock, but its last owner ended while holding
        // it. The lock must be marked consistent before it is unlocked, or nobody can take it
        // again.
        bool abandoned = result == EOWNERDEAD;
        if (abandoned)
            pthread_mutex_consistent(&Record().lock);
        else if (result != 0)
            return Take::No;
        owner = thread;
        depth = 1;
        return abandoned ? Take::Abandoned : Take::Yes;
    }
};

// --- semaphores ---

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
        SharedRecord& record = Record();
        LockSharedState(record);
        bool taken = record.count > 0;
        if (taken)
            --record.count;
        UnlockSharedState(record);
        return taken ? Take::Yes : Take::No;
    }
    void Untake(uint32_t) override { Release(1, nullptr); }

    bool Release(int32_t add, int32_t* previous) {
        if (add <= 0)
            return false;
        int32_t& current = named ? Record().count : count;
        if (named)
            LockSharedState(Record());
        const int32_t before = current;
        // Added in 64 bits because a count near the int32_t limit would overflow. With a count of
        // 3 and a maximum of 5, adding 2 passes, while adding 3 is refused as a whole.
        const bool ok = static_cast<int64_t>(before) + add <= (named ? Record().maximum : maximum);
        if (ok)
            current += add;
        if (named)
            UnlockSharedState(Record());
        if (!ok)
            return false;
        if (previous != nullptr)
            *previous = before;
        WakeWaiters();
        return true;
    }
};

void SetStatus(uint32_t* status, uint32_t value) {
    if (status != nullptr)
        *status = value;
}

// The result of one attempt to take the objects; kWaitTimeout when they cannot be taken now.
uint32_t TryTakeObjects(std::span<SyncCore* const> cores, bool waitAll, uint32_t thread) {
    if (!waitAll) {
        for (size_t i = 0; i < cores.size(); ++i) {
            Take take = cores[i]->TryTake(thread);
            // The index is added to the base code: index 2 gives 0x02, or 0x82 for an abandoned
            // mutex. Later objects are left untouched, so an early one that stays signalled hides
            // those after it.
            if (take != Take::No)
                return static_cast<uint32_t>(i) + (take == Take::Abandoned ? kWaitAbandoned0 : kWaitObject0);
        }
        return kWaitTimeout;
    }
    size_t abandoned = cores.size();
    for (size_t i = 0; i < cores.size(); ++i) {
        Take take = cores[i]->TryTake(thread);
        if (take == Take::No) {
            // Gives back the takes before i, last one first; object i itself was not taken. If
            // index 2 fails, 1 and then 0 are undone.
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
    // These are raw pointers: the caller's handles keep the cores alive and must stay open until
    // the wait returns.
    SyncCore* coreArray[kMaximumWaitObjects];
    size_t count = 0;
    for (const WaitObject* object : objects) {
        if (object == nullptr || !object->core_)
            return kWaitFailed;
        SyncCore* core = object->core_.get();
        // An automatic event listed twice would fail its second take on each attempt, so a wait
        // for all could never succeed. A wait for any accepts duplicates and reports the lower
        // index.
        if (waitAll && std::find(coreArray, coreArray + count, core) != coreArray + count)
            return kWaitFailed; // the same object twice in a wait for all
        coreArray[count++] = core;
    }
    const std::span<SyncCore* const> cores(coreArray, count);
    const uint32_t thread = GetCurrentThreadId();
    uint32_t alone = kWaitFailed;
    // Must come before SyncLock() is taken. A thread blocked on the record's lock while holding
    // SyncLock() would keep an owner in this process from ever releasing the mutex.
    if (count == 1 && cores[0]->WaitAlone(thread, timeoutMs, &alone))
        return alone;
    using Clock = std::chrono::steady_clock;
    const bool unlimited = timeoutMs == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    auto pollInterval = std::chrono::microseconds(100);

    Waiter waiter;
    bool registered = false;
    bool polled = false;
    std::unique_lock lock(SyncLock());
    for (SyncCore* core : cores)
        polled = polled || core->Polled();
    uint32_t result;
    for (;;) {
        // Tried before the deadline is checked, so an object signalled by the last wake-up is
        // still taken. A timeout of 0 makes this one attempt and never sleeps.
        result = TryTakeObjects(cores, waitAll, thread);
        if (result != kWaitTimeout || timeoutMs == 0)
            break;
        Clock::time_point now = Clock::now();
        if (!unlimited && now >= deadline)
            break;
        // SyncLock() has been held since the failed attempt, and the wait below gives it up only
        // as it goes to sleep, so no change made by this process can slip in between without a
        // wake-up.
        if (!registered) {
            for (SyncCore* core : cores)
                core->AddWaiter(&waiter);
            registered = true;
        }
        Clock::time_point until = unlimited ? Clock::time_point::max() : deadline;
        if (polled) {
            // Successive sleeps last at most 100, 200, 400, 800, 1600 and then 2000 microseconds,
            // and none runs past the deadline.
            until = std::min(until, now + pollInterval);
            pollInterval = std::min(pollInterval * 2, std::chrono::microseconds(2000));
        }
        if (until == Clock::time_point::max())
            waiter.wake.wait(lock);
        else
            waiter.wake.wait_until(lock, until);
    }
    // The cores hold the address of a local variable, so it must be removed before the return,
    // still under SyncLock(). RemoveWaiter erases repeated entries too, which covers an object
    // listed twice.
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
            return event.OpenShared("event", name, true, [&](SharedRecord& record, bool fresh) -> uint32_t {
                if (fresh) {
                    if (!InitSharedLock(&record.lock))
                        return kErrorGenFailure;
                    record.signalled = initialState ? 1u : 0u;
                    record.manual = manualReset ? 1u : 0u;
                }
                // An event that existed may have the other reset kind, so the record decides, not
                // the argument. Untake reads this copy.
                event.manual = record.manual != 0;
                return kErrorSuccess;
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
        return mutex.OpenShared("mutex", name, create, [&](SharedRecord& record, bool fresh) -> uint32_t {
            return !fresh || InitSharedLock(&record.lock) ? kErrorSuccess : kErrorGenFailure;
        });
    });
}

} // namespace

Mutex Mutex::Create(std::string_view name, bool initialOwner, uint32_t* status) {
    uint32_t result = kErrorSuccess;
    std::shared_ptr<SyncCore> core =
        name.empty() ? std::make_shared<MutexCore>() : MakeNamedMutex(name, true, result);
    // kErrorSuccess means that the mutex is new. For one that existed initialOwner has no effect,
    // and the caller has to wait for it.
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
        // A found mutex comes back as kErrorAlreadyExists, or as kErrorSuccess; for an open both
        // are plain success.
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
        return semaphore.OpenShared("semaphore", name, create, [&](SharedRecord& record, bool fresh) -> uint32_t {
            if (!fresh)
                return kErrorSuccess;
            record.count = initial;
            record.maximum = maximum;
            return InitSharedLock(&record.lock) ? kErrorSuccess : kErrorGenFailure;
        });
    });
}

} // namespace

Semaphore Semaphore::Create(int32_t initialCount, int32_t maximumCount, std::string_view name, uint32_t* status) {
    uint32_t result = kErrorSuccess;
    std::shared_ptr<SyncCore> core;
    // Checked before any lookup, so bad counts fail even when a semaphore of that name exists.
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
    // The order is SyncLock() first and then the record's lock inside Release, the same as in a
    // wait.
    std::lock_guard lock(SyncLock());
    return static_cast<SemaphoreCore*>(core_.get())->Release(count, previousCount);
}

} // namespace qxos
