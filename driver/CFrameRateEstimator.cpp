// The estimator behind "FramesPerSecond": construction, reset and the update with each completed request.
#include "driver/CFrameRateEstimator.h"

#include <climits>
#include <cmath>

namespace qx {

// Keeps a smoothed frame period in seconds. Update takes each sample from the device time stamps
// or, without one, from the host timer. While m_period is 0 it looks for a period, at once if the
// previous request had a frame number, otherwise after several agreeing samples; from then on new
// samples are blended in. Reset returns to the searching state.
CFrameRateEstimator::CFrameRateEstimator() : m_pTimer(std::make_unique<CPerformanceTimer>()) {}

void CFrameRateEstimator::Reset() {
  m_period = 0.0;
  m_candidate = 0.0;
  m_lostFrames = 0;
  m_lastFrameNumber = kNoFrameNumber;
}

namespace {
// Adds `gap` to a 32-bit counter without wrapping it.
int AddCapped(int counter, int64_t gap) {
  // Added in 64 bits: INT_MAX plus 1 yields INT_MAX instead of overflowing.
  const int64_t sum = static_cast<int64_t>(counter) + gap;
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}
} // namespace

void CFrameRateEstimator::Update(int64_t timeStamp_us, int64_t frameNr) {
  const bool locked = m_period != 0.0;
  double sample;
  if (timeStamp_us != 0) {
    if (frameNr == kNoFrameNumber) {
      m_lastFrameNumber = kNoFrameNumber;
    } else if (m_lastFrameNumber != kNoFrameNumber && frameNr > m_lastFrameNumber + 1) {
      // Last number 5 and new number 8 give 2 lost frames, 6 and 7.
      m_lostFrames = AddCapped(m_lostFrames, frameNr - m_lastFrameNumber - 1);
    }
    sample = static_cast<double>(timeStamp_us - m_lastTimeStamp) / 1000000.0;
    m_lastTimeStamp = timeStamp_us;
    // Keeps the host timer in step, so a following request without a time stamp is measured from
    // this one.
    m_pTimer->Restart();
    if (sample < 0.0) {
      return;
    }
  } else {
    sample = m_pTimer->Restart();
  }
  if (!locked) {
    if (m_lastFrameNumber == kNoFrameNumber) {
      // With a tolerance of 0.2, candidate 0.040 and sample 0.045 agree, as 0.005 is below 0.009.
      // A sample that disagrees becomes the new candidate.
      if (std::abs(m_candidate - sample) > m_tolerance * sample) {
        m_candidate = sample;
        m_confirmations = 0;
      } else if (++m_confirmations >= m_confirmationsNeeded) {
        m_period = m_candidate;
      }
    } else {
      m_period = sample;
    }
  } else if (m_lastFrameNumber != kNoFrameNumber) {
    m_period = 0.95 * m_period + 0.05 * sample;
  } else if (sample < m_gapFactor * m_period || sample < m_maximumGap) {
    if (sample - m_period > m_period) {
      // Without frame numbers the loss is estimated from time: period 0.1 and sample 0.45 give
      // 3.5, cut to 3.
      m_lostFrames = AddCapped(m_lostFrames, static_cast<int64_t>(sample / m_period - 1.0));
    }
    m_period = 0.95 * m_period + 0.05 * sample;
  } else {
    // A pause this long says nothing about the frame rate, so the search starts again.
    Reset();
  }
  m_lastFrameNumber = frameNr;
}

} // namespace qx
