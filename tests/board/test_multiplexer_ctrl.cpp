// The scan-geometry table: the program each camera format selects, the programs' shape and words, the fallbacks.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "board/CMultiplexerCtrl.h"
#include "driver/BufferPixelFormat.h"
#include "tests/support/CaseName.h"

namespace qx {
namespace {

// The words a program sends, in order.
std::vector<uint32_t> Words(const MultiplexerProgram& p) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < p.WordCount(); ++i)
        words.push_back(p.Word(i));
    return words;
}

// Flattens the pairs as control, count, control, count, the same order in which
// MultiplexerProgram::Word numbers its words, so both overloads give lists that can be compared
// directly. It keeps the zero pairs behind the end: 8 pairs of a short entry give 16 words, 16
// pairs of a long one give 32.
std::vector<uint32_t> Words(std::span<const MultiplexerPair> pairs) {
    std::vector<uint32_t> words;
    for (const MultiplexerPair& pair : pairs) {
        words.push_back(pair.control);
        words.push_back(pair.count);
    }
    return words;
}

// Every entry and every half of a long entry ends once: the first pair with bit 15 in its count word is the last
// that is used, all pairs after it are zero; the empty entries 24 and 25 have no pair at all.
void ExpectEndsOnce(std::span<const MultiplexerPair> pairs, bool empty, const std::string& what) {
    // Names the entry in every failure below, since the line numbers alone are the same for all
    // entries.
    SCOPED_TRACE(what);
    // The size of the span stands for "no end found". The loop condition tests it too, so the
    // search stops at the first ending pair and a later one is left for the zero check to report.
    size_t end = pairs.size();
    for (size_t i = 0; i < pairs.size() && end == pairs.size(); ++i)
        if (pairs[i].count & kMultiplexerEndOfProgram)
            end = i;
    // An empty entry must have no ending pair. Setting end to 0 then makes the loop below check
    // every one of its pairs for zero.
    if (empty) {
        EXPECT_EQ(end, pairs.size());
        end = 0;
    } else {
        // A failed ASSERT leaves only this helper, so the caller goes on with the next entry.
        ASSERT_LT(end, pairs.size()) << "no pair ends the program";
        // Steps over the ending pair, whose words are not zero. With the end at pair 3, the zero
        // check starts at pair 4.
        ++end;
    }
    for (size_t i = end; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].control, 0u) << "pair " << i;
        EXPECT_EQ(pairs[i].count, 0u) << "pair " << i;
    }
}

// Catches an entry that ends twice, not at all, or carries words behind its end (the board would run them).
TEST(MultiplexerPrograms, EveryEntryEndsOnceAndIsZeroBehind) {
    for (uint32_t id = 0; id < kMultiplexerShortEntryCount; ++id)
        ExpectEndsOnce(kMultiplexerShortEntries[id], id == 24 || id == 25, "short entry " + std::to_string(id));
    for (uint32_t i = 0; i < kMultiplexerLongEntryCount; ++i) {
        // A long entry holds two programs of 8 pairs, and each half needs its own end. In entry
        // 4096 these are the count words 0xB1AC in pair 1 and 0xB800 in pair 9; a search over all
        // 16 pairs would stop at the first and take the second half for stray words.
        const std::span<const MultiplexerPair> entry = kMultiplexerLongEntries[i];
        const std::string id = std::to_string(kMultiplexerLongBase + i);
        ExpectEndsOnce(entry.first(8), false, "long entry " + id + ", first half");
        ExpectEndsOnce(entry.last(8), false, "long entry " + id + ", second half");
    }
}

// The programs whose words are fixed for the board, word for word (a mistyped word captures garbage).
struct WordsCase {
    std::string name;
    // A view into the program table, not a copy, so the test reads the words the table really
    // holds.
    std::span<const MultiplexerPair> pairs;
    // Lists the pairs up to and including the ending one; the test adds the zero pairs behind it.
    std::vector<MultiplexerPair> expected;
};

class MultiplexerProgramWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(MultiplexerProgramWords, AreTheBoardsWords) {
    const WordsCase& c = GetParam();
    // The parameter is const, so a copy is padded with zero pairs to the length of the entry.
    // Entry 5 lists one pair and is compared as 8 pairs: 2 given words and 14 zeros.
    std::vector<MultiplexerPair> expected = c.expected;
    expected.resize(c.pairs.size(), MultiplexerPair{0, 0});
    EXPECT_EQ(Words(c.pairs), Words(expected));
}

