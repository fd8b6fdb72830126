// PropLibBoundsTest.cpp: value indices and counts at every entry point that takes them, checked before any use.
#include "tests/platform/proplib/PropLibTestUtil.h"
#include "tests/support/CaseName.h"

#include <climits>
#include <functional>
#include <ostream>

using namespace pltest;

namespace {

// The property every case works on: "V", three int values 10, 11, 12 and a table of two entries; "S", two texts.
struct Props {
    // Both handles are -1 until SetUp has created the properties.
    QxHandle v = -1;
    QxHandle s = -1;
};

// The call receives the handles as an argument because the table is built before any fixture has
// created a property.
struct RangeCase {
    const char* name;
    std::function<int(const Props&)> call;
    int expected;
};

// googletest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Index + count wrapping in 32 or 64 bits once read past the value storage; every range is checked in 64 bits.
class RangeTest : public PropLibTest, public ::testing::WithParamInterface<RangeCase> {
protected:
    // The base SetUp has to run first, as the properties are created under m_root. A failed ASSERT
    // here ends SetUp, and googletest then skips the test body.
    void SetUp() override
    {
        PropLibTest::SetUp();
        m_props.v = MakeProp(m_root, "V", QXP_TYPE_INT, 7, QXP_POS_APPEND, 3);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(0, WriteInt(m_props.v, 10 + k, k));
        ASSERT_EQ(0, PropLibAddDictEntry(m_props.v, "Ten", 10, 1));
        ASSERT_EQ(0, PropLibAddDictEntry(m_props.v, "Eleven", 11, 1));
        m_props.s = MakeProp(m_root, "S", QXP_TYPE_STRING, 7, QXP_POS_APPEND, 2);
    }
    // Built anew for each case, since googletest creates a fresh fixture object per test, so no
    // case sees the effects of another.
    Props m_props;
};

// A block of `count` slots claiming to hold `claimed`: the library must refuse before it touches a slot.
int Read(QxHandle h, int type, uint64_t claimed, int index)
{
    // Only four slots really exist, whatever count is claimed, so a library that trusted the count
    // would run off this array.
    QxValSlot slots[4] = {};
    QxValBlock b{type, 0, claimed, slots};
    return PropLibReadValues(h, &b, index, 1);
}

// The trial write takes the same arguments as the real one and has to give the same refusal.
int Write(QxHandle h, uint64_t claimed, int index, bool testOnly)
{
    QxValSlot slots[4] = {};
    QxValBlock b{QXP_TYPE_INT, 0, claimed, slots};
    return testOnly ? PropLibTestWriteValues(h, &b, index, 1, nullptr, 0, 1)
                    : PropLibWriteValues(h, &b, index, 1, nullptr, 0, 1);
}

int Texts(QxHandle h, int first, int count)
{
    // 64 bytes hold "10 11 12" with ease, so a refusal comes from the range and not from a short
    // buffer.
    char buf[64];
    uint32_t size = sizeof buf;
    return PropLibReadValuesAsString(h, nullptr, " ", buf, &size, first, count, 0, 1);
}

int Text(QxHandle h, int index)
{
    char buf[64];
    uint32_t size = sizeof buf;
    return PropLibReadValueAsString(h, nullptr, buf, &size, index, 1);
}

// Each table case inflates one of the two counts and leaves the other 0, so the refusal can be
// traced to that one block.
int Dict(QxHandle h, uint64_t texts, uint64_t values)
{
    QxValSlot t[4] = {}, v[4] = {};
    QxValBlock tb{QXP_TYPE_STRING, 0, texts, t}, vb{QXP_TYPE_INT, 0, values, v};
    PropLibLockData(0);
    // The result is kept in a local so that the data lock is released on success and on refusal
    // alike.
    const int r = PropLibGetDictEntries(h, &tb, &vb, 1);
    PropLibUnlockData();
    return r;
}

int BinarySize(QxHandle h, int64_t index)
{
    QxValRecord in{};
    in.type = QXP_TYPE_INT64;
    // The index travels as a 64-bit value. Cut to 32 bits, 2^40 would become 0, a valid index, and
    // the call would wrongly succeed.
    in.v.l = index;
    QxValRecord out{};
    return PropLibGetComponentParam(h, QXP_SEL_BINARY_SIZE, &in, 1, &out, 1);
}

// The same trap for a count: 2^32 + 3 cut to 32 bits is 3, the count the property already has, so
// a truncating check would accept it unnoticed.
int ValueCount(QxHandle h, int64_t n)
{
    QxValRecord r{};
    r.type = QXP_TYPE_INT64;
    r.v.l = n;
    return PropLibSetComponentParam(h, QXP_SEL_VALUE_COUNT, &r, 1, 1);
}

// Runs the call once, then reads the property again. The accepted cases only read, so the same
// checks hold for them.
TEST_P(RangeTest, RefusedBeforeUse)
{
    EXPECT_EQ(GetParam().expected, GetParam().call(m_props));
    // Nothing changed: the values and their count are as they were.
    EXPECT_EQ(3, Param(m_props.v, QXP_SEL_VALUE_COUNT));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(10 + k, ReadInt(m_props.v, k));
}

// The largest 64-bit count, 2^64 - 1: adding index 1 wraps to 0, which a plain "index + count <=
// 3" would let through.
constexpr uint64_t kAll = ~0ull;

// The valid neighbours "read_last_value" and "texts_last_value" pin the limit from the inside, so
// refusing everything would fail too. A read claiming 2 values from index 2 needs 4 where 3 exist.
// A start of 3 is refused even with count 0, because the start itself must name a value. Oversized
// write and table counts give a size mismatch, while a bad index gives the bounds error. The call
// with a negative argument count expects "not a method", since V is an int property. The last case
// takes V's parent as the list for a new property.
INSTANTIATE_TEST_SUITE_P(
    EntryPoints, RangeTest,
    ::testing::Values(
        RangeCase{"read_count_wraps_past_index_1", [](const Props& p) { return Read(p.v, QXP_TYPE_INT, kAll, 1); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_count_wraps_past_index_0", [](const Props& p) { return Read(p.v, QXP_TYPE_INT64, kAll, 0); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_text_count_wraps", [](const Props& p) { return Read(p.v, QXP_TYPE_STRING, kAll - 1, 2); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_count_2_pow_63", [](const Props& p) { return Read(p.v, QXP_TYPE_INT, 1ull << 63, 1); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_one_past_the_end", [](const Props& p) { return Read(p.v, QXP_TYPE_INT, 2, 2); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_index_int_max", [](const Props& p) { return Read(p.v, QXP_TYPE_INT, 1, INT_MAX); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_index_int_min", [](const Props& p) { return Read(p.v, QXP_TYPE_INT, 1, INT_MIN); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"read_last_value", [](const Props& p) { return Read(p.v, QXP_TYPE_INT, 1, 2); }, QXP_OK},
        RangeCase{"write_count_wraps", [](const Props& p) { return Write(p.v, kAll, 1, false); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"test_write_count_wraps", [](const Props& p) { return Write(p.v, kAll, 1, true); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"write_index_int_max", [](const Props& p) { return Write(p.v, 1, INT_MAX, false); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"write_index_int_min", [](const Props& p) { return Write(p.v, 1, INT_MIN, false); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_count_int_max_from_int_max", [](const Props& p) { return Texts(p.v, INT_MAX, INT_MAX); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_count_past_the_end", [](const Props& p) { return Texts(p.v, 1, 3); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_start_after_the_last", [](const Props& p) { return Texts(p.v, 3, 0); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_start_after_the_last_all", [](const Props& p) { return Texts(p.v, 3, INT_MAX); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_start_far_after_the_last", [](const Props& p) { return Texts(p.v, 1000, 1); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_negative_start", [](const Props& p) { return Texts(p.v, INT_MIN, 1); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"texts_last_value", [](const Props& p) { return Texts(p.v, 2, 1); }, QXP_OK},
        RangeCase{"text_index_int_max", [](const Props& p) { return Text(p.v, INT_MAX); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"text_index_int_min", [](const Props& p) { return Text(p.v, INT_MIN); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"dict_texts_count_wraps", [](const Props& p) { return Dict(p.v, kAll, 0); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"dict_values_count_wraps", [](const Props& p) { return Dict(p.v, 0, kAll); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"binary_size_index_2_pow_40", [](const Props& p) { return BinarySize(p.s, 1ll << 40); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"binary_size_index_negative", [](const Props& p) { return BinarySize(p.s, INT64_MIN); }, QXP_E_VAL_ID_OUT_OF_BOUNDS},
        RangeCase{"value_count_2_pow_40", [](const Props& p) { return ValueCount(p.v, 1ll << 40); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"value_count_2_pow_32_plus_3", [](const Props& p) { return ValueCount(p.v, (1ll << 32) + 3); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"value_count_negative", [](const Props& p) { return ValueCount(p.v, -1); }, QXP_E_SIZE_MISMATCH},
        RangeCase{"get_param_negative_input_count", [](const Props& p) { QxValRecord o{}; return PropLibGetComponentParam(p.v, QXP_SEL_NAME, nullptr, -1, &o, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        RangeCase{"set_param_negative_count", [](const Props& p) { QxValRecord r = Int(1); return PropLibSetComponentParam(p.v, QXP_SEL_COUNT40, &r, -1, 1); }, QXP_E_INVALID_INPUT_PARAMETER},
        RangeCase{"call_negative_argument_count", [](const Props& p) { int r = 0; return PropLibCallMethod(p.v, nullptr, -1, &r, 1); }, QXP_E_NOT_A_METHOD},
        RangeCase{"property_count_int_max", [](const Props& p) { int w = QXP_POS_APPEND; return PropLibCreateProperty(ListId(Param(p.v, QXP_SEL_PARENT)), "W", 1, INT_MAX, 7, nullptr, &w, 1); }, QXP_E_SIZE_MISMATCH}),
    ::qx::test::ByNameMember());

}  // namespace
