// PropLibTreeTest.cpp: handles, lists, positions, names, navigation, copies, deletion and argument checks.
#include "tests/platform/proplib/PropLibTestUtil.h"

#include <functional>

using namespace pltest;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name, which also becomes part of their
// working folder's name.
class TreeTest : public PropLibTest {};

// The root component is handle 0; the driver's default handle asks for its first sibling.
TEST_F(TreeTest, RootHandleIsAListInAPseudoList)
{
    EXPECT_EQ(1, Param(0, QXP_SEL_EXISTS));
    EXPECT_EQ(QXP_CT_LIST, Param(0, QXP_SEL_TYPE));
    EXPECT_NE(0, Param(0, QXP_SEL_LIST_ID));
    // The root has no siblings, so it is its own first sibling, while its missing parent is
    // reported as -1 below.
    EXPECT_EQ(0, Param(0, QXP_SEL_FIRST_SIBLING));
    EXPECT_EQ(m_root, Param(0, QXP_SEL_FIRST_CHILD));
    EXPECT_EQ(0, Param(m_root, QXP_SEL_PARENT));
    EXPECT_EQ(-1, Param(0, QXP_SEL_PARENT));
}

// Handles are list ID << 16 | index; positions append or place; occupied places and duplicate names are refused.
TEST_F(TreeTest, PositionsAndNames)
{
    const int a = MakeProp(m_root, "A");
    const int b = MakeProp(m_root, "B", QXP_TYPE_INT, 7, 5);
    // Appending goes after the highest place in use and does not fill gaps: with 0 and 5 taken, C
    // lands on 6 and not on 1.
    const int c = MakeProp(m_root, "C", QXP_TYPE_INT, 7, QXP_POS_APPEND2);
    EXPECT_EQ(ListId(m_root), a >> 16);
    EXPECT_EQ(0, a & 0xFFFF);
    EXPECT_EQ(5, b & 0xFFFF);
    EXPECT_EQ(6, c & 0xFFFF);
    EXPECT_EQ(QXP_E_LIST_ENTRY_OCCUPIED, MakeProp(m_root, "D", QXP_TYPE_INT, 7, 5));
    EXPECT_EQ(QXP_E_COMPONENT_ALREADY_REGISTERED, MakeProp(m_root, "A"));
    // Names are shared by all kinds of components in a list, so a list cannot take the name of the
    // property B.
    EXPECT_EQ(QXP_E_COMPONENT_ALREADY_REGISTERED, MakeList(m_root, "B"));
    // Counts the occupied places and not the highest index, which is 6. It also shows that the
    // three refused creations left nothing behind.
    EXPECT_EQ(3, Param(m_root, QXP_SEL_CHILD_COUNT));
    // Asked of a member, the entry count describes the list the member is in.
    EXPECT_EQ(3, Param(a, QXP_SEL_ENTRY_COUNT));
    // NEXT steps over the gap, from index 0 straight to 5.
    EXPECT_EQ(b, Param(a, QXP_SEL_NEXT));
    EXPECT_EQ(c, Param(b, QXP_SEL_NEXT));
    EXPECT_EQ(-1, Param(c, QXP_SEL_NEXT));
    EXPECT_EQ(a, Param(c, QXP_SEL_FIRST_SIBLING));
    EXPECT_EQ(c, Param(m_root, QXP_SEL_LAST_CHILD));
    EXPECT_EQ("B", TextParam(b, QXP_SEL_NAME));
    // The type combines the kind of component and the value type in one number.
    EXPECT_EQ(QXP_CT_PROPERTY | QXP_TYPE_INT, Param(a, QXP_SEL_TYPE));
    // Index 1 is a gap: it does not exist.
    EXPECT_EQ(0, Param((a & ~0xFFFF) | 1, QXP_SEL_EXISTS));
}

