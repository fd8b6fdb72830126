// Tick count, performance counter and process id from the monotonic clock.
#include "platform/os/QxTime.h"

#include <atomic>
#include <ctime>
#include <unistd.h>

namespace qxos {
namespace {

std::atomic<uint32_t> g_tickOffset{0};

int64_t MonotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
    // time_t from 3 seconds on. 3 s and 5 ns give 3000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

uint64_t GetTickCount64() { return static_cast<uint64_t>(MonotonicNanoseconds() / 1000000); }

uint32_t GetTickCount() {
    // The cast keeps the low 32 bits and the unsigned sum wraps at 2^32: 4294967290 ms plus an
    // offset of 10 answers 4.
    return static_cast<uint32_t>(GetTickCount64()) + g_tickOffset.load(std::memory_order_relaxed);
}

int64_t QueryPerformanceCounter() { return MonotonicNanoseconds(); }

int64_t QueryPerformanceFrequency() { return 1000000000; }

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

void SetTickCountOffsetForTesting(uint32_t offsetMs) { g_tickOffset.store(offsetMs, std::memory_order_relaxed); }

} // namespace qxos