// Gives one half of a long entry: identifier 4106 is row 10, and half 1 starts at its pair 8.
// Nothing is checked here: the identifier must not be below the long base, where the unsigned
// subtraction would wrap, and half must be 0 or 1.
std::span<const MultiplexerPair> Half(uint32_t identifier, int half) {
    return std::span<const MultiplexerPair>(kMultiplexerLongEntries[identifier - kMultiplexerLongBase])
        .subspan(8 * half, 8);
}

// The last pair listed in each case has bit 15 set in its count word, for example 0xA800 = 0x8000
// + 0x2800 in entry 0. The pairs before it must have it clear.
INSTANTIATE_TEST_SUITE_P(
    Fixed, MultiplexerProgramWords,
    ::testing::Values(
        WordsCase{"entry 0", kMultiplexerShortEntries[0],
                  {{0x79B66D88, 0x4}, {0x79B66D88, 0x20}, {0x79B66D88, 0x100}, {0x79B66D88, 0xA800}}},
        WordsCase{"entry 1", kMultiplexerShortEntries[1], {{0x79B32D88, 0x34}, {0x79B32D88, 0xAD00}}},
        WordsCase{"entry 5", kMultiplexerShortEntries[5], {{0x799D4C88, 0xAFAC}}},
        WordsCase{"entry 22",
                  kMultiplexerShortEntries[22],
                  {{0x79B106AC, 0x1AC},
                   {0xF9B66DAC, 0x2800},
                   {0x79B6621A, 0x2C},
                   {0xF9B666AC, 0x2B00},
                   {0x79B66D88, 0x4},
                   {0x79B106AC, 0xAD60}}},
        WordsCase{"entry 26 default",
                  kMultiplexerShortEntries[26],
                  {{0x79B35888, 0x1AC},
                   {0xF9B35888, 0x2800},
                   {0x79B35888, 0x35},
                   {0xF9B35888, 0x2B00},
                   {0x79B35888, 0x6},
                   {0x79B35888, 0xAD60}}},
        WordsCase{"entry 4096 first half", Half(4096, 0), {{0x79B54688, 0x1AC}, {0x79B54688, 0xB1AC}}},
        WordsCase{"entry 4096 second half", Half(4096, 1), {{0x79B54688, 0x800}, {0x79B54688, 0xB800}}},
        WordsCase{"entry 4106 first half", Half(4106, 0), {{0xF9B54688, 0x1AC}, {0x79B54688, 0xFB00}}},
        WordsCase{"entry 4106 second half", Half(4106, 1), {{0xF9B54688, 0x800}, {0x79B54688, 0xB035}}}),
    test::ByNameMember());

// The cells of the selector table that hold a program other than 0: camera format and the buffer formats that
// select one identifier.
struct CellsCase {
    int bits;
    int pixelsPerCycle;
    std::vector<BufferPixelFormat> formats;
    // Below 4096 this is the index into the short entries; from 4096 on, the index into the long
    // entries plus 4096.
    int identifier;
};

// Read in two directions: each listed format must select its row's identifier, and
// EveryOtherCellSelectsIdentifierZero expects 0 for what is not listed. A new program in the
// selector table therefore needs a row here as well. The same bits and pixels per cycle may fill
// several rows, one for each identifier.
const std::vector<CellsCase> kCells = {
    {8, 1, {ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14}, 0},
    {8, 2, {ibpfRaw, ibpfMono8, ibpfMono16, ibpfYUV422Packed, ibpfMono10, ibpfMono12, ibpfMono14}, 1},
    {8, 3, {ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14}, 2},
    {8, 4, {ibpfRaw, ibpfMono8}, 4096},
    {8, 8, {ibpfRaw, ibpfMono8}, 4106},
    {10, 1, {ibpfRaw, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14}, 3},
    {10, 1, {ibpfMono8}, 4},
    {10, 2, {ibpfRaw, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14, ibpfYUV422_10Packed}, 5},
    {10, 2, {ibpfMono8, ibpfYUV422Packed}, 6},
    {10, 3, {ibpfRaw, ibpfMono16, ibpfMono10}, 4097},
    {10, 4, {ibpfMono8, ibpfYUV422Packed}, 4098},
    {10, 4, {ibpfRaw, ibpfMono16, ibpfMono10, ibpfYUV422_10Packed}, 4099},
    {12, 1, {ibpfMono8}, 7},
    {12, 1, {ibpfMono10}, 8},
    {12, 1, {ibpfRaw, ibpfMono16, ibpfMono12, ibpfMono14}, 9},
    {12, 2, {ibpfMono8}, 10},
    {12, 2, {ibpfMono10}, 11},
    {12, 2, {ibpfRaw, ibpfMono16, ibpfMono12, ibpfMono14}, 12},
    {12, 3, {ibpfRaw, ibpfMono16, ibpfMono12}, 4100},
    {12, 4, {ibpfMono8}, 4101},
    {12, 4, {ibpfRaw, ibpfMono16, ibpfMono12}, 4102},
    {14, 1, {ibpfMono8}, 13},
    {14, 1, {ibpfMono10}, 14},
    {14, 1, {ibpfMono12}, 15},
    {14, 1, {ibpfRaw, ibpfMono16, ibpfMono14}, 16},
    {16, 1, {ibpfMono8}, 17},
    {16, 1, {ibpfMono10}, 18},
    {16, 1, {ibpfMono12}, 19},
    {16, 1, {ibpfMono14}, 20},
    {16, 1, {ibpfRaw, ibpfMono16}, 21},
    {24, 1, {ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14, ibpfRGB888Packed}, 22},
    {24, 1, {ibpfRGBx888Packed}, 23},
    {24, 2, {ibpfRaw, ibpfMono8, ibpfMono16, ibpfMono10, ibpfMono12, ibpfMono14, ibpfRGB888Packed}, 4105},
    {30, 1, {ibpfRaw, ibpfRGB101010Packed}, 4103},
    {36, 1, {ibpfRaw, ibpfRGB121212Packed}, 4104},
};

