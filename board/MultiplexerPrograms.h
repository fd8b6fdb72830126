// The input-multiplexer programs of the Vantikor boards: the words the driver sends as scan geometry.
#pragma once

// The simulated board (platform/simboard) includes this header to recognise the programs it is sent, so it holds
// constant data only and includes nothing of the driver.
#include <cstdint>

namespace qx {

// A program is a sequence of pairs {control word, count word}. A short entry (identifiers 0 to 26) has 8 pairs,
// 16 words; a long entry (identifiers 4096 to 4106, stored as long entry identifier - 4096) two halves of 8 pairs,
// 32 words. In every short entry and in every half of a long entry the last used pair has bit 15 of its count word
// set and no earlier pair has it; the pairs after it are zero. Entries 24 and 25 are empty; entry 26 is the program
// of formats that have none of their own. The words go to the board in memory order (control, count, control, ...).
struct MultiplexerPair {
    uint32_t control;
    uint32_t count;
};
static_assert(sizeof(MultiplexerPair) == 8);

inline constexpr uint32_t kMultiplexerShortEntryCount = 27;
inline constexpr uint32_t kMultiplexerLongEntryCount = 11;
inline constexpr uint32_t kMultiplexerShortPairs = 8;
inline constexpr uint32_t kMultiplexerLongPairs = 16;
inline constexpr uint32_t kMultiplexerShortWords = 2 * kMultiplexerShortPairs;
inline constexpr uint32_t kMultiplexerLongWords = 2 * kMultiplexerLongPairs;
inline constexpr uint32_t kMultiplexerLongBase = 4096;    // identifiers 4096 .. 4105: long entries
inline constexpr uint32_t kMultiplexerSpecialBase = 4106; // identifiers 4106 and above: long entries, special mode
inline constexpr uint32_t kMultiplexerDefaultEntry = 26;
inline constexpr uint32_t kMultiplexerEndOfProgram = 0x8000; // in the count word of an entry's (half's) last pair

// The rearrangements without words of their own are programs of our numbering: two pairs that name the program in
// their control words, the second ending the entry or half.
constexpr MultiplexerPair MultiplexerStep(uint32_t id, uint32_t count) { return {0x79A00088u | (id << 12), count}; }
constexpr MultiplexerPair MultiplexerLongStep(uint32_t index, uint32_t count) {
    return {0x79C00088u | (index << 12), count};
}

inline constexpr MultiplexerPair kMultiplexerShortEntries[kMultiplexerShortEntryCount][kMultiplexerShortPairs] = {
    /* 0: 8 bit, 1 pixel */ {{0x79B66D88, 0x4}, {0x79B66D88, 0x20}, {0x79B66D88, 0x100}, {0x79B66D88, 0xA800}},
    /* 1: 8 bit, 2 pixels */ {{0x79B32D88, 0x34}, {0x79B32D88, 0xAD00}},
    /* 2: 8 bit, 3 pixels */ {MultiplexerStep(2, 0x6), MultiplexerStep(2, 0xA802)},
    /* 3: 10 bit, 1 pixel */ {MultiplexerStep(3, 0x7), MultiplexerStep(3, 0xA803)},
    /* 4: 10 bit to 8 */ {MultiplexerStep(4, 0x8), MultiplexerStep(4, 0xA804)},
    /* 5: 10 bit, 2 pixels */ {{0x799D4C88, 0xAFAC}},
    /* 6: 10 bit, 2 pixels to 8 */ {MultiplexerStep(6, 0xA), MultiplexerStep(6, 0xA806)},
    /* 7: 12 bit to 8 */ {MultiplexerStep(7, 0xB), MultiplexerStep(7, 0xA807)},
    /* 8: 12 bit to 10 */ {MultiplexerStep(8, 0xC), MultiplexerStep(8, 0xA808)},
    /* 9: 12 bit */ {MultiplexerStep(9, 0xD), MultiplexerStep(9, 0xA809)},
    /* 10: 12 bit, 2 pixels to 8 */ {MultiplexerStep(10, 0xE), MultiplexerStep(10, 0xA80A)},
    /* 11: 12 bit, 2 pixels to 10 */ {MultiplexerStep(11, 0xF), MultiplexerStep(11, 0xA80B)},
    /* 12: 12 bit, 2 pixels */ {MultiplexerStep(12, 0x10), MultiplexerStep(12, 0xA80C)},
    /* 13: 14 bit to 8 */ {MultiplexerStep(13, 0x11), MultiplexerStep(13, 0xA80D)},
    /* 14: 14 bit to 10 */ {MultiplexerStep(14, 0x12), MultiplexerStep(14, 0xA80E)},
    /* 15: 14 bit to 12 */ {MultiplexerStep(15, 0x13), MultiplexerStep(15, 0xA80F)},
    /* 16: 14 bit */ {MultiplexerStep(16, 0x14), MultiplexerStep(16, 0xA810)},
    /* 17: 16 bit to 8 */ {MultiplexerStep(17, 0x15), MultiplexerStep(17, 0xA811)},
    /* 18: 16 bit to 10 */ {MultiplexerStep(18, 0x16), MultiplexerStep(18, 0xA812)},
    /* 19: 16 bit to 12 */ {MultiplexerStep(19, 0x17), MultiplexerStep(19, 0xA813)},
    /* 20: 16 bit to 14 */ {MultiplexerStep(20, 0x18), MultiplexerStep(20, 0xA814)},
    /* 21: 16 bit */ {MultiplexerStep(21, 0x19), MultiplexerStep(21, 0xA815)},
    /* 22: 24 bit RGB */
    {{0x79B106AC, 0x1AC}, {0xF9B66DAC, 0x2800}, {0x79B6621A, 0x2C}, {0xF9B666AC, 0x2B00}, {0x79B66D88, 0x4},
     {0x79B106AC, 0xAD60}},
    /* 23: 24 bit RGB to RGBx */ {MultiplexerStep(23, 0x1B), MultiplexerStep(23, 0xA817)},
    /* 24 */ {},
    /* 25 */ {},
    /* 26: default */
    {{0x79B35888, 0x1AC}, {0xF9B35888, 0x2800}, {0x79B35888, 0x35}, {0xF9B35888, 0x2B00}, {0x79B35888, 0x6},
     {0x79B35888, 0xAD60}},
};

// Long entries by identifier - 4096: the first half in pairs 0 to 7, the second in pairs 8 to 15.
inline constexpr MultiplexerPair kMultiplexerLongEntries[kMultiplexerLongEntryCount][kMultiplexerLongPairs] = {
    /* 4096: 8 bit, 4 pixels */
    {{0x79B54688, 0x1AC}, {0x79B54688, 0xB1AC}, {}, {}, {}, {}, {}, {}, {0x79B54688, 0x800}, {0x79B54688, 0xB800}},
    /* 4097: 10 bit, 3 pixels */
    {MultiplexerLongStep(1, 0x1AC), MultiplexerLongStep(1, 0xB101), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(1, 0x800), MultiplexerLongStep(1, 0xB801)},
    /* 4098: 10 bit, 4 pixels to 8 */
    {MultiplexerLongStep(2, 0x1AC), MultiplexerLongStep(2, 0xB102), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(2, 0x800), MultiplexerLongStep(2, 0xB802)},
    /* 4099: 10 bit, 4 pixels */
    {MultiplexerLongStep(3, 0x1AC), MultiplexerLongStep(3, 0xB103), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(3, 0x800), MultiplexerLongStep(3, 0xB803)},
    /* 4100: 12 bit, 3 pixels */
    {MultiplexerLongStep(4, 0x1AC), MultiplexerLongStep(4, 0xB104), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(4, 0x800), MultiplexerLongStep(4, 0xB804)},
    /* 4101: 12 bit, 4 pixels to 8 */
    {MultiplexerLongStep(5, 0x1AC), MultiplexerLongStep(5, 0xB105), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(5, 0x800), MultiplexerLongStep(5, 0xB805)},
    /* 4102: 12 bit, 4 pixels */
    {MultiplexerLongStep(6, 0x1AC), MultiplexerLongStep(6, 0xB106), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(6, 0x800), MultiplexerLongStep(6, 0xB806)},
    /* 4103: 30 bit RGB */
    {MultiplexerLongStep(7, 0x1AC), MultiplexerLongStep(7, 0xB107), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(7, 0x800), MultiplexerLongStep(7, 0xB807)},
    /* 4104: 36 bit RGB */
    {MultiplexerLongStep(8, 0x1AC), MultiplexerLongStep(8, 0xB108), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(8, 0x800), MultiplexerLongStep(8, 0xB808)},
    /* 4105: 24 bit RGB, 2 pixels */
    {MultiplexerLongStep(9, 0x1AC), MultiplexerLongStep(9, 0xB109), {}, {}, {}, {}, {}, {},
     MultiplexerLongStep(9, 0x800), MultiplexerLongStep(9, 0xB809)},
    /* 4106: 8 bit, 8 pixels */
    {{0xF9B54688, 0x1AC}, {0x79B54688, 0xFB00}, {}, {}, {}, {}, {}, {}, {0xF9B54688, 0x800}, {0x79B54688, 0xB035}},
};

} // namespace qx
