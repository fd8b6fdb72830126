// Tests of the re-entrant lock for short steps: its holder takes it again, other threads wait, and takers that went
// to sleep are woken.
// qx-test-labels: threads
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/QxSpinWait.h"

using qxos::SpinningMutex;

namespace {

// Whether another thread gets the lock at once (and gives it back).
bool OtherThreadTakes(SpinningMutex& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.try_lock();
        if (taken)
            mutex.unlock();
    });
    other.join();
    return taken;
}

// Catches a holder that deadlocks on its own lock, or a lock given to another thread before the holder released
// it as often as it took it.
TEST(SpinningMutexTest, ReentrantForItsHolderAndExclusiveForOthers) {
    SpinningMutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.lock();
    EXPECT_FALSE(OtherThreadTakes(mutex));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(OtherThreadTakes(mutex)) << "held once more";
    mutex.unlock();
    EXPECT_TRUE(OtherThreadTakes(mutex));
    EXPECT_TRUE(mutex.try_lock()) << "free again for this thread";
    mutex.unlock();
}

// Catches a lost increment (no exclusion) and a taker that sleeps for ever (a release that missed a sleeper): a
// holder keeps the lock far longer than a taker watches, so the other takers go to sleep on it, taking it
// again inside.
TEST(SpinningMutexTest, SleepingTakersAreWokenAndNoIncrementIsLost) {
    SpinningMutex mutex;
    int counter = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::lock_guard<SpinningMutex> outer(mutex);
                const std::lock_guard<SpinningMutex> inner(mutex);
                ++counter;
                if (t == 0 && i % 40 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

} // namespace
