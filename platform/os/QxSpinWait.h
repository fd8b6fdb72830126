// Short waits without sleeping: qxos::SpinWait watches a condition, qxos::SpinningMutex takes a lock that is
// usually free again within microseconds.
#pragma once

#include <chrono>
#include <cstdint>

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

// A mutex (any type with lock, try_lock and unlock, recursive ones included) whose lock first tries for a few
// microseconds before it sleeps: a lock held for a short step by another thread then costs no sleep and no
// wake-up, which cost more than the step. Used like the mutex it wraps.
template <class Mutex, uint32_t kSpin_us = 4> class SpinningMutex {
public:
    void lock() {
        if (mutex_.try_lock() || SpinWait(kSpin_us, [this] { return mutex_.try_lock(); }))
            return;
        mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    Mutex mutex_;
};

} // namespace qxos
