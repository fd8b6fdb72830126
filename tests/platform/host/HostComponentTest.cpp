// HostComponentTest.cpp: the application's view: paths, rights, text writes, listings, method calls, dumps.
#include "platform/host/HostComponent.h"

#include <gtest/gtest.h>

using qxhost::Arg;
using qxhost::Component;
using qxhost::HostError;

namespace {

// Takes the component handle of a list, but PropLibCreateProperty wants the list ID, so that is
// looked up first. `word` goes in as the position QXP_POS_APPEND and comes back as the handle of
// the new entry, which the callers keep.
int Create(QxHandle list, const char* name, int type, int flags)
{
    QxValRecord out{};
    PropLibGetComponentParam(list, QXP_SEL_LIST_ID, nullptr, 0, &out, 1);
    int word = QXP_POS_APPEND;
    EXPECT_EQ(0, PropLibCreateProperty(out.v.i, name, type, 1, flags, "", &word, 1));
    return word;
}

// A list is made in two steps: PropLibCreateList gives a free-standing list an ID, and
// PropLibInsertList hangs it below the parent. The value returned is the handle of the inserted
// entry, not the list ID, so it can serve as `parent` of the next call. Parent 0 stands for the
// root.
int CreateList(QxHandle parent, const char* name, int flags)
{
    QxValRecord out{};
    PropLibGetComponentParam(parent, QXP_SEL_LIST_ID, nullptr, 0, &out, 1);
    int id = -1;
    PropLibCreateList(&id, name, 0, flags, 1);
    int word = QXP_POS_APPEND;
    EXPECT_EQ(0, PropLibInsertList(out.v.i, id, &word, 1));
    return word;
}

// The result depends on the value of the first argument and the length of the second, so a test
// can tell that both arrived: 4 and "abc" give 4 * 10 + 3 = 43. Any count other than two gives
// -2113.
int Concat(int handle, int, const QxValRecord*, int, const QxValRecord* args, int argCount)
{
    (void)handle;
    return argCount == 2 ? args[0].v.i * 10 + static_cast<int>(std::string(args[1].v.s).size()) : -2113;
}

// Only its address matters. Having static storage, it is still there when the caller compares the
// pointer after the call.
int gTarget = 0;

// Writes a handle into its third argument and a pointer into its fourth, as "CreateSetting" and "GetInstance" do.
int Produce(int, int, const QxValRecord*, int, const QxValRecord* args, int argCount)
{
    // The highest record written is args[3], so fewer than four would mean writing past the end.
    if (argCount < 4) return -2113;
    auto* out = const_cast<QxValRecord*>(args);
    // The whole record is cleared before type and value are set, so nothing of the argument passed
    // in remains beside the new value.
    out[2] = QxValRecord{};
    out[2].type = QXP_TYPE_HANDLE;
    out[2].v.i = 0x00120034;
    out[3] = QxValRecord{};
    out[3].type = QXP_TYPE_PTR;
    out[3].v.p = &gTarget;
    return 0;
}

// A small published tree: DriverData/Cam/{Aoi/{X,W}, Mode (table), Version (read-only), Secret (no read), Run@iis}.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The property tree is shared by the whole process. Emptying it here and in TearDown keeps
        // entries of one test out of the next.
        PropLibResetAll();
        const int dd = CreateList(0, "DriverData", 3);
        m_cam = CreateList(dd, "Cam", 3);
        // In the flags used below, 1 grants reading, 2 grants writing and 0x10 hides the entry:
        // 0x13 is a hidden list, 7 a readable and writable value, 5 lacks writing and 4 lacks
        // both.
        const int aoi = CreateList(m_cam, "Aoi", 0x13);
        Create(aoi, "X", QXP_TYPE_INT, 7);
        Create(aoi, "W", QXP_TYPE_INT, 0x17);
        m_mode = Create(m_cam, "Mode", QXP_TYPE_INT, 7);
        PropLibAddDictEntry(m_mode, "Continuous", 0, 1);
        PropLibAddDictEntry(m_mode, "Triggered", 1, 1);
        m_version = Create(m_cam, "Version", QXP_TYPE_STRING, 5);
        QxValSlot s{};
        s.s = "1.2.3";
        QxValBlock b{QXP_TYPE_STRING, 0, 1, &s};
        // Stored through the library call, which fills the entry although its flags lack the write
        // right; the same write through Component is refused in ApplicationRights.
        PropLibWriteValues(m_version, &b, 0, 1, nullptr, 0, 1);
        Create(m_cam, "Secret", QXP_TYPE_INT, 0x4);
        QxValRecord out{};
        PropLibGetComponentParam(m_cam, QXP_SEL_LIST_ID, nullptr, 0, &out, 1);
        int word = QXP_POS_APPEND;
        // After the '@' the first letter stands for the result and the others for the arguments:
        // "iis" returns an int and takes an int and a string.
        PropLibCreateMethod(out.v.i, "Run@iis", Concat, nullptr, 0, 1, &word, 1);
    }
    void TearDown() override { PropLibResetAll(); }
    int m_cam = -1, m_mode = -1, m_version = -1;
};

