// Tests of threads: start, exit code, waiting for the end, priority levels, stack size.
// qx-test-labels: threads
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/os/QxThread.h"

using namespace qxos;

namespace {

// A thread runs its function, its handle is signalled when it returns, and the exit code is kept.
TEST(ThreadTest, RunsAndReportsExitCode) {
    Event go = Event::Create(true, false);
    std::atomic<uint32_t> seenId{0};
    Thread thread = Thread::Start([&]() -> uint32_t {
        seenId = GetCurrentThreadId();
        WaitForSingleObject(go, kInfinite);
        return 42;
    });
    ASSERT_TRUE(thread.IsValid());
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_NE(thread.Id(), GetCurrentThreadId());
    uint32_t code = 0;
    EXPECT_FALSE(thread.GetExitCode(code)) << "still running";
    EXPECT_EQ(WaitForSingleObject(thread, 10), kWaitTimeout);
    go.Set();
    EXPECT_EQ(WaitForSingleObject(thread, 5000), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), kWaitObject0) << "an ended thread stays signalled";
    EXPECT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(seenId.load(), thread.Id());
}

// Lowering the priority works for every process; the level reads back. Levels outside 0..6 mean normal.
TEST(ThreadTest, PriorityLevels) {
    Event done = Event::Create(true, false);
    Thread thread = Thread::Start([&]() -> uint32_t {
        WaitForSingleObject(done, kInfinite);
        return 0;
    });
    EXPECT_EQ(thread.GetPriority(), kPriorityNormal);
    EXPECT_TRUE(thread.SetPriority(kPriorityLowest));
    EXPECT_EQ(thread.GetPriority(), kPriorityLowest);
    EXPECT_TRUE(thread.SetPriority(kPriorityIdle));
    EXPECT_EQ(thread.GetPriority(), kPriorityIdle);
    // Going back up may need a right the process lacks; when it is refused, the level stays as it was.
    bool raised = thread.SetPriority(99);
    EXPECT_EQ(thread.GetPriority(), raised ? kPriorityNormal : kPriorityIdle);
    done.Set();
    WaitForSingleObject(thread, kInfinite);
    EXPECT_FALSE(thread.SetPriority(kPriorityLowest)) << "an ended thread takes no priority";
}

// A start level holds from the thread function's first instruction.
TEST(ThreadTest, StartLevelHoldsFromTheStart) {
    std::atomic<int> nice{1000};
    bool applied = false;
    Thread thread = Thread::Start(
        [&]() -> uint32_t {
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()));
            return 0;
        },
        0, nullptr, kPriorityBelowNormal, &applied);
    WaitForSingleObject(thread, kInfinite);
    EXPECT_TRUE(applied);
    EXPECT_EQ(nice.load(), 5);
}

// A requested stack size is honoured: a thread with a large stack can use it.
TEST(ThreadTest, StackSize) {
    Thread thread = Thread::Start(
        []() -> uint32_t {
            volatile char big[4 << 20];
            big[0] = 1;
            big[sizeof big - 1] = 2;
            return big[0] + big[sizeof big - 1];
        },
        16 << 20);
    ASSERT_TRUE(thread.IsValid());
    WaitForSingleObject(thread, kInfinite);
    uint32_t code = 0;
    EXPECT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(code, 3u);
}

// Dropping every handle of a running thread does not stop it; the thread may drop its own last handle.
TEST(ThreadTest, HandlesMayGoBeforeTheThread) {
    Event go = Event::Create(true, false);
    Event finished = Event::Create(true, false);
    Thread thread = Thread::Start([&]() -> uint32_t {
        WaitForSingleObject(go, kInfinite);
        finished.Set();
        return 0;
    });
    Thread copy = thread;
    EXPECT_TRUE(copy.SameObject(thread));
    std::thread closer([&] {
        copy.Close();
    });
    closer.join();
    go.Set();
    EXPECT_EQ(WaitForSingleObject(finished, 5000), kWaitObject0);
    thread.Close(); // joins (or the thread already dropped its own reference)
}

// What a thread function holds is released outside the layer's lock: a held object whose destructor signals an
// event must not deadlock the ending thread.
TEST(ThreadTest, FunctionStateIsReleasedOutsideTheLock) {
    struct SetOnRelease {
        Event event;
        ~SetOnRelease() {
            if (event.IsValid())
                event.Set();
        }
    };
    Event released = Event::Create(true, false);
    auto guard = std::make_shared<SetOnRelease>();
    guard->event = released;
    Thread thread = Thread::Start([held = std::move(guard)]() -> uint32_t { return held ? 0 : 1; });
    EXPECT_EQ(WaitForSingleObject(thread, 10000), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(released, 10000), kWaitObject0);
}

} // namespace
