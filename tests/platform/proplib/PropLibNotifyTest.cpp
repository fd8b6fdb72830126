// PropLibNotifyTest.cpp: change handlers (order and firing rule), suspension, stamps, callback objects, methods.
#include "tests/platform/proplib/PropLibTestUtil.h"

#include <string>
#include <vector>

using namespace pltest;

namespace {

std::vector<std::string> gLog;

// A handler that logs "<its tag>:<changed handle's name>"; its tag is instance record 1.
int LogHandler(int, int, const QxValRecord* inst, int instCount, const QxValRecord* args, int argCount)
{
    const char* tag = instCount > 1 && inst[1].type == QXP_TYPE_STRING ? inst[1].v.s : "?";
    std::string entry = tag;
    if (argCount > 0) entry += ":" + TextParam(args[0].v.i, QXP_SEL_NAME);
    gLog.push_back(entry);
    return 0;
}

class NotifyTest : public PropLibTest {
protected:
    void SetUp() override
    {
        PropLibTest::SetUp();
        gLog.clear();
        m_callbacks = MakeList(m_root, "Callbacks");
    }
    QxHandle Handler(const char* tag)
    {
        m_tags.push_back(tag);
        QxValRecord inst[2] = {{}, Text(m_tags.back().c_str())};
        inst[0].type = QXP_TYPE_PTR;
        inst[0].v.p = this;
        int word = QXP_POS_APPEND;
        const std::string name = std::string(tag) + "Changed@ii";
        EXPECT_EQ(0, PropLibCreateMethod(ListId(m_callbacks), name.c_str(), LogHandler, inst, 2, 1, &word, 1));
        return word;
    }
    QxHandle m_callbacks = -1;
    std::vector<std::string> m_tags = std::vector<std::string>();

    void TearDown() override { PropLibTest::TearDown(); }
};

// The property's handlers run first, then those of the lists above it, inside out; only real changes fire.
TEST_F(NotifyTest, HandlerOrderAndFiringRule)
{
    m_tags.reserve(8);
    const QxHandle outer = MakeList(m_root, "Outer");
    const QxHandle inner = MakeList(outer, "Inner");
    const QxHandle x = MakeProp(inner, "X");
    ASSERT_EQ(0, PropLibAttachChangeHandler(outer, Handler("outer"), 0, 1));
    ASSERT_EQ(0, PropLibAttachChangeHandler(inner, Handler("inner"), 0, 1));
    ASSERT_EQ(0, PropLibAttachChangeHandler(x, Handler("prop"), 0, 1));
    ASSERT_EQ(0, WriteInt(x, 5));
    EXPECT_EQ((std::vector<std::string>{"prop:X", "inner:X", "outer:X"}), gLog);
    gLog.clear();
    ASSERT_EQ(0, WriteInt(x, 5));  // no change
    ASSERT_EQ(0, WriteInt(x, 100, QXP_IDX_MAX));
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(QXP_E_VAL_TOO_LARGE, WriteInt(x, 101));  // refused
    EXPECT_TRUE(gLog.empty());
    ASSERT_EQ(0, WriteInt(x, 2, QXP_IDX_MAX));  // clamps the value: a change
    EXPECT_EQ(3u, gLog.size());
}

// A handler attached in a template fires for the lists derived from it, with the derived component's handle.
TEST_F(NotifyTest, DerivedListsUseTheTemplatesHandlers)
{
    m_tags.reserve(4);
    const QxHandle tpl = MakeList(m_root, "Aoi");
    const QxHandle w = MakeProp(tpl, "W");
    ASSERT_EQ(0, PropLibAttachChangeHandler(tpl, Handler("aoi"), 0, 1));
    const QxHandle d = Derive(m_root, tpl, "MyAoi");
    ASSERT_EQ(0, WriteInt(Find(d, "W"), 3));
    ASSERT_EQ(1u, gLog.size());
    EXPECT_EQ("aoi:W", gLog[0]);
    (void)w;
}

// A handler that writes its own property does not run again on the same component.
int gDepth = 0;
int SelfWriting(int, int, const QxValRecord*, int, const QxValRecord* args, int)
{
    ++gDepth;
    WriteInt(args[0].v.i, ReadInt(args[0].v.i) + 1);
    return 0;
}

TEST_F(NotifyTest, ReentryGuard)
{
    const QxHandle x = MakeProp(m_root, "X");
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateMethod(ListId(m_callbacks), "Self@ii", SelfWriting, nullptr, 0, 1, &word, 1));
    ASSERT_EQ(0, PropLibAttachChangeHandler(x, word, 0, 1));
    gDepth = 0;
    ASSERT_EQ(0, WriteInt(x, 1));
    EXPECT_EQ(1, gDepth);
    EXPECT_EQ(2, ReadInt(x));
}

