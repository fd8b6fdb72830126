// Tests of qx::CThread: start with the run flag, priority levels before and after the start, and the stop.
// qx-test-labels: threads
#include <atomic>
#include <cerrno>
#include <linux/capability.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/CThread.h"
#include "foundation/FoundationLog.h"
#include "platform/os/QxSync.h"
#include "platform/os/QxThread.h"
#include "tests/support/ChildProcess.h"

namespace {

int OwnNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// A thread function that records what it saw and runs until its flag is cleared.
struct Worker {
    std::atomic<bool> run{false};
    std::atomic<bool> sawFlagAtStart{false};
    std::atomic<int> startNice{1000};
    std::atomic<int> nice{1000};
    std::atomic<int> loops{0};

    static uint32_t Main(void* argument) {
        auto* self = static_cast<Worker*>(argument);
        self->sawFlagAtStart = self->run.load();
        self->startNice = OwnNice();
        while (self->run.load()) {
            self->nice = OwnNice();
            ++self->loops;
            qxos::Sleep(1);
        }
        return 7;
    }
    void WaitForLoops(int count) const {
        for (int i = 0; i < 5000 && loops.load() < count; ++i)
            qxos::Sleep(1);
    }
};

// The flag is true from the thread's first test; End clears it and waits for the thread.
TEST(CThreadTest, RunsUntilTheFlagIsCleared) {
    Worker worker;
    qx::CThread thread;
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_NE(thread.Begin(&Worker::Main, &worker, &worker.run), 0);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.GetThreadId(), 0u);
    worker.WaitForLoops(2);
    EXPECT_TRUE(thread.End(qxos::kInfinite));
    EXPECT_TRUE(worker.sawFlagAtStart.load());
    EXPECT_FALSE(worker.run.load());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.End(qxos::kInfinite)) << "a second End does nothing";
}

// A level stored before Begin takes effect at the start; after Begin, SetPriority changes the thread at once.
TEST(CThreadTest, PriorityBeforeAndAfterBegin) {
    Worker worker;
    qx::CThread thread;
    EXPECT_EQ(thread.GetPriority(), 3);
    EXPECT_TRUE(thread.SetPriority(2));
    ASSERT_NE(thread.Begin(&Worker::Main, &worker, &worker.run), 0);
    worker.WaitForLoops(1);
    EXPECT_EQ(worker.startNice.load(), 5) << "below normal from the start";
    EXPECT_TRUE(thread.SetPriority(1));
    int before = worker.loops.load();
    worker.WaitForLoops(before + 2);
    EXPECT_EQ(worker.nice.load(), 10) << "lowest at once";
    EXPECT_TRUE(thread.End(qxos::kInfinite));
}

// A level outside 0..6 is the normal level.
TEST(CThreadTest, LevelOutsideTheRangeIsNormal) {
    Worker worker;
    qx::CThread thread;
    thread.SetPriority(42);
    EXPECT_EQ(thread.GetPriority(), 3);
    thread.SetPriority(-1);
    EXPECT_EQ(thread.GetPriority(), 3);
    ASSERT_NE(thread.Begin(&Worker::Main, &worker, &worker.run), 0);
    worker.WaitForLoops(1);
    EXPECT_EQ(worker.startNice.load(), 0);
}

// End and destruction of a thread that never started only clear the flag they were given.
TEST(CThreadTest, EndWithoutBegin) {
    qx::CThread thread;
    EXPECT_TRUE(thread.End(0));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

// An End whose time-out expires reports it and keeps the thread, so that a later End still waits for it (a
// thread must never run on with nobody holding it).
TEST(CThreadTest, EndThatTimesOutKeepsTheThread) {
    struct Stubborn {
        std::atomic<bool> run{false};
        qxos::Event release = qxos::Event::Create(true, false);
        std::atomic<bool> finished{false};
        static uint32_t Main(void* argument) {
            auto* self = static_cast<Stubborn*>(argument);
            qxos::WaitForSingleObject(self->release, qxos::kInfinite); // ignores the flag until released
            self->finished = true;
            return 0;
        }
    } stubborn;
    qx::CThread thread;
    ASSERT_NE(thread.Begin(&Stubborn::Main, &stubborn, &stubborn.run), 0);
    EXPECT_FALSE(thread.End(10));
    EXPECT_FALSE(stubborn.run.load()) << "the flag is cleared all the same";
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.End(0));
    stubborn.release.Set();
    EXPECT_TRUE(thread.End(qxos::kInfinite));
    EXPECT_TRUE(stubborn.finished.load());
    EXPECT_FALSE(thread.IsRunning());
}

// The destructor waits for the thread without a time limit.
TEST(CThreadTest, DestructorWaitsForTheThread) {
    struct Slow {
        std::atomic<bool> run{false};
        std::atomic<bool> finished{false};
        static uint32_t Main(void* argument) {
            auto* self = static_cast<Slow*>(argument);
            while (self->run.load())
                qxos::Sleep(1);
            qxos::Sleep(30);
            self->finished = true;
            return 0;
        }
    } slow;
    {
        qx::CThread thread;
        ASSERT_NE(thread.Begin(&Slow::Main, &slow, &slow.run), 0);
    }
    EXPECT_TRUE(slow.finished.load());
}

std::mutex g_logMutex;
std::string g_log;
void CaptureLog(std::string_view line) {
    std::lock_guard lock(g_logMutex);
    g_log.append(line);
}

// Takes away the right to raise priorities (root's capability and the nice limit).
bool DropRightToRaisePriority() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    rlimit limit{0, 0};
    return ::setrlimit(RLIMIT_NICE, &limit) == 0;
}

// A level the process may not take is logged and ignored: the thread starts and runs all the same.
TEST(CThreadTest, LevelThatCannotBeTakenIsLoggedAndIgnored) {
    qxtest::ChildProcess child([](const qxtest::ChildProcess::Channel&) {
        if (!DropRightToRaisePriority())
            return 10;
        qx::SetFoundationLogHook(CaptureLog);
        Worker worker;
        qx::CThread thread;
        thread.SetPriority(6);
        int begun = thread.Begin(&Worker::Main, &worker, &worker.run);
        worker.WaitForLoops(2);
        bool ran = worker.loops.load() >= 2;
        bool ended = thread.End(qxos::kInfinite);
        std::lock_guard lock(g_logMutex);
        if (begun == 0)
            return 1; // the thread runs, whatever its level
        if (!ran || !ended)
            return 2;
        if (g_log.find("qx::CThread::Begin: WARNING!!! Priority level 6") == std::string::npos)
            return 3;
        return 0;
    });
    int result = child.Wait();
    if (result == 10)
        GTEST_SKIP() << "cannot drop the right to raise priorities here";
    EXPECT_EQ(result, 0);
}

} // namespace