// List IDs are not reused until their space wraps; when none is left a creation answers -2030 and nothing breaks.
TEST_F(TreeTest, ListIdsAreNotReusedAndRunOutWithACode)
{
    // These lists are never inserted anywhere. An ID is taken on creation, with or without an
    // owner.
    int first = -1, second = -1;
    ASSERT_EQ(0, PropLibCreateList(&first, "First", 0, 3, 1));
    ASSERT_EQ(0, PropLibDeleteList(first, 1));
    ASSERT_EQ(0, PropLibCreateList(&second, "Second", 0, 3, 1));
    EXPECT_NE(first, second) << "a freed ID comes back only after the wrap";

    // Owned by no list, the new lists are not siblings, so the same name can be used for all of
    // them.
    std::vector<int> ids;
    int id = -1, result = 0;
    while ((result = PropLibCreateList(&id, "L", 0, 3, 1)) == 0) ids.push_back(id);
    EXPECT_EQ(QXP_E_LIST_ID_EXHAUSTED, result);
    // The ID sits above the low 16 bits of an int handle. For handles to stay positive it can be
    // at most 32767, so more than 30000 creations must succeed before the space is used up.
    EXPECT_GT(ids.size(), 30000u);
    // The failure comes from the creation step in MakeList, which passes the code on before it
    // tries to insert.
    EXPECT_EQ(QXP_E_LIST_ID_EXHAUSTED, MakeList(m_root, "More"));
    // An ID from the middle is freed, so the search has to go through occupied IDs to find it and
    // cannot just take the next one.
    const int freed = ids[ids.size() / 2];
    ASSERT_EQ(0, PropLibDeleteList(freed, 1));
    ASSERT_EQ(0, PropLibCreateList(&id, "Again", 0, 3, 1));
    EXPECT_EQ(freed, id) << "after the wrap the one free ID is taken";
    // The failed creations must leave the existing tree untouched.
    EXPECT_EQ(1, Param(m_root, QXP_SEL_EXISTS));
}

TEST_F(TreeTest, FindBySiblingNameAndByPath)
{
    // Builds TestRoot with Sub/Deep/X and, beside Sub, the property Y.
    const int sub = MakeList(m_root, "Sub");
    const int deep = MakeList(sub, "Deep");
    const int x = MakeProp(deep, "X");
    MakeProp(m_root, "Y");
    QxValRecord in = Text("Sub");
    QxValRecord out{};
    // The search starts at the first child, which is Sub itself, so the component asked is part of
    // its own sibling search.
    ASSERT_EQ(0, PropLibGetComponentParam(Param(m_root, QXP_SEL_FIRST_CHILD), QXP_SEL_FIND_SIBLING, &in, 1, &out, 1));
    EXPECT_EQ(sub, out.v.i);
    in = Text("Nope");
    EXPECT_EQ(QXP_E_COMPONENT_NOT_FOUND, PropLibGetComponentParam(sub, QXP_SEL_FIND_SIBLING, &in, 1, &out, 1));
    // The same miss that is an error for FIND_SIBLING is a normal answer here: code 0 with the
    // value 0.
    ASSERT_EQ(0, PropLibGetComponentParam(sub, QXP_SEL_HAS_SIBLING, &in, 1, &out, 1));
    EXPECT_EQ(0, out.v.i);
    // A path starts with a child of the given list. From handle 0 it therefore begins with
    // TestRoot, and the root's own name does not appear.
    EXPECT_EQ(x, Find(0, "TestRoot/Sub/Deep/X"));
    EXPECT_EQ(x, Find(sub, "Deep/X"));
    // Find also expects code 0, so this checks two things: a missing name is no error, and the
    // handle is -1.
    EXPECT_EQ(-1, Find(sub, "Deep/Z"));
    EXPECT_EQ(-1, Find(sub, "Deep/X/Z"));  // X is no list
    // Preset to a value other than -1, to show that the call overwrites the result even when it
    // fails.
    QxHandle h = 5;
    EXPECT_EQ(QXP_E_NOT_A_LIST, PropLibFindComponent(&h, x, "A", 0, -1, 1));
    EXPECT_EQ(-1, h);
}

