// Tests of the request queues and of the shared waiter of the worker's two input queues.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "driver/CQueueEvent.h"
#include "driver/CRequestQueue.h"
#include "driver/CSpinBudget.h"

using qx::CRequestQueue;
using qx::CRQItem;

namespace {

CRQItem ResultItem(int handle) {
  CRQItem item(qx::rqfResult);
  item.SetPayload(qx::RQResult{handle, nullptr});
  return item;
}

// Spins until `count` readers block in the queue (bounded, so a fault fails instead of hanging).
void WaitUntilWaiting(const CRequestQueue& queue, int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queue.GetWaitingCount() != count && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_EQ(count, queue.GetWaitingCount());
}

int HandleOf(const CRQItem& item) {
  return item.GetPayload<qx::RQResult>().hRequestList;
}

TEST(RequestQueue, ItemLayoutAndPayloads) {
  static_assert(sizeof(CRQItem) == 96);
  CRQItem item(qx::rqfRequestDone);
  item.SetPayload(qx::RQRequestDone{nullptr, -7, true});
  const auto done = item.GetPayload<qx::RQRequestDone>();
  EXPECT_EQ(-7, done.result);
  EXPECT_TRUE(done.countInStatistics);
  item.SetPayload(qx::RQResult{0x00050003, nullptr});
  EXPECT_EQ(0, item.payload[8]); // the rest is zero-filled
  EXPECT_EQ(3, HandleOf(item) & 0xFFFF);
}

TEST(RequestQueue, PushPopInOrderAndRefusals) {
  CRequestQueue queue(nullptr, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0, queue.Push(ResultItem(i)));
  }
  EXPECT_EQ(-1, queue.Push(ResultItem(9)));
  CRQItem item;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(1, queue.WaitPop(0, &item));
    EXPECT_EQ(qx::rqfResult, item.Function);
    EXPECT_EQ(i, HandleOf(item));
  }
  EXPECT_EQ(2, queue.WaitPop(0, &item)); // polling an empty queue does not block
  queue.Push(ResultItem(1));
  queue.Terminate();
  EXPECT_EQ(-2, queue.Push(ResultItem(2)));
  EXPECT_EQ(1u, queue.GetCount());
  EXPECT_EQ(1, queue.WaitPop(0, nullptr)); // the item is dropped
  EXPECT_EQ(0u, queue.GetCount());
}

// Catches a watching time that never stops (waits whose items come late keep
// burning a processor), never comes back (an early item is then always waited
// for asleep), or comes back without an item seen early.
TEST(SpinBudget, HalvesToNothingAndComesBackOnAnEarlyItem) {
  qx::CSpinBudget budget;
  EXPECT_EQ(budget.Next(24), 24u);
  const uint32_t halved[] = {12, 6, 3, 1};
  for (const uint32_t expected : halved) {
    budget.Record(false);
    EXPECT_EQ(budget.Next(24), expected);
  }
  budget.Record(false);
  int watches = 0;
  for (int k = 0; k < 128; ++k) watches += budget.Next(24) != 0;
  EXPECT_EQ(watches, 2) << "once every 64 waits the whole time is watched again";
  budget.Record(true);
  EXPECT_EQ(budget.Next(24), 24u);
}

// Catches items lost or reordered when the queue grows while its items wrap
// around the end of its storage.
TEST(RequestQueue, OrderKeptWhileGrowingAroundTheEnd) {
  CRequestQueue queue;
  CRQItem item;
  int next = 0;
  int expected = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 10 + 13 * round; ++i) ASSERT_EQ(0, queue.Push(ResultItem(next++)));
    for (int i = 0; i < 7 + 9 * round; ++i) {
      ASSERT_EQ(1, queue.WaitPop(0, &item));
      EXPECT_EQ(expected++, HandleOf(item));
    }
  }
  while (queue.WaitPop(0, &item) == 1) EXPECT_EQ(expected++, HandleOf(item));
  EXPECT_EQ(next, expected);
  EXPECT_EQ(0u, queue.GetCount());
}

// An abort nobody waited for must not abandon the next wait.
TEST(RequestQueue, AbortWithoutWaiterIsNotRemembered) {
  CRequestQueue queue;
  queue.Abort();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(2, queue.WaitPop(100, nullptr));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}

// Every reader waiting when the abort comes returns 0 (a reset releases all
// "ImageRequestWaitFor" callers, not one of them).
TEST(RequestQueue, AbortReleasesEveryWaitingReader) {
  CRequestQueue queue;
  auto reader = [&] { return queue.WaitPop(10000, nullptr); };
  auto r1 = std::async(std::launch::async, reader);
  auto r2 = std::async(std::launch::async, reader);
  WaitUntilWaiting(queue, 2);
  queue.Abort();
  EXPECT_EQ(0, r1.get());
  EXPECT_EQ(0, r2.get());
}

