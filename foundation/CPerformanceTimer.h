// qx::CPerformanceTimer: a stopwatch over the high-resolution performance counter.
#pragma once

#include <cstdint>
#include <memory>

namespace qx {

// Starts when constructed. Owned by its user; not thread-safe (one thread at a time).
class CPerformanceTimer {
public:
    CPerformanceTimer();
    ~CPerformanceTimer();
    CPerformanceTimer(const CPerformanceTimer&) = delete;
    CPerformanceTimer& operator=(const CPerformanceTimer&) = delete;

    // Seconds since the start.
    double Elapsed();
    // Seconds since the start; the present reading becomes the new start, so consecutive calls measure laps.
    double Restart();

private:
    struct Counts {
        int64_t frequency;
        int64_t start;
        int64_t last;
    };
    std::unique_ptr<Counts> counts_;
};

} // namespace qx
