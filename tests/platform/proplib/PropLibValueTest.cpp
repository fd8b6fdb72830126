// PropLibValueTest.cpp: values of every type, special indices, limits, tables, text forms and binary values.
#include "tests/platform/proplib/PropLibTestUtil.h"
#include "tests/support/CaseName.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>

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


// A new maximum or minimum of a restricted (0x100) property: a value the limit moves off its table goes to the first
// table entry inside the limits; with no entry inside, the limit is refused and nothing changes.
struct LimitCase {
    const char* name;
    int flags;
    std::vector<int> before;
    int index;  // QXP_IDX_MAX or QXP_IDX_MIN
    int limit;
    int expected;
    std::vector<int> after;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class RestrictedLimitTest : public PropLibTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RestrictedLimitTest, ValuesStayInTheirTable)
{
    const LimitCase& c = GetParam();
    const int v = MakeProp(m_root, "Gain", QXP_TYPE_INT, c.flags, QXP_POS_APPEND, static_cast<int>(c.before.size()));
    for (const auto& [text, value] : {std::pair{"High", 90}, {"Mid", 50}, {"Low", 10}})
        ASSERT_EQ(0, PropLibAddDictEntry(v, text, value, 1));
    for (size_t k = 0; k < c.before.size(); ++k) ASSERT_EQ(0, WriteInt(v, c.before[k], static_cast<int>(k)));
    QxValSlot s{};
    s.i = c.limit;
    QxValBlock b{QXP_TYPE_INT, 0, 1, &s};
    EXPECT_EQ(c.expected, PropLibTestWriteValues(v, &b, c.index, 1, nullptr, 0, 1));
    EXPECT_EQ(c.expected, PropLibWriteValues(v, &b, c.index, 1, nullptr, 0, 1));
    for (size_t k = 0; k < c.after.size(); ++k) {
        const int now = ReadInt(v, static_cast<int>(k));
        EXPECT_EQ(c.after[k], now) << "value " << k;
        EXPECT_EQ(0, WriteInt(v, now, static_cast<int>(k))) << "value " << k << " is refused when written back";
    }
    if (c.expected != QXP_OK) {
        EXPECT_EQ(c.index == QXP_IDX_MAX ? INT32_MAX : INT32_MIN, ReadInt(v, c.index)) << "the limit was not kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RestrictedLimitTest,
    ::testing::Values(
        LimitCase{"max_onto_an_entry", 0x107, {90}, QXP_IDX_MAX, 50, QXP_OK, {50}},
        LimitCase{"max_between_entries", 0x107, {90}, QXP_IDX_MAX, 60, QXP_OK, {50}},
        LimitCase{"min_between_entries", 0x107, {10}, QXP_IDX_MIN, 20, QXP_OK, {90}},
        LimitCase{"only_moved_values_change", 0x107, {10, 90}, QXP_IDX_MAX, 60, QXP_OK, {10, 50}},
        LimitCase{"max_below_every_entry", 0x107, {90}, QXP_IDX_MAX, 5, QXP_E_INVALID_VALUE, {90}},
        LimitCase{"min_above_every_entry", 0x107, {10, 50}, QXP_IDX_MIN, 95, QXP_E_INVALID_VALUE, {10, 50}},
        LimitCase{"unrestricted_clamps_onto_the_limit", 0x7, {90}, QXP_IDX_MAX, 60, QXP_OK, {60}}),
    ::qx::test::ByNameMember());

// The creation text of a number property is its display format when it is one printf conversion for the value's
// type: text reads use it, text writes take what it prints; any other creation text is the documentation.
struct FormatCase {
    const char* name;
    int type;
    const char* creation;
    const char* written;  // written as text
    const char* shown;    // read back as text
    const char* doc;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayFormatTest : public PropLibTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DisplayFormatTest, ReadsAndWritesText)
{
    const FormatCase& c = GetParam();
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateProperty(ListId(m_root), "P", c.type, 1, 7, c.creation, &word, 1));
    const QxHandle p = word;
    ASSERT_EQ(0, WriteText(p, c.written));
    EXPECT_EQ(c.shown, AsString(p));
    EXPECT_EQ(c.shown, ReadText(p));
    EXPECT_EQ(c.doc, TextParam(p, QXP_SEL_DOC));
    ASSERT_EQ(0, WriteText(p, AsString(p).c_str())) << "what the property shows can be written back";
    EXPECT_EQ(c.shown, AsString(p));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DisplayFormatTest,
    ::testing::Values(
        FormatCase{"hex32", QXP_TYPE_INT, "0x%08x", "0x000000ff", "0x000000ff", ""},
        FormatCase{"hex32_all_bits", QXP_TYPE_INT, "0x%08x", "0xffffffff", "0xffffffff", ""},
        FormatCase{"hex32_of_a_decimal", QXP_TYPE_INT, "0x%08x", "-1", "0xffffffff", ""},
        FormatCase{"hex16", QXP_TYPE_INT, "0x%04x", "0x0010", "0x0010", ""},
        FormatCase{"hex_without_prefix", QXP_TYPE_INT, "%X", "1F", "1F", ""},
        FormatCase{"hex64", QXP_TYPE_INT64, "%#llx", "0x10000000000", "0x10000000000", ""},
        FormatCase{"decimal_with_unit", QXP_TYPE_INT, "%d us", "250 us", "250 us", ""},
        FormatCase{"padded_decimal", QXP_TYPE_INT, "%5d", "42", "   42", ""},
        FormatCase{"frequency", QXP_TYPE_DOUBLE, "%.3f Hz", "2.250 Hz", "2.250 Hz", ""},
        FormatCase{"percent_sign", QXP_TYPE_DOUBLE, "%.1f %%", "12.5 %", "12.5 %", ""},
        FormatCase{"documentation", QXP_TYPE_INT, "The gain of the camera", "5", "5", "The gain of the camera"},
        FormatCase{"two_conversions", QXP_TYPE_INT, "%d of %d", "5", "5", "%d of %d"},
        FormatCase{"text_conversion_of_a_number", QXP_TYPE_INT, "%s", "5", "5", "%s"},
        FormatCase{"float_conversion_of_an_int", QXP_TYPE_INT, "%.3f", "5", "5", "%.3f"},
        FormatCase{"int_conversion_of_a_double", QXP_TYPE_DOUBLE, "%d", "2.5", "2.5", "%d"},
        FormatCase{"string_property", QXP_TYPE_STRING, "%s", "abc", "abc", "%s"}),
    ::qx::test::ByNameMember());