// Two waiters on one queue: each item goes to exactly one of them, and the
// one that loses an item waits on instead of reporting an abort.
TEST(RequestQueue, TwoWaitersShareItemsAndTheLoserWaitsOn) {
  CRequestQueue queue;
  auto reader = [&] {
    CRQItem item;
    const int result = queue.WaitPop(10000, &item);
    return result == 1 ? HandleOf(item) : -100 - result;
  };
  auto r1 = std::async(std::launch::async, reader);
  auto r2 = std::async(std::launch::async, reader);
  WaitUntilWaiting(queue, 2);
  queue.Push(ResultItem(1));
  WaitUntilWaiting(queue, 1); // one took it, the other waits on
  queue.Push(ResultItem(2));
  const int a = r1.get();
  const int b = r2.get();
  EXPECT_EQ(3, a + b);
  EXPECT_NE(a, b);
}

// A waiter woken for an item that another reader took first must not return
// "abandoned" (no abort happened): it waits on and times out, or wins an item.
TEST(RequestQueue, WakeupForAStolenItemIsNotAnAbort) {
  for (int round = 0; round < 5; ++round) {
    CRequestQueue queue;
    auto waiter = std::async(std::launch::async, [&] { return queue.WaitPop(150, nullptr); });
    WaitUntilWaiting(queue, 1);
    // Steal: push and take each item back at once from this thread.
    while (waiter.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      queue.Push(ResultItem(round));
      queue.WaitPop(0, nullptr);
    }
    const int result = waiter.get();
    EXPECT_TRUE(result == 1 || result == 2) << "round " << round << ": result " << result;
  }
}

TEST(RequestQueue, ConcurrentProducersKeepTheirOwnOrder) {
  CRequestQueue queue;
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        queue.Push(ResultItem(p << 16 | i));
      }
    });
  }
  int next[3] = {0, 0, 0};
  CRQItem item;
  for (int n = 0; n < 3 * kPerProducer; ++n) {
    ASSERT_EQ(1, queue.WaitPop(5000, &item));
    const int handle = HandleOf(item);
    const int p = handle >> 16;
    ASSERT_EQ(next[p], handle & 0xFFFF);
    ++next[p];
  }
  for (auto& t : producers) {
    t.join();
  }
}

// ---------------------------------------------------------------- one waiter on two queues

class TwoQueues : public ::testing::Test {
protected:
  qx::CQueueEvent<CRQItem> waiter;
  CRequestQueue queueA{&waiter};
  CRequestQueue queueB{&waiter};

  // One pass of the worker's wait: arm B, then A, wait, disarm.
  CRequestQueue* WaitForEither(uint32_t timeout_ms) {
    waiter.Clear();
    queueB.Arm();
    queueA.Arm();
    const bool signalled = waiter.IsPending() || waiter.WaitFor(timeout_ms) == 1;
    CRequestQueue* pFired = waiter.GetFiredQueue();
    queueA.Disarm();
    queueB.Disarm();
    return signalled ? pFired : nullptr;
  }
};

TEST_F(TwoQueues, PushIntoEitherArmedQueueWakesTheWaiter) {
  auto worker = std::async(std::launch::async, [&] { return WaitForEither(5000); });
  while (!queueB.IsArmed()) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  queueB.Push(CRQItem(qx::rqfUnlocked));
  EXPECT_EQ(&queueB, worker.get());
  EXPECT_EQ(1, queueB.WaitPop(0, nullptr));

  worker = std::async(std::launch::async, [&] { return WaitForEither(5000); });
  while (!queueA.IsArmed()) {
    std::this_thread::yield();
  }
  queueA.Push(CRQItem(qx::rqfNewRequest));
  EXPECT_EQ(&queueA, worker.get());
  EXPECT_EQ(1, queueA.WaitPop(0, nullptr));
}

TEST_F(TwoQueues, ItemsWaitingWhileArmingAreFoundWithoutWaitingAndAWins) {
  queueB.Push(CRQItem(qx::rqfUnlocked));
  queueA.Push(CRQItem(qx::rqfNewRequest));
  EXPECT_EQ(&queueA, WaitForEither(0)); // armed last, so A wins
  EXPECT_TRUE(waiter.IsPending());
  queueA.WaitPop(0, nullptr);
  EXPECT_EQ(&queueB, WaitForEither(0));
}

// A push into an unarmed queue does not wake the worker; the item stays queued.
TEST_F(TwoQueues, UnarmedQueueDoesNotWakeTheWaiter) {
  waiter.Clear();
  queueB.Arm();
  queueA.Push(CRQItem(qx::rqfNewRequest));
  EXPECT_EQ(2, waiter.WaitFor(30));
  EXPECT_FALSE(waiter.IsPending());
  queueB.Disarm();
  EXPECT_EQ(1u, queueA.GetCount());
  EXPECT_EQ(&queueA, WaitForEither(0));
}

} // namespace
