// Tests of events, mutexes, semaphores and the waits for one or several of them within one process.
// qx-test-labels: threads
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/QxSync.h"
#include "platform/os/QxTime.h"

using namespace qxos;

namespace {

// A wait with time-out 0 answers at once; an unsignalled wait lasts about its time-out.
TEST(SyncTest, WaitsTimeOut) {
    Event event = Event::Create(true, false);
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
    uint64_t start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event, 50), kWaitTimeout);
    EXPECT_GE(GetTickCount64() - start, 49u);
    EXPECT_EQ(WaitForSingleObject(Event(), 0), kWaitFailed) << "an invalid handle fails at once";
}

// A manual event lets every wait through until reset; an automatic one lets one through and resets itself.
TEST(SyncTest, ManualAndAutomaticEvents) {
    Event manual = Event::Create(true, true);
    EXPECT_EQ(WaitForSingleObject(manual, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), kWaitObject0);
    EXPECT_TRUE(manual.Reset());
    EXPECT_EQ(WaitForSingleObject(manual, 0), kWaitTimeout);

    Event automatic = Event::Create(false, false);
    EXPECT_TRUE(automatic.Set());
    EXPECT_TRUE(automatic.Set()); // setting twice still lets one wait through
    EXPECT_EQ(WaitForSingleObject(automatic, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), kWaitTimeout);
}

// A thread blocked in a wait without limit is woken by a Set from another thread; an automatic event wakes one
// waiter per Set. Each Set waits until the previous one was taken: a Set on an event that is still signalled has
// no effect, so Sets made before the waiters wait would otherwise be lost on a busy machine.
TEST(SyncTest, SetWakesWaitingThreads) {
    Event automatic = Event::Create(false, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(automatic, kInfinite) == kWaitObject0)
                ++woken;
        });
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        automatic.Set();
        while (woken.load() <= i)
            std::this_thread::yield();
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), kWaitTimeout);
}

// Waiting for any object takes the first signalled one in array order; waiting for all takes all or none.
TEST(SyncTest, WaitForSeveralObjects) {
    Event first = Event::Create(false, false);
    Event second = Event::Create(false, true);
    Event third = Event::Create(false, true);
    EXPECT_EQ(WaitForMultipleObjects({&first, &second, &third}, false, 0), kWaitObject0 + 1);
    EXPECT_EQ(WaitForMultipleObjects({&first, &second, &third}, false, 0), kWaitObject0 + 2);
    EXPECT_EQ(WaitForMultipleObjects({&first, &second, &third}, false, 0), kWaitTimeout);

    Semaphore units = Semaphore::Create(1, 5);
    Event gate = Event::Create(false, false);
    EXPECT_EQ(WaitForMultipleObjects({&units, &gate}, true, 0), kWaitTimeout);
    int32_t previous = -1;
    EXPECT_TRUE(units.Release(1, &previous));
    EXPECT_EQ(previous, 1) << "a failed wait for all must not keep the unit it could take";
    gate.Set();
    EXPECT_EQ(WaitForMultipleObjects({&units, &gate}, true, 0), kWaitObject0);
    EXPECT_TRUE(units.Release(1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(WaitForSingleObject(gate, 0), kWaitTimeout);

    EXPECT_EQ(WaitForMultipleObjects({&first, &first}, true, 0), kWaitFailed);
    EXPECT_EQ(WaitForMultipleObjects(std::span<const WaitObject* const>(), false, 0), kWaitFailed);
    std::vector<Event> many(65);
    std::vector<const WaitObject*> pointers;
    for (auto& event : many) {
        event = Event::Create(true, true);
        pointers.push_back(&event);
    }
    EXPECT_EQ(WaitForMultipleObjects(pointers, false, 0), kWaitFailed);
    pointers.pop_back();
    EXPECT_EQ(WaitForMultipleObjects(pointers, false, 0), kWaitObject0);
}

// A wait for several objects returns when one is set from another thread.
TEST(SyncTest, WaitForAnyWokenFromAnotherThread) {
    Event a = Event::Create(false, false);
    Event b = Event::Create(false, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.Set();
    });
    EXPECT_EQ(WaitForMultipleObjects({&a, &b}, false, 5000), kWaitObject0 + 1);
    setter.join();
}

// Releasing above the maximum fails and leaves the count; previous counts are exact.
TEST(SyncTest, SemaphoreCounts) {
    Semaphore semaphore = Semaphore::Create(0, 3);
    int32_t previous = -1;
    EXPECT_TRUE(semaphore.Release(2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(semaphore.Release(2, &previous));
    EXPECT_TRUE(semaphore.Release(1, &previous));
    EXPECT_EQ(previous, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitTimeout);
    EXPECT_FALSE(semaphore.Release(0));

    uint32_t status = 0;
    EXPECT_FALSE(Semaphore::Create(2, 1, {}, &status).IsValid());
    EXPECT_EQ(status, kErrorInvalidParameter);
    EXPECT_FALSE(Semaphore::Create(0, 0, {}, &status).IsValid());
}

// The owner may take its mutex again; another thread gets it only after as many releases.
TEST(SyncTest, MutexIsRecursiveAndOwned) {
    Mutex mutex = Mutex::Create();
    ASSERT_EQ(WaitForSingleObject(mutex, 0), kWaitObject0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), kWaitObject0);
    auto otherThreadTakes = [&] {
        uint32_t result = 0;
        std::thread other([&] {
            result = WaitForSingleObject(mutex, 0);
            if (result == kWaitObject0)
                mutex.Release();
            else
                EXPECT_FALSE(mutex.Release()) << "a thread that does not own the mutex cannot release it";
        });
        other.join();
        return result;
    };
    EXPECT_EQ(otherThreadTakes(), kWaitTimeout);
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(otherThreadTakes(), kWaitTimeout);
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release());
    EXPECT_EQ(otherThreadTakes(), kWaitObject0);

    Mutex owned = Mutex::Create({}, true);
    EXPECT_TRUE(owned.Release());
    EXPECT_FALSE(owned.Release());
}

// Mutual exclusion under contention: the counter guarded by the mutex loses no increment.
TEST(SyncTest, MutexExcludesUnderContention) {
    Mutex mutex = Mutex::Create();
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(WaitForSingleObject(mutex, kInfinite), kWaitObject0);
                ++counter;
                mutex.Release();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
}

} // namespace