// Deleting a list removes it and everything below; its handles stop existing and a second delete is refused.
TEST_F(TreeTest, DeleteListRemovesSubtree)
{
    const int sub = MakeList(m_root, "Sub");
    const int inner = MakeList(sub, "Inner");
    const int x = MakeProp(inner, "X");
    // Fetched before the deletion, since the handle cannot be asked for its ID afterwards.
    const int id = ListId(sub);
    ASSERT_EQ(0, PropLibDeleteList(id, 1));
    EXPECT_EQ(0, Param(sub, QXP_SEL_EXISTS));
    EXPECT_EQ(0, Param(x, QXP_SEL_EXISTS));
    EXPECT_EQ(QXP_E_INVALID_LIST_ID, PropLibDeleteList(id, 1));
    // The parent's entry must go as well; otherwise navigation would lead to a list that no longer
    // exists.
    EXPECT_EQ(0, Param(m_root, QXP_SEL_CHILD_COUNT));
    EXPECT_EQ(-1, Param(m_root, QXP_SEL_FIRST_CHILD));
    // Deleted IDs are not handed out again at once.
    const int again = MakeList(m_root, "Sub");
    // A handle contains its list's ID. With a new ID, handles kept from the old Sub cannot
    // suddenly name components of the new one.
    EXPECT_NE(id, ListId(again));
}

TEST_F(TreeTest, InsertRefusesSecondOwnerAndCycles)
{
    // Already owned by TestRoot through MakeList, so the insertion below would give it a second
    // owner.
    const int sub = MakeList(m_root, "Sub");
    int word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_COMPONENT_HAS_OWNER_ALREADY, PropLibInsertList(ListId(m_root), ListId(sub), &word, 1));
    // A list made directly has no owner yet, so it can be inserted once, here below Sub.
    int loose = -1;
    ASSERT_EQ(0, PropLibCreateList(&loose, "Loose", 0, 3, 1));
    word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibInsertList(ListId(sub), loose, &word, 1));
    // The root list cannot be moved below its own child.
    word = QXP_POS_APPEND;
    // Would close the ring TestRoot, Sub, Loose, TestRoot. The code is the one for a second owner,
    // because TestRoot already sits in the root list.
    EXPECT_EQ(QXP_E_COMPONENT_HAS_OWNER_ALREADY, PropLibInsertList(loose, ListId(m_root), &word, 1));
    // The root list itself cannot be deleted; the refusal has its own code, different from that of
    // an unknown ID.
    EXPECT_EQ(QXP_E_UNSUPPORTED_OPERATION, PropLibDeleteList(ListId(0), 1));
}

// A copy is deep: values, tables, methods and handlers come along; changing the copy leaves the source alone.
int gCopyHandlerCalls = 0;
// Ignores its arguments; the tests need only the number of calls or a valid function pointer.
int CountingHandler(int, int, const QxValRecord*, int, const QxValRecord*, int)
{
    ++gCopyHandlerCalls;
    return 0;
}

TEST_F(TreeTest, ListCopyIsDeepAndCarriesMethodsAndHandlers)
{
    const int src = MakeList(m_root, "Src");
    const int sub = MakeList(src, "Sub");
    const int x = MakeProp(sub, "X");
    // Maps the value 1 to the text One, so AsString gives One instead of the number as long as X
    // is 1.
    ASSERT_EQ(0, PropLibAddDictEntry(x, "One", 1, 1));
    ASSERT_EQ(0, WriteInt(x, 1));
    int m = QXP_POS_APPEND;
    // The method is created inside Src, so it lies in the part of the tree that is copied, and m
    // becomes its handle.
    ASSERT_EQ(0, PropLibCreateMethod(ListId(src), "Changed@ii", CountingHandler, nullptr, 0, 1, &m, 1));
    ASSERT_EQ(0, PropLibAttachChangeHandler(x, m, 0, 1));

    int copyId = -1;
    // The copy starts without an owner and can be reached by path only after the insertion below.
    ASSERT_EQ(0, PropLibCreateListCopy(&copyId, ListId(src), "Copy", 1));
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibInsertList(ListId(m_root), copyId, &word, 1));
    const QxHandle cx = Find(word, "Sub/X");
    ASSERT_NE(-1, cx);
    EXPECT_EQ(1, ReadInt(cx));
    // Shows that the value and the table were both copied, since the text needs the two together.
    EXPECT_EQ("One", AsString(cx));
    EXPECT_NE(-1, Find(word, "Changed@ii"));
    // Set to zero just before the write, so that the count covers that write alone.
    gCopyHandlerCalls = 0;
    ASSERT_EQ(0, WriteInt(cx, 2));
    // Exactly one call: the handler came along with the copy, and it was not attached twice.
    EXPECT_EQ(1, gCopyHandlerCalls);
    // The copy now holds 2 while the source keeps 1, so the two share no value storage.
    EXPECT_EQ(1, ReadInt(x));
}