// A table text stands for its value before the display format; a format the caller gives wins over it.
TEST_F(ValueTest, DisplayFormatGivesWayToTablesAndCallerFormats)
{
    int word = QXP_POS_APPEND;
    ASSERT_EQ(0, PropLibCreateProperty(ListId(m_root), "Reg", QXP_TYPE_INT, 2, 7, "0x%04x", &word, 1));
    const QxHandle reg = word;
    ASSERT_EQ(0, PropLibAddDictEntry(reg, "Unused", -1, 1));
    ASSERT_EQ(0, WriteInt(reg, -1));
    ASSERT_EQ(0, WriteInt(reg, 0x2a, 1));
    EXPECT_EQ("Unused", AsString(reg));
    EXPECT_EQ("0x002a", AsString(reg, 1));
    EXPECT_EQ("42", AsString(reg, 1, "%d"));
    std::vector<char> buf(64);
    uint32_t size = 64;
    ASSERT_EQ(0, PropLibReadValuesAsString(reg, nullptr, ",", buf.data(), &size, 0, 0, 1, 1));
    EXPECT_STREQ("0xffffffff,0x002a", buf.data());  // mode 1: numbers, in the display format
    EXPECT_EQ("0x7fffffff", AsString(reg, QXP_IDX_MAX));
}

}  // namespace
