// Internal to the layer: the state behind a WaitObject and the lock and wake-ups that waits use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qxos::detail {

// One lock for the state of every object of the process: a wait for several objects tests and takes them all under
// it, so a wait for all of them takes them at one moment.
std::mutex& SyncLock();

// A waiting thread; objects wake it when they may have become signalled.
struct Waiter {
    std::condition_variable wake;
};

enum class Take { No, Yes, Abandoned };

// Every call below is made with SyncLock() held, except WaitAlone.
class SyncCore {
public:
    virtual ~SyncCore() = default;
    // A wait for this object alone that the core makes itself, without SyncLock(): true when it did, with the wait's
    // result in *result; false to wait the common way.
    virtual bool WaitAlone(uint32_t /*thread*/, uint32_t /*timeoutMs*/, uint32_t* /*result*/) { return false; }
    // Takes the object for the calling thread when it is signalled.
    virtual Take TryTake(uint32_t thread) = 0;
    // Gives back what TryTake took (a wait for all objects that could not take the others).
    virtual void Untake(uint32_t thread) = 0;
    // True when the state lives outside the process and changes without a wake-up: waits poll it.
    virtual bool Polled() const { return false; }

    void AddWaiter(Waiter* waiter) { waiters_.push_back(waiter); }
    void RemoveWaiter(Waiter* waiter) { std::erase(waiters_, waiter); }
    void WakeWaiters() {
        for (Waiter* waiter : waiters_)
            waiter->wake.notify_one();
    }

private:
    std::vector<Waiter*> waiters_;
};

} // namespace qxos::detail
