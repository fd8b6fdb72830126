// qx::StripePool: the threads of the module that help the calling thread walk the stripes of an image.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/imgprim/ImageStripes.h"

namespace qx {

// Helper threads for stripe walks, one pool for the module (Instance), created on first use and grown up to
// the largest team any walk asked for (at most 31 helpers: 32 stripes). A walk takes one of the pool's walk
// slots and posts itself there; the calling thread takes stripes itself from the start, and helpers join as
// they come, up to the team size, taking one stripe at a time. The caller returns when every stripe has run:
// a helper that comes late, or never, holds up nothing, since it finds no stripe of its walk left (a slot's
// next walk has a number of its own). Only a stripe a thread has taken and not finished is waited for.
// No lock is taken on the way of a walk, so a thread that loses its processor holds up no other thread
// unless it holds a stripe (the lock below is only taken to start more helpers).
// Idle helpers sleep until a walk is posted (on a loaded machine, watching for the next walk first gained
// nothing); a posted walk wakes as many sleeping helpers as it has seats, in one call, and only when some
// sleep. The caller watches for its walk's last stripes for a short while before it sleeps: a sleeping
// thread on a loaded machine is often woken only at the next scheduler tick.
// Any thread may walk, several at once (a slot each; with every slot taken a walk runs on its caller),
// and a stripe's work may walk again.
// In a child process after fork the pool's threads do not exist: walks there run on the calling thread.
// If a helper cannot be started, walks run with those there are.
class StripePool {
public:
    static StripePool& Instance();

    StripePool();
    // Stops and joins the helpers (they are idle once no walk runs).
    ~StripePool();
    StripePool(const StripePool&) = delete;
    StripePool& operator=(const StripePool&) = delete;

    // Walks the stripes of `info` with at most `threads` threads, the calling one included; the result is
    // StripeWalk's (the status of the lowest failing stripe, or 0).
    int Walk(const ImageStripeInfo& info, int threads, StripeFn fn, void* work);

    // Helper threads started so far.
    int HelperCount();

private:
    struct alignas(64) Slot;
    static constexpr int kSlots = 32;

    void HelperLoop();
    // Starts helpers until there are `count` (takes growMutex_).
    void Grow(int count);
    // Joins a posted walk with a seat free and runs its stripes; false when there was none.
    bool JoinAWalk();
    // Wakes up to `count` sleeping helpers.
    void Wake(int count);

    const int owner_;  // the process the helpers belong to
    std::unique_ptr<Slot[]> slots_;
    // Bit k: slot k holds a walk that may have stripes left (set and cleared by the slot's walker).
    std::atomic<std::uint32_t> open_{0};
    // Moves with every walk posted and at the stop; sleeping helpers wait for it to move (a futex word).
    std::atomic<std::uint32_t> posted_{0};
    // Helpers asleep on posted_, or about to be.
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> helperCount_{0};
    std::mutex growMutex_;
    std::vector<std::unique_ptr<std::thread>> helpers_;  // under growMutex_
};

}  // namespace qx