TEST_F(HostTest, FindsByPathAndReportsMissingNames)
{
    const Component w = Component::Find("DriverData/Cam/Aoi/W");
    EXPECT_EQ("W", w.Name());
    EXPECT_TRUE(w.IsProperty());
    EXPECT_EQ("Aoi", w.Parent().Name());
    Component c;
    EXPECT_FALSE(Component::TryFind("DriverData/Cam/Nope", c));
    try {
        // Here the missing name is in the middle of the path, while the TryFind above misses the
        // last one. Find throws where TryFind returns false.
        Component::Find("DriverData/Nope/W");
        // FAIL() ends the test at once, so a call that wrongly succeeds cannot slip past the catch
        // block.
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(QXP_E_COMPONENT_NOT_FOUND, e.Code());
    }
    EXPECT_EQ(w.Handle(), Component::Find("DriverData/Cam").Child("Aoi/W").Handle());
}

// Writes need the write flag and reads the read flag; a refused write changes nothing.
TEST_F(HostTest, ApplicationRights)
{
    const Component version = Component::Find("DriverData/Cam/Version");
    EXPECT_EQ("1.2.3", version.ReadString());
    try {
        version.WriteString("9");
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(QXP_E_NO_WRITE_RIGHTS, e.Code());
    }
    EXPECT_EQ("1.2.3", version.ReadString());
    try {
        Component::Find("DriverData/Cam/Secret").ReadInt();
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(QXP_E_NO_READ_RIGHTS, e.Code());
    }
    // Library refusals come through with their code.
    const Component mode = Component::Find("DriverData/Cam/Mode");
    try {
        // Mode has the write flag, so the refusal comes from its table, which holds no such text.
        mode.WriteString("Sideways");
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(QXP_E_INVALID_VALUE, e.Code());
    }
}

TEST_F(HostTest, ValuesByNumberAndByTableText)
{
    const Component mode = Component::Find("DriverData/Cam/Mode");
    mode.WriteString("Triggered");
    EXPECT_EQ(1, mode.ReadInt());
    EXPECT_EQ("Triggered", mode.ReadString());
    mode.WriteInt(0);
    EXPECT_EQ("Continuous", mode.ReadString());
    EXPECT_EQ((std::vector<std::pair<std::string, int64_t>>{{"Continuous", 0}, {"Triggered", 1}}), mode.Dictionary());
    const Component x = Component::Find("DriverData/Cam/Aoi/X");
    // X is an int property; the double is converted on the way in and back again on reading.
    x.WriteDouble(12);
    EXPECT_EQ(12.0, x.ReadDouble());
    x.WriteInts({1, 2, 3});
    EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), x.ReadInts());
}

TEST_F(HostTest, ListsEntriesWithFlagsHiddenIncluded)
{
    const auto entries = Component::Find("DriverData/Cam").Entries();
    // Entries come in the order SetUp appended them, which the indices below rely on. The hidden
    // Aoi counts as one of the five.
    ASSERT_EQ(5u, entries.size());
    EXPECT_EQ("Aoi", entries[0].name);
    EXPECT_EQ(QXP_CT_LIST, entries[0].type);
    EXPECT_TRUE(entries[0].component.IsHidden());
    EXPECT_EQ("Run@iis", entries[4].name);
    EXPECT_EQ(QXP_CT_METHOD, entries[4].type);
    EXPECT_EQ(0x17, Component::Find("DriverData/Cam/Aoi").Entries()[1].flags);
}

