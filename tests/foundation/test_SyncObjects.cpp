// Tests of qx::CMutex, qx::CSemaphore, qx::CEvent, qx::CCriticalSection and qx::CPerformanceTimer.
// qx-test-labels: threads
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/CCriticalSection.h"
#include "foundation/CPerformanceTimer.h"
#include "foundation/CSyncObj.h"
#include "platform/os/QxThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PlatformRootScope.h"

namespace {

class SyncObjectsTest : public qxtest::PlatformRootTest {};

uint32_t LockInOtherThread(qx::CMutex& mutex) {
    uint32_t result = 0;
    std::thread other([&] {
        result = mutex.Lock(0);
        if (result == qxos::kWaitObject0)
            mutex.Unlock();
    });
    other.join();
    return result;
}

// Two CMutex objects of one name are one mutex, in one process and in two.
TEST_F(SyncObjectsTest, MutexesOfOneNameAreOneMutex) {
    EXPECT_FALSE(qx::CMutex::Exists("logfile.txt"));
    qx::CMutex first("logfile.txt");
    EXPECT_EQ(first.GetCreateStatus(), qxos::kErrorSuccess);
    qx::CMutex second("logfile.txt");
    EXPECT_EQ(second.GetCreateStatus(), qxos::kErrorAlreadyExists);
    EXPECT_TRUE(qx::CMutex::Exists("logfile.txt"));
    ASSERT_EQ(first.Lock(), qxos::kWaitObject0);
    EXPECT_EQ(LockInOtherThread(second), qxos::kWaitTimeout);
    qxtest::ChildProcess child([](const qxtest::ChildProcess::Channel&) {
        qx::CMutex theirs("logfile.txt");
        if (theirs.GetCreateStatus() != qxos::kErrorAlreadyExists)
            return 2;
        return theirs.Lock(10) == qxos::kWaitTimeout ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(first.Unlock());
    EXPECT_EQ(LockInOtherThread(second), qxos::kWaitObject0);
    qx::CMutex unnamed;
    EXPECT_TRUE(unnamed.IsValid());
    EXPECT_FALSE(unnamed.Unlock()) << "not owned";
}

// The scope lock releases the mutex when an exception leaves the scope.
TEST_F(SyncObjectsTest, MutexLockReleasesOnException) {
    qx::CMutex mutex("qxStdOutWriteLock");
    try {
        qx::CMutexLock lock(mutex);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_EQ(LockInOtherThread(mutex), qxos::kWaitTimeout);
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(LockInOtherThread(mutex), qxos::kWaitObject0);
}

// Releasing above the maximum fails and leaves the count; the previous counts are exact.
TEST_F(SyncObjectsTest, SemaphoreCounts) {
    qx::CSemaphore semaphore(0, 4096);
    int32_t previous = -1;
    EXPECT_TRUE(semaphore.Release(4096, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(semaphore.Release(1, &previous));
    EXPECT_EQ(semaphore.Wait(0), qxos::kWaitObject0);
    EXPECT_TRUE(semaphore.Release(1, &previous));
    EXPECT_EQ(previous, 4095);
    EXPECT_FALSE(semaphore.Release(0)) << "a count of 0 is refused";
    qx::CSemaphore invalid(5, 1);
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_FALSE(invalid.Release(1));
    EXPECT_EQ(invalid.Wait(0), qxos::kWaitFailed);
}

// WaitFor answers 1 when signalled and 2 on a time-out (0 included) or an invalid event.
TEST_F(SyncObjectsTest, EventWaitFor) {
    qx::CEvent manual(true, false);
    EXPECT_EQ(manual.WaitFor(0), 2);
    EXPECT_TRUE(manual.Set());
    EXPECT_EQ(manual.WaitFor(0), 1);
    EXPECT_EQ(manual.WaitFor(0), 1);
    EXPECT_TRUE(manual.Reset());
    EXPECT_EQ(manual.WaitFor(5), 2);

    qx::CEvent automatic(false, true);
    EXPECT_EQ(automatic.WaitFor(0), 1);
    EXPECT_EQ(automatic.WaitFor(0), 2);
    std::thread setter([&] {
        qxos::Sleep(10);
        automatic.Set();
    });
    EXPECT_EQ(automatic.WaitFor(5000), 1);
    setter.join();

    // The handle is lent to the layer's waits.
    qx::CEvent other(false, true);
    EXPECT_EQ(qxos::WaitForMultipleObjects({&manual.GetHandle(), &other.GetHandle()}, false, 0),
              qxos::kWaitObject0 + 1);
}

// A critical section is re-entrant for its holder and excludes other threads; the scope lock leaves it on every
// way out.
TEST(CriticalSectionTest, ReentrantAndExclusive) {
    qx::CCriticalSection section;
    {
        qx::CCriticalSectionLock outer(section);
        qx::CCriticalSectionLock inner(section);
        std::thread other([&] { EXPECT_FALSE(section.TryLock()); });
        other.join();
    }
    try {
        qx::CCriticalSectionLock lock(section);
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    std::thread other([&] {
        ASSERT_TRUE(section.TryLock());
        section.Unlock();
    });
    other.join();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                qx::CCriticalSectionLock lock(section);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
}

// Elapsed measures from the start; Restart measures laps that add up to the whole.
TEST(PerformanceTimerTest, ElapsedAndLaps) {
    qx::CPerformanceTimer total;
    qx::CPerformanceTimer laps;
    qxos::Sleep(15);
    double first = laps.Restart();
    qxos::Sleep(15);
    double second = laps.Restart();
    double whole = total.Elapsed();
    EXPECT_GE(first, 0.014);
    EXPECT_GE(second, 0.014);
    EXPECT_LT(first, 2.0);
    EXPECT_GE(whole, first + second - 0.001);
    EXPECT_LT(laps.Elapsed(), second) << "the lap restarted";
    EXPECT_GE(total.Elapsed(), whole);
}

} // namespace
