// PropLibDerivedTest.cpp: derived lists as live views: later entries, overrides, restore-default, sub-lists.
#include "tests/platform/proplib/PropLibTestUtil.h"

using namespace pltest;

namespace {

// A template with a property and a sub-list, and a setting derived from it.
class DerivedTest : public PropLibTest {
protected:
    void SetUp() override
    {
        PropLibTest::SetUp();
        m_tpl = MakeList(m_root, "Template");
        m_x = MakeProp(m_tpl, "X");
        ASSERT_EQ(0, WriteInt(m_x, 1));
        m_aoi = MakeList(m_tpl, "Aoi");
        m_w = MakeProp(m_aoi, "W");
        ASSERT_EQ(0, WriteInt(m_w, 640));
        m_set = Derive(m_root, m_tpl, "Base");
        ASSERT_GE(m_set, 0);
    }
    QxHandle m_tpl = -1, m_x = -1, m_aoi = -1, m_w = -1, m_set = -1;
};

TEST_F(DerivedTest, SeesBaseValuesAndLaterEntries)
{
    EXPECT_EQ("Base", TextParam(m_set, QXP_SEL_NAME));
    const QxHandle x = Find(m_set, "X");
    const QxHandle w = Find(m_set, "Aoi/W");
    ASSERT_NE(-1, x);
    ASSERT_NE(-1, w);
    EXPECT_EQ(ListId(m_set), x >> 16);
    EXPECT_EQ(m_x & 0xFFFF, x & 0xFFFF);  // same position as in the base
    EXPECT_EQ(1, ReadInt(x));
    EXPECT_EQ(640, ReadInt(w));
    // Entries the base gets later appear in the derived list, sub-lists included.
    const int y = MakeProp(m_tpl, "Y");
    ASSERT_EQ(0, WriteInt(y, 5));
    const int later = MakeList(m_aoi, "Later");
    MakeProp(later, "Z");
    EXPECT_EQ(5, ReadInt(Find(m_set, "Y")));
    EXPECT_NE(-1, Find(m_set, "Aoi/Later/Z"));
    EXPECT_EQ(Param(m_tpl, QXP_SEL_CHILD_COUNT), Param(m_set, QXP_SEL_CHILD_COUNT));
    // The derived list names its base; its sub-list is a list of its own.
    EXPECT_EQ(m_tpl, Param(m_set, QXP_SEL_BASE));
    EXPECT_NE(ListId(m_aoi), ListId(Find(m_set, "Aoi")));
    EXPECT_EQ(-1, Param(m_tpl, QXP_SEL_BASE));
}

TEST_F(DerivedTest, OverridesStayLocalAndRestoreDropsThem)
{
    const QxHandle x = Find(m_set, "X");
    const QxHandle w = Find(m_set, "Aoi/W");
    ASSERT_EQ(0, WriteInt(x, 7));
    ASSERT_EQ(0, WriteInt(w, 320));
    ASSERT_EQ(0, SetFlags(x, true, QXP_FLAG_HIDDEN));
    ASSERT_EQ(0, WriteInt(x, 100, QXP_IDX_MAX));
    EXPECT_EQ(1, ReadInt(m_x));
    EXPECT_EQ(640, ReadInt(m_w));
    EXPECT_EQ(7 | 0, ReadInt(x));
    EXPECT_EQ(0x17, Param(x, QXP_SEL_FLAGS_GET));
    EXPECT_EQ(7, Param(m_x, QXP_SEL_FLAGS_GET));
    EXPECT_EQ(Find(m_set, "X"), Param(x, QXP_SEL_ORIGIN));  // its own value stands for it now
    // A base change does not reach an overridden value but reaches the others.
    ASSERT_EQ(0, WriteInt(m_x, 2));
    EXPECT_EQ(7, ReadInt(x));
    ASSERT_EQ(0, PropLibRestoreDefault(m_set, 1));
    EXPECT_EQ(2, ReadInt(x));
    EXPECT_EQ(640, ReadInt(w));
    EXPECT_EQ(7, Param(x, QXP_SEL_FLAGS_GET));
    EXPECT_EQ(INT32_MAX, ReadInt(x, QXP_IDX_MAX));
    EXPECT_EQ(m_x, Param(x, QXP_SEL_ORIGIN));
    ASSERT_EQ(0, WriteInt(m_x, 3));
    EXPECT_EQ(3, ReadInt(x));
}

// Two levels: a list derived from a derived list sees both levels' state.
TEST_F(DerivedTest, MultiLevel)
{
    const QxHandle second = Derive(m_root, m_set, "Second");
    ASSERT_GE(second, 0);
    ASSERT_EQ(0, WriteInt(Find(m_set, "Aoi/W"), 800));
    EXPECT_EQ(800, ReadInt(Find(second, "Aoi/W")));
    EXPECT_EQ(1, ReadInt(Find(second, "X")));
    ASSERT_EQ(0, WriteInt(Find(second, "X"), 9));
    EXPECT_EQ(1, ReadInt(Find(m_set, "X")));
    MakeProp(m_aoi, "H");
    EXPECT_NE(-1, Find(second, "Aoi/H"));
    ASSERT_EQ(0, PropLibRestoreDefault(second, 1));
    EXPECT_EQ(1, ReadInt(Find(second, "X")));
}

// Deleting the base keeps the derived lists whole: they take over what they inherited.
TEST_F(DerivedTest, DeletingTheBaseKeepsDerivedState)
{
    const QxHandle x = Find(m_set, "X");
    ASSERT_EQ(0, WriteInt(Find(m_set, "Aoi/W"), 123));
    ASSERT_EQ(0, PropLibDeleteList(ListId(m_tpl), 1));
    EXPECT_EQ(1, ReadInt(x));
    EXPECT_EQ(123, ReadInt(Find(m_set, "Aoi/W")));
    EXPECT_EQ(-1, Param(m_set, QXP_SEL_BASE));
    ASSERT_EQ(0, WriteInt(x, 4));
    EXPECT_EQ(4, ReadInt(x));
    // Deleting a base's sub-list removes it from the derived lists.
    const QxHandle sub = MakeList(m_set, "Own");
    const QxHandle d2 = Derive(m_root, m_set, "D2");
    EXPECT_NE(-1, Find(d2, "Own"));
    ASSERT_EQ(0, PropLibDeleteList(ListId(sub), 1));
    EXPECT_EQ(-1, Find(d2, "Own"));
}

// Entries of a derived list cannot take a place the base holds, but can be added after it.
TEST_F(DerivedTest, OwnEntriesInDerivedList)
{
    EXPECT_EQ(QXP_E_LIST_ENTRY_OCCUPIED, MakeProp(m_set, "Z", QXP_TYPE_INT, 7, m_x & 0xFFFF));
    EXPECT_EQ(QXP_E_COMPONENT_ALREADY_REGISTERED, MakeProp(m_set, "X"));
    const int own = MakeProp(m_set, "Own");
    ASSERT_GE(own, 0);
    EXPECT_EQ(-1, Find(m_tpl, "Own"));
    ASSERT_EQ(0, WriteInt(own, 11));
    EXPECT_EQ(11, ReadInt(own));
}

// A derived list cannot go into its base or below it: every list derived from the base would hold itself.
TEST_F(DerivedTest, RefusesToHoldItself)
{
    int id = -1;
    ASSERT_EQ(0, PropLibCreateDerivedList(&id, ListId(m_tpl), "Loop", 1));
    int word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_INCOMPATIBLE_COMPONENTS, PropLibInsertList(ListId(m_tpl), id, &word, 1));
    word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_INCOMPATIBLE_COMPONENTS, PropLibInsertList(ListId(m_aoi), id, &word, 1));
    // A list that holds a derived list's base cannot go below the derived list either.
    int holder = -1;
    ASSERT_EQ(0, PropLibCreateList(&holder, "Holder", 0, 3, 1));
    word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibInsertList(holder, id, &word, 1));
    word = QXP_POS_APPEND;
    EXPECT_EQ(QXP_E_INCOMPATIBLE_COMPONENTS, PropLibInsertList(ListId(m_aoi), holder, &word, 1));
    EXPECT_EQ(Param(m_tpl, QXP_SEL_CHILD_COUNT), Param(m_set, QXP_SEL_CHILD_COUNT));
}

TEST_F(DerivedTest, CopyListValuesByNameAndPath)
{
    const QxHandle other = Derive(m_root, m_tpl, "Other");
    ASSERT_EQ(0, WriteInt(Find(m_set, "X"), 42));
    ASSERT_EQ(0, WriteInt(Find(m_set, "Aoi/W"), 17));
    uint64_t copied = 0;
    ASSERT_EQ(0, PropLibCopyListValues(ListId(other), ListId(m_set), &copied, 1));
    EXPECT_EQ(42, ReadInt(Find(other, "X")));
    EXPECT_EQ(17, ReadInt(Find(other, "Aoi/W")));
    EXPECT_EQ(2u, copied);
    EXPECT_EQ(1, ReadInt(m_x));
}

}  // namespace