// Selector 26 holds back notifications of the component and everything below; clearing it delivers each once.
TEST_F(NotifyTest, SuspensionDeliversOnceOnRelease)
{
    m_tags.reserve(4);
    const QxHandle list = MakeList(m_root, "L");
    const QxHandle a = MakeProp(list, "A");
    const QxHandle b = MakeProp(list, "B");
    ASSERT_EQ(0, PropLibAttachChangeHandler(list, Handler("list"), 0, 1));
    ASSERT_EQ(0, SetInt(list, QXP_SEL_SUSPEND, 1));
    ASSERT_EQ(0, WriteInt(a, 1));
    ASSERT_EQ(0, WriteInt(a, 2));
    ASSERT_EQ(0, WriteInt(b, 1));
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(2, ReadInt(a));
    ASSERT_EQ(0, SetInt(list, QXP_SEL_SUSPEND, 0));
    EXPECT_EQ((std::vector<std::string>{"list:A", "list:B"}), gLog);
    gLog.clear();
    ASSERT_EQ(0, SetInt(list, QXP_SEL_SUSPEND, 0));  // nothing pending
    EXPECT_TRUE(gLog.empty());
    // Suspension on the property itself.
    ASSERT_EQ(0, SetInt(a, QXP_SEL_SUSPEND, 1));
    EXPECT_EQ(1, Param(a, QXP_SEL_SUSPEND));
    ASSERT_EQ(0, WriteInt(a, 3));
    EXPECT_TRUE(gLog.empty());
    ASSERT_EQ(0, SetInt(a, QXP_SEL_SUSPEND, 0));
    EXPECT_EQ(1u, gLog.size());
}

// Selector 15: a stamp on the changed component and on every list above it; derived lists see their base's.
TEST_F(NotifyTest, StampsMoveWithChanges)
{
    const QxHandle outer = MakeList(m_root, "Outer");
    const QxHandle inner = MakeList(outer, "Inner");
    const QxHandle x = MakeProp(inner, "X");
    const QxHandle y = MakeProp(outer, "Y");
    const QxHandle derived = Derive(m_root, outer, "D");
    const int64_t sx = Param(x, QXP_SEL_STAMP), si = Param(inner, QXP_SEL_STAMP), so = Param(outer, QXP_SEL_STAMP);
    const int64_t sy = Param(y, QXP_SEL_STAMP), sd = Param(Find(derived, "Inner"), QXP_SEL_STAMP);
    ASSERT_EQ(0, WriteInt(x, 1));
    EXPECT_GT(Param(x, QXP_SEL_STAMP), sx);
    EXPECT_GT(Param(inner, QXP_SEL_STAMP), si);
    EXPECT_GT(Param(outer, QXP_SEL_STAMP), so);
    EXPECT_EQ(sy, Param(y, QXP_SEL_STAMP));
    EXPECT_GT(Param(Find(derived, "Inner"), QXP_SEL_STAMP), sd);
    const int64_t now = Param(x, QXP_SEL_STAMP);
    ASSERT_EQ(0, WriteInt(x, 1));  // no change, no new stamp
    EXPECT_EQ(now, Param(x, QXP_SEL_STAMP));
}

// A callback object runs when a bound property is read, before the value is taken, and may write it.
int gReads = 0;
int InputCallback(int handle, int, const QxValRecord* inst, int instCount)
{
    ++gReads;
    if (instCount < 1 || inst[0].type != QXP_TYPE_PTR) return -1;
    WriteInt(handle, ReadInt(handle) + 1);  // reading inside does not call again
    return 0;
}

TEST_F(NotifyTest, CallbackObjectsRunOnRead)
{
    const QxHandle in = MakeProp(m_root, "DigIn0");
    QxValRecord inst{};
    inst.type = QXP_TYPE_PTR;
    inst.v.p = this;
    QxCallback cb = nullptr;
    ASSERT_EQ(0, PropLibCreateCallback(&cb, InputCallback, &inst, 1, 1));
    ASSERT_EQ(0, PropLibAttachCallback(in, cb, 1));
    gReads = 0;
    EXPECT_EQ(1, ReadInt(in));
    EXPECT_EQ(2, ReadInt(in));
    EXPECT_EQ(2, gReads);
    ASSERT_EQ(0, PropLibDeleteCallback(cb, 1));
    EXPECT_EQ(2, ReadInt(in));
    EXPECT_EQ(2, gReads);
}

// A method gets its own handle, its instance records and the argument records; arguments must fit the signature.
int MethodSum(int handle, int, const QxValRecord* inst, int instCount, const QxValRecord* args, int argCount)
{
    if (instCount != 1 || argCount != 2) return -1;
    return handle == static_cast<int>(inst[0].v.i) ? args[0].v.i + static_cast<int>(std::string(args[1].v.s).size()) : -2;
}

TEST_F(NotifyTest, MethodCalls)
{
    const int id = ListId(m_root);
    int word = 3;
    QxValRecord inst = Int((id << 16) | 3);  // the handle it will get
    ASSERT_EQ(0, PropLibCreateMethod(id, "Sum@iis", MethodSum, &inst, 1, 1, &word, 1));
    QxValRecord args[2] = {Int(40), Text("ab")};
    int result = 0;
    ASSERT_EQ(0, PropLibCallMethod(word, args, 2, &result, 1));
    EXPECT_EQ(42, result);
    QxValRecord wrong[2] = {Int(40), Int(7)};
    EXPECT_EQ(QXP_E_INVALID_PARAMETER_LIST, PropLibCallMethod(word, wrong, 2, &result, 1));
    EXPECT_EQ(QXP_E_INVALID_INPUT_PARAMETER, PropLibCallMethod(word, nullptr, 2, &result, 1));
    ASSERT_EQ(0, PropLibCallMethod(word, args, 1, &result, 1));  // the count is the method's to check
    EXPECT_EQ(-1, result);
}

}  // namespace
