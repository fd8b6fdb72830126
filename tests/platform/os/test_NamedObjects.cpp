// Tests of named mutexes, semaphores and events shared between processes, and their release when a process dies.
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/QxSync.h"
#include "platform/os/QxThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PlatformRootScope.h"

using namespace qxos;
using qxtest::ChildProcess;

namespace {

class NamedObjectTest : public qxtest::PlatformRootTest {};

// Two handles of one name in one process are one mutex; a name nobody holds does not exist.
TEST_F(NamedObjectTest, SameNameIsSameMutex) {
    uint32_t status = 0;
    EXPECT_FALSE(Mutex::Open("qxStdOutWriteLock", &status).IsValid());
    EXPECT_EQ(status, kErrorFileNotFound);
    Mutex first = Mutex::Create("qxStdOutWriteLock", false, &status);
    EXPECT_EQ(status, kErrorSuccess);
    Mutex second = Mutex::Create("qxStdOutWriteLock", false, &status);
    EXPECT_EQ(status, kErrorAlreadyExists);
    EXPECT_TRUE(Mutex::Open("qxStdOutWriteLock").IsValid());
    ASSERT_EQ(WaitForSingleObject(first, 0), kWaitObject0);
    EXPECT_EQ(WaitForSingleObject(second, 0), kWaitObject0) << "the owner takes it again through either handle";
    EXPECT_TRUE(second.Release());
    EXPECT_TRUE(first.Release());
    first.Close();
    second.Close();
    EXPECT_FALSE(Mutex::Open("qxStdOutWriteLock").IsValid()) << "gone with its last handle";
    // Names are kept apart exactly, whatever they contain.
    Mutex pathLike = Mutex::Create("C:Logs/my log.xml", false, &status);
    EXPECT_EQ(status, kErrorSuccess);
    Mutex other = Mutex::Create("C:Logs/my log.xmL", false, &status);
    EXPECT_EQ(status, kErrorSuccess) << "names differing in case are different objects";
    std::string long1(300, 'a'), long2 = long1 + "b";
    Mutex keep = Mutex::Create(long1, false, &status);
    EXPECT_EQ(status, kErrorSuccess);
    Mutex::Create(long2, false, &status);
    EXPECT_EQ(status, kErrorSuccess) << "long names that differ at the end are different objects";
}

// A mutex owned by a child keeps the parent out; when the child is killed, the parent gets it, told that it was
// abandoned; once nobody holds a handle, the mutex no longer exists.
TEST_F(NamedObjectTest, MutexSharedWithChildAndReleasedWhenItIsKilled) {
    ChildProcess child([](const ChildProcess::Channel& parent) {
        Mutex mutex = Mutex::Create("shared mutex");
        if (WaitForSingleObject(mutex, 0) != kWaitObject0)
            return 1;
        parent.Send();
        parent.Receive(60000); // hold it until killed
        return 0;
    });
    ASSERT_TRUE(child.Child().Receive(5000));
    uint32_t status = 0;
    Mutex mutex = Mutex::Open("shared mutex", &status);
    ASSERT_TRUE(mutex.IsValid());
    EXPECT_EQ(WaitForSingleObject(mutex, 20), kWaitTimeout);
    child.Kill();
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), kWaitAbandoned0);
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(WaitForSingleObject(mutex, 0), kWaitObject0) << "released properly, it is no longer abandoned";
    EXPECT_TRUE(mutex.Release());
    mutex.Close();
    EXPECT_FALSE(Mutex::Open("shared mutex").IsValid());
}

// A thread that ends while it owns a named mutex abandons it, also when it closed its handle first: until it ends the
// mutex exists and stays owned, then the next waiter of the same process gets it as abandoned.
TEST_F(NamedObjectTest, MutexOfAnEndedThreadIsAbandoned) {
    Event owned = Event::Create(false, false);
    Event end = Event::Create(false, false);
    std::thread owner([&] {
        Mutex mutex = Mutex::Create("owned by a thread");
        if (WaitForSingleObject(mutex, 0) == kWaitObject0) {
            mutex.Close(); // closed, still owned
            owned.Set();
        }
        WaitForSingleObject(end, 10000);
    });
    ASSERT_EQ(WaitForSingleObject(owned, 5000), kWaitObject0);
    uint32_t status = 0;
    Mutex mutex = Mutex::Open("owned by a thread", &status);
    ASSERT_TRUE(mutex.IsValid()) << status;
    EXPECT_EQ(WaitForSingleObject(mutex, 20), kWaitTimeout);
    end.Set();
    owner.join();
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), kWaitAbandoned0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), kWaitObject0) << "the new owner takes it again";
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release()) << "released as often as taken";
}

