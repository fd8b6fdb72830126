// The module's helper threads for stripe walks.
#include "platform/imgprim/StripePool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <system_error>

#include "platform/os/QxSpinWait.h"

namespace qx {

namespace {

constexpr int kMaxHelpers = 31;
// How long the caller watches for the last stripes of its walk before it sleeps: a sleeping thread's
// wake-up on a loaded machine often waits for the next scheduler tick (4 ms here), and a 1920x1080 frame
// takes 0.1-0.3 ms.
constexpr std::uint64_t kCallerWatch_us = 200;

long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, nullptr, nullptr, 0);
}

// A walk's work: one stripe of it per call.
struct StripeTask {
    int operator()(std::int32_t firstLine, std::int32_t lines) const { return fn(work, firstLine, lines); }
    StripeFn fn = nullptr;
    void* work = nullptr;
};

}  // namespace

// One walk slot: the walk, its work and its seats. The walker that holds the slot (`held`) restarts the walk,
// sets the work and the seats, and gives the slot back once every stripe has run. The task is read only by a
// thread that holds a stripe of the walk (inside the walk's Run), so the next walker may replace it.
struct alignas(64) StripePool::Slot {
    std::atomic<bool> held{false};
    // The walk's number in the high word, helpers that may still join in the low word.
    std::atomic<std::uint64_t> seats{0};
    StripeWalk walk;
    StripeTask task;
};

StripePool& StripePool::Instance() {
    static StripePool pool;
    return pool;
}

StripePool::StripePool() : owner_(static_cast<int>(::getpid())), slots_(new Slot[kSlots]) {}

StripePool::~StripePool() {
    if (static_cast<int>(::getpid()) != owner_) {
        // A child after fork: the helpers are the parent's and do not run here.
        for (auto& helper : helpers_) static_cast<void>(helper.release());
        return;
    }
    stop_.store(true);
    posted_.fetch_add(1);
    Futex(posted_, FUTEX_WAKE_PRIVATE, INT_MAX);
    for (auto& helper : helpers_) helper->join();
}

int StripePool::HelperCount() {
    return helperCount_.load();
}

int StripePool::Walk(const ImageStripeInfo& info, int threads, StripeFn fn, void* work) {
    int helpers = threads - 1;
    if (helpers > info.stripeCount - 1) helpers = info.stripeCount - 1;
    if (helpers > kMaxHelpers) helpers = kMaxHelpers;
    int k = 0;
    if (helpers >= 1 && static_cast<int>(::getpid()) == owner_) {
        while (k < kSlots && (slots_[k].held.load(std::memory_order_relaxed) || slots_[k].held.exchange(true, std::memory_order_acquire)))
            ++k;
    } else {
        k = kSlots;
    }
    if (k == kSlots) {
        // No helpers (one thread, a child after fork) or every slot taken: the caller walks alone.
        StripeTask alone{fn, work};
        StripeWalk walk(info);
        walk.Run(alone);
        return walk.Result();
    }
    if (helperCount_.load(std::memory_order_relaxed) < helpers) Grow(helpers);
    Slot& slot = slots_[k];
    slot.task = {fn, work};
    const std::uint32_t walk = slot.walk.Restart(info);
    slot.seats.store(static_cast<std::uint64_t>(walk) << 32 | static_cast<std::uint32_t>(helpers), std::memory_order_release);
    open_.fetch_or(1u << k);
    posted_.fetch_add(1);
    // One call wakes them all: on a loaded machine some woken helpers wait long for a processor, and
    // whichever gets one first joins (helpers that passed the wake-up on, two at a time, left the caller
    // alone whenever the first two waited: the median 1920x1080 copy of a quiet run took the one-thread time).
    Wake(helpers);
    slot.walk.Run(walk, slot.task);
    // Every stripe is taken: no helper is to look here any more.
    open_.fetch_and(~(1u << k));
    if (!qxos::SpinWait(kCallerWatch_us, [&slot] { return slot.walk.Done(); })) slot.walk.WaitUntilDone();
    const int result = slot.walk.Result();
    slot.held.store(false, std::memory_order_release);
    return result;
}

void StripePool::Wake(int count) {
    if (count > 0 && sleepers_.load() > 0) Futex(posted_, FUTEX_WAKE_PRIVATE, static_cast<std::uint32_t>(count));
}

void StripePool::Grow(int count) {
    std::lock_guard<std::mutex> lock(growMutex_);
    while (static_cast<int>(helpers_.size()) < count) {
        try {
            helpers_.push_back(std::make_unique<std::thread>([this] { HelperLoop(); }));
        } catch (const std::system_error&) {
            // No more threads: the walks run with the helpers there are.
            return;
        }
        helperCount_.store(static_cast<int>(helpers_.size()));
    }
}

bool StripePool::JoinAWalk() {
    for (std::uint32_t open = open_.load(std::memory_order_acquire); open != 0; open &= open - 1) {
        Slot& slot = slots_[__builtin_ctz(open)];
        std::uint64_t seats = slot.seats.load(std::memory_order_acquire);
        while (static_cast<std::uint32_t>(seats) != 0 && !slot.walk.Exhausted()) {
            if (slot.seats.compare_exchange_weak(seats, seats - 1, std::memory_order_acquire, std::memory_order_acquire)) {
                slot.walk.Run(static_cast<std::uint32_t>(seats >> 32), slot.task);
                return true;
            }
        }
    }
    return false;
}

void StripePool::HelperLoop() {
    for (;;) {
        // Read before the walks are looked at: a walk posted after the look moves it.
        const std::uint32_t seen = posted_.load(std::memory_order_acquire);
        if (stop_.load()) return;
        if (JoinAWalk()) continue;
        // Sleeps until a walk is posted. A walker moves posted_ before it looks for sleepers, and this
        // counts itself before it looks at posted_ (both in one total order), so either the walker wakes it
        // or it does not sleep; the wait itself returns at once if posted_ moved since `seen`.
        sleepers_.fetch_add(1);
        if (posted_.load() == seen) Futex(posted_, FUTEX_WAIT_PRIVATE, seen);
        sleepers_.fetch_sub(1);
    }
}

}  // namespace qx
