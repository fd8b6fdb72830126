// The input-multiplexer programs of the Vantikor CameraLink boards: the words the driver sends as scan geometry.
#pragma once

#include <cstdint>

// A program is a sequence of pairs {control word, count word}. A short entry (identifiers 0 to 26) has 8 pairs,
// 16 words; a long entry (identifiers 4096 to 4106) two halves of 8 pairs, 32 words. In every entry and in every
// half of a long entry the last used pair has bit 15 of its count word set and no earlier pair has it; unused pairs
// are zero. The driver selects an identifier from (bits per pixel, pixels per cycle, buffer pixel format) and sends
// the words of its entry in memory order with each request (tag 0x30002); the board runs the program that the
// words name. Both sides take the words from here.
namespace vantikor {

struct MuxPair {
    uint32_t control;
    uint32_t count;
};

inline constexpr uint32_t kMuxShortEntryCount = 27;
inline constexpr uint32_t kMuxLongEntryCount = 11;
inline constexpr uint32_t kMuxLongBase = 4096;    // identifiers 4096 .. 4105: long entries, multiplexer mode 1
inline constexpr uint32_t kMuxSpecialBase = 4106; // identifiers 4106 and above: long entries, multiplexer mode 3
inline constexpr uint32_t kMuxDefaultEntry = 26;  // the entry for formats without a program of their own
inline constexpr uint32_t kMuxShortWords = 16;
inline constexpr uint32_t kMuxLongWords = 32;

// A program of the board's own numbering: two pairs, the second ending the entry.
constexpr MuxPair MuxStep(uint32_t id, uint32_t count) { return {0x79A00088u | (id << 12), count}; }

inline constexpr MuxPair kMuxShort[kMuxShortEntryCount][8] = {
    /* 0: 8 bit, 1 pixel */ {{0x79B66D88, 0x4}, {0x79B66D88, 0x20}, {0x79B66D88, 0x100}, {0x79B66D88, 0xA800}},
    /* 1: 8 bit, 2 pixels */ {{0x79B32D88, 0x34}, {0x79B32D88, 0xAD00}},
    /* 2: 8 bit, 3 pixels */ {MuxStep(2, 0x6), MuxStep(2, 0xA802)},
    /* 3: 10 bit, 1 pixel */ {MuxStep(3, 0x7), MuxStep(3, 0xA803)},
    /* 4: 10 bit to 8 */ {MuxStep(4, 0x8), MuxStep(4, 0xA804)},
    /* 5: 10 bit, 2 pixels */ {{0x799D4C88, 0xAFAC}},
    /* 6: 10 bit, 2 pixels to 8 */ {MuxStep(6, 0xA), MuxStep(6, 0xA806)},
    /* 7: 12 bit to 8 */ {MuxStep(7, 0xB), MuxStep(7, 0xA807)},
    /* 8: 12 bit to 10 */ {MuxStep(8, 0xC), MuxStep(8, 0xA808)},
    /* 9: 12 bit */ {MuxStep(9, 0xD), MuxStep(9, 0xA809)},
    /* 10: 12 bit, 2 pixels to 8 */ {MuxStep(10, 0xE), MuxStep(10, 0xA80A)},
    /* 11: 12 bit, 2 pixels to 10 */ {MuxStep(11, 0xF), MuxStep(11, 0xA80B)},
    /* 12: 12 bit, 2 pixels */ {MuxStep(12, 0x10), MuxStep(12, 0xA80C)},
    /* 13: 14 bit to 8 */ {MuxStep(13, 0x11), MuxStep(13, 0xA80D)},
    /* 14: 14 bit to 10 */ {MuxStep(14, 0x12), MuxStep(14, 0xA80E)},
    /* 15: 14 bit to 12 */ {MuxStep(15, 0x13), MuxStep(15, 0xA80F)},
    /* 16: 14 bit */ {MuxStep(16, 0x14), MuxStep(16, 0xA810)},
    /* 17: 16 bit to 8 */ {MuxStep(17, 0x15), MuxStep(17, 0xA811)},
    /* 18: 16 bit to 10 */ {MuxStep(18, 0x16), MuxStep(18, 0xA812)},
    /* 19: 16 bit to 12 */ {MuxStep(19, 0x17), MuxStep(19, 0xA813)},
    /* 20: 16 bit to 14 */ {MuxStep(20, 0x18), MuxStep(20, 0xA814)},
    /* 21: 16 bit */ {MuxStep(21, 0x19), MuxStep(21, 0xA815)},
    /* 22: 24 bit RGB */
    {{0x79B106AC, 0x1AC}, {0xF9B66DAC, 0x2800}, {0x79B6621A, 0x2C}, {0xF9B666AC, 0x2B00}, {0x79B66D88, 0x4},
     {0x79B106AC, 0xAD60}},
    /* 23: 24 bit RGB to RGBx */ {MuxStep(23, 0x1B), MuxStep(23, 0xA817)},
    /* 24 */ {},
    /* 25 */ {},
    /* 26: default */
    {{0x79B35888, 0x1AC}, {0xF9B35888, 0x2800}, {0x79B35888, 0x35}, {0xF9B35888, 0x2B00}, {0x79B35888, 0x6},
     {0x79B35888, 0xAD60}},
};

// Long entries by identifier - 4096: the first half in pairs 0 to 7, the second in pairs 8 to 15.
constexpr MuxPair MuxLongStep(uint32_t index, uint32_t count) { return {0x79C00088u | (index << 12), count}; }

inline constexpr MuxPair kMuxLong[kMuxLongEntryCount][16] = {
    /* 4096: 8 bit, 4 pixels */
    {{0x79B54688, 0x1AC}, {0x79B54688, 0xB1AC}, {}, {}, {}, {}, {}, {}, {0x79B54688, 0x800}, {0x79B54688, 0xB800}},
    /* 4097: 10 bit, 3 pixels */
    {MuxLongStep(1, 0x1AC), MuxLongStep(1, 0xB101), {}, {}, {}, {}, {}, {}, MuxLongStep(1, 0x800), MuxLongStep(1, 0xB801)},
    /* 4098: 10 bit, 4 pixels to 8 */
    {MuxLongStep(2, 0x1AC), MuxLongStep(2, 0xB102), {}, {}, {}, {}, {}, {}, MuxLongStep(2, 0x800), MuxLongStep(2, 0xB802)},
    /* 4099: 10 bit, 4 pixels */
    {MuxLongStep(3, 0x1AC), MuxLongStep(3, 0xB103), {}, {}, {}, {}, {}, {}, MuxLongStep(3, 0x800), MuxLongStep(3, 0xB803)},
    /* 4100: 12 bit, 3 pixels */
    {MuxLongStep(4, 0x1AC), MuxLongStep(4, 0xB104), {}, {}, {}, {}, {}, {}, MuxLongStep(4, 0x800), MuxLongStep(4, 0xB804)},
    /* 4101: 12 bit, 4 pixels to 8 */
    {MuxLongStep(5, 0x1AC), MuxLongStep(5, 0xB105), {}, {}, {}, {}, {}, {}, MuxLongStep(5, 0x800), MuxLongStep(5, 0xB805)},
    /* 4102: 12 bit, 4 pixels */
    {MuxLongStep(6, 0x1AC), MuxLongStep(6, 0xB106), {}, {}, {}, {}, {}, {}, MuxLongStep(6, 0x800), MuxLongStep(6, 0xB806)},
    /* 4103: 30 bit RGB */
    {MuxLongStep(7, 0x1AC), MuxLongStep(7, 0xB107), {}, {}, {}, {}, {}, {}, MuxLongStep(7, 0x800), MuxLongStep(7, 0xB807)},
    /* 4104: 36 bit RGB */
    {MuxLongStep(8, 0x1AC), MuxLongStep(8, 0xB108), {}, {}, {}, {}, {}, {}, MuxLongStep(8, 0x800), MuxLongStep(8, 0xB808)},
    /* 4105: 24 bit RGB, 2 pixels */
    {MuxLongStep(9, 0x1AC), MuxLongStep(9, 0xB109), {}, {}, {}, {}, {}, {}, MuxLongStep(9, 0x800), MuxLongStep(9, 0xB809)},
    /* 4106: 8 bit, 8 pixels */
    {{0xF9B54688, 0x1AC}, {0x79B54688, 0xFB00}, {}, {}, {}, {}, {}, {}, {0xF9B54688, 0x800}, {0x79B54688, 0xB035}},
};

// The sample depth that a program delivers, 0 when it keeps the camera's depth (the programs that narrow the
// samples, by identifier).
constexpr uint32_t MuxProgramSampleBits(uint32_t identifier) {
    switch (identifier) {
    case 4: case 6: case 7: case 10: case 13: case 17: case 4098: case 4101: return 8;
    case 8: case 11: case 14: case 18: return 10;
    case 15: case 19: return 12;
    case 20: return 14;
    default: return 0;
    }
}

} // namespace vantikor
