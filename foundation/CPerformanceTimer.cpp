// qx::CPerformanceTimer over the layer's performance counter.
#include "foundation/CPerformanceTimer.h"

#include "platform/os/QxTime.h"

namespace qx {

// Measures seconds as the difference of two counter readings divided by the counter's frequency,
// which is read once here.
CPerformanceTimer::CPerformanceTimer()
    : counts_(std::make_unique<Counts>(
          Counts{qxos::QueryPerformanceFrequency(), qxos::QueryPerformanceCounter(), 0})) {
    counts_->last = counts_->start;
}

CPerformanceTimer::~CPerformanceTimer() = default;

double CPerformanceTimer::Elapsed() {
    counts_->last = qxos::QueryPerformanceCounter();
    return static_cast<double>(counts_->last - counts_->start) / static_cast<double>(counts_->frequency);
}

double CPerformanceTimer::Restart() {
    double seconds = Elapsed();
    // Takes over the reading Elapsed just made instead of a new one, so no time is lost between
    // laps.
    counts_->start = counts_->last;
    return seconds;
}

} // namespace qx
