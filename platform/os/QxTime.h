// Tick count, performance counter and process id.
#pragma once

#include <cstdint>

namespace qxos {

// Milliseconds of a monotonic clock, wrapping at 2^32 (about 49.7 days).
uint32_t GetTickCount();
uint64_t GetTickCount64();
// A monotonic counter of high resolution and its ticks per second (fixed for the process).
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();
uint32_t GetCurrentProcessId();

// For tests of code that must survive the wrap-around: GetTickCount() answers the clock plus this offset.
void SetTickCountOffsetForTesting(uint32_t offsetMs);

} // namespace qxos
