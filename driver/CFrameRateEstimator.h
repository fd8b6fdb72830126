// The estimator behind "FramesPerSecond": qx::CFrameRateEstimator.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CPerformanceTimer.h"

namespace qx {

// Turns the time stamps and frame numbers of completed requests into a
// smoothed frame period. Owned by the driver; changed by the worker (under
// the library's data lock) and by the statistics reset. No lock of its own.
class CFrameRateEstimator {
public:
  static constexpr int64_t kNoFrameNumber = INT64_MAX;

  CFrameRateEstimator();

  // Period, candidate and lost frames 0; no last frame number.
  void Reset();
  // One completed request: its device time stamp in microseconds (0: none,
  // the host time since the previous sample is used) and its frame number
  // (kNoFrameNumber: none). Only forward gaps in the frame numbers count as
  // lost frames: a counter that restarts or runs backwards loses nothing.
  void Update(int64_t timeStamp_us, int64_t frameNr);
  // 1 / period, or 0 while the period is 0 (not locked).
  double GetFramesPerSecond() const { return m_period > 0.0 ? 1.0 / m_period : 0.0; }

  std::unique_ptr<CPerformanceTimer> m_pTimer;
  double m_period = 0.0;
  double m_candidate = 0.0;
  int m_confirmations = 0;
  int m_lostFrames = 0;
  double m_maximumGap = 5.0;
  double m_tolerance = 0.2;
  int m_gapFactor = 10;
  int m_confirmationsNeeded = 5;
  int64_t m_lastTimeStamp = 0;
  int64_t m_lastFrameNumber = kNoFrameNumber;
};

} // namespace qx
