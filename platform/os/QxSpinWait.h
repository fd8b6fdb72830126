// Short waits without sleeping: qxos::SpinWait watches a condition, qxos::SpinningMutex takes a lock that is
// usually free again within microseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qxos {

// One pause of the processor inside a polling loop.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls `ready` for at most `spin_us` microseconds, pausing the processor between polls (the clock is read once
// every 16 polls); returns the last answer. For waits that usually end within microseconds, where sleeping and
// being woken would cost more than the wait itself.
template <class Ready> bool SpinWait(uint64_t spin_us, const Ready& ready) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(spin_us);
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready())
                return true;
            CpuPause();
        }
        if (Clock::now() >= until)
            return ready();
    }
}

// A re-entrant mutex for short steps that many threads take: a taker watches the lock (reading it, so waiting
// takers do not pull its cache line from the holder) for up to kSpin_us microseconds before it sleeps on a futex,
// and a release wakes a sleeper only when one sleeps (counted exactly), so a lock that was contended once does not
// make every later release a system call. Not fair: a taker that watches may take the lock before a woken one.
// Used like std::recursive_mutex (lock, try_lock, unlock; BasicLockable and Lockable).
class SpinningMutex {
public:
    // A holder's step takes a microsecond or two, but several takers queue for a contended lock: a taker that
    // slept after 4 us cost a wake-up (tens of microseconds until it runs) on 0.3 of the round trips of four
    // application threads through the request engine, after 40 us on 0.03.
    static constexpr uint32_t kSpin_us = 40;

    SpinningMutex() = default;
    SpinningMutex(const SpinningMutex&) = delete;
    SpinningMutex& operator=(const SpinningMutex&) = delete;

    void lock()
    {
        const pthread_t self = ::pthread_self();
        if (HeldBy(self)) {
            ++depth_;
            return;
        }
        if (!TryAcquire() && !SpinWait(kSpin_us, [this] { return TryAcquire(); })) Sleep();
        Own(self);
    }
    bool try_lock()
    {
        const pthread_t self = ::pthread_self();
        if (HeldBy(self)) {
            ++depth_;
            return true;
        }
        if (!TryAcquire()) return false;
        Own(self);
        return true;
    }
    void unlock()
    {
        if (--depth_ > 0) return;
        owner_.store(kNobody, std::memory_order_relaxed);
        // Sequentially consistent with the sleepers' count: either a sleeper that counted itself sees the lock
        // free when it tries again, or this release sees it counted and wakes it.
        word_.store(0, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0) Futex(FUTEX_WAKE_PRIVATE, 1);
    }

private:
    // A thread's identity (glibc's pthread_t, the address of the thread's control block, never 0) is stored only
    // by the thread itself, which clears it before it releases the lock: a thread reads itself here only while it
    // holds the lock.
    bool HeldBy(pthread_t self) const { return owner_.load(std::memory_order_relaxed) == self; }
    void Own(pthread_t self)
    {
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    bool TryAcquire()
    {
        return word_.load(std::memory_order_relaxed) == 0 && word_.exchange(1, std::memory_order_acquire) == 0;
    }
    void Sleep()
    {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        while (word_.exchange(1, std::memory_order_seq_cst) != 0) Futex(FUTEX_WAIT_PRIVATE, 1);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
    void Futex(int operation, uint32_t value)
    {
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), operation, value, nullptr, nullptr, 0);
    }

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    // 0 free, 1 held.
    std::atomic<uint32_t> word_{0};
    // Takers asleep on word_ (or about to sleep).
    std::atomic<uint32_t> sleepers_{0};
    // The holder (kNobody when free) and how often it holds the lock (depth_ is touched by the holder only).
    static constexpr pthread_t kNobody = 0;
    std::atomic<pthread_t> owner_{kNobody};
    int depth_ = 0;
};

} // namespace qxos