TEST_F(HostTest, CallsMethodsWithTypedArguments)
{
    const Component run = Component::Find("DriverData/Cam/Run@iis");
    EXPECT_EQ(43, run.Call({Arg::Int(4), Arg::Str("abc")}));
    // Too few arguments still reach the method, whose -2113 is returned as an ordinary result. An
    // argument of the wrong type, as below, throws instead.
    EXPECT_EQ(-2113, run.Call({Arg::Int(4)}));  // the method's own answer
    try {
        run.Call({Arg::Str("4"), Arg::Str("abc")});
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(QXP_E_INVALID_PARAMETER_LIST, e.Code());
    }
}

// What a method writes into its argument records comes back to the caller: {6, handle}, {3, pointer}; records it
// leaves alone stay as they were.
TEST_F(HostTest, CallHandsBackWrittenRecords)
{
    QxValRecord out{};
    PropLibGetComponentParam(m_cam, QXP_SEL_LIST_ID, nullptr, 0, &out, 1);
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateMethod(out.v.i, "Produce@issip", Produce, nullptr, 0, 0x11, &word, 1));
    const Component produce(word);
    // A named vector is needed to see the written records. The third argument goes in as an int
    // and comes back as a handle, so its type changes along with its value.
    std::vector<Arg> args{Arg::Str("New"), Arg::Str("Base"), Arg::Int(0), Arg::Ptr(nullptr)};
    EXPECT_EQ(0, produce.Call(args));
    ASSERT_EQ(4u, args.size());
    EXPECT_EQ(QXP_TYPE_HANDLE, args[2].type);
    EXPECT_EQ(0x00120034, args[2].i);
    EXPECT_EQ(QXP_TYPE_PTR, args[3].type);
    EXPECT_EQ(&gTarget, args[3].p);
    EXPECT_EQ(QXP_TYPE_STRING, args[0].type);
    EXPECT_EQ("New", args[0].s);
    EXPECT_EQ("Base", args[1].s);
    // Arguments given as a temporary list still work; there is nothing to hand back to.
    EXPECT_EQ(0, produce.Call({Arg::Str("New"), Arg::Str("Base"), Arg::Int(0), Arg::Ptr(nullptr)}));
}

// Paths run through derived lists as through any other: a setting derived from its template.
TEST_F(HostTest, PathsThroughDerivedSettings)
{
    const int invisible = CreateList(0, "DevInvisible", 0x83);
    const int tpl = CreateList(invisible, "Setting", 3);
    const int camera = CreateList(tpl, "Camera", 3);
    const int aoi = CreateList(camera, "Aoi", 3);
    Create(aoi, "W", QXP_TYPE_INT, 7);
    const int imaging = CreateList(Component::Find("DriverData").Handle(), "ImagingSubsystem", 3);
    const int container = CreateList(imaging, "Setting", 3);
    QxValRecord out{};
    PropLibGetComponentParam(tpl, QXP_SEL_LIST_ID, nullptr, 0, &out, 1);
    int id = -1;
    // Deriving works on list IDs and yields a list that is not yet in the tree; "Base" can be
    // found by path only after it is inserted into the container.
    ASSERT_EQ(0, PropLibCreateDerivedList(&id, out.v.i, "Base", 1));
    PropLibGetComponentParam(container, QXP_SEL_LIST_ID, nullptr, 0, &out, 1);
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibInsertList(out.v.i, id, &word, 1));
    const Component w = Component::Find("DriverData/ImagingSubsystem/Setting/Base/Camera/Aoi/W");
    w.WriteInt(1024);
    EXPECT_EQ(1024, w.ReadInt());
    // The value written through the derived setting stays there: the template's own W still reads
    // 0.
    EXPECT_EQ(0, Component::Find("DevInvisible/Setting/Camera/Aoi/W").ReadInt());
}

TEST_F(HostTest, DumpsASubtree)
{
    // A value other than the initial 0 shows that the dump prints current contents.
    Component::Find("DriverData/Cam/Aoi/W").WriteInt(640);
    const std::string dump = Component::Find("DriverData/Cam").Dump();
    // Each level is indented by two spaces, Mode appears as its table text rather than 0, and
    // Secret is printed although ReadInt refuses it.
    EXPECT_EQ("Cam/ (flags 0x3)\n"
              "  Aoi/ (flags 0x13, hidden)\n"
              "    X: int = 0 (flags 0x7)\n"
              "    W: int = 640 (flags 0x17, hidden)\n"
              "  Mode: int = Continuous (flags 0x7)\n"
              "  Version: string = \"1.2.3\" (flags 0x5)\n"
              "  Secret: int = 0 (flags 0x4)\n"
              "  Run@iis() (flags 0x1)\n",
              dump);
}

}  // namespace
