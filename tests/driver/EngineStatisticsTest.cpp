// Statistics of the request engine: counters after a run with lost frames and failures, the reset, the estimator.
#include <cmath>

#include "driver/CFrameRateEstimator.h"
#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

class StatisticsRun : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    HoldFrameRate(true);
  }
  // The idle worker resets the estimator once more host time than ten
  // periods has passed since the last frame; a stalled test thread on a
  // loaded machine would reset it between two frames of a run and the
  // counters would depend on the scheduler. While held, only the device's
  // time stamps and frame numbers count.
  void HoldFrameRate(bool hold) {
    qx::CCriticalSectionLock lock(m_pDriver->GetStatisticsLock());
    m_pDriver->GetFrameRateEstimator().m_gapFactor = hold ? 1000000000 : 10;
  }
  // Captures `count` images one after the other and gives them back.
  void Run(int count) {
    for (int i = 0; i < count; ++i) {
      const int n = Single();
      ASSERT_GE(n, 0);
      ASSERT_EQ(WaitFor(kLongWait_ms), n);
      ASSERT_EQ(Unlock(n), 0);
    }
  }
  double Double(const std::string& name) const { return Find("Statistics/" + name).ReadDouble(); }
};

// Catches wrong counters: lost images from gaps in the frame numbers, the
// frame rate from the device time stamps, errors, time-outs, aborts,
// incomplete frames with their average of missing data, and a reset that
// leaves a number behind or a frame counter that restarts counted as loss.
TEST_F(StatisticsRun, CountersAfterARunWithLostFrames) {
  m_pNode->m_frameStep = 2; // one frame lost between any two delivered
  Run(5);
  EXPECT_EQ(Statistic("FrameCount"), 5);
  EXPECT_EQ(Statistic("LostImagesCount"), 4);
  EXPECT_EQ(Statistic("ErrorCount"), 0);
  EXPECT_NEAR(Double("FramesPerSecond"), 500.0, 1e-6) << "two frame periods of 1 ms between time stamps";
  EXPECT_GE(Double("QueueTime_s"), 0.0);
  EXPECT_GT(Double("CaptureTime_s"), 0.0);

  m_pNode->m_readResult = qx::rrTimeout;
  Run(1);
  EXPECT_EQ(Statistic("LostImagesCount"), 4);
  m_pNode->m_readResult = qx::rrRequestAborted;
  Run(2);
  EXPECT_EQ(Statistic("LostImagesCount"), 4);
  m_pNode->m_readResult = qx::rrFrameIncomplete;
  m_pNode->m_missingData_pc = 10.0;
  Run(1);
  m_pNode->m_missingData_pc = 30.0;
  Run(1);
  EXPECT_EQ(Statistic("FrameCount"), 10);
  EXPECT_EQ(Statistic("ErrorCount"), 5);
  EXPECT_EQ(Statistic("TimedOutRequestsCount"), 1);
  EXPECT_EQ(Statistic("AbortedRequestsCount"), 2);
  EXPECT_EQ(Statistic("FramesIncompleteCount"), 2);
  EXPECT_NEAR(Double("MissingDataAverage_pc"), 20.0, 1e-9);
  // The failed reads carried no frame number: only the gap between the two
  // incomplete frames counts.
  EXPECT_EQ(Statistic("LostImagesCount"), 5);

  int result = -1;
  Find("Statistics/ResetStatistics@i").CallMethod(&result, nullptr, 0);
  EXPECT_EQ(result, 0);
  for (const char* name : {"FrameCount", "ErrorCount", "TimedOutRequestsCount", "AbortedRequestsCount",
                           "LostImagesCount", "FramesIncompleteCount"}) {
    EXPECT_EQ(Statistic(name), 0) << name;
  }
  for (const char* name : {"FramesPerSecond", "MissingDataAverage_pc", "QueueTime_s", "CaptureTime_s"}) {
    EXPECT_EQ(Double(name), 0.0) << name;
  }

  // The device's frame counter starts again from 0: nothing is lost.
  m_pNode->m_readResult = qx::rrOK;
  m_pNode->m_frameStep = 1;
  m_pNode->m_nextFrameNr = 0;
  Run(3);
  EXPECT_EQ(Statistic("LostImagesCount"), 0);
  EXPECT_EQ(Statistic("FrameCount"), 3);
}

// Catches a time that is not published again after a reset because it equals
// the value published before the reset (values are written only when they
// change).
TEST_F(StatisticsRun, SameTimeIsPublishedAgainAfterAReset) {
  m_pNode->m_imageProcTime_s = 0.25;
  Run(2);
  EXPECT_EQ(Double("ImageProcTime_s"), 0.25);
  int result = -1;
  Find("Statistics/ResetStatistics@i").CallMethod(&result, nullptr, 0);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Double("ImageProcTime_s"), 0.0);
  Run(1);
  EXPECT_EQ(Double("ImageProcTime_s"), 0.25);
  EXPECT_EQ(Statistic("FrameCount"), 1);
}

// Catches a frame rate that stays up when no frames come any more: an idle
// worker resets it once more than ten periods have passed.
TEST_F(StatisticsRun, FrameRateFallsToZeroWhenIdle) {
  Run(3);
  EXPECT_NEAR(Double("FramesPerSecond"), 1000.0, 1e-6);
  HoldFrameRate(false);
  EXPECT_TRUE(Eventually([&] { return Double("FramesPerSecond") == 0.0; }));
}

// Catches an estimator that locks too early or too late, counts backward or
// repeated frame numbers as lost, or survives a gap it must reset on.
TEST(FrameRateEstimator, FrameNumbersAndTimeStamps) {
  qx::CFrameRateEstimator e;
  e.Update(1000, 10);
  EXPECT_EQ(e.m_period, 0.0) << "the first sample only records a candidate";
  e.Update(2000, 11);
  EXPECT_DOUBLE_EQ(e.m_period, 0.001);
  e.Update(3000, 13);
  EXPECT_EQ(e.m_lostFrames, 1);
  EXPECT_NEAR(e.m_period, 0.001, 1e-12);
  // A counter that runs backwards or repeats loses nothing.
  e.Update(4000, 5);
  e.Update(5000, 5);
  e.Update(6000, 6);
  EXPECT_EQ(e.m_lostFrames, 1);
  // A time stamp that runs backwards is ignored (the frame number is not kept).
  e.Update(100, 9);
  EXPECT_EQ(e.m_lastFrameNumber, 6);
  // A huge jump is counted, but never wraps the counter.
  e.Update(200000, int64_t{1} << 40);
  EXPECT_EQ(e.m_lostFrames, INT32_MAX);
}

TEST(FrameRateEstimator, WithoutFrameNumbers) {
  constexpr int64_t kNone = qx::CFrameRateEstimator::kNoFrameNumber;
  qx::CFrameRateEstimator e;
  int64_t t = 600000;
  e.Update(t, kNone); // first sample: the candidate
  for (int i = 0; i < 4; ++i) {
    t += 600000;
    e.Update(t, kNone);
    EXPECT_EQ(e.m_period, 0.0) << i;
  }
  t += 600000;
  e.Update(t, kNone);
  EXPECT_NEAR(e.m_period, 0.6, 1e-9) << "locked at the fifth agreeing sample";
  t += 3 * 600000; // two frames missing
  e.Update(t, kNone);
  EXPECT_EQ(e.m_lostFrames, 2);
  t += 11 * 700000; // more than ten periods and above the maximum gap
  e.Update(t, kNone);
  EXPECT_EQ(e.m_period, 0.0);
  EXPECT_EQ(e.m_lostFrames, 0);
}

} // namespace
} // namespace qxtest
