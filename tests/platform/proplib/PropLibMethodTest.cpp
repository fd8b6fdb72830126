// PropLibMethodTest.cpp: a method that a thread has called before is the one the tree holds now, whatever changed
// in between, also while another thread changes the tree.
#include "tests/platform/proplib/PropLibTestUtil.h"

#include <atomic>
#include <thread>

using namespace pltest;

namespace {

std::atomic<int> gFirstRuns{0};
std::atomic<int> gSecondRuns{0};

int First(int, int, const QxValRecord*, int, const QxValRecord*, int)
{
    ++gFirstRuns;
    return 1;
}

int Second(int, int, const QxValRecord*, int, const QxValRecord*, int)
{
    ++gSecondRuns;
    return 2;
}

// The instance record it was created with.
int Instance(int, int, const QxValRecord* inst, int instCount, const QxValRecord*, int)
{
    return instCount == 1 ? inst[0].v.i : -1;
}

class MethodTest : public PropLibTest {
protected:
    // A method created in a new list below the root: its handle.
    QxHandle MakeMethod(const char* listName, const char* name, QxMethodFn fn, int instance = 0)
    {
        const QxHandle list = MakeList(m_root, listName);
        QxValRecord inst = Int(instance);
        int word = QXP_POS_APPEND;
        EXPECT_EQ(0, PropLibCreateMethod(ListId(list), name, fn, &inst, 1, 1, &word, 1));
        return word;
    }
    static int Call(QxHandle method, const QxValRecord* args = nullptr, int argCount = 0)
    {
        int result = 0;
        const int r = PropLibCallMethod(method, args, argCount, &result, 1);
        return r == 0 ? result : r;
    }
};

TEST_F(MethodTest, CalledAgainAfterItsListWasDeletedAnswersTheInvalidHandle)
{
    const QxHandle method = MakeMethod("L", "First@i", First);
    ASSERT_EQ(1, Call(method));
    ASSERT_EQ(0, PropLibDeleteList(method >> 16, 1));
    const int runs = gFirstRuns.load();
    EXPECT_EQ(QXP_E_COMPONENT_ID_INVALID, Call(method));
    EXPECT_EQ(runs, gFirstRuns.load());
}

TEST_F(MethodTest, CallsEachMethodWithItsOwnRecordsAndSignature)
{
    // More methods than a thread keeps, called in turn: each answers its own instance record, and a method whose
    // signature wants a text refuses a number on every call.
    std::vector<QxHandle> methods;
    for (int k = 0; k < 20; ++k)
        methods.push_back(MakeMethod(("L" + std::to_string(k)).c_str(), "Instance@is", Instance, 100 + k));
    const QxValRecord text = Text("t");
    const QxValRecord number = Int(1);
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(100 + k, Call(methods[static_cast<size_t>(k)], &text, 1)) << k;
            EXPECT_EQ(QXP_E_INVALID_PARAMETER_LIST, Call(methods[static_cast<size_t>(k)], &number, 1)) << k;
        }
}

TEST_F(MethodTest, CallsWhileAnotherThreadReplacesTheListCallTheMethodOrAnswerTheInvalidHandle)
{
    const QxHandle kept = MakeMethod("Kept", "First@i", First);
    std::atomic<QxHandle> current{MakeMethod("Swapped", "Second@i", Second)};
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread caller([&] {
        while (!stop.load()) {
            EXPECT_EQ(1, Call(kept));
            const int r = Call(current.load());
            EXPECT_TRUE(r == 2 || r == QXP_E_COMPONENT_ID_INVALID) << r;
            ++calls;
        }
    });
    while (calls.load() == 0) std::this_thread::yield();
    for (int n = 0; n < 200; ++n) {
        const QxHandle old = current.load();
        current = MakeMethod(("Swapped" + std::to_string(n)).c_str(), "Second@i", Second);
        ASSERT_EQ(0, PropLibDeleteList(old >> 16, 1));
    }
    stop = true;
    caller.join();
    EXPECT_GT(gFirstRuns.load(), 0);
}

}  // namespace
