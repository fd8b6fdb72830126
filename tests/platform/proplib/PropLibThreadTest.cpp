// PropLibThreadTest.cpp: concurrent writers, readers, handlers and structure changes on one tree.
#include "tests/platform/proplib/PropLibTestUtil.h"

#include <atomic>
#include <thread>

using namespace pltest;

namespace {

// Atomic because writers on several threads set off the handler.
std::atomic<int> gHandlerRuns{0};

// A handler that reads and writes other components, as the driver's handlers do.
int Mirror(int, int, const QxValRecord* inst, int, const QxValRecord* args, int)
{
    ++gHandlerRuns;
    // inst holds the records bound when the method was created, here the target's handle; args[0]
    // is the handle of the component that changed.
    const QxHandle target = inst[0].v.i;
    WriteInt(target, ReadInt(args[0].v.i));
    return 0;
}

class ThreadTest : public PropLibTest {};

TEST_F(ThreadTest, ConcurrentWritersReadersAndHandlers)
{
    const QxHandle list = MakeList(m_root, "L");
    const QxHandle mirror = MakeProp(m_root, "Mirror");
    QxValRecord inst = Int(mirror);
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateMethod(ListId(m_root), "Mirror@ii", Mirror, &inst, 1, 1, &word, 1));
    // Attached to the list and not to one property, so a write to any of P0 to P3 runs Mirror.
    ASSERT_EQ(0, PropLibAttachChangeHandler(list, word, 0, 1));
    std::vector<QxHandle> props;
    for (int k = 0; k < 4; ++k) props.push_back(MakeProp(list, ("P" + std::to_string(k)).c_str()));
    const QxHandle derived = Derive(m_root, list, "D");
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Each writer has a property to itself, so the last value of each is certain to be 300 however
    // the threads interleave. t is captured by value because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int n = 1; n <= 300; ++n) EXPECT_EQ(0, WriteInt(props[static_cast<size_t>(t)], n));
        });
    threads.emplace_back([&] {
        while (!stop) {
            for (QxHandle p : props) ReadInt(p);
            AsString(Find(derived, "P1"));
            Param(list, QXP_SEL_STAMP);
        }
    });
    // Changes the structure while others read and write. Each round uses the name Tmp twice, which
    // works only because the first list is deleted before the derived one is inserted.
    threads.emplace_back([&] {
        for (int n = 0; n < 50 && !stop; ++n) {
            const QxHandle tmp = MakeList(m_root, ("Tmp" + std::to_string(n)).c_str());
            MakeProp(tmp, "X");
            PropLibDeleteList(ListId(tmp), 1);
            QxHandle d = Derive(m_root, list, ("Tmp" + std::to_string(n)).c_str());
            // This value belongs to the derived list alone; the final check that P0 is 300 in the
            // base would fail if it reached the base.
            WriteInt(Find(d, "P0"), n);
            PropLibDeleteList(ListId(d), 1);
        }
    });
    // The writers must be joined before stop is set, and the reader after it, since the reader
    // loops until it sees stop.
    for (size_t k = 0; k < 4; ++k) threads[k].join();
    stop = true;
    for (size_t k = 4; k < threads.size(); ++k) threads[k].join();
    for (QxHandle p : props) EXPECT_EQ(300, ReadInt(p));
    EXPECT_GE(gHandlerRuns.load(), 1200);  // the writes into derived lists fire too
    // P2 was never written in D, so it still shows the value of the base list.
    EXPECT_EQ(300, ReadInt(Find(derived, "P2")));
}

std::atomic<int> gCallbackRuns{0};
int CountingRead(int handle, int, const QxValRecord*, int)
{
    ++gCallbackRuns;
    // Reads and writes the very property whose read started it. The inner read must not start the
    // callback again, or this would recurse.
    WriteInt(handle, ReadInt(handle) + 1);
    return 0;
}

// Reads through a callback object, suspension switched on and off and stores, all at once.
TEST_F(ThreadTest, CallbacksSuspensionAndStoresConcurrently)
{
    const QxHandle list = MakeList(m_root, "L");
    const QxHandle in = MakeProp(list, "In");
    const QxHandle value = MakeProp(list, "Value");
    QxCallback cb = nullptr;
    ASSERT_EQ(0, PropLibCreateCallback(&cb, CountingRead, nullptr, 0, 1));
    ASSERT_EQ(0, PropLibAttachCallback(in, cb, 1));
    // Handle 0 is the root list and not a property, so Mirror has nowhere to store its copy here;
    // only the firing matters.
    QxValRecord inst = Int(0);
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateMethod(ListId(m_root), "Changed@ii", Mirror, &inst, 1, 1, &word, 1));
    ASSERT_EQ(0, PropLibAttachChangeHandler(value, word, 0, 1));
    const std::string file = Path("l.xml");
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int n = 0; n < 200; ++n) ReadInt(in);
        });
    threads.emplace_back([&] {
        for (int n = 1; n <= 200; ++n) {
            // Odd n suspends and even n resumes, so every second write happens under suspension.
            SetInt(list, QXP_SEL_SUSPEND, n % 2);
            WriteInt(value, n);
        }
        SetInt(list, QXP_SEL_SUSPEND, 0);
    });
    threads.emplace_back([&] {
        for (int n = 0; n < 20; ++n) {
            // Held over both calls so that saving and loading form one unit. Both must succeed on
            // the thread that holds the lock.
            PropLibLockGlobal(-1);
            EXPECT_EQ(0, PropLibSaveListToFile(ListId(list), file.c_str(), 0, 1, 1));
            EXPECT_EQ(0, PropLibLoadListFromFile(ListId(list), file.c_str(), 0, 1, 1));
            PropLibUnlockGlobal();
        }
    });
    for (auto& t : threads) t.join();
    // Three threads with 200 reads each give exactly 600; inner reads and the stores must add
    // none.
    EXPECT_EQ(600, gCallbackRuns.load());
    ASSERT_EQ(0, PropLibDeleteCallback(cb, 1));
}

// The public data lock held by one thread keeps the others' writes out until it is released.
TEST_F(ThreadTest, DataLockHoldsWritersBack)
{
    const QxHandle p = MakeProp(m_root, "P");
    PropLibLockData(0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        WriteInt(p, 5);
        done = true;
    });
    // Gives the writer time to reach the lock. A writer that starts later still cannot fail the
    // test, as done then stays false too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    // The thread that holds the lock can still read, and sees the initial 0.
    EXPECT_EQ(0, ReadInt(p));
    // Must come before the join, because the writer cannot finish while the lock is held.
    PropLibUnlockData();
    writer.join();
    EXPECT_EQ(5, ReadInt(p));
}

}  // namespace