// Every entry point refuses handles that name nothing and pointers it needs but does not get.
struct BadCall {
    // Printed when the check fails and also turned into the test's name, so each entry needs its
    // own text.
    const char* what;
    // Runs inside the test body, after SetUp. That is why an entry can look up TestRoot although
    // the table is built before any tree exists.
    std::function<int()> call;
    int expected;
};

class BadInputTest : public PropLibTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadInputTest, AnswersTheMatchingCode)
{
    EXPECT_EQ(GetParam().expected, GetParam().call()) << GetParam().what;
}

// Splits into list ID 0x7ABC, which is 31420, and index 1; the tests that use it create no list
// with that ID.
const QxHandle kNoSuch = 0x7ABC0001;
// Its address serves as a pointer that is not null but was never handed out as a callback, so the
// library has to recognise its own objects.
int gBogus = 0;

// Entries reach TestRoot as the first child of handle 0, because the lambdas have no access to the
// fixture. Some combine two errors and so fix the order of checks: a null text for a dictionary
// entry on handle 0 must give QXP_E_INVALID_INPUT_PARAMETER, although handle 0 is a list and would
// otherwise give QXP_E_NOT_A_PROPERTY.
INSTANTIATE_TEST_SUITE_P(
    EntryPoints, BadInputTest,
    ::testing::Values(
        BadCall{"get param, no handle", [] { QxValRecord o{}; return PropLibGetComponentParam(kNoSuch, QXP_SEL_NAME, nullptr, 0, &o, 1); }, QXP_E_COMPONENT_ID_INVALID},
        BadCall{"get param, null out", [] { return PropLibGetComponentParam(0, QXP_SEL_NAME, nullptr, 0, nullptr, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"get param, unknown selector", [] { QxValRecord o{}; return PropLibGetComponentParam(0, 999, nullptr, 0, &o, 1); }, QXP_E_UNSUPPORTED_PARAMETER},
        BadCall{"get param, find without name", [] { QxValRecord o{}; return PropLibGetComponentParam(0, QXP_SEL_FIND_SIBLING, nullptr, 0, &o, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"set param, null records", [] { return PropLibSetComponentParam(0, QXP_SEL_DOC, nullptr, 1, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"set flags, one record", [] { QxValRecord r = Int(1); return PropLibSetComponentParam(0, QXP_SEL_FLAGS, &r, 1, 1); }, QXP_E_WRONG_PARAM_COUNT},
        BadCall{"set doc, number", [] { QxValRecord r = Int(1); return PropLibSetComponentParam(0, QXP_SEL_DOC, &r, 1, 1); }, QXP_E_INVALID_VALUE_TYPE},
        BadCall{"list id of a property", [] { QxHandle p = MakeProp(Param(0, QXP_SEL_FIRST_CHILD), "P"); QxValRecord o{}; return PropLibGetComponentParam(p, QXP_SEL_LIST_ID, nullptr, 0, &o, 1); }, QXP_E_NOT_A_LIST},
        BadCall{"create list, null out", [] { return PropLibCreateList(nullptr, "x", 0, 3, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"create list, null name", [] { int id; return PropLibCreateList(&id, nullptr, 0, 3, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"derive from nothing", [] { int id; return PropLibCreateDerivedList(&id, 4321, nullptr, 1); }, QXP_E_INVALID_LIST_ID},
        BadCall{"copy from nothing", [] { int id; return PropLibCreateListCopy(&id, -7, nullptr, 1); }, QXP_E_INVALID_LIST_ID},
        BadCall{"insert into nothing", [] { int id; PropLibCreateList(&id, "x", 0, 3, 1); int w = QXP_POS_APPEND; return PropLibInsertList(999, id, &w, 1); }, QXP_E_INVALID_LIST_ID},
        BadCall{"insert, null position", [] { return PropLibInsertList(1, 2, nullptr, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"property, bad type", [] { int w = QXP_POS_APPEND; return PropLibCreateProperty(ListId(Param(0, QXP_SEL_FIRST_CHILD)), "P", 9, 1, 7, nullptr, &w, 1); }, QXP_E_INVALID_VALUE_TYPE},
        BadCall{"property, empty name", [] { int w = QXP_POS_APPEND; return PropLibCreateProperty(ListId(Param(0, QXP_SEL_FIRST_CHILD)), "", 1, 1, 7, nullptr, &w, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"property, negative count", [] { int w = QXP_POS_APPEND; return PropLibCreateProperty(ListId(Param(0, QXP_SEL_FIRST_CHILD)), "P", 1, -1, 7, nullptr, &w, 1); }, QXP_E_SIZE_MISMATCH},
        BadCall{"property, no list", [] { int w = QXP_POS_APPEND; return PropLibCreateProperty(777, "P", 1, 1, 7, nullptr, &w, 1); }, QXP_E_INVALID_LIST_ID},
        BadCall{"method, null function", [] { int w = QXP_POS_APPEND; return PropLibCreateMethod(ListId(Param(0, QXP_SEL_FIRST_CHILD)), "M@i", nullptr, nullptr, 0, 1, &w, 1); }, QXP_E_METHOD_PTR_INVALID},
        BadCall{"method, bad signature", [] { int w = QXP_POS_APPEND; return PropLibCreateMethod(ListId(Param(0, QXP_SEL_FIRST_CHILD)), "M@q", CountingHandler, nullptr, 0, 1, &w, 1); }, QXP_E_INVALID_PARAMETER_LIST},
        BadCall{"method, instance count without records", [] { int w = QXP_POS_APPEND; return PropLibCreateMethod(ListId(Param(0, QXP_SEL_FIRST_CHILD)), "M@i", CountingHandler, nullptr, 2, 1, &w, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"call a list", [] { int r; return PropLibCallMethod(Param(0, QXP_SEL_FIRST_CHILD), nullptr, 0, &r, 1); }, QXP_E_NOT_A_METHOD},
        BadCall{"read a list", [] { QxValSlot s{}; QxValBlock b{1, 0, 1, &s}; return PropLibReadValues(0, &b, 0, 1); }, QXP_E_NOT_A_PROPERTY},
        BadCall{"read, null block", [] { return PropLibReadValues(0, nullptr, 0, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"write, null block", [] { return PropLibWriteValues(0, nullptr, 0, 1, nullptr, 0, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"write, no handle", [] { return WriteInt(kNoSuch, 1); }, QXP_E_COMPONENT_ID_INVALID},
        BadCall{"dict on a list", [] { return PropLibAddDictEntry(0, "x", 1, 1); }, QXP_E_NOT_A_PROPERTY},
        BadCall{"dict, null text", [] { return PropLibAddDictEntry(0, nullptr, 1, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"as string, null size", [] { return PropLibReadValueAsString(0, nullptr, nullptr, nullptr, 0, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"attach handler, not a method", [] { return PropLibAttachChangeHandler(0, 0, 0, 1); }, QXP_E_NOT_A_METHOD},
        BadCall{"callback, unknown object", [] { return PropLibAttachCallback(MakeProp(Param(0, QXP_SEL_FIRST_CHILD), "P"), reinterpret_cast<QxCallback>(&gBogus), 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"delete callback, unknown object", [] { return PropLibDeleteCallback(reinterpret_cast<QxCallback>(&gBogus), 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"unlock data not held", [] { return PropLibUnlockData(); }, QXP_E_UNSUPPORTED_OPERATION},
        BadCall{"unlock global not held", [] { return PropLibUnlockGlobal(); }, QXP_E_UNSUPPORTED_OPERATION},
        BadCall{"save, null path", [] { return PropLibSaveListToFile(1, nullptr, 0, 0, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        BadCall{"save, no list", [] { return PropLibSaveListToFile(999, "x.xml", 0, 0, 1); }, QXP_E_INVALID_LIST_ID},
        BadCall{"import, null position", [] { return PropLibImportListFromFile(1, nullptr, "x.xml", 0, 0, 1); }, QXP_E_INVALID_INPUT_PARAMETER}),
    [](const ::testing::TestParamInfo<BadCall>& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names:
        // "get param, no handle" becomes get_param__no_handle. Texts that differ only in
        // punctuation would collide.
        std::string name = info.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
