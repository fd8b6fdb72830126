// Stress of the request engine: application threads queueing, waiting, unlocking and resetting at once.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/driver/EngineFixture.h"

namespace qxtest {
namespace {

class EngineStress : public EngineTest {
protected:
  void SetUp() override {
    m_values.defaultRequestCount = 8;
    m_values.resultQueueCount = 2;
    EngineTest::SetUp();
    // Half the requests go to the second result queue.
    m_pDriver->CreateRequestControl("Second", "Base");
    WriteInt("ImagingSubsystem/ImageRequestCtrl/Second/ResultQueue", 1);
  }
};

// Catches lost requests, requests handed out twice (the second unlock would
// fail), deadlocks between the application threads, the worker, the
// capture thread, configurations and resets, and unexpected codes under load. Ends with
// every request Idle and back on the free list.
TEST_F(EngineStress, ThreadsQueueWaitUnlockAndReset) {
  using Clock = std::chrono::steady_clock;
  constexpr int kAppThreads = 4;
  const auto end = Clock::now() + std::chrono::seconds(2);
  std::atomic<int> queued{0}, delivered{0}, abandoned{0}, unexpected{0}, badUnlocks{0}, resets{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kAppThreads; ++t) {
    threads.emplace_back([&, t] {
      const int control = t % 2; // "Base" or "Second"
      const int queue = t % 2;
      while (Clock::now() < end) {
        const int n = Single(control);
        if (n >= 0) {
          ++queued;
        } else if (n != -2118) {
          ++unexpected;
        }
        const int got = WaitFor(20, queue);
        if (got >= 0) {
          ++delivered;
          if (State(got) != qx::rsReady) ++unexpected;
          if (Unlock(got) != 0) ++badUnlocks;
        } else if (got == -2135) {
          ++abandoned;
        } else if (got != -2119) {
          ++unexpected;
        }
      }
    });
  }
  // A thread that reserves requests for configuration and gives them back.
  std::atomic<int> configured{0};
  threads.emplace_back([&] {
    for (int k = 0; Clock::now() < end; k = (k + 1) % 8) {
      const int result = Configure(k);
      if (result == 0) {
        ++configured;
        if (State(k) != qx::rsBeingConfigured) ++unexpected;
        if (Unlock(k) != 0) ++badUnlocks;
      } else if (result != -2137 && result != -2118) {
        ++unexpected;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  threads.emplace_back([&] {
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (Reset() != 0) ++unexpected;
      ++resets;
    }
  });
  for (auto& thread : threads) thread.join();

  // Whatever is still in flight is taken back by one last reset.
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(States(), std::vector<int>(8, qx::rsIdle));
  EXPECT_EQ(m_pDriver->GetFreeRequestCount(), 8);
  EXPECT_EQ(m_pNode->InDevice(), 0);
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(badUnlocks, 0);
  EXPECT_GT(queued, 0);
  EXPECT_GT(delivered, 0);
  EXPECT_GT(resets, 0);
  EXPECT_GT(configured, 0);
  EXPECT_LE(delivered, queued);
  EXPECT_EQ(Statistic("ErrorCount"), 0) << "aborted captures of a reset are not errors";
  // The worker's own account at shutdown: nothing queued went missing.
  DebugOutputCapture output;
  Close();
  EXPECT_NE(output.Text().find("qx::CDriver::WorkerThread: Leaving thread. 0 requests are lost"), std::string::npos)
      << output.Text();
  RecordProperty("queued", queued.load());
  RecordProperty("delivered", delivered.load());
  RecordProperty("abandoned", abandoned.load());
}

} // namespace
} // namespace qxtest