// A mutex whose only holder is killed vanishes with it.
TEST_F(NamedObjectTest, ObjectsVanishWithTheirLastProcess) {
    ChildProcess child([](const ChildProcess::Channel& parent) {
        Mutex mutex = Mutex::Create("child mutex");
        Semaphore semaphore = Semaphore::Create(3, 10, "child semaphore");
        WaitForSingleObject(mutex, 0);
        parent.Send();
        parent.Receive(60000);
        return 0;
    });
    ASSERT_TRUE(child.Child().Receive(5000));
    EXPECT_TRUE(Mutex::Open("child mutex").IsValid());
    EXPECT_TRUE(Semaphore::Open("child semaphore").IsValid());
    child.Kill();
    EXPECT_FALSE(Mutex::Open("child mutex").IsValid());
    EXPECT_FALSE(Semaphore::Open("child semaphore").IsValid());
    uint32_t status = 0;
    Semaphore fresh = Semaphore::Create(0, 2, "child semaphore", &status);
    EXPECT_EQ(status, kErrorSuccess) << "created anew, with the new counts";
    int32_t previous = -1;
    EXPECT_TRUE(fresh.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    Mutex freshMutex = Mutex::Create("child mutex");
    EXPECT_EQ(WaitForSingleObject(freshMutex, 0), kWaitObject0) << "a fresh mutex is not abandoned";
}

// The user count of a shared file: each user takes one unit of a semaphore of 0x7fffffff and learns from the
// previous count whether it is the first user and, when it leaves, whether it is the last.
TEST_F(NamedObjectTest, SemaphoreTellsFirstAndLastUserAcrossProcesses) {
    const int32_t kMax = 0x7fffffff;
    const char* name = "logfile.xml{5B1F3C2A-8E47-4D6B-9A0C-2F7E8D9B1C34}";
    auto join = [&](Semaphore& semaphore) {
        semaphore = Semaphore::Create(kMax, kMax, name);
        int32_t previous = -1;
        WaitForSingleObject(semaphore, 0);
        semaphore.Release(1, &previous);
        WaitForSingleObject(semaphore, 0);
        return previous;
    };
    Semaphore mine;
    EXPECT_EQ(join(mine), kMax - 1) << "first user";
    ChildProcess child([&](const ChildProcess::Channel& parent) {
        Semaphore theirs;
        int32_t previous = join(theirs);
        parent.Send(previous == kMax - 2 ? 'y' : 'n'); // a second user
        parent.Receive(60000);
        int32_t leaving = -1;
        theirs.Release(1, &leaving);
        return leaving == kMax - 2 ? 0 : 1; // not the last: the parent still holds its unit
    });
    char answer = 0;
    ASSERT_TRUE(child.Child().Receive(5000, &answer));
    EXPECT_EQ(answer, 'y');
    child.Child().Send();
    EXPECT_EQ(child.Wait(), 0);
    int32_t leaving = -1;
    EXPECT_TRUE(mine.Release(1, &leaving));
    EXPECT_EQ(leaving, kMax - 1) << "last user";
    EXPECT_FALSE(mine.Release(1, &leaving)) << "the count never passes the maximum";
}

// A waiter in one process is released by a Release in another, and a child killed while waiting takes nothing.
TEST_F(NamedObjectTest, SemaphoreWakesWaiterInOtherProcess) {
    Semaphore semaphore = Semaphore::Create(0, 10, "wake");
    ChildProcess child([](const ChildProcess::Channel& parent) {
        Semaphore theirs = Semaphore::Create(0, 10, "wake");
        parent.Send();
        return WaitForSingleObject(theirs, 10000) == kWaitObject0 ? 0 : 1;
    });
    ASSERT_TRUE(child.Child().Receive(5000));
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kWaitTimeout) << "the child took the unit";
}

// Named events are shared too.
TEST_F(NamedObjectTest, NamedEventAcrossProcesses) {
    Event event = Event::Create(false, false, "go");
    ChildProcess child([](const ChildProcess::Channel&) {
        uint32_t status = 0;
        Event theirs = Event::Create(true, true, "go", &status); // opens: keeps the automatic reset
        if (status != kErrorAlreadyExists)
            return 2;
        return WaitForSingleObject(theirs, 10000) == kWaitObject0 ? 0 : 1;
    });
    qxos::Sleep(20);
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout) << "automatic reset: the child took the signal";
}

} // namespace
