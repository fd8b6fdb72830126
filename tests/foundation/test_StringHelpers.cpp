// Tests of the string helpers and qx::HeapArray.
#include <cstdarg>
#include <stdexcept>

#include <gtest/gtest.h>

#include "foundation/HeapArray.h"
#include "foundation/StringHelpers.h"
#include "tests/support/CaseName.h"

namespace {

// Results around the first buffer's size and far beyond it come out whole, with the right length.
TEST(StringPrintfTest, FormatsEveryLength) {
    // 255 characters and the terminating null fill 256 bytes exactly, while 256 characters need
    // one byte more; 511 and 512 repeat that edge at twice the size.
    for (size_t length : {0u, 1u, 255u, 256u, 257u, 511u, 512u, 5000u, 70000u}) {
        // Old content must be replaced, not appended to, even when the result is empty.
        std::string out = "previous";
        std::string expected(length, 'x');
        EXPECT_EQ(qx::StringPrintf(out, "%s", expected.c_str()), static_cast<int>(length));
        EXPECT_EQ(out, expected);
    }
    std::string out;
    std::string big(3000, 'y');
    // The expected length is 11 for "qx::Fn: -5 ", 3000 for the long string and 7 for " 7 1.50",
    // so 3018.
    EXPECT_EQ(qx::StringPrintf(out, "%s: %d %s %u %.2f", "qx::Fn", -5, big.c_str(), 7u, 1.5),
              static_cast<int>(std::string("qx::Fn: -5 ").size() + big.size() + 7));
    EXPECT_EQ(out, "qx::Fn: -5 " + big + " 7 1.50");
}

// Formats twice from one argument list: the list must still be intact after the first call grew its buffer.
std::string FormatTwice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string first, second;
    // The list is not restarted between the two calls. Reading arguments from a va_list uses it
    // up, so the second call works only if StringPrintfV reads from a copy.
    qx::StringPrintfV(first, format, args);
    qx::StringPrintfV(second, format, args);
    va_end(args);
    // On a difference both texts are returned, so the caller's comparison fails and shows them.
    return first == second ? first : "MISMATCH: " + first + " / " + second;
}

// Every attempt of the growing buffer formats from a fresh copy of the argument list; the caller's list is kept.
TEST(StringPrintfTest, ArgumentListSurvivesRetries) {
    // The result has 1305 characters: 400 and 900 from the strings, two digits and three bars.
    std::string long1(400, 'a'), long2(900, 'b');
    EXPECT_EQ(FormatTwice("%s|%d|%s|%d", long1.c_str(), 1, long2.c_str(), 2),
              long1 + "|1|" + long2 + "|2");
}

// The expected value is exactly -1, 0 or 1, not just a sign, since the test compares for equality.
struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

class CompareNoCaseTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareNoCaseTest, Compares) {
    EXPECT_EQ(qx::CompareNoCase(GetParam().a, GetParam().b), GetParam().expected)
        << GetParam().a << " vs " << GetParam().b;
    // Swapping the arguments must negate the result, so each case covers both directions.
    EXPECT_EQ(qx::CompareNoCase(GetParam().b, GetParam().a), -GetParam().expected);
}

// "a" sorts before "_" because 'A' is 65 and '_' is 95, whereas 'a' would be 97. Byte 0xE4 must
// count as 228: read as a signed char it would be negative and sort before "a". The index in the
// test name keeps names unique when the texts reduce to the same one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareNoCaseTest,
    ::testing::Values(CompareCase{"Generic.XML", "generic.xml", 0}, CompareCase{"", "", 0},
                      CompareCase{"abc", "abcd", -1}, CompareCase{"", "a", -1},
                      CompareCase{"abc", "ABD", -1}, CompareCase{"b", "A", 1},
                      // '_' lies between the upper- and lower-case letters: the upper-case forms decide.
                      CompareCase{"a", "_", -1}, CompareCase{"\xE4", "a", 1}),
    [](const auto& i) { return std::to_string(i.index) + "_" + ::qx::test::CaseName(std::string(i.param.a) + " " + i.param.b); });

struct SplitCase {
    const char* text;
    const char* separators;
    std::vector<std::string> tokens;
};

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, Splits) {
    // The old token must be gone afterwards, also when the text yields no tokens.
    std::vector<std::string> out = {"stale"};
    EXPECT_EQ(qx::SplitString(GetParam().text, GetParam().separators, out), GetParam().tokens.size());
    EXPECT_EQ(out, GetParam().tokens);
}