class MultiplexerSelection : public ::testing::TestWithParam<CellsCase> {
protected:
    CMultiplexerCtrl table_;
};

// Catches a cell that selects the wrong program, a program sent with the wrong mode or length, and words of another
// entry than the identifier's.
TEST_P(MultiplexerSelection, SelectsTheProgramOfItsIdentifier) {
    const CellsCase& c = GetParam();
    // Special entries are extended ones too, so mode 3 is tested before mode 1: identifier 22
    // gives mode 0, 4105 gives 1 and 4106 gives 3.
    const bool extended = c.identifier >= 4096, special = c.identifier >= 4106;
    const uint32_t mode = special ? 3u : extended ? 1u : 0u;
    // Taken from the tables by the identifier expected, without the class under test, so a wrong
    // lookup cannot also change the expectation.
    const std::vector<uint32_t> words =
        extended ? Words(kMultiplexerLongEntries[c.identifier - 4096]) : Words(kMultiplexerShortEntries[c.identifier]);
    for (BufferPixelFormat format : c.formats) {
        SCOPED_TRACE("format " + std::to_string(format));
        EXPECT_EQ(table_.GetIdentifier(c.bits, c.pixelsPerCycle, format), c.identifier);
        EXPECT_EQ(table_.IsExtendedEntry(c.bits, c.pixelsPerCycle, format), extended);
        EXPECT_EQ(table_.IsSpecialEntry(c.bits, c.pixelsPerCycle, format), special);
        const MultiplexerProgram program = table_.GetProgram(c.bits, c.pixelsPerCycle, format);
        EXPECT_EQ(program.identifier, c.identifier);
        EXPECT_EQ(program.mode, mode);
        // The full entry counts, zero pairs included, and not just the words up to its end.
        EXPECT_EQ(program.WordCount(), extended ? 32u : 16u);
        EXPECT_EQ(Words(program), words);
        // Only the getter for the entry's own length is asked; the other one answers with its
        // entry 0.
        EXPECT_EQ(extended ? Words(table_.GetExtendedEntry(c.bits, c.pixelsPerCycle, format))
                           : Words(table_.GetEntry(c.bits, c.pixelsPerCycle, format)),
                  words);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, MultiplexerSelection, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<CellsCase>& info) {
                             const CellsCase& c = info.param;
                             // The identifier is part of the name because bits and pixels alone
                             // repeat: 10 bit with 2 px has programs 5 and 6, and gtest refuses
                             // duplicate names.
                             return test::CaseName(std::to_string(c.bits) + " bit " +
                                                   std::to_string(c.pixelsPerCycle) + " px program " +
                                                   std::to_string(c.identifier));
                         });

// Catches a stray program in a cell that should have none.
TEST(MultiplexerCtrl, EveryOtherCellSelectsIdentifierZero) {
    const CMultiplexerCtrl table;
    // Covers bits 0 to 36, pixels per cycle 0 to 8 and formats 0 to 28, the values next to the
    // out-of-range ones in the fallback cases. The packed 12-bit format must have a value outside
    // 0 to 28, because it selects 26 and not 0.
    for (int bits = 0; bits < 37; ++bits)
        for (int ppc = 0; ppc < 9; ++ppc)
            for (int format = 0; format < 29; ++format) {
                bool listed = false;
                for (const CellsCase& c : kCells)
                    for (BufferPixelFormat f : c.formats)
                        listed |= c.bits == bits && c.pixelsPerCycle == ppc && f == format;
                if (!listed) {
                    EXPECT_EQ(table.GetIdentifier(bits, ppc, format), 0) << bits << " bit, " << ppc << " px, " << format;
                }
            }
}

