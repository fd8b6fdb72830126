// The estimator behind "FramesPerSecond": construction and reset.
#include "driver/CFrameRateEstimator.h"

namespace qx {

CFrameRateEstimator::CFrameRateEstimator() : m_pTimer(std::make_unique<CPerformanceTimer>()) {}

void CFrameRateEstimator::Reset() {
  m_period = 0.0;
  m_candidate = 0.0;
  m_lostFrames = 0;
  m_lastFrameNumber = kNoFrameNumber;
}

} // namespace qx
