// PropLibValueTest.cpp: values of every type, special indices, limits, tables, text forms and binary values.
#include "tests/platform/proplib/PropLibTestUtil.h"

#include <climits>
#include <cstdint>
#include <cstring>

using namespace pltest;

namespace {

class ValueTest : public PropLibTest {};

TEST_F(ValueTest, EveryTypeRoundTripsAndConvertsWhereExact)
{
    const int i = MakeProp(m_root, "I");
    const int d = MakeProp(m_root, "D", QXP_TYPE_DOUBLE);
    const int s = MakeProp(m_root, "S", QXP_TYPE_STRING);
    const int l = MakeProp(m_root, "L", QXP_TYPE_INT64);
    const int p = MakeProp(m_root, "P", QXP_TYPE_PTR);
    ASSERT_EQ(0, WriteInt(i, -5));
    ASSERT_EQ(0, WriteDouble(d, 2.5));
    ASSERT_EQ(0, WriteText(s, "hello"));
    QxValSlot slot{};
    slot.l = 1LL << 40;
    QxValBlock b{QXP_TYPE_INT64, 0, 1, &slot};
    ASSERT_EQ(0, PropLibWriteValues(l, &b, 0, 1, nullptr, 0, 1));
    int target = 0;
    slot.p = &target;
    b.type = QXP_TYPE_PTR;
    ASSERT_EQ(0, PropLibWriteValues(p, &b, 0, 1, nullptr, 0, 1));

    EXPECT_EQ(-5, ReadInt(i));
    EXPECT_EQ(-5.0, ReadDouble(i));
    EXPECT_EQ(2.5, ReadDouble(d));
    EXPECT_EQ("hello", ReadText(s));
    EXPECT_EQ("-5", ReadText(i));
    QxValSlot out{};
    QxValBlock rb{QXP_TYPE_INT64, 0, 1, &out};
    ASSERT_EQ(0, PropLibReadValues(l, &rb, 0, 1));
    EXPECT_EQ(1LL << 40, out.l);
    rb.type = QXP_TYPE_INT;
    EXPECT_EQ(QXP_E_VAL_TOO_LARGE, PropLibReadValues(l, &rb, 0, 1));  // does not fit an int32
    rb.type = QXP_TYPE_PTR;
    ASSERT_EQ(0, PropLibReadValues(p, &rb, 0, 1));
    EXPECT_EQ(&target, out.p);

    // Wrong types are refused and change nothing.
    EXPECT_EQ(QXP_E_INVALID_VALUE_TYPE, WriteInt(s, 1));
    EXPECT_EQ(QXP_E_INVALID_VALUE_TYPE, WriteDouble(i, 1.5));
    EXPECT_EQ(0, WriteDouble(i, 7.0));  // an integral double is exact
    EXPECT_EQ(7, ReadInt(i));
    EXPECT_EQ(QXP_E_INVALID_VALUE_TYPE, WriteInt(p, 1));
    EXPECT_EQ(QXP_E_INVALID_VALUE, WriteText(i, "seven"));
    EXPECT_EQ(0, WriteText(i, "0x10"));
    EXPECT_EQ(16, ReadInt(i));
    slot.l = 1LL << 40;
    b.type = QXP_TYPE_INT64;
    EXPECT_EQ(QXP_E_VAL_TOO_LARGE, PropLibWriteValues(i, &b, 0, 1, nullptr, 0, 1));
    EXPECT_EQ(16, ReadInt(i));
}

// Index 0 upwards are the values; reading past the last is refused; writing past it grows the property.
TEST_F(ValueTest, MultipleValuesAndValueCount)
{
    const int v = MakeProp(m_root, "V", QXP_TYPE_INT, 7, QXP_POS_APPEND, 3);
    EXPECT_EQ(3, Param(v, QXP_SEL_VALUE_COUNT));
    QxValSlot slots[3];
    for (int k = 0; k < 3; ++k) slots[k].i = 10 + k;
    QxValBlock b{QXP_TYPE_INT, 0, 3, slots};
    ASSERT_EQ(0, PropLibWriteValues(v, &b, 1, 1, nullptr, 0, 1));
    EXPECT_EQ(4, Param(v, QXP_SEL_VALUE_COUNT));
    EXPECT_EQ(12, ReadInt(v, 3));
    QxValSlot one{};
    QxValBlock rb{QXP_TYPE_INT, 0, 1, &one};
    EXPECT_EQ(QXP_E_VAL_ID_OUT_OF_BOUNDS, PropLibReadValues(v, &rb, 4, 1));
    EXPECT_EQ(QXP_E_VAL_ID_OUT_OF_BOUNDS, PropLibReadValues(v, &rb, -5, 1));
    QxValRecord n{};
    n.type = QXP_TYPE_INT64;
    n.v.l = 2;
    ASSERT_EQ(0, PropLibSetComponentParam(v, QXP_SEL_VALUE_COUNT, &n, 1, 1));
    EXPECT_EQ(2, Param(v, QXP_SEL_VALUE_COUNT));
    n.v.l = -1;
    EXPECT_EQ(QXP_E_SIZE_MISMATCH, PropLibSetComponentParam(v, QXP_SEL_VALUE_COUNT, &n, 1, 1));
    // All values as one text.
    std::vector<char> buf(64);
    uint32_t size = 64;
    ASSERT_EQ(0, PropLibReadValuesAsString(v, nullptr, ", ", buf.data(), &size, 0, 0, 0, 1));
    EXPECT_STREQ("0, 10", buf.data());
    EXPECT_EQ(6u, size);
    // The component layer asks for "all" with INT32_MAX.
    size = 64;
    ASSERT_EQ(0, PropLibReadValuesAsString(v, nullptr, ", ", buf.data(), &size, 1, INT32_MAX, 0, 1));
    EXPECT_STREQ("10", buf.data());
}

// Limits: a write outside is refused; a new maximum or minimum pulls the value onto it.
TEST_F(ValueTest, LimitsRefuseAndClamp)
{
    const int v = MakeProp(m_root, "V");
    ASSERT_EQ(0, WriteInt(v, 50));
    ASSERT_EQ(0, WriteInt(v, 100, QXP_IDX_MAX));
    ASSERT_EQ(0, WriteInt(v, 10, QXP_IDX_MIN));
    ASSERT_EQ(0, WriteInt(v, 5, QXP_IDX_STEP));
    EXPECT_EQ(QXP_E_VAL_TOO_LARGE, WriteInt(v, 101));
    EXPECT_EQ(QXP_E_VAL_TOO_SMALL, WriteInt(v, 9));
    EXPECT_EQ(50, ReadInt(v));
    EXPECT_EQ(100, ReadInt(v, QXP_IDX_MAX));
    EXPECT_EQ(10, ReadInt(v, QXP_IDX_MIN));
    EXPECT_EQ(5, ReadInt(v, QXP_IDX_STEP));
    ASSERT_EQ(0, WriteInt(v, 40, QXP_IDX_MAX));
    EXPECT_EQ(40, ReadInt(v));
    ASSERT_EQ(0, WriteInt(v, 15));
    ASSERT_EQ(0, WriteInt(v, 30, QXP_IDX_MIN));
    EXPECT_EQ(30, ReadInt(v));
    // A test write answers without changing anything.
    QxValSlot s{};
    s.i = 1000;
    QxValBlock b{QXP_TYPE_INT, 0, 1, &s};
    EXPECT_EQ(QXP_E_VAL_TOO_LARGE, PropLibTestWriteValues(v, &b, 0, 1, nullptr, 0, 1));
    s.i = 35;
    EXPECT_EQ(0, PropLibTestWriteValues(v, &b, 0, 1, nullptr, 0, 1));
    EXPECT_EQ(30, ReadInt(v));
    EXPECT_EQ(QXP_E_VAL_ID_OUT_OF_BOUNDS, WriteInt(v, 1, -5));
    // A limit that was never set reads as the type's extreme.
    const int w = MakeProp(m_root, "W");
    EXPECT_EQ(INT32_MAX, ReadInt(w, QXP_IDX_MAX));
    EXPECT_EQ(INT32_MIN, ReadInt(w, QXP_IDX_MIN));
}

// The default is the value of the first write after creation until one is written; restore puts it back.
TEST_F(ValueTest, DefaultAndRestore)
{
    const int v = MakeProp(m_root, "V");
    ASSERT_EQ(0, WriteInt(v, 3));
    ASSERT_EQ(0, WriteInt(v, 9));
    EXPECT_EQ(3, ReadInt(v, QXP_IDX_DEFAULT));
    ASSERT_EQ(0, PropLibRestoreDefault(v, 1));
    EXPECT_EQ(3, ReadInt(v));
    ASSERT_EQ(0, WriteInt(v, 6, QXP_IDX_DEFAULT));
    ASSERT_EQ(0, PropLibRestoreDefault(m_root, 1));  // a list restores everything below it
    EXPECT_EQ(6, ReadInt(v));
    const int s = MakeProp(m_root, "S", QXP_TYPE_STRING);
    ASSERT_EQ(0, WriteText(s, "first"));
    ASSERT_EQ(0, WriteText(s, "second"));
    EXPECT_EQ("first", ReadText(s, QXP_IDX_DEFAULT));
}

TEST_F(ValueTest, TranslationTablesInOrderAndTextAccess)
{
    const int v = MakeProp(m_root, "Mode");
    ASSERT_EQ(0, PropLibAddDictEntry(v, "On", 1, 1));
    ASSERT_EQ(0, PropLibAddDictEntry(v, "Off", 0, 1));
    EXPECT_EQ(QXP_E_COMPONENT_ALREADY_REGISTERED, PropLibAddDictEntry(v, "On", 5, 1));
    EXPECT_EQ(2, Param(v, QXP_SEL_DICT_COUNT));
    PropLibLockData(0);
    QxValSlot texts[2], values[2];
    QxValBlock tb{QXP_TYPE_STRING, 0, 2, texts}, vb{QXP_TYPE_INT, 0, 2, values};
    ASSERT_EQ(0, PropLibGetDictEntries(v, &tb, &vb, 1));
    EXPECT_STREQ("On", texts[0].s);
    EXPECT_STREQ("Off", texts[1].s);
    EXPECT_EQ(1, values[0].i);
    EXPECT_EQ(0, values[1].i);
    tb.count = 3;
    EXPECT_EQ(QXP_E_SIZE_MISMATCH, PropLibGetDictEntries(v, &tb, nullptr, 1));
    PropLibUnlockData();
    ASSERT_EQ(0, WriteText(v, "On"));
    EXPECT_EQ(1, ReadInt(v));
    EXPECT_EQ("On", AsString(v));
    EXPECT_EQ("On", ReadText(v));
    ASSERT_EQ(0, WriteInt(v, 7));  // not restricted: any number goes
    EXPECT_EQ("7", AsString(v));
    EXPECT_EQ("0007", AsString(v, 0, "%04d"));
    EXPECT_EQ("<error -2029>", AsString(v, 0, "%s"));  // a text conversion of a number is refused, not run
    EXPECT_EQ("<error -2029>", AsString(v, 0, "%d %d"));
    ASSERT_EQ(0, PropLibClearDict(v, 1));
    EXPECT_EQ(0, Param(v, QXP_SEL_DICT_COUNT));
}

// Flag 0x100 restricts values to the table; a value outside takes the first entry when the table is rebuilt.
TEST_F(ValueTest, RestrictedPropertyFollowsItsTable)
{
    const int v = MakeProp(m_root, "Format", QXP_TYPE_INT, 0x107);
    EXPECT_EQ(QXP_E_TRANSLATION_TABLE_NOT_DEFINED, WriteInt(v, 1));
    ASSERT_EQ(0, PropLibAddDictEntry(v, "Mono", 1, 1));
    EXPECT_EQ(1, ReadInt(v));  // 0 was not in the table
    ASSERT_EQ(0, PropLibAddDictEntry(v, "RGB", 4, 1));
    ASSERT_EQ(0, WriteInt(v, 4));
    EXPECT_EQ(QXP_E_INVALID_VALUE, WriteInt(v, 2));
    EXPECT_EQ(QXP_E_INVALID_VALUE, WriteText(v, "Bayer"));
    EXPECT_EQ(4, ReadInt(v));
    ASSERT_EQ(0, PropLibClearDict(v, 1));
    EXPECT_EQ(4, ReadInt(v));  // no entry to move to
    ASSERT_EQ(0, PropLibAddDictEntry(v, "Bayer", 2, 1));
    EXPECT_EQ(2, ReadInt(v));
    ASSERT_EQ(0, PropLibAddDictEntry(v, "RGB", 4, 1));
    EXPECT_EQ(2, ReadInt(v));
}

// Flag 0x20: the table names bits; a value without an entry of its own reads as the names of its bits.
TEST_F(ValueTest, BitMaskTexts)
{
    const int v = MakeProp(m_root, "BitField", QXP_TYPE_INT, 0x27);
    PropLibAddDictEntry(v, "none", 0, 1);
    PropLibAddDictEntry(v, "LOCKED", 0x800, 1);
    PropLibAddDictEntry(v, "NO_SIGNAL", 0x4000, 1);
    ASSERT_EQ(0, WriteInt(v, 0x4800));
    EXPECT_EQ("LOCKED | NO_SIGNAL", AsString(v));
    ASSERT_EQ(0, WriteInt(v, 0));
    EXPECT_EQ("none", AsString(v));
    ASSERT_EQ(0, WriteInt(v, 0x4001));  // bit 0 has no name: the number
    EXPECT_EQ("16385", AsString(v));
    ASSERT_EQ(0, WriteText(v, "NO_SIGNAL | LOCKED"));
    EXPECT_EQ(0x4800, ReadInt(v));
    EXPECT_EQ(QXP_E_INVALID_VALUE, WriteText(v, "LOCKED | OTHER"));
    EXPECT_EQ(0x4800, ReadInt(v));
}

TEST_F(ValueTest, BinaryValuesKeepEveryByte)
{
    const int b = MakeProp(m_root, "Blob", QXP_TYPE_STRING, 0x807);
    const std::string bytes("a\0b\xff\n", 5);
    ASSERT_EQ(0, WriteBinary(b, bytes));
    QxValRecord in = Int(0);
    QxValRecord out{};
    ASSERT_EQ(0, PropLibGetComponentParam(b, QXP_SEL_BINARY_SIZE, &in, 1, &out, 1));
    EXPECT_EQ(5, out.v.i);
    char buf[8] = {};
    EXPECT_EQ(QXP_E_INPUT_BUFFER_TOO_SMALL, PropLibReadBinary(b, buf, 4, 1));
    ASSERT_EQ(0, PropLibReadBinary(b, buf, sizeof buf, 1));
    EXPECT_EQ(0, std::memcmp(buf, bytes.data(), 5));
    ASSERT_EQ(0, WriteBinary(b, ""));
    ASSERT_EQ(0, PropLibGetComponentParam(b, QXP_SEL_BINARY_SIZE, &in, 1, &out, 1));
    EXPECT_EQ(0, out.v.i);
    const int i = MakeProp(m_root, "I");
    EXPECT_EQ(QXP_E_INVALID_VALUE_TYPE, WriteBinary(i, "x"));
}

// Text reads grow: the size needed comes back with -2031.
TEST_F(ValueTest, TextBufferTooSmallReportsSize)
{
    const int s = MakeProp(m_root, "S", QXP_TYPE_STRING);
    const std::string longText(10000, 'x');
    ASSERT_EQ(0, WriteText(s, longText.c_str()));
    uint32_t size = 0;
    EXPECT_EQ(QXP_E_INPUT_BUFFER_TOO_SMALL, PropLibReadValueAsString(s, nullptr, nullptr, &size, 0, 1));
    EXPECT_EQ(10001u, size);
    EXPECT_EQ(longText, AsString(s));
}

TEST_F(ValueTest, AttributesFlagsAndTexts)
{
    const int v = MakeProp(m_root, "V", QXP_TYPE_INT, 0x7);
    ASSERT_EQ(0, SetFlags(v, false, QXP_FLAG_WRITE));
    EXPECT_EQ(0x5, Param(v, QXP_SEL_FLAGS_GET));
    ASSERT_EQ(0, SetFlags(v, true, QXP_FLAG_HIDDEN));
    EXPECT_EQ(0x15, Param(v, QXP_SEL_FLAGS_GET));
    ASSERT_EQ(0, WriteInt(v, 3));  // the library does not check rights: the driver writes read-only properties
    QxValRecord t = Text("Acquisition Settings");
    ASSERT_EQ(0, PropLibSetComponentParam(m_root, QXP_SEL_TEXT25, &t, 1, 1));
    EXPECT_EQ("Acquisition Settings", TextParam(m_root, QXP_SEL_TEXT25));
    ASSERT_EQ(0, PropLibSetComponentParam(v, QXP_SEL_DOC, &t, 1, 1));
    EXPECT_EQ("Acquisition Settings", TextParam(v, QXP_SEL_DOC));
    ASSERT_EQ(0, SetInt(v, QXP_SEL_REPRESENTATION, 2));
    EXPECT_EQ(2, Param(v, QXP_SEL_REPRESENTATION));
    ASSERT_EQ(0, SetInt(v, QXP_SEL_COUNT40, 17));
    EXPECT_EQ(17, Param(v, QXP_SEL_COUNT40));
    QxValRecord p{};
    p.type = QXP_TYPE_PTR;
    p.v.p = &t;
    ASSERT_EQ(0, PropLibSetComponentParam(v, QXP_SEL_POINTER, &p, 1, 1));
    QxValRecord out{};
    ASSERT_EQ(0, PropLibGetComponentParam(v, QXP_SEL_POINTER, nullptr, 0, &out, 1));
    EXPECT_EQ(&t, out.v.p);
}

}  // namespace