// Lookups outside the table (which would read past it) and the packed 12-bit format.
struct FallbackCase {
    std::string name;
    int bits;
    int pixelsPerCycle;
    // A plain integer, so that values without an enumerator, such as 29 and INT_MAX, can be
    // passed.
    int32_t format;
    // Must be a short identifier, as the test uses it directly as an index into the short entries.
    int identifier;
};

class MultiplexerFallback : public ::testing::TestWithParam<FallbackCase> {};

// The mode must fall back together with the words. 8 bit with 8 px selects the special long entry
// 4106 for Mono8, yet with format Auto the same camera format has to give short entry 0 in mode 0.
TEST_P(MultiplexerFallback, SendsTheShortEntryOfItsIdentifier) {
    const FallbackCase& c = GetParam();
    const CMultiplexerCtrl table;
    EXPECT_EQ(table.GetIdentifier(c.bits, c.pixelsPerCycle, c.format), c.identifier);
    EXPECT_FALSE(table.IsExtendedEntry(c.bits, c.pixelsPerCycle, c.format));
    EXPECT_FALSE(table.IsSpecialEntry(c.bits, c.pixelsPerCycle, c.format));
    EXPECT_EQ(Words(table.GetEntry(c.bits, c.pixelsPerCycle, c.format)), Words(kMultiplexerShortEntries[c.identifier]));
    const MultiplexerProgram program = table.GetProgram(c.bits, c.pixelsPerCycle, c.format);
    EXPECT_EQ(program.mode, 0u);
    EXPECT_EQ(Words(program), Words(kMultiplexerShortEntries[c.identifier]));
}

// Each index is tried just outside its range and at an extreme, where arithmetic done before the
// range check could overflow. The packed 12-bit format gives 26 whatever the other two values are,
// even 1000 bits and -3 px.
INSTANTIATE_TEST_SUITE_P(
    Lookups, MultiplexerFallback,
    ::testing::Values(FallbackCase{"10 bit 3 px Mono8 has no program", 10, 3, ibpfMono8, 0},
                      FallbackCase{"bits per pixel -1", -1, 1, ibpfMono8, 0},
                      FallbackCase{"bits per pixel 37", 37, 1, ibpfMono8, 0},
                      FallbackCase{"bits per pixel INT_MAX", INT_MAX, 8, ibpfMono8, 0},
                      FallbackCase{"pixels per cycle -1", 8, -1, ibpfMono8, 0},
                      FallbackCase{"pixels per cycle 9", 8, 9, ibpfMono8, 0},
                      FallbackCase{"pixels per cycle INT_MIN", 8, INT_MIN, ibpfMono8, 0},
                      FallbackCase{"format Auto", 8, 8, ibpfAuto, 0},
                      FallbackCase{"format 28 LAST", 8, 8, ibpfLAST, 0},
                      FallbackCase{"format 29", 8, 8, 29, 0},
                      FallbackCase{"format INT_MAX", 8, 8, INT_MAX, 0},
                      FallbackCase{"Mono12Packed_V1 from 8 bit 8 px", 8, 8, ibpfNonStandardMono12Packed_V1, 26},
                      FallbackCase{"Mono12Packed_V1 from 12 bit 1 px", 12, 1, ibpfNonStandardMono12Packed_V1, 26},
                      FallbackCase{"Mono12Packed_V1 with bits out of range", 1000, -3,
                                   ibpfNonStandardMono12Packed_V1, 26}),
    test::ByNameMember());

// Catches an entry of the other length read past its table: it gives entry 0 of the length asked for.
TEST(MultiplexerCtrl, EntryOfTheOtherLengthIsEntryZero) {
    const CMultiplexerCtrl table;
    // Compares addresses, so an entry with equal words elsewhere does not pass. This lookup
    // selects short identifier 9, which has no row among the long entries; the next selects 4106,
    // far behind the end of the short ones.
    EXPECT_EQ(table.GetExtendedEntry(12, 1, ibpfMono12).data(), &kMultiplexerLongEntries[0][0]);
    EXPECT_EQ(table.GetEntry(8, 8, ibpfMono8).data(), &kMultiplexerShortEntries[0][0]);
}

} // namespace
} // namespace qx