// Each character of the separators splits on its own, and runs of them, leading or trailing ones
// included, make no empty tokens: ",,a,,b,," gives "a" and "b". Without separators the whole text
// is one token.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStringTest,
    ::testing::Values(SplitCase{"a,b,c", ",", {"a", "b", "c"}}, SplitCase{",,a,,b,,", ",", {"a", "b"}},
                      SplitCase{"", ",", {}}, SplitCase{",,,", ",", {}}, SplitCase{"abc", "", {"abc"}},
                      SplitCase{"1.2;3 4", ".; ", {"1", "2", "3", "4"}}, SplitCase{"one", ",", {"one"}}),
    [](const auto& i) { return std::to_string(i.index) + "_" + ::qx::test::CaseName(i.param.text); });

TEST(StringHelpersTest, RemoveChars) {
    std::string text = "C:\\Logs/my\\log.xml";
    // The string is changed in place and the return value counts the removed characters, here two
    // backslashes and one slash.
    EXPECT_EQ(qx::RemoveChars(text, "\\/"), 3u);
    EXPECT_EQ(text, "C:Logsmylog.xml");
    EXPECT_EQ(qx::RemoveChars(text, ""), 0u);
    std::string empty;
    EXPECT_EQ(qx::RemoveChars(empty, "abc"), 0u);
    // Only the quote, '>' and '&' are dropped; '<' and the apostrophe stay.
    EXPECT_EQ(qx::RemoveXMLReservedChars("a\"b>c&d<e'f"), "abcd<e'f");
}

struct MaskCase {
    uint32_t mask;
    const char* separator;
    const char* expected;
};

class FormatBinaryMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FormatBinaryMaskTest, Formats) {
    std::string out = "stale";
    qx::FormatBinaryMask(out, GetParam().mask, GetParam().separator);
    EXPECT_EQ(out, GetParam().expected);
}

// Bytes are grouped from the low end and leading zeros are dropped: 0x1FF has nine bits and gives
// "1 11111111". Zeros below the highest set bit stay, as in "1--00000000", and a mask of 0 gives
// an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, FormatBinaryMaskTest,
                         ::testing::Values(MaskCase{0x80000005u, " ", "10000000 00000000 00000000 00000101"},
                                           MaskCase{0x80000000u, " ", "10000000 00000000 00000000 00000000"},
                                           MaskCase{0x5u, " ", "101"}, MaskCase{0x1FFu, " ", "1 11111111"},
                                           MaskCase{0xFFu, " ", "11111111"}, MaskCase{0u, " ", ""},
                                           MaskCase{0x100u, "--", "1--00000000"}),
    [](const auto& i) { return std::to_string(i.index) + "_mask_" + std::to_string(i.param.mask); });

TEST(StringHelpersTest, BitMask) {
    EXPECT_EQ(qx::BitMask(0), 1u);
    EXPECT_EQ(qx::BitMask(31), 0x80000000u);
    try {
        // Shifting a 32-bit value by 32 is undefined in C++, so the helper must throw before it
        // shifts.
        qx::BitMask(32);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "shift value too large for this data type");
    }
    EXPECT_THROW(qx::BitMask(0xFFFFFFFFu), std::invalid_argument);
}

// The holder owns a zeroed array of its size; growing gives a new zeroed array; moving hands it over.
TEST(HeapArrayTest, OwnsAndGrows) {
    qx::HeapArray<char> buffer(256);
    EXPECT_EQ(buffer.Size(), 256u);
    EXPECT_EQ(buffer[255], 0);
    buffer[0] = 'x';
    buffer.Reserve(100);
    EXPECT_EQ(buffer[0], 'x') << "no reallocation when it is big enough";
    // Growing drops the old content: the 'x' at index 0 reads as 0 afterwards, so callers must
    // fill the buffer again.
    buffer.Reserve(512);
    EXPECT_EQ(buffer.Size(), 512u);
    EXPECT_EQ(buffer[0], 0);
    qx::HeapArray<char> moved(std::move(buffer));
    EXPECT_EQ(moved.Size(), 512u);
    // The source is read after the move on purpose: it must be left empty, with a null pointer, so
    // that only one holder owns the array.
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Get(), nullptr);
    qx::HeapArray<int> empty;
    EXPECT_EQ(empty.Get(), nullptr);
}

} // namespace
